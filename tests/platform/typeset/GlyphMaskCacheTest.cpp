// Glyphs drawn through their cached masks: the same pixels as the outlines filled directly at
// the nearest quarter pixel (at whole and fractional scales, positions between pixels, and in
// contexts the masks cannot serve), each mask made once, and the cache within its bytes.

#include "platform/typeset/GlyphMaskCache.h"
#include "platform/typeset/CairoText.h"
#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/GlyphRun.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include <harfbuzz/hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <cairo.h>

using typeset::CairoText;
using typeset::GlyphMaskCache;

namespace {

constexpr int kGlyphMaskWidth = 400;
constexpr int kGlyphMaskHeight = 120;
/// Masks and outlines reach the rasterizer as the same shapes, their points rounded to 1/256
/// pixel from other origins: an edge pixel's coverage differs by a few levels. A glyph put a
/// step of 1/16 pixel off already differs by more at its edges (a whole pixel off, by nearly
/// everything).
constexpr int kGlyphMaskTolerance = 16;

/// A line of `text` in `font` from (x, y), advancing by the face's own advances (glyphs at
/// fractional positions, as laid-out text has them).
std::vector<CairoText::PlacedGlyph> glyphMaskLine(const typeset::Font& font, std::string_view text,
                                                  double x, double y) {
    std::vector<CairoText::PlacedGlyph> placed;
    for (const char c : text) {
        hb_codepoint_t glyph = 0;
        hb_font_get_nominal_glyph(font.face()->hbFont(), static_cast<unsigned char>(c), &glyph);
        placed.push_back({glyph, x, y});
        x += hb_font_get_glyph_h_advance(font.face()->hbFont(), glyph) * font.scale();
    }
    return placed;
}

/// Draws `glyphs` in black on white through `draw`, in a context set up by `transform`.
template <class Transform, class Draw>
std::vector<unsigned char> glyphMaskPixels(Transform transform, Draw draw) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kGlyphMaskWidth, kGlyphMaskHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    transform(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) *
                                                       kGlyphMaskHeight);
    cairo_surface_destroy(surface);
    return pixels;
}

/// The outlines filled directly, each glyph on its own (as the masks composite them: where two
/// glyphs' edges share a pixel, a fill of both at once covers it differently), its origin
/// rounded to the nearest quarter of a device pixel (the context scales and translates only).
void glyphMaskFillOutlines(cairo_t* cr, const typeset::Font& font,
                           const std::vector<CairoText::PlacedGlyph>& glyphs) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const auto quarter = [](double device) { return std::round(device * 4) / 4; };
    for (auto glyph : glyphs) {
        glyph.x = (quarter(glyph.x * m.xx + m.x0) - m.x0) / m.xx;
        glyph.y = (quarter(glyph.y * m.yy + m.y0) - m.y0) / m.yy;
        CairoText::fillGlyphs(cr, font, &glyph, 1, typeset::YAxis::Down);
    }
}

int glyphMaskLargestDifference(const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b) {
    int largest = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return largest;
}

int glyphMaskInkedBytes(const std::vector<unsigned char>& pixels) {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](unsigned char v) { return v < 128; }));
}

} // namespace

TEST(GlyphMaskCacheTest, DrawsTheSamePixelsAsTheOutlines) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    struct Case {
        const char* name;
        double scale;
        double originX;
        double originY;
        double angle;
        bool usesMasks;
    };
    const Case cases[] = {
        {"one pixel a point", 1, 0, 0, 0, true},
        {"two pixels a point, between pixels", 2, 0.37, 0.81, 0, true},
        {"three pixels a point", 3, 0.5, 0.25, 0, true},
        {"a fractional scale", 1.5, 0.1, 0.9, 0, true},
        {"turned: the outlines themselves", 1, 200, 0, 0.2, false},
    };
    const auto font = typeset::FontRegistry::shared().font(typeset_test::kSans, 13.7);
    // Letters at several positions each, so that most masks serve more than one glyph.
    const auto glyphs = glyphMaskLine(font, "Handgloves, minimum 0123 effective.", 3.3, 24.6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto transform = [&c](cairo_t* cr) {
            cairo_translate(cr, c.originX, c.originY);
            cairo_rotate(cr, c.angle);
            cairo_scale(cr, c.scale, c.scale);
        };
        // Masks composite glyph by glyph; outlines are filled together.
        const auto direct = glyphMaskPixels(transform, [&](cairo_t* cr) {
            if (c.usesMasks) {
                glyphMaskFillOutlines(cr, font, glyphs);
            } else {
                CairoText::fillGlyphs(cr, font, glyphs.data(), glyphs.size(), typeset::YAxis::Down);
            }
        });
        GlyphMaskCache cache;
        const auto masked = glyphMaskPixels(transform, [&](cairo_t* cr) {
            cache.fillGlyphs(cr, font, glyphs.data(), glyphs.size());
            EXPECT_FALSE(cairo_has_current_point(cr));
        });
        ASSERT_GT(glyphMaskInkedBytes(direct), 100);
        EXPECT_LE(glyphMaskLargestDifference(direct, masked), kGlyphMaskTolerance);
        EXPECT_EQ(cache.maskCount() > 0, c.usesMasks);
    }
}

