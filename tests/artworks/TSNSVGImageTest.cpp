// The SVG image: proportional sizes, the shadow margin, one colour for every path, an opacity
// that fades drawing and shadow together once, and a look that survives resizing.

#include "tests/artworks/ArtworkTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"

#include "artworks/CALayer+ShapeColor.h"
#include "artworks/TSNSVGImage.h"

#include "platform/gfx/ImageContext.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/svg/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace artworktest {
namespace {

std::shared_ptr<TSNSVGImage> imageOf(const std::string& text) {
    return TSNSVGImage::imageWithData(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string rootOfSize(const std::string& attributes) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes +
           "><rect width=\"10\" height=\"10\"/></svg>";
}

class SVGImageTest : public kittest::KitTest {};

TEST_F(SVGImageTest, LongerSideTakesTheLengthAndKeepsTheAspect) {
    struct Case {
        std::string attributes;
        gfx::Size expected;
    };
    const Case cases[] = {
        {"width=\"200\" height=\"100\"", {50, 25}},
        {"width=\"100\" height=\"200\"", {25, 50}},
        {"width=\"80\" height=\"80\"", {50, 50}},
        {"viewBox=\"0 0 30 10\"", {50, 50}}, // no width or height: both sides count as 50
    };
    for (const auto& c : cases) {
        auto image = imageOf(rootOfSize(c.attributes));
        ASSERT_TRUE(image) << c.attributes;
        image->setArtworkSizeProportionaly(50);
        EXPECT_NEAR(image->size().width, c.expected.width, 1e-9) << c.attributes;
        EXPECT_NEAR(image->size().height, c.expected.height, 1e-9) << c.attributes;
    }
}

TEST_F(SVGImageTest, ShadowMarginSurroundsThePictureOnEverySide) {
    auto image = imageOf(kTwoShapes);
    ASSERT_TRUE(image);
    image->setArtworkSizeProportionaly(50);
    image->setShadowRadius(10);
    EXPECT_EQ(image->totalSize(), gfx::Size(70, 45));
    EXPECT_EQ(image->layer()->bounds().size, gfx::Size(70, 45));
    const gfx::Image picture = image->image(2);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), gfx::Size(70, 45));
    EXPECT_EQ(picture.pixelWidth(), 140);
}

