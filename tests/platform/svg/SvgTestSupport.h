/*
 * Header-only helpers shared by the SVG tests. They build SVG text with the SVG and xlink
 * namespaces declared, load and render documents, and read pixels. Loading and rendering record a
 * non-fatal gtest failure and return a fallback, so a test keeps running and can report more. A
 * cairo-drawn red PNG turned into a data URI serves as an image that the sanitizer keeps.
 * `LogCapture` gathers log lines under a mutex for as long as it exists.
 */
#pragma once

// Helpers of the SVG tests: documents from strings, renders, pixel probes.

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/gfx/Image.h"
#include "platform/svg/Document.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace svgtest {

// Ends with a space, so `svgText` can append attributes directly before the closing `>`.
inline constexpr const char* kSvgOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                        R"(xmlns:xlink="http://www.w3.org/1999/xlink" )";

/// "<svg xmlns=... {attributes}>{body}</svg>"
inline std::string svgText(const std::string& attributes, const std::string& body) {
    // Attributes and body are pasted in as raw markup, unescaped; callers pass quoted XML
    // fragments.
    return std::string(kSvgOpen) + attributes + ">" + body + "</svg>";
}

inline svg::Document load(const std::string& text) {
    auto document = svg::Document::fromString(text);
    if (!document) {
        ADD_FAILURE() << "cannot load: " << document.error().message << "\n" << text;
        // The fallback is an empty 1×1 document, dereferenced without a check, so the caller
        // always gets a usable object after the failure is recorded.
        return std::move(*svg::Document::fromString(svgText("width='1' height='1'", "")));
    }
    return std::move(*document);
}

/// Premultiplied RGBA.
using Pixel = std::array<std::uint8_t, 4>;

inline gfx::Image render(svg::Document& document, double scale = 1, double margin = 0,
                         gfx::Antialias antialiasing = gfx::Antialias::On) {
    auto image = document.renderImage(scale, margin, antialiasing);
    if (!image) {
        ADD_FAILURE() << "cannot render: " << image.error().message;
        // A default-constructed image is returned, so pixel probes on it fail later instead of
        // crashing here.
        return {};
    }
    return *image;
}

inline Pixel at(const gfx::Image& image, int x, int y) {
    // Coordinates are passed through unchecked; the pixel is premultiplied, so a half-transparent
    // red reads as a red value near 128, not 255.
    return image.pixelRGBA8(x, y);
}

inline std::string describe(const Pixel& p) {
    return "rgba(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
           std::to_string(p[2]) + "," + std::to_string(p[3]) + ")";
}

/// A data: URI of a small opaque red PNG.
inline std::string redPngDataUri() {
    // A 4×4 opaque surface: painting red with full alpha makes premultiplied and straight values
    // agree.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_paint(context);
    // The context is destroyed before writing, so all drawing is flushed to the surface first.
    cairo_destroy(context);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands the PNG out in chunks; each is appended to the string passed as the
            // closure.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    // The encoded PNG bytes are base64'd into an inline URI with no file behind it.
    return "data:image/png;base64," + base::base64Encode(png);
}

/// Collects log lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture()
        : m_sink([this](base::LogLevel, std::string_view category, std::string_view message) {
              std::lock_guard lock(m_mutex);
              m_lines.push_back(std::string(category) + ": " + std::string(message));
          }) {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so callers read it without holding the mutex.
        return m_lines;
    }
    bool contains(const std::string& text) const {
        // Searches a snapshot copy; lines logged during the search are not seen.
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // `mutable` lets the const readers lock.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last, so it is constructed after, and destroyed before, the mutex and vector its
    // callback uses.
    base::ScopedLogSink m_sink;
};

} // namespace svgtest
