// Soft shadows cast through gfx::castShadow against a true Gaussian: full-resolution and reduced
// blurs, offsets, masks that run past what is visible, and blurs far wider than the target.

#include "platform/gfx/SoftShadow.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

/// The share of a Gaussian of `sigma` centred on `x` that falls on [a, b).
double softShadowShare(double x, double a, double b, double sigma) {
    if (sigma <= 0) {
        return x >= a && x < b ? 1 : 0;
    }
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf((b - x) / s) - std::erf((a - x) / s));
}

/// A transparent ARGB target of `width` x `height` pixels.
class ShadowTarget {
public:
    ShadowTarget(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                    cairo_surface_destroy),
          m_cr(cairo_create(m_surface.get()), cairo_destroy) {}
    cairo_t* cr() const { return m_cr.get(); }
    int alphaAt(int x, int y) const {
        cairo_surface_flush(m_surface.get());
        const unsigned char* data = cairo_image_surface_get_data(m_surface.get());
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(m_surface.get()));
        return static_cast<int>(row[x] >> 24);
    }
    int width() const { return cairo_image_surface_get_width(m_surface.get()); }
    int height() const { return cairo_image_surface_get_height(m_surface.get()); }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> m_surface;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> m_cr;
};

gfx::ShadowMaskDrawing softShadowRect(const gfx::Rect& r) {
    return [r](cairo_t* cr) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
    };
}

TEST(SoftShadow, ASquareCastsAGaussianOfEveryWidth) {
    struct Case {
        double sigma;
        gfx::Size offset;
        int reduction; // chosen by the shadow itself
        int tolerance; // levels of 255
    };
    const std::vector<Case> cases{
        {0, {12, 5}, 1, 0},          // a hard shadow: the mask moved
        {0.3, {0, 0}, 1, 0},         // too narrow to blur
        {2, {3.5, -2.25}, 1, 8},     // a fractional offset
        {7.9, {0, 0}, 1, 6},         // the widest blur at full resolution
        {8, {6, 9}, 2, 7},           // each reduction threshold
        {16, {0, 0}, 4, 7},
        {32, {-10, 4}, 8, 7},
        {63, {0, 0}, 8, 7},
        {64, {0, 0}, 16, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(gfx::shadowReduction(c.sigma), c.reduction);
        const double side = 48;
        const double margin = std::ceil(4 * c.sigma) + 20;
        const int size = static_cast<int>(side + 2 * margin);
        ShadowTarget target(size, size);
        const gfx::Rect square(margin, margin, side, side);
        gfx::castShadow(target.cr(), c.sigma, c.offset, gfx::Color(0, 0, 0, 1),
                        softShadowRect(square));
        const double blur = c.sigma < 0.5 ? 0 : c.sigma;
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double expected =
                    255 *
                    softShadowShare(x + 0.5 - c.offset.width, margin, margin + side, blur) *
                    softShadowShare(y + 0.5 - c.offset.height, margin, margin + side, blur);
                worst = std::max(worst, static_cast<int>(std::lround(
                                            std::abs(target.alphaAt(x, y) - expected))));
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(SoftShadow, AMaskRunningPastTheVisibleAreaShadowsItToItsEdges) {
    // The mask covers everything and more: the shadow stays solid up to the target's edges
    // (what lies beyond what is visible still casts), however wide the blur.
    for (const double sigma : {3.0, 12.0, 40.0}) {
        SCOPED_TRACE(sigma);
        ShadowTarget target(90, 70);
        gfx::castShadow(target.cr(), sigma, gfx::Size(5, -7), gfx::Color(0, 0, 0, 1),
                        softShadowRect(gfx::Rect(-1000, -1000, 3000, 3000)));
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {0, 0}, {89, 0}, {0, 69}, {89, 69}, {45, 35}, {0, 35}, {89, 35}}) {
            EXPECT_GE(target.alphaAt(x, y), 254) << x << ", " << y;
        }
    }
}

TEST(SoftShadow, NothingIsCastForAnEmptyMaskOrAColourlessShadowOrABrokenBlur) {
    struct Case {
        const char* name;
        double sigma;
        gfx::Color color;
        bool emptyMask;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"empty mask", 4, gfx::Color(0, 0, 0, 1), true},
        {"empty mask, wide", 40, gfx::Color(0, 0, 0, 1), true},
        {"clear colour", 4, gfx::Color(0, 0, 0, 0), false},
        {"negative blur", -3, gfx::Color(0, 0, 0, 1), false},
        {"NaN blur", nan, gfx::Color(0, 0, 0, 1), false},
        {"infinite blur", inf, gfx::Color(0, 0, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowTarget target(60, 60);
        gfx::castShadow(target.cr(), c.sigma, gfx::Size(2, 2), c.color,
                        c.emptyMask ? gfx::ShadowMaskDrawing([](cairo_t*) {})
                                    : softShadowRect(gfx::Rect(10, 10, 30, 30)));
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                ASSERT_EQ(target.alphaAt(x, y), 0) << x << ", " << y;
            }
        }
        EXPECT_EQ(cairo_status(target.cr()), CAIRO_STATUS_SUCCESS);
    }
    // A non-finite offset draws nothing either.
    ShadowTarget target(60, 60);
    gfx::castShadow(target.cr(), 2, gfx::Size(nan, 0), gfx::Color(0, 0, 0, 1),
                    softShadowRect(gfx::Rect(10, 10, 30, 30)));
    EXPECT_EQ(target.alphaAt(25, 25), 0);
}

