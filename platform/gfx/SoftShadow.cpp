#include "platform/gfx/SoftShadow.h"

#include "platform/base/Log.h"
#include "platform/base/PageBlock.h"
#include "platform/gfx/AlphaBlur.h"

#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gfx {

namespace {

constexpr const char* kSoftShadowLog = "gfx.shadow";
/// Below this standard deviation (device pixels) the mask is blurred at full resolution.
constexpr double kSoftShadowReduceSigma = 8;
/// Largest reduction: beyond it a blur would need a mask wider than any visible area anyway.
constexpr int kSoftShadowMaxReduction = 1 << 24;
/// Largest side of a mask, in mask pixels.
constexpr double kSoftShadowMaxMaskSide = 8192;
/// Largest side of a reduced mask scaled back to device pixels before it is painted.
constexpr std::int64_t kSoftShadowMaxEnlargedSide = 16384;
/// A mask scaled back smaller than this (a 1024-pixel square) is made in heap memory.
constexpr std::size_t kSoftShadowHeapEnlargedBytes = std::size_t{1} << 20;
/// Narrower blurs leave the mask as drawn.
constexpr double kSoftShadowMinSigma = 0.5;

bool softShadowUsableSigma(double sigma) {
    return std::isfinite(sigma) && sigma >= 0;
}

} // namespace

int shadowReduction(double sigma) {
    if (!(sigma >= kSoftShadowReduceSigma) || !std::isfinite(sigma)) {
        return 1;
    }
    int factor = 2;
    while (sigma / factor >= kSoftShadowReduceSigma && factor < kSoftShadowMaxReduction) {
        factor *= 2;
    }
    return factor;
}

double shadowReach(double sigma) {
    if (!softShadowUsableSigma(sigma) || sigma < kSoftShadowMinSigma) {
        return 0;
    }
    // Three sigmas hold all but 0.3% of the Gaussian (under half a level of 255); the reduced
    // mask's cells and the bilinear filter add up to two mask pixels.
    return std::ceil(3 * sigma) + 2.0 * shadowReduction(sigma);
}

ShadowMask ShadowMask::make(const Rect& area, double sigma, const ShadowMaskDrawing& drawMask) {
    ShadowMask result;
    if (!softShadowUsableSigma(sigma) || area.isEmpty() || !area.isFinite() || !drawMask) {
        return result;
    }
    const int factor = shadowReduction(sigma);
    const double x0 = std::floor(area.minX());
    const double y0 = std::floor(area.minY());
    const double columns = std::ceil((std::ceil(area.maxX()) - x0) / factor);
    const double rows = std::ceil((std::ceil(area.maxY()) - y0) / factor);
    if (!(columns >= 1 && rows >= 1)) {
        return result;
    }
    if (columns > kSoftShadowMaxMaskSide || rows > kSoftShadowMaxMaskSide) {
        base::Log::warning(kSoftShadowLog, "shadow area too large; no shadow drawn");
        return result;
    }
    const int width = static_cast<int>(columns);
    const int height = static_cast<int>(rows);
    std::shared_ptr<cairo_surface_t> surface(
        cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return result;
    }
    // Device scale and offset make the context's user space the target's device space.
    cairo_surface_set_device_scale(surface.get(), 1.0 / factor, 1.0 / factor);
    cairo_surface_set_device_offset(surface.get(), -x0 / factor, -y0 / factor);
    cairo_t* context = cairo_create(surface.get());
    drawMask(context);
    cairo_destroy(context);
    cairo_surface_flush(surface.get());
    detail::blurAlphaPlane(cairo_image_surface_get_data(surface.get()), width, height,
                           cairo_image_surface_get_stride(surface.get()), sigma / factor);
    cairo_surface_mark_dirty(surface.get());
    // Cast through a pattern whose matrix places the mask pixels; no device transform then.
    cairo_surface_set_device_scale(surface.get(), 1, 1);
    cairo_surface_set_device_offset(surface.get(), 0, 0);
    result.m_surface = std::move(surface);
    result.m_area = Rect(x0, y0, columns * factor, rows * factor);
    result.m_reduction = factor;
    return result;
}

