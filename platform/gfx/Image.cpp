#include "platform/gfx/Image.h"

#include "platform/base/Parallel.h"
#include "platform/gfx/CairoSupport.h"
#include "platform/gfx/Downscale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

double sanitizedScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

const cairo_user_data_key_t kPixelsKey{};

/// Rows of a resized picture painted in one go by one thread.
constexpr int kImageResizeBandRows = 64;

void releasePixels(void* data) {
    delete static_cast<std::shared_ptr<const PixelBuffer>*>(data);
}

} // namespace

Image::Image(PixelBuffer&& pixels, double scale, Orientation orientation)
    : m_scale(sanitizedScale(scale)), m_orientation(orientation) {
    if (!pixels.isEmpty()) {
        if (pixels.isOpaque()) {
            pixels.forceOpaqueAlpha();
        }
        m_pixels = std::make_shared<PixelBuffer>(std::move(pixels));
    }
}

std::optional<PixelBuffer> Image::reclaimPixels(Image& image) {
    // Only the last handle may take them: another handle (a copy kept elsewhere, or a Cairo
    // surface reading them) would see its "immutable" picture change under it. The pixels
    // were made as a mutable object (every image makes them so), so taking them back is sound.
    if (!image.m_pixels || image.m_pixels.use_count() != 1) {
        return std::nullopt;
    }
    // Pairs with the release of the last other handle: its reads come before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    auto& pixels = const_cast<PixelBuffer&>(*image.m_pixels);
    std::optional<PixelBuffer> taken(std::move(pixels));
    image = Image();
    return taken;
}

Image::Image(std::shared_ptr<const PixelBuffer> pixels, double scale, Orientation orientation,
             RenderingMode mode)
    : m_pixels(std::move(pixels)), m_scale(sanitizedScale(scale)), m_orientation(orientation),
      m_renderingMode(mode) {}

Image Image::fromRGBA8(std::span<const std::uint8_t> rgba, int width, int height,
                       std::size_t stride, AlphaMode mode, double scale, Orientation orientation) {
    if (width < 1 || height < 1 || width > kMaxPixelSide || height > kMaxPixelSide) {
        return {};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (stride < rowBytes) {
        return {};
    }
    const std::size_t needed = stride * static_cast<std::size_t>(height - 1) + rowBytes;
    if (rgba.size() < needed) {
        return {};
    }
    auto buffer =
        PixelBuffer::create(width, height, Opacity::Translucent, PixelBuffer::Fill::Uninitialized);
    if (!buffer) {
        return {};
    }
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba.data() + stride * static_cast<std::size_t>(y);
        std::uint32_t* dst = buffer->row(y);
        for (int x = 0; x < width; ++x, src += 4) {
            const std::uint8_t a = src[3];
            opaque = opaque && a == 255;
            if (mode == AlphaMode::Straight) {
                dst[x] = pixel::packStraight(src[0], src[1], src[2], a);
            } else {
                // Premultiplied input must not exceed alpha; clamp what does.
                dst[x] =
                    pixel::pack(std::min(src[0], a), std::min(src[1], a), std::min(src[2], a), a);
            }
        }
    }
    if (opaque) {
        buffer->setOpacity(Opacity::Opaque);
    }
    return Image(std::move(*buffer), scale, orientation);
}

int Image::pixelWidth() const {
    return m_pixels ? m_pixels->width() : 0;
}

int Image::pixelHeight() const {
    return m_pixels ? m_pixels->height() : 0;
}

int Image::uprightPixelWidth() const {
    return swapsWidthAndHeight(m_orientation) ? pixelHeight() : pixelWidth();
}

int Image::uprightPixelHeight() const {
    return swapsWidthAndHeight(m_orientation) ? pixelWidth() : pixelHeight();
}

Size Image::size() const {
    return Size(uprightPixelWidth() / m_scale, uprightPixelHeight() / m_scale);
}

bool Image::isOpaque() const {
    return m_pixels && m_pixels->isOpaque();
}

std::array<std::uint8_t, 4> Image::pixelRGBA8(int x, int y) const {
    if (!m_pixels || x < 0 || y < 0 || x >= m_pixels->width() || y >= m_pixels->height()) {
        return {0, 0, 0, 0};
    }
    return pixel::unpack(m_pixels->row(y)[x]);
}

std::vector<std::uint8_t> Image::toRGBA8(AlphaMode mode) const {
    std::vector<std::uint8_t> out;
    if (!m_pixels) {
        return out;
    }
    out.resize(m_pixels->byteCount());
    std::uint8_t* dst = out.data();
    for (int y = 0; y < m_pixels->height(); ++y) {
        const std::uint32_t* src = m_pixels->row(y);
        for (int x = 0; x < m_pixels->width(); ++x, dst += 4) {
            const auto p =
                mode == AlphaMode::Straight ? pixel::unpackStraight(src[x]) : pixel::unpack(src[x]);
            std::memcpy(dst, p.data(), 4);
        }
    }
    return out;
}

