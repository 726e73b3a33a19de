/*
 * Keeps a pool of pixel blocks per thread, at most kKeptBlocks each, so fades reuse memory whose
 * pages are already touched. take() hands out the smallest fitting block. keep() returns a block
 * and evicts the smallest when the pool would exceed the cap. reserve() runs on the main thread:
 * it counts the kept blocks that already fit, makes the missing ones on a global worker, and posts
 * them back to the main queue. There keep() stores them in the main thread's pool before ready
 * runs. clear() empties only the calling thread's pool.
 */
#include "platform/kit/FadeMemory.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Renderer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace kit {

namespace {

std::vector<FadeMemory::Pixels>& fadeMemoryKept() {
    // thread_local means each drawing thread reuses only the blocks it kept itself, so no locking
    // is needed.
    thread_local std::vector<FadeMemory::Pixels> kept;
    return kept;
}

/// Whether a block of `capacity` pixels is the memory to hand out for a picture of `words`.
bool fadeMemoryFits(std::size_t capacity, std::size_t words) {
    // A block fits when the picture needs no more than its capacity and at least half of it,
    // rounded up. Capacity 1000 accepts 500 to 1000 words, and capacity 7 accepts 4 to 7 (7 - 3).
    // Zero words never fit.
    return words > 0 && capacity >= words && words >= capacity - capacity / 2;
}

} // namespace

FadeMemory::Pixels FadeMemory::take(std::size_t words) {
    auto& kept = fadeMemoryKept();
    auto best = kept.end();
    // Among fitting blocks the one with the least capacity wins, and ties keep the earlier one.
    for (auto block = kept.begin(); block != kept.end(); ++block) {
        if (fadeMemoryFits(block->capacity(), words) &&
            (best == kept.end() || block->capacity() < best->capacity())) {
            best = block;
        }
    }
    if (best == kept.end()) {
        return {};
    }
    Pixels pixels = std::move(*best);
    kept.erase(best);
    // Growing within capacity does not reallocate; elements added past the old size are zeroed and
    // earlier contents stay.
    pixels.resize(words); // within its capacity: the same memory
    return pixels;
}

void FadeMemory::keep(Pixels& pixels) {
    // The caller's vector is left empty even when the block ends up dropped below.
    Pixels block = std::exchange(pixels, Pixels{});
    // A vector with no allocation has nothing worth keeping.
    if (block.capacity() == 0) {
        return;
    }
    auto& kept = fadeMemoryKept();
    kept.push_back(std::move(block));
    // With kKeptBlocks at 2, a third block evicts whichever of the three is smallest, possibly the
    // one just added.
    if (kept.size() > kKeptBlocks) {
        kept.erase(std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            return a.capacity() < b.capacity();
        }));
    }
}

std::size_t FadeMemory::keptFor(std::size_t words) {
    const auto& kept = fadeMemoryKept();
    return static_cast<std::size_t>(std::count_if(kept.begin(), kept.end(), [words](const auto& b) {
        return fadeMemoryFits(b.capacity(), words);
    }));
}

void FadeMemory::reserve(const gfx::Rect& deviceArea, std::size_t blocks,
                         std::function<void()> ready) {
    TSN_ASSERT_MAIN_THREAD();
    // The area grows by the renderer's group margin on every side and is rounded to whole pixels;
    // the picture needs width x height words of that box.
    const gfx::Rect box = deviceArea.insetBy(-Renderer::kGroupMargin, -Renderer::kGroupMargin)
                              .integral();
    // An empty or non-finite box means no picture: words is 0 and ready is only posted.
    const std::size_t words =
        box.isEmpty() || !box.isFinite()
            ? 0
            : static_cast<std::size_t>(box.width()) * static_cast<std::size_t>(box.height());
    blocks = std::min(blocks, kKeptBlocks);
    const std::size_t have = keptFor(words);
    // ready is posted rather than called, so it never runs within this call.
    if (words == 0 || have >= blocks) {
        base::DispatchQueue::main().async([ready = std::move(ready)] {
            if (ready) {
                ready();
            }
        });
        return;
    }
    // Made where the decoding of a screen's pictures is made (the default workers): a page of
    // fresh memory costs the same on any thread, and there it costs no frame.
    base::DispatchQueue::global().async([words, missing = blocks - have,
                                         ready = std::move(ready)]() mutable {
        auto made = std::make_shared<std::vector<Pixels>>();
        // An allocation failure stops making more blocks; those already made still go back and
        // ready still runs.
        for (std::size_t i = 0; i < missing; ++i) {
            try {
                made->emplace_back(words, 0); // the fill touches every page
            } catch (const std::bad_alloc&) {
                base::Log::warning("kit.render", "no memory for a fade's picture ahead");
                break;
            }
        }
        base::DispatchQueue::main().async([made, ready = std::move(ready)] {
            // keep() runs on the main thread here, so the blocks join the main thread's pool, not
            // the worker's.
            for (auto& block : *made) {
                keep(block);
            }
            if (ready) {
                ready();
            }
        });
    });
}

void FadeMemory::clear() {
    // Other threads' pools are left untouched.
    fadeMemoryKept().clear();
}

} // namespace kit