namespace {

/// The reduced mask scaled back to device pixels (bilinear, cell centres to pixel centres,
/// nothing beyond the edges), in integer steps: painting a full-size mask through Cairo's
/// fast path costs far less than having Cairo filter a scaled one.
std::shared_ptr<cairo_surface_t> softShadowEnlarged(cairo_surface_t* small, int factor) {
    const int sw = cairo_image_surface_get_width(small);
    const int sh = cairo_image_surface_get_height(small);
    if (std::int64_t{sw} * factor > kSoftShadowMaxEnlargedSide ||
        std::int64_t{sh} * factor > kSoftShadowMaxEnlargedSide) {
        return nullptr; // Cairo scales it while painting instead
    }
    const int smallStride = cairo_image_surface_get_stride(small);
    const unsigned char* smallData = cairo_image_surface_get_data(small);
    const int width = sw * factor;
    const int height = sh * factor;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    std::shared_ptr<cairo_surface_t> large;
    unsigned char* data = nullptr;
    if (bytes < kSoftShadowHeapEnlargedBytes) {
        // A small mask comes from the heap, whose memory the thread reuses warm: fresh pages
        // mapped and given back for every shadow of an artwork cost more than its blur.
        large.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height),
                    cairo_surface_destroy);
        if (cairo_surface_status(large.get()) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        cairo_surface_flush(large.get());
        data = cairo_image_surface_get_data(large.get());
    } else {
        // A large one is short-lived and made on worker threads: a page block, given back to
        // the system as soon as it is done with.
        auto block = std::make_unique<base::PageBlock>(bytes);
        if (!*block) {
            return nullptr;
        }
        data = block->as<unsigned char>();
        large.reset(
            cairo_image_surface_create_for_data(data, CAIRO_FORMAT_A8, width, height, stride),
            cairo_surface_destroy);
        static cairo_user_data_key_t blockKey;
        if (cairo_surface_status(large.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(large.get(), &blockKey, block.get(), [](void* owned) {
                delete static_cast<base::PageBlock*>(owned);
            }) != CAIRO_STATUS_SUCCESS) {
            return nullptr;
        }
        static_cast<void>(block.release()); // now the surface's
    }
    // Along a side, pixel i lies between cells lower[i] and lower[i] + 1 with weight w[i] / 256
    // on the second; the pattern repeats every `factor` pixels.
    struct Tap {
        int lower;
        std::uint32_t weight;
    };
    auto taps = [factor](int count) {
        std::vector<Tap> result(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double position = (i + 0.5) / factor - 0.5;
            const int lower = static_cast<int>(std::floor(position));
            result[static_cast<std::size_t>(i)] = {
                lower, static_cast<std::uint32_t>(std::lround((position - lower) * 256))};
        }
        return result;
    };
    const std::vector<Tap> columns = taps(width);
    const std::vector<Tap> rows = taps(height);
    // Each mask row widened once (values x 256) as the output rows reach it, then every output
    // row blends two of them: the output rows go down the mask, so two widened rows are kept
    // (the pair an output row blends), in a slot each by the row's parity. Rows beyond the
    // edges are nothing.
    std::vector<std::uint32_t> widened(static_cast<std::size_t>(width) * 2);
    int widenedRow[2] = {-1, -1};
    const std::vector<std::uint32_t> none(static_cast<std::size_t>(width), 0);
    const auto widenedOf = [&](int y) -> const std::uint32_t* {
        if (y < 0 || y >= sh) {
            return none.data();
        }
        const int slot = y & 1;
        std::uint32_t* out = widened.data() + static_cast<std::ptrdiff_t>(slot) * width;
        if (widenedRow[slot] != y) {
            widenedRow[slot] = y;
            const unsigned char* in = smallData + static_cast<std::ptrdiff_t>(y) * smallStride;
            for (int x = 0; x < width; ++x) {
                const Tap& t = columns[static_cast<std::size_t>(x)];
                const std::uint32_t a = t.lower >= 0 ? in[t.lower] : 0;
                const std::uint32_t b = t.lower + 1 < sw ? in[t.lower + 1] : 0;
                out[x] = a * (256 - t.weight) + b * t.weight;
            }
        }
        return out;
    };
    for (int y = 0; y < height; ++y) {
        const Tap& t = rows[static_cast<std::size_t>(y)];
        const std::uint32_t* top = widenedOf(t.lower);
        const std::uint32_t* bottom = widenedOf(t.lower + 1);
        const std::uint32_t wt = 256 - t.weight;
        const std::uint32_t wb = t.weight;
        unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            out[x] = static_cast<unsigned char>((top[x] * wt + bottom[x] * wb + 32768) >> 16);
        }
    }
    cairo_surface_mark_dirty(large.get());
    return large;
}

} // namespace

void ShadowMask::cast(cairo_t* cr, Size offset, const Color& color) const {
    const Color c = color.clamped();
    if (isEmpty() || !offset.isFinite() || !(c.alpha > 0)) {
        return;
    }
    if (m_reduction > 1 && !m_enlarged) {
        m_enlarged = softShadowEnlarged(m_surface.get(), m_reduction);
    }
    const bool enlarged = m_enlarged != nullptr;
    const double scale = enlarged ? 1 : m_reduction;
    cairo_pattern_t* pattern =
        cairo_pattern_create_for_surface(enlarged ? m_enlarged.get() : m_surface.get());
    const double x = m_area.origin.x + offset.width;
    const double y = m_area.origin.y + offset.height;
    cairo_matrix_t deviceToMask;
    cairo_matrix_init_scale(&deviceToMask, 1.0 / scale, 1.0 / scale);
    cairo_matrix_translate(&deviceToMask, -x, -y);
    cairo_pattern_set_matrix(pattern, &deviceToMask);
    // Whole-pixel places need no filtering (and take Cairo's fastest path).
    const bool whole = scale == 1 && x == std::floor(x) && y == std::floor(y);
    cairo_pattern_set_filter(pattern, whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_mask(cr, pattern);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

void castShadow(cairo_t* cr, double sigma, Size offset, const Color& color,
                const ShadowMaskDrawing& drawMask, const Rect& maskBounds) {
    if (!softShadowUsableSigma(sigma) || !offset.isFinite() || !(color.clamped().alpha > 0) ||
        !drawMask) {
        return;
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    if (!(x2 > x1 && y2 > y1)) {
        return; // nothing is visible
    }
    const double reach = shadowReach(sigma);
    // Where the visible shadow comes from: the visible area moved back by the offset (and no
    // farther than the blur reaches from the mask)...
    Rect shown = Rect(x1, y1, x2 - x1, y2 - y1).offsetBy(-offset.width, -offset.height);
    if (!maskBounds.isNull()) {
        shown = shown.intersection(maskBounds.insetBy(-reach, -reach));
        if (shown.isEmpty()) {
            return;
        }
    }
    // ...plus the reach, from which the blur gathers.
    const ShadowMask mask = ShadowMask::make(shown.insetBy(-reach, -reach), sigma, drawMask);
    mask.cast(cr, offset, color);
}

} // namespace gfx
