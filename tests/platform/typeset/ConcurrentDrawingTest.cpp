// Text laid out and drawn on several threads at once, as the font samples, the filter thumbnails
// and the final picture do on workers while the main thread draws the screen.
//
// The workers go through every installed face at many sizes and angles, so that far more glyphs
// are made than any glyph cache keeps; meanwhile this thread draws one text over and over and
// checks that it comes out the same each time. A glyph cache shared between threads frees the
// glyphs this thread is drawing (a crash, or a wrong picture); under ThreadSanitizer a shared
// object without a lock is reported.

#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/Line.h"
#include "platform/typeset/TextLayout.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include <cairo.h>

using typeset::AttributedString;
using typeset::Font;
using typeset::TextAttributes;
using typeset::TextLayout;
using namespace typeset_test;

namespace {

constexpr int kConcurrentDrawingWorkers = 4;
constexpr std::size_t kConcurrentDrawingFaces = 100;
constexpr std::size_t kConcurrentScreenFaces = 16;

struct DrawingSurface {
    cairo_surface_t* surface;
    cairo_t* cr;

    DrawingSurface(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr(cairo_create(surface)) {}
    ~DrawingSurface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    std::vector<unsigned char> pixels() {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return {data, data + cairo_image_surface_get_stride(surface) *
                                 cairo_image_surface_get_height(surface)};
    }
};

// The screen's text, drawn from glyphs made by its first drawing.
std::vector<unsigned char> drawScreenText(const TextLayout& layout) {
    DrawingSurface target(320, 240);
    layout.draw(target.cr, gfx::Rect(4, 4, 312, 232));
    return target.pixels();
}

// A worker's share: a line in every face, at sizes no other worker uses, drawn glyph by glyph
// at angles no other thread uses, as bent text draws them: each angle needs glyphs made anew.
// Workers start at different faces, so that together they use many faces at once.
void drawManyFaces(const std::vector<std::string>& faces, int worker) {
    DrawingSurface target(256, 256);
    std::vector<typeset::Line> lines;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        TextAttributes attributes;
        attributes.font = Font::named(faces[f], 9 + static_cast<double>((f * 7 + worker) % 40));
        lines.emplace_back(AttributedString("Sphinx of black quartz 0123", attributes));
    }
    const std::size_t first = static_cast<std::size_t>(worker) * lines.size() /
                              static_cast<std::size_t>(kConcurrentDrawingWorkers);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        for (const typeset::GlyphRun& run : lines[(first + n) % lines.size()].runs()) {
            for (std::size_t g = 0; g < run.glyphCount(); ++g) {
                const double angle = worker * 0.01 + static_cast<double>(g) * 0.2;
                run.drawGlyph(target.cr, g,
                              gfx::AffineTransform().translated(128, 128).rotated(angle),
                              typeset::YAxis::Down);
            }
        }
    }
}

} // namespace

TEST(ConcurrentDrawing, TextDrawnOnWorkersLeavesTheMainThreadsTextWhole) {
    TSN_REQUIRE_FACE(kSans);
    std::vector<std::string> faces = typeset::FontRegistry::shared().installedPostScriptNames();
    if (faces.size() > kConcurrentDrawingFaces) {
        faces.resize(kConcurrentDrawingFaces);
    }
    // The screen: a few faces, every glyph made by the first drawing.
    AttributedString screen;
    for (std::size_t f = 0; f < std::min<std::size_t>(faces.size(), kConcurrentScreenFaces); ++f) {
        TextAttributes attributes;
        attributes.font = Font::named(faces[f * faces.size() / kConcurrentScreenFaces], 11);
        screen.append(AttributedString(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789\n", attributes));
    }
    const TextLayout screenText(screen, 300);
    const std::vector<unsigned char> expected = drawScreenText(screenText);

    std::atomic<int> running{kConcurrentDrawingWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kConcurrentDrawingWorkers; ++w) {
        workers.emplace_back([&faces, &running, w] {
            drawManyFaces(faces, w);
            running.fetch_sub(1, std::memory_order_release);
        });
    }
    int draws = 0;
    int differing = 0;
    while (running.load(std::memory_order_acquire) > 0 || draws == 0) {
        if (drawScreenText(screenText) != expected) {
            ++differing;
        }
        ++draws;
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(differing, 0) << "of " << draws << " drawings";
}
