#pragma once

// The pixel memory of fade pictures (Layer::FadeCache), kept for the next fades.
//
// A fade's picture is a screen-sized block of pixels. Fresh memory costs a page fault for each of
// its pages when first touched, and on some machines (virtual ones above all) that costs far more
// than drawing the picture: a 750 x 1248 picture takes 15 ms and more to touch the first time,
// a tenth of a millisecond after. So the memory of a picture let go (its fade ended, or its layer
// went) is kept for the next fade on the same thread, and a screen that knows a fade is coming
// (a page that will cross-fade two pictures of its size) has the blocks made ready beforehand,
// their pages touched on a worker, off the frames.
//
// Per drawing thread (layers are drawn on one thread per tree): the blocks kept are the thread's
// own, at most kKeptBlocks, the largest. A block handed out is cleared by the fade that takes it
// before anything is drawn into it: reused memory never shows an earlier picture.

#include "platform/gfx/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kit {

class FadeMemory {
public:
    using Pixels = std::vector<std::uint32_t>;

    /// Blocks kept per thread at most (a cross-fade paints two pictures at once).
    static constexpr std::size_t kKeptBlocks = 2;

    /// A kept block of the calling thread for a picture of `words` pixels, its size set to
    /// `words` (the contents are left as they were: the taker clears them). The smallest block
    /// that holds the picture, when the picture fills at least half of it (a small fade does not
    /// take the memory a screen's fade needs); empty when none fits.
    static Pixels take(std::size_t words);

    /// Keeps the memory of `pixels` for a later fade on the calling thread (dropping the smallest
    /// block when more than kKeptBlocks would be kept), and leaves `pixels` empty.
    static void keep(Pixels& pixels);

    /// Blocks kept on the calling thread that `take(words)` could hand out.
    static std::size_t keptFor(std::size_t words);

    /// Main thread. Makes `blocks` (at most kKeptBlocks) blocks ready on the main thread for the
    /// pictures of layers that cover `deviceArea` (device pixels of the window's target; their
    /// groups reach Renderer::kGroupMargin further): those not kept yet are made, and their pages
    /// touched, on a worker, and kept once they are back. `ready` runs afterwards on the main
    /// queue (also when nothing was missing; never within this call).
    static void reserve(const gfx::Rect& deviceArea, std::size_t blocks,
                        std::function<void()> ready);

    /// Lets go of the blocks kept on the calling thread (the application does on the main
    /// thread at a memory warning and when it goes to the background).
    static void clear();
};

} // namespace kit
