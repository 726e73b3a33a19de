/*
 * Checks base::parallelFor in four ways. Its chunks must cover a range exactly once and respect
 * the minimum chunk size. Nested calls made from every pool worker must finish. Chunks of a job
 * queued at low priority must run at that job's nice value. An exception thrown by one chunk must
 * be rethrown only after every other chunk has ended. Each wait on another thread goes through
 * testsupport::ready, so a deadlock fails the case after its time limit instead of hanging.
 */
#include "ConcurrencyTestSupport.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

/// Runs parallelFor and checks that the chunks tile [0, count) exactly once with the minimum
/// chunk size respected (only the chunk that ends at `count` may be shorter).
::testing::AssertionResult coversEveryIndexOnce(std::size_t count, std::size_t minChunk) {
    // One atomic counter per index lets concurrent chunks count without a lock. A count of 0 shows
    // a gap, and a count above 1 shows overlapping chunks.
    std::vector<std::atomic<int>> hits(count);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    base::parallelFor(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                hits[i].fetch_add(1, std::memory_order_relaxed);
            }
            std::lock_guard lock(mutex);
            chunks.emplace_back(begin, end);
        },
        minChunk);
    for (std::size_t i = 0; i < count; ++i) {
        if (hits[i].load() != 1) {
            return ::testing::AssertionFailure()
                   << "index " << i << " ran " << hits[i].load() << " times";
        }
    }
    for (const auto& [begin, end] : chunks) {
        // std::max turns a minimum of 0 into 1, so every chunk must still be non-empty. With count
        // 7 and minChunk 3, a split such as [0,3) [3,6) [6,7) passes, because the short chunk ends
        // at count.
        if (begin >= end || (end - begin < std::max<std::size_t>(minChunk, 1) && end != count)) {
            return ::testing::AssertionFailure() << "bad chunk [" << begin << ", " << end << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ConcurrencyParallelFor, CoversEveryIndexExactlyOnce) {
    // The cases cover an empty range (any chunk would fail begin >= end), a minimum larger than
    // the count ({7, 100} must give the single chunk [0, 7)), a minimum of 0, and a large prime
    // minimum that does not divide the count.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 1}, {1, 1}, {2, 1}, {7, 3}, {7, 100}, {1000, 1}, {1000, 64}, {1001, 0}, {100000, 997},
    };
    for (const auto& [count, minChunk] : cases) {
        EXPECT_TRUE(coversEveryIndexOnce(count, minChunk)) << count << " / " << minChunk;
    }
}

TEST(ConcurrencyParallelFor, NestedCallsFromEveryPoolWorkerDoNotDeadlock) {
    // As many outer calls as there are workers, each from a pool task, each nesting another
    // parallelFor per chunk: every worker ends up waiting inside parallelFor at some point.
    const std::size_t workers = base::DispatchQueue::workerCount();
    constexpr std::size_t kRows = 40;
    constexpr std::size_t kColumns = 50;
    // Each task fulfils its own promise. The main thread then waits on every future in turn, so a
    // single stuck worker fails the case.
    std::vector<std::promise<bool>> results(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        base::DispatchQueue::global().async([&results, w] {
            std::vector<std::atomic<int>> cells(kRows * kColumns);
            base::parallelFor(kRows, [&](std::size_t rowBegin, std::size_t rowEnd) {
                for (std::size_t row = rowBegin; row < rowEnd; ++row) {
                    base::parallelFor(kColumns, [&](std::size_t begin, std::size_t end) {
                        for (std::size_t column = begin; column < end; ++column) {
                            cells[row * kColumns + column].fetch_add(1);
                        }
                    });
                }
            });
            bool allOnce = true;
            for (const auto& cell : cells) {
                // Every one of the 40 × 50 cells must be hit exactly once, which shows the inner
                // calls also tiled their columns correctly.
                allOnce = allOnce && cell.load() == 1;
            }
            results[w].set_value(allOnce);
        });
    }
    for (auto& result : results) {
        auto future = result.get_future();
        ASSERT_TRUE(testsupport::ready(future));
        EXPECT_TRUE(future.get());
    }
}

TEST(ConcurrencyParallelFor, HelpersOfALowPriorityJobRunAsLowAsTheJob) {
    // On Linux, getpriority with PRIO_PROCESS and a thread id reads that one thread's nice value,
    // so each chunk can report the priority it actually ran at.
    const auto niceHere = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    std::promise<std::pair<int, std::vector<int>>> result;
    base::DispatchQueue::global(base::QueuePriority::Low).async([&] {
        std::mutex mutex;
        std::vector<int> seen;
        base::parallelFor(
            256,
            [&](std::size_t, std::size_t) {
                const int nice = niceHere();
                std::lock_guard lock(mutex);
                seen.push_back(nice);
            },
            1);
        result.set_value({niceHere(), std::move(seen)});
    });
    auto future = result.get_future();
    ASSERT_TRUE(testsupport::ready(future));
    const auto [jobNice, chunkNices] = future.get();
    // A larger nice value means a lower priority, so the low-priority job must run nicer than the
    // test's own thread.
    EXPECT_GT(jobNice, niceHere());
    for (const int nice : chunkNices) {
        EXPECT_EQ(nice, jobNice);
    }
}

TEST(ConcurrencyParallelFor, RethrowsTheBodysExceptionAfterEveryChunkHasEnded) {
    std::atomic<int> running{0};
    std::atomic<int> startedChunks{0};
    std::atomic<int> finishedChunks{0};
    try {
        base::parallelFor(
            64,
            [&](std::size_t begin, std::size_t) {
                ++running;
                ++startedChunks;
                if (begin == 0) {
                    // The counter is decremented before the throw. If running ends at 0, then no
                    // chunk was still running when the exception reached the caller.
                    --running;
                    throw std::runtime_error("row failed");
                }
                ++finishedChunks;
                --running;
            },
            1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "row failed");
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_GT(startedChunks.load(), 1);
    // With minChunk 1, more than one chunk starts. Every chunk except the throwing one must have
    // run to its end.
    EXPECT_EQ(finishedChunks.load(), startedChunks.load() - 1); // the others were not abandoned
}