TEST(SoftShadow, AHugeBlurOfATinyMaskStaysSmallAndFaint) {
    // The mask is never larger than what is visible plus the reach, divided by the reduction:
    // bounded for any blur, and nothing overflows.
    for (const double sigma : {500.0, 1e5, 1e9, 1e300}) {
        SCOPED_TRACE(sigma);
        ShadowTarget target(200, 200);
        int drawn = 0;
        gfx::castShadow(target.cr(), sigma, gfx::Size(3, 3), gfx::Color(0, 0, 0, 1),
                        [&drawn](cairo_t* cr) {
                            ++drawn;
                            cairo_rectangle(cr, 95, 95, 10, 10);
                            cairo_fill(cr);
                        });
        EXPECT_LE(drawn, 1);
        // Spread that wide, a 10 x 10 mask leaves (almost) nothing anywhere.
        EXPECT_LE(target.alphaAt(100, 100), 1);
        EXPECT_EQ(cairo_status(target.cr()), CAIRO_STATUS_SUCCESS);

        const double reach = gfx::shadowReach(sigma);
        const gfx::ShadowMask mask = gfx::ShadowMask::make(
            gfx::Rect(0, 0, 200, 200).insetBy(-reach, -reach), sigma, [](cairo_t*) {});
        if (!mask.isEmpty()) {
            EXPECT_LE(mask.area().width() / mask.reduction(), 8192);
            EXPECT_LE(mask.area().height() / mask.reduction(), 8192);
        }
    }
    EXPECT_TRUE(gfx::ShadowMask::make(gfx::Rect(0, 0, 1e12, 10), 1, [](cairo_t*) {}).isEmpty());
}

TEST(SoftShadow, BoundsOfTheMaskChangeNothingButTheWork) {
    // A clip far larger than the shape: bounding the mask by the shape gives the same shadow.
    for (const double sigma : {1.5, 10.0, 30.0}) {
        SCOPED_TRACE(sigma);
        const gfx::Rect shape(300, 200, 40, 25);
        ShadowTarget free(700, 500);
        ShadowTarget bounded(700, 500);
        gfx::castShadow(free.cr(), sigma, gfx::Size(4, 6), gfx::Color(0.2, 0, 0, 0.8),
                        softShadowRect(shape));
        gfx::castShadow(bounded.cr(), sigma, gfx::Size(4, 6), gfx::Color(0.2, 0, 0, 0.8),
                        softShadowRect(shape), shape);
        int worst = 0;
        for (int y = 0; y < 500; ++y) {
            for (int x = 0; x < 700; ++x) {
                worst = std::max(worst, std::abs(free.alphaAt(x, y) - bounded.alphaAt(x, y)));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

} // namespace
