// Shrinking a photo as the crop screen does after the reduced-scale decode: 3000 x 2250 (a
// 48-megapixel JPEG at 3/8) to the 2048 x 1536 cap, premultiplied ARGB32.
//
// Reference: Cairo's best filter as the pictures were shrunk before (pixman's separable
// convolution with a Catmull-Rom kernel widened by the reduction): bands of 64 output rows
// painted with CAIRO_OPERATOR_SOURCE from one PAD-extended source surface onto surfaces over
// the shared output buffer, the bands spread over the same thread pool that ours uses (its
// size is the usable cores), one cairo_t per band as Cairo's users do for threaded painting.
// Both sides write into their own output; ours takes a fresh buffer on every run, as it does
// in the application (the reference's buffer is made once, so it is not charged for it).
//
// Headlines: ratio downscale_photo = ours / Cairo best, figure downscale_photo = N ms (ours),
// and the screen copy (2048 x 1536 to 1334 x 1001) as figure downscale_screen_copy = N ms.

#include "platform/base/Parallel.h"
#include "platform/gfx/Downscale.h"
#include "platform/gfx/PixelBuffer.h"

#include "bench/support/Headlines.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDownscaleBenchRuns = 15;

gfx::PixelBuffer downscaleBenchPhoto(int width, int height) {
    auto buffer = gfx::PixelBuffer::create(width, height, gfx::Opacity::Translucent);
    if (!buffer) {
        std::fprintf(stderr, "no memory for the fixture\n");
        std::exit(1);
    }
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = buffer->row(y);
        for (int x = 0; x < width; ++x) {
            // Soft shading, a texture and hard edges, as a photo has.
            const double shade = 0.5 + 0.3 * std::sin(x / 91.0) * std::cos(y / 67.0);
            const int texture = static_cast<int>((x * 7919u + y * 104729u) % 23u);
            const int r = static_cast<int>(200 * shade) + texture;
            const int g = (x / 150 + y / 150) % 2 == 0 ? 60 + texture : 190;
            const int b = static_cast<int>(255 * (1 - shade));
            row[x] = gfx::pixel::pack(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b), 255);
        }
    }
    return std::move(*buffer);
}

void cairoBestInBands(const gfx::PixelBuffer& source, gfx::PixelBuffer& out) {
    constexpr int kBandRows = 64;
    const int width = out.width();
    const int height = out.height();
    const double sx = static_cast<double>(width) / source.width();
    const double sy = static_cast<double>(height) / source.height();
    const std::size_t bands = (static_cast<std::size_t>(height) + kBandRows - 1) / kBandRows;
    base::parallelFor(bands, [&](std::size_t begin, std::size_t end) {
        cairo_surface_t* from = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(source.bytes()), CAIRO_FORMAT_ARGB32, source.width(),
            source.height(), source.stride());
        for (std::size_t band = begin; band < end; ++band) {
            const int top = static_cast<int>(band) * kBandRows;
            const int rows = std::min(kBandRows, height - top);
            cairo_surface_t* target = cairo_image_surface_create_for_data(
                out.bytes() + static_cast<std::size_t>(top) * out.stride(), CAIRO_FORMAT_ARGB32,
                width, rows, out.stride());
            cairo_t* cr = cairo_create(target);
            cairo_translate(cr, 0, -top);
            cairo_scale(cr, sx, sy);
            cairo_set_source_surface(cr, from, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(target);
            cairo_surface_destroy(target);
        }
        cairo_surface_destroy(from);
    });
}

} // namespace

int main() {
    const gfx::PixelBuffer photo = downscaleBenchPhoto(3000, 2250);
    auto reference = gfx::PixelBuffer::create(2048, 1536, gfx::Opacity::Translucent);
    int sink = 0;
    const benchsupport::Paired photoTimes = benchsupport::timePaired(
        [&] {
            const auto shrunk = gfx::downscalePixels(photo, 2048, 1536);
            sink += shrunk ? static_cast<int>(shrunk->row(700)[900] & 1) : 1;
        },
        [&] { cairoBestInBands(photo, *reference); }, kDownscaleBenchRuns);

    const auto capped = gfx::downscalePixels(photo, 2048, 1536);
    const double screenCopy = benchsupport::timeMedian(
        [&] {
            const auto copy = gfx::downscalePixels(*capped, 1334, 1001);
            sink += copy ? static_cast<int>(copy->row(500)[600] & 1) : 1;
        },
        kDownscaleBenchRuns);

    std::printf("cores %d, Cairo best %.2f ms, ours %.2f ms (checksum %d)\n",
                benchsupport::usableCores(), photoTimes.reference * 1000, photoTimes.ours * 1000,
                sink);
    benchsupport::printFigure("downscale_screen_copy", screenCopy * 1000, "ms");
    benchsupport::printRatio("downscale_photo", photoTimes.ratio());
    benchsupport::printFigure("downscale_photo", photoTimes.ours * 1000, "ms");
    return 0;
}
