/*
 * Keeps the screen scale in one atomic double, read and written relaxed, because no other data is
 * ordered by it.
 */
#include "platform/gfx/ScreenScale.h"

#include <atomic>
#include <cmath>

namespace gfx {

namespace {

std::atomic<double> g_screenScale{2.0};

} // namespace

double mainScreenScale() {
    return g_screenScale.load(std::memory_order_relaxed);
}

void setMainScreenScale(double scale) {
    if (std::isfinite(scale) && scale > 0) {
        g_screenScale.store(scale, std::memory_order_relaxed);
    }
}

} // namespace gfx