TEST_F(SVGImageTest, OneColourForEveryPathNestedOrNotAndTheLookSurvivesResizing) {
    auto image = imageOf(kTwoShapes);
    ASSERT_TRUE(image);
    image->setPathColor(gfx::Color::white());
    image->setOpacity(0.5);
    image->setShadowRadius(0);
    image->setSize(gfx::Size(400, 200)); // the look is applied again after a resize
    EXPECT_EQ(image->pathColor(), gfx::Color::white());
    EXPECT_DOUBLE_EQ(image->layer()->opacity(), 0.5);

    const gfx::Image picture = image->image(1);
    ASSERT_EQ(picture.pixelWidth(), 400);
    // The disc's fill, the triangle's stroke and its (formerly empty) inside are all white, at
    // half opacity.
    for (const gfx::Point p : {gfx::Point(100, 100), gfx::Point(222, 100), gfx::Point(300, 100)}) {
        const auto rgba = kittest::pixel(picture, static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_TRUE(kittest::near(rgba, {255, 255, 255, 128}, 3)) << p.x << "," << p.y;
    }
    // Without a shadow, nothing falls outside the shapes.
    EXPECT_EQ(kittest::pixel(picture, 100, 190)[3], 0);
}

TEST_F(SVGImageTest, ShadowIsSoftAndBlackAndAbsentAtZero) {
    auto image = imageOf(kTwoShapes);
    ASSERT_TRUE(image);
    image->setPathColor(gfx::Color::white());
    image->setArtworkSizeProportionaly(200);
    image->setShadowRadius(8);
    const gfx::Image shadowed = image->image(1);
    ASSERT_EQ(shadowed.pixelWidth(), 216);
    // Just below the disc (bottom at y = 8 + 90): black, partly transparent.
    const auto below = kittest::pixel(shadowed, 58, 101);
    EXPECT_GT(below[3], 20);
    EXPECT_LT(below[3], 255);
    EXPECT_LT(below[0], 10);

    image->setShadowRadius(0);
    const gfx::Image plain = image->image(1);
    EXPECT_EQ(kittest::pixel(plain, 50, 93)[3], 0);
}

TEST_F(SVGImageTest, WideShadowsMatchTheCanvasShadowOfTheFullDrawing) {
    struct Case {
        double scale;
        double radius;
    };
    const Case cases[] = {{1, 3}, {2, 8}, {3, 10}, {2, 30}};
    for (const auto& c : cases) {
        auto image = imageOf(kTwoShapes);
        ASSERT_TRUE(image);
        image->setPathColor(gfx::Color(0.9, 0.8, 0.1, 1));
        image->setArtworkSizeProportionaly(150);
        image->setShadowRadius(c.radius);
        const gfx::Image ours = image->image(c.scale);

        // The reference: the whole drawing at full resolution, shadowed by the canvas. Its
        // coverage (alpha) is compared; the colour is the image's business.
        const gfx::Size size = image->document().size();
        gfx::ImageContext context(image->totalSize(), gfx::Opacity::Translucent, c.scale);
        svg::Document document = image->document();
        document.setColor(gfx::Color(0.9, 0.8, 0.1, 1));
        const auto drawing = document.renderImage(c.scale);
        ASSERT_TRUE(drawing);
        context.canvas().setShadow(gfx::Size(0, 1), c.radius, gfx::Color::black());
        context.canvas().drawImage(*drawing,
                                   gfx::Rect(c.radius, c.radius, size.width, size.height));
        const gfx::Image reference = context.takeImage();

        ASSERT_EQ(ours.pixelWidth(), reference.pixelWidth());
        ASSERT_EQ(ours.pixelHeight(), reference.pixelHeight());
        int worst = 0;
        for (int y = 0; y < ours.pixelHeight(); ++y) {
            for (int x = 0; x < ours.pixelWidth(); ++x) {
                const auto a = kittest::pixel(ours, x, y);
                const auto b = kittest::pixel(reference, x, y);
                worst = std::max(worst, std::abs(a[3] - b[3]));
            }
        }
        EXPECT_LE(worst, 8) << "scale " << c.scale << ", radius " << c.radius;
    }
}

// An artwork below full opacity with a shadow: the shadow is cast from the drawing at full
// opacity, then drawing and shadow are faded together, once. Every pixel is the opaque
// artwork's pixel times the opacity, whether the artwork is made in place in a new picture or
// in a layer of its own over a canvas. A shadow cast from the already faded drawing would show
// through it (and be fainter beside it).
TEST_F(SVGImageTest, AFadedArtworkIsTheOpaqueOneWithItsShadowFadedOnce) {
    const double scale = 2;
    auto image = imageOf(kTwoShapes);
    ASSERT_TRUE(image);
    image->setPathColor(gfx::Color::white());
    image->setArtworkSizeProportionaly(100);
    image->setShadowRadius(6);
    const gfx::Image opaque = image->image(scale);
    ASSERT_FALSE(opaque.isNull());
    const auto inCanvas = [&] {
        gfx::ImageContext context(image->totalSize(), gfx::Opacity::Translucent, scale);
        EXPECT_TRUE(image->drawInCanvas(context.canvas(), gfx::Point(0, 0)));
        return context.takeImage();
    };
    for (const double opacity : {0.5, 0.3}) {
        image->setOpacity(opacity);
        const std::pair<const char*, gfx::Image> pictures[] = {{"in place", image->image(scale)},
                                                               {"in a layer", inCanvas()}};
        for (const auto& [how, faded] : pictures) {
            SCOPED_TRACE(std::string(how) + ", opacity " + std::to_string(opacity));
            ASSERT_EQ(faded.pixelWidth(), opaque.pixelWidth());
            ASSERT_EQ(faded.pixelHeight(), opaque.pixelHeight());
            int worst = 0;
            gfx::Point worstAt;
            for (int y = 0; y < opaque.pixelHeight(); ++y) {
                for (int x = 0; x < opaque.pixelWidth(); ++x) {
                    // Premultiplied: fading multiplies all four channels.
                    const auto a = faded.pixelRGBA8(x, y);
                    const auto b = opaque.pixelRGBA8(x, y);
                    for (int i = 0; i < 4; ++i) {
                        const int off =
                            static_cast<int>(std::lround(std::abs(a[i] - b[i] * opacity)));
                        if (off > worst) {
                            worst = off;
                            worstAt = gfx::Point(x, y);
                        }
                    }
                }
            }
            EXPECT_LE(worst, 2) << "at " << worstAt.x << "," << worstAt.y;
        }
    }
}

TEST_F(SVGImageTest, ShapeColorHelperReachesShapeLayersInTheWholeTree) {
    auto root = kit::Layer::make();
    auto group = kit::Layer::make();
    auto shape = kit::ShapeLayer::make();
    root->addSublayer(group);
    group->addSublayer(shape);

    const gfx::Color green(0, 1, 0, 1);
    tsn_setShapeColor(*root, green);
    EXPECT_EQ(shape->fillColor(), green);
    EXPECT_EQ(shape->strokeColor(), green);

    tsn_setShapeShadowRadius(*root, 4);
    EXPECT_DOUBLE_EQ(shape->shadowOpacity(), 1);
    EXPECT_DOUBLE_EQ(shape->shadowRadius(), 4);
    EXPECT_EQ(shape->shadowOffset(), gfx::Size(0, 1));
    EXPECT_EQ(shape->shadowColor(), gfx::Color::black());

    tsn_setShapeShadowRadius(*root, 0);
    EXPECT_DOUBLE_EQ(shape->shadowOpacity(), 0);
    EXPECT_EQ(shape->shadowOffset(), gfx::Size(0, 0));
    // Plain layers are left alone.
    EXPECT_DOUBLE_EQ(group->shadowOpacity(), 0);
}

} // namespace
} // namespace artworktest