Image Image::withOrientation(Orientation orientation) const {
    return Image(m_pixels, m_scale, orientation, m_renderingMode);
}

Image Image::withScale(double scale) const {
    return Image(m_pixels, scale, m_orientation, m_renderingMode);
}

Image Image::withRenderingMode(RenderingMode mode) const {
    return Image(m_pixels, m_scale, m_orientation, mode);
}

Image Image::normalizedUp() const {
    if (!m_pixels || m_orientation == Orientation::Up) {
        return *this;
    }
    const int w = m_pixels->width();
    const int h = m_pixels->height();
    const int outW = uprightPixelWidth();
    const int outH = uprightPixelHeight();
    auto out =
        PixelBuffer::create(outW, outH, m_pixels->opacity(), PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return {};
    }
    // Stored (x, y) of upright (X, Y): x = x0 + xX·X + xY·Y, y = y0 + yX·X + yY·Y.
    long x0 = 0, xX = 1, xY = 0, y0 = 0, yX = 0, yY = 1;
    switch (m_orientation) {
    case Orientation::Up:
        break;
    case Orientation::UpMirrored:
        x0 = w - 1, xX = -1;
        break;
    case Orientation::Down:
        x0 = w - 1, xX = -1, y0 = h - 1, yY = -1;
        break;
    case Orientation::DownMirrored:
        y0 = h - 1, yY = -1;
        break;
    case Orientation::LeftMirrored: // X = y, Y = x
        xX = 0, xY = 1, yX = 1, yY = 0;
        break;
    case Orientation::Right: // X = h-1-y, Y = x
        xX = 0, xY = 1, y0 = h - 1, yX = -1, yY = 0;
        break;
    case Orientation::RightMirrored: // X = h-1-y, Y = w-1-x
        x0 = w - 1, xX = 0, xY = -1, y0 = h - 1, yX = -1, yY = 0;
        break;
    case Orientation::Left: // X = y, Y = w-1-x
        x0 = w - 1, xX = 0, xY = -1, yX = 1, yY = 0;
        break;
    }
    const std::uint32_t* src = m_pixels->words();
    const long srcStep = yX * w + xX; // stored index step for X + 1
    for (int Y = 0; Y < outH; ++Y) {
        long index = (y0 + yY * Y) * w + (x0 + xY * Y);
        std::uint32_t* dst = out->row(Y);
        for (int X = 0; X < outW; ++X, index += srcStep) {
            dst[X] = src[index];
        }
    }
    return Image(std::make_shared<PixelBuffer>(std::move(*out)), m_scale, Orientation::Up,
                 m_renderingMode);
}

Image Image::cropped(const Rect& pixelRect) const {
    if (!m_pixels || !pixelRect.isFinite()) {
        return {};
    }
    const Rect bounds(0, 0, m_pixels->width(), m_pixels->height());
    const Rect r = pixelRect.integral().intersection(bounds);
    if (r.isEmpty()) {
        return {};
    }
    if (r == bounds) {
        return *this;
    }
    const int x0 = static_cast<int>(r.minX());
    const int y0 = static_cast<int>(r.minY());
    const int w = static_cast<int>(r.width());
    const int h = static_cast<int>(r.height());
    auto out = PixelBuffer::create(w, h, m_pixels->opacity(), PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return {};
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(out->row(y), m_pixels->row(y0 + y) + x0, static_cast<std::size_t>(w) * 4);
    }
    return Image(std::make_shared<PixelBuffer>(std::move(*out)), m_scale, m_orientation,
                 m_renderingMode);
}

Image Image::resizedUpright(int width, int height, InterpolationQuality quality) const {
    const bool turned = swapsWidthAndHeight(m_orientation);
    const Image stored = resized(turned ? height : width, turned ? width : height, quality);
    return stored.isNull() ? stored : stored.normalizedUp();
}

Image Image::resized(int width, int height, InterpolationQuality quality) const {
    if (!m_pixels) {
        return {};
    }
    if (width == m_pixels->width() && height == m_pixels->height()) {
        return *this;
    }
    if (quality == InterpolationQuality::High &&
        isDownscale(m_pixels->width(), m_pixels->height(), width, height)) {
        // Shrinking: our own filter, Cairo's best kernel and several times faster. The other
        // qualities keep Cairo's filters, so a copy looks as the canvas draws the picture.
        auto shrunk = downscalePixels(*m_pixels, width, height);
        if (!shrunk) {
            return {};
        }
        return Image(std::make_shared<PixelBuffer>(std::move(*shrunk)), m_scale, m_orientation,
                     m_renderingMode);
    }
    if (quality == InterpolationQuality::Medium) {
        // A shrink by a whole factor or more is averaged in boxes first: Cairo's GOOD filter
        // convolves pixel by pixel (5-13 ms from a photo's 1/4 decode to a roll tile), and after
        // the boxes only a remainder below 2 is left to it (bilinear below 1.35).
        const int factor =
            std::min({m_pixels->width() / width, m_pixels->height() / height, kLargestBoxFactor});
        if (factor >= 2) {
            auto reduced = boxReducedPixels(*m_pixels, factor);
            if (!reduced) {
                return {};
            }
            return Image(std::make_shared<PixelBuffer>(std::move(*reduced)), m_scale, m_orientation,
                         m_renderingMode)
                .resized(width, height, quality);
        }
    }
    return paintedResized(0, 0, m_pixels->width(), m_pixels->height(), width, height, quality);
}