TEST(GlyphMaskCacheTest, MakesEachMaskOnceAndKeepsWithinItsBytes) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const auto font = typeset::FontRegistry::shared().font(typeset_test::kSans, 16);
    // The same letter at the same place between pixels, many times over (within an eighth of
    // a pixel): one mask.
    const auto same = glyphMaskLine(font, "oooooooooooooooo", 0, 30);
    std::vector<CairoText::PlacedGlyph> repeated;
    for (std::size_t i = 0; i < same.size(); ++i) {
        const double within = (static_cast<double>(i % 5) - 2) / 34;
        repeated.push_back({same[i].glyph, std::round(same[i].x) + within, 30});
    }
    const auto scaleTwo = [](cairo_t* cr) { cairo_scale(cr, 2, 2); };
    GlyphMaskCache cache;
    glyphMaskPixels(scaleTwo, [&](cairo_t* cr) {
        cache.fillGlyphs(cr, font, repeated.data(), repeated.size());
    });
    EXPECT_EQ(cache.maskCount(), 1u);
    const std::size_t oneMask = cache.maskBytes();
    ASSERT_GT(oneMask, 0u);

    // A cache with room for a few masks draws a long line right and never holds more.
    const auto line =
        glyphMaskLine(font, "The quick brown fox jumps over the lazy dog 0123.", 1.1, 30);
    const auto expected =
        glyphMaskPixels(scaleTwo, [&](cairo_t* cr) { glyphMaskFillOutlines(cr, font, line); });
    GlyphMaskCache small(3 * oneMask);
    for (int frame = 0; frame < 2; ++frame) {
        const auto drawn = glyphMaskPixels(scaleTwo, [&](cairo_t* cr) {
            for (const auto& glyph : line) {
                small.fillGlyphs(cr, font, &glyph, 1);
                EXPECT_LE(small.maskBytes(), 3 * oneMask);
            }
        });
        EXPECT_LE(glyphMaskLargestDifference(expected, drawn), kGlyphMaskTolerance);
    }
    EXPECT_GT(small.maskCount(), 0u);

    // A glyph whose mask alone is over the bytes is filled as its outline.
    GlyphMaskCache tiny(16);
    const auto drawn = glyphMaskPixels(
        scaleTwo, [&](cairo_t* cr) { tiny.fillGlyphs(cr, font, line.data(), line.size()); });
    EXPECT_LE(glyphMaskLargestDifference(expected, drawn), kGlyphMaskTolerance);
    EXPECT_EQ(tiny.maskBytes(), 0u);

    // Entries without pixels count too: spaces at thousands of places between pixels.
    const auto space = glyphMaskLine(font, " ", 0, 0).front().glyph;
    std::vector<CairoText::PlacedGlyph> spaces;
    for (int i = 0; i < 4000; ++i) {
        spaces.push_back({space, 10 + i / 256.0, 30 + (i / 256) / 256.0});
    }
    GlyphMaskCache bounded(64 * 1024);
    glyphMaskPixels([](cairo_t*) {}, [&](cairo_t* cr) {
        bounded.fillGlyphs(cr, font, spaces.data(), spaces.size());
    });
    EXPECT_EQ(bounded.maskBytes(), 0u);
    EXPECT_GT(bounded.maskCount(), 0u);
    EXPECT_LE(bounded.maskCount(), 64 * 1024 / GlyphMaskCache::kEntryBytes);
}