namespace artworktest {
namespace {

// A layer whose drawing is cheap draws on the main thread as it is displayed; a costly one (here
// a blur over a large drawing) is drawn on a worker and shown as the contents when ready,
// without the main thread waiting for it.
TEST_F(SVGImageTest, CostlyLayersAreDrawnOnAWorkerAndShownWhenReady) {
    auto cheap = imageOf(kTwoShapes);
    ASSERT_TRUE(cheap);
    cheap->setArtworkSizeProportionaly(200);
    cheap->layer()->display();
    EXPECT_FALSE(cheap->layer()->drawsOnWorker());
    EXPECT_FALSE(cheap->layer()->backing().isNull());

    std::string blurred = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                          "<filter id=\"f\"><feGaussianBlur stdDeviation=\"3\"/></filter>";
    blurred += "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"red\" "
               "filter=\"url(#f)\"/></svg>";
    auto costly = imageOf(blurred);
    ASSERT_TRUE(costly);
    costly->setArtworkSizeProportionaly(300);
    const auto& layer = costly->layer();
    layer->display();
    EXPECT_TRUE(layer->drawsOnWorker());
    EXPECT_TRUE(layer->backing().isNull());
    EXPECT_TRUE(layer->isDrawingOnWorker());
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !layer->contents().isNull(); }));
    EXPECT_FALSE(layer->isDrawingOnWorker());
    const gfx::Image picture = layer->contents();
    EXPECT_EQ(picture.size(), gfx::Size(300, 300));
    EXPECT_GT(picture.pixelRGBA8(picture.pixelWidth() / 2, picture.pixelHeight() / 2)[3], 200);

    // Made small again, it is cheap: drawn at once, the worker's picture dropped.
    costly->setArtworkSizeProportionaly(20);
    layer->display();
    EXPECT_FALSE(layer->drawsOnWorker());
    EXPECT_TRUE(layer->contents().isNull());
    EXPECT_FALSE(layer->backing().isNull());
}

} // namespace
} // namespace artworktest