Image Image::croppedResized(const Rect& pixelRect, int width, int height,
                            InterpolationQuality quality) const {
    if (!m_pixels || !pixelRect.isFinite()) {
        return {};
    }
    const Rect r =
        pixelRect.integral().intersection(Rect(0, 0, m_pixels->width(), m_pixels->height()));
    if (r.isEmpty()) {
        return {};
    }
    const int x = static_cast<int>(r.minX());
    const int y = static_cast<int>(r.minY());
    const int partWidth = static_cast<int>(r.width());
    const int partHeight = static_cast<int>(r.height());
    // Where resized() takes another road than one paint by Cairo, it takes the copied part.
    const bool same = partWidth == width && partHeight == height;
    const bool ownFilter =
        quality == InterpolationQuality::High && isDownscale(partWidth, partHeight, width, height);
    const bool boxes = quality == InterpolationQuality::Medium && width > 0 && height > 0 &&
                       std::min({partWidth / width, partHeight / height, kLargestBoxFactor}) >= 2;
    if (same || ownFilter || boxes) {
        return cropped(pixelRect).resized(width, height, quality);
    }
    return paintedResized(x, y, partWidth, partHeight, width, height, quality);
}

Image Image::paintedResized(int x, int y, int partWidth, int partHeight, int width, int height,
                            InterpolationQuality quality) const {
    // Every pixel is painted (SOURCE over a padded source): no need to clear them first.
    auto out =
        PixelBuffer::create(width, height, m_pixels->opacity(), PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return {};
    }
    const double sx = static_cast<double>(width) / partWidth;
    const double sy = static_cast<double>(height) / partHeight;
    const cairo_format_t format = out->isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    const int stride = out->stride();
    unsigned char* const bytes = out->bytes();
    // At Cairo's best filter a photo-sized resample costs about as much as decoding the photo:
    // bands of rows are painted on the pool's threads, each through the same map, so the
    // pixels are those of one paint of the whole picture. What is left of a Medium shrink after
    // its boxes costs too little for that: thumbnails are made many at once, and handing bands
    // to a pool busy with the other thumbnails cost each of them more than it saved.
    const int bandRows = quality == InterpolationQuality::Medium ? height : kImageResizeBandRows;
    const std::size_t bands =
        (static_cast<std::size_t>(height) + bandRows - 1) / static_cast<std::size_t>(bandRows);
    std::atomic<bool> failed{false};
    // The part read in place (the image keeps its pixels alive meanwhile).
    const cairo_format_t sourceFormat =
        m_pixels->isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    auto* const part = const_cast<unsigned char*>(m_pixels->bytes()) +
                       static_cast<std::size_t>(y) * m_pixels->stride() +
                       static_cast<std::size_t>(x) * 4;
    base::parallelFor(bands, [&](std::size_t begin, std::size_t end) {
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            part, sourceFormat, partWidth, partHeight, m_pixels->stride());
        for (std::size_t band = begin; band < end; ++band) {
            const int top = static_cast<int>(band) * bandRows;
            const int rows = std::min(bandRows, height - top);
            cairo_surface_t* target = cairo_image_surface_create_for_data(
                bytes + static_cast<std::size_t>(top) * stride, format, width, rows, stride);
            cairo_t* cr = cairo_create(target);
            cairo_translate(cr, 0, -top);
            cairo_scale(cr, sx, sy);
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(quality));
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
                failed = true;
            }
            cairo_destroy(cr);
            cairo_surface_flush(target);
            cairo_surface_destroy(target);
        }
        cairo_surface_destroy(source);
    });
    if (failed) {
        return {};
    }
    if (out->isOpaque()) {
        out->forceOpaqueAlpha();
    }
    return Image(std::make_shared<PixelBuffer>(std::move(*out)), m_scale, m_orientation,
                 m_renderingMode);
}

cairo_surface_t* Image::createCairoSurface() const {
    if (!m_pixels) {
        return nullptr;
    }
    // Cairo's API takes a mutable pointer; a source surface is only ever read.
    auto* data = const_cast<unsigned char*>(m_pixels->bytes());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        data, m_pixels->isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, m_pixels->width(),
        m_pixels->height(), m_pixels->stride());
    auto* keepAlive = new std::shared_ptr<const PixelBuffer>(m_pixels);
    if (cairo_surface_set_user_data(surface, &kPixelsKey, keepAlive, releasePixels) !=
        CAIRO_STATUS_SUCCESS) {
        delete keepAlive;
    }
    return surface;
}

} // namespace gfx
