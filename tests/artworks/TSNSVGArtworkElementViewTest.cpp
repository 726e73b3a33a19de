// The artwork element: sizes by display size, scale and shadow; what a final render draws;
// artworks that cannot or must not be drawn add no element; and the sharpness of the final
// picture next to a screen-sized picture scaled up.

#include "tests/artworks/ArtworkTestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include "artworks/TSNSVGArtworkElementView.h"
#include "editor/TSNDrawableElementsRender.h"

#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/GoldenImage.h"
#include "platform/svg/Document.h"

#include <gtest/gtest.h>

#include <string>

namespace artworktest {
namespace {

class ArtworkElementTest : public editortest::EditorTest {
protected:
    // Writes the SVG text to a new numbered file in the temporary folder and builds a view from
    // that path and the display size; the counter is bumped before use, so the first call writes
    // artwork1.svg and no later call overwrites a file an earlier view was made from.
    std::shared_ptr<TSNSVGArtworkElementView> element(const std::string& svg,
                                                      double displaySize = 100) {
        return TSNSVGArtworkElementView::viewWithArtwork(
            {m_temp.write("artwork" + std::to_string(++m_files) + ".svg", svg), displaySize});
    }

    // Count of artwork files written so far by this fixture, used only to keep file names
    // distinct.
    int m_files = 0;
};

TEST_F(ArtworkElementTest, SizeFollowsDisplaySizeScaleAndShadow) {
    auto view = element(kTwoShapes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->type(), 2);
    EXPECT_FALSE(view->editable());
    // kTwoShapes is twice as wide as it is tall, so a display size of 100 gives 100 x 50.
    EXPECT_EQ(view->size(), gfx::Size(100, 50));
    EXPECT_EQ(view->bounds().size, gfx::Size(100, 50));

    // A shadow radius adds a margin on every side: 100 + 2 x 10 = 120 wide and 50 + 2 x 10 = 70
    // high, for the view, its bounds and the image layer alike.
    view->setShadowRadius(10);
    EXPECT_EQ(view->size(), gfx::Size(120, 70));
    EXPECT_EQ(view->bounds().size, gfx::Size(120, 70));
    EXPECT_EQ(view->svgImage()->layer()->bounds().size, gfx::Size(120, 70));

    // The shadow is cleared first so the scale alone is measured: 100 x 1.5 = 150 and 50 x 1.5 =
    // 75.
    view->setShadowRadius(0);
    view->setScale(1.5);
    EXPECT_EQ(view->size(), gfx::Size(150, 75));
    // A step above 2 percent re-renders at once: bounds and cross follow.
    EXPECT_EQ(view->bounds().size, gfx::Size(150, 75));
    // The cross button's centre lies 16.5 points right of the scaled right edge, on the top edge.
    EXPECT_EQ(view->crossButton()->center(), gfx::Point(150 + 16.5, 0));
    // Setting a scale equal to the one last rendered must leave the recorded render scale
    // untouched.
    const double lastRendered = view->lastUpdatedScale();
    view->setScale(1.5); // the same scale again: nothing
    EXPECT_EQ(view->lastUpdatedScale(), lastRendered);
}

TEST_F(ArtworkElementTest, StyleReachesTheImageAndTheLayerSitsInTheMiddle) {
    auto view = element(kTwoShapes);
    ASSERT_TRUE(view);
    const gfx::Color yellow(1, 1, 0, 1);
    view->setColor(yellow);
    view->setOpacity(0.4);
    view->setShadowRadius(6);
    EXPECT_EQ(view->svgImage()->pathColor(), yellow);
    EXPECT_NEAR(view->svgImage()->opacity(), 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(view->svgImage()->shadowRadius(), 6);
    m_window->addSubview(view);
    view->layoutIfNeeded();
    // The layer's position is the centre of the shadowed size: (100 + 12) / 2 = 56 and (50 + 12) /
    // 2 = 31.
    EXPECT_EQ(view->svgImage()->layer()->position(), gfx::Point(56, 31));
    EXPECT_EQ(view->svgImage()->layer()->superlayer(), view->svgImageView()->layer());
}

TEST_F(ArtworkElementTest, FinalPictureIsTheSizeTimesKWithTheShadowTimesK) {
    auto view = element(kTwoShapes);
    ASSERT_TRUE(view);
    view->setColor(gfx::Color::white());
    view->setShadowRadius(10);
    const gfx::Image picture = view->processedImageScaledBy(3);
    ASSERT_FALSE(picture.isNull());
    // The shadowed size 120 x 70 times 3 gives 360 x 210 points.
    EXPECT_EQ(picture.size(), gfx::Size(360, 210));
    // The disc's centre: (10 + 25) x 3 = 105 points in, white.
    const double s = picture.scale();
    // Point coordinates are multiplied by the picture's scale to reach pixel coordinates.
    const auto centre = kittest::pixel(picture, static_cast<int>(105 * s), static_cast<int>(105 * s));
    EXPECT_TRUE(kittest::near(centre, {255, 255, 255, 255}));
    // Later edits do not touch a snapshot taken before them.
    auto snapshot = view->renderSnapshot();
    view->setColor(gfx::Color::black());
    // At scale 1 the disc's centre sits at 10 + 25 = 35 points; it must still be white although
    // the view is now black.
    const gfx::Image again = snapshot->processedImageScaledBy(1);
    const auto c = kittest::pixel(again, static_cast<int>(35 * again.scale()),
                                  static_cast<int>(35 * again.scale()));
    EXPECT_TRUE(kittest::near(c, {255, 255, 255, 255}));
}

TEST_F(ArtworkElementTest, UnreadableOrHostileArtworksAddNoElementAndLogOneLine) {
    // Nested entity definitions: a is 10 characters and each of b to j repeats the previous one 10
    // times, so j would expand to 10^10 characters.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (int i = 1; i < 10; ++i) {
        const std::string name(1, static_cast<char>('a' + i));
        laughs += "<!ENTITY " + name + " \"";
        for (int j = 0; j < 10; ++j) {
            laughs += "&" + previous + ";";
        }
        laughs += "\">";
        previous = name;
    }
    laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>&" +
              previous + ";</text></svg>";

    std::string oversized = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    // Rectangles are appended until the text is strictly larger than the document's byte limit.
    while (oversized.size() <= svg::Document::kMaxDataBytes) {
        oversized += "<rect width=\"1\" height=\"1\"/>";
    }
    oversized += "</svg>";

    std::string uses = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect id=\"l0\" width=\"1\" "
                       "height=\"1\"/>";
    // Each of the eight levels uses the previous one 10 times, so level 8 alone would draw 10^8
    // copies of the first rectangle.
    for (int level = 1; level <= 8; ++level) {
        uses += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) {
            uses += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        }
        uses += "</g>";
    }
    uses += "</svg>";

    struct Case {
        const char* what;
        std::string svg;
    };
    const Case cases[] = {
        {"entity expansion", laughs},
        {"oversized input", oversized},
        {"use expansion", uses},
        {"not XML", "this is not a picture"},
        {"not SVG", "<html><body/></html>"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        // A fresh recorder per case, so each rejection is checked to log exactly one line of its
        // own.
        LogRecorder log;
        EXPECT_FALSE(element(c.svg)) << c.what;
        EXPECT_EQ(log.lines.size(), 1u) << c.what << ": " << testing::PrintToString(log.lines);
    }

    LogRecorder log;
    // A path that was never written is rejected with one log line as well.
    EXPECT_FALSE(TSNSVGArtworkElementView::viewWithArtwork({m_temp / "missing.svg", 100}));
    EXPECT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
    // A display size of zero is rejected even for readable artwork; the log is not checked here.
    EXPECT_FALSE(TSNSVGArtworkElementView::viewWithArtwork({m_temp.write("z.svg", kTwoShapes), 0}));
}

TEST_F(ArtworkElementTest, ExternalReferencesAreNeverLoaded) {
    // A bright picture next to the artwork that an outside reference would draw.
    gfx::ImageContext context(gfx::Size(50, 50), gfx::Opacity::Opaque, 1);
    context.canvas().setFillColor(gfx::Color(0, 1, 0, 1));
    context.canvas().fillRect(gfx::Rect(0, 0, 50, 50));
    const auto png = m_temp / "outside.png";
    const auto bytes = gfx::encodePng(context.takeImage());
    ASSERT_TRUE(bytes);
    // The write is expected to return a false value when it succeeds.
    ASSERT_FALSE(base::Files::writeAtomically(png, *bytes));
    const std::string url = "file://" + png.string();
    // The same file URL is referenced through a stylesheet, an image, a use, a fill paint and a
    // filter; only the circle in the left half draws without it.
    const std::string svg =
        "<?xml-stylesheet href=\"" + url + "\"?>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"200\" height=\"100\">"
        "<image x=\"100\" y=\"0\" width=\"100\" height=\"100\" xlink:href=\"" + url + "\"/>"
        "<use xlink:href=\"" + url + "#x\"/>"
        "<rect x=\"100\" width=\"100\" height=\"100\" fill=\"url(" + url + "#p)\" "
        "style=\"filter:url(" + url + "#f)\"/>"
        "<circle cx=\"50\" cy=\"50\" r=\"40\"/></svg>";
    LogRecorder log;
    auto view = element(svg, 200);
    ASSERT_TRUE(view); // what is left is drawn
    // The dropped references are logged, yet the view is still made.
    EXPECT_FALSE(log.lines.empty());
    view->setColor(gfx::Color(1, 0, 0, 1));
    const gfx::Image picture = view->renderSnapshot()->processedImageScaledBy(1);
    const double s = picture.scale();
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, static_cast<int>(50 * s),
                                             static_cast<int>(50 * s)),
                              {255, 0, 0, 255}));
    // Where the outside picture would be: transparent or the recoloured rectangle, never green.
    const auto right = kittest::pixel(picture, static_cast<int>(150 * s), static_cast<int>(50 * s));
    // At the centre of the right half the green channel must stay below 10.
    EXPECT_LT(right[1], 10);
}

TEST_F(ArtworkElementTest, FinalPictureAtThreeIsSharperThanTheScreenPictureScaledUp) {
    auto view = element(kTwoShapes, 60);
    ASSERT_TRUE(view);
    view->setColor(gfx::Color(1, 0.85, 0.1, 1));
    view->setShadowRadius(4);
    // A display size of 60 gives 60 x 30, plus 4 on each side for the shadow.
    const gfx::Size size = view->size(); // 68 x 38
    // Centring the view at half its size puts its top-left corner at the canvas origin, so both
    // renders line up with the photo.
    view->setCenter(gfx::Point(size.width / 2, size.height / 2));
    const double k = 3;
    // 68 x 38 times 3 gives 204 x 114.
    const gfx::Size big(size.width * k, size.height * k);

    // The photo: deep blue, k times the canvas.
    gfx::ImageContext photoContext(big, gfx::Opacity::Opaque, 1);
    photoContext.canvas().setFillColor(gfx::Color(0.1, 0.15, 0.45, 1));
    photoContext.canvas().fillRect(gfx::Rect(gfx::Point(0, 0), big));
    const gfx::Image photo = photoContext.takeImage();

    // Left: the final render at k. Right: the element drawn at k = 1 onto the photo at canvas
    // size, then scaled up k times.
    const gfx::Image sharp = TSNDrawableElementsRender::renderSnapshots(
        TSNDrawableElementsRender::snapshotElements({view}), photo, k);
    gfx::ImageContext smallPhoto(size, gfx::Opacity::Opaque, 1);
    // The photo is drawn down to canvas size so the second render matches what a screen-sized
    // picture would hold.
    smallPhoto.canvas().drawImage(photo, gfx::Rect(gfx::Point(0, 0), size));
    const gfx::Image small = TSNDrawableElementsRender::renderSnapshots(
        TSNDrawableElementsRender::snapshotElements({view}), smallPhoto.takeImage(), 1);

    // The two results sit next to each other, separated by a 6-pixel white gap.
    gfx::ImageContext sideBySide(gfx::Size(big.width * 2 + 6, big.height), gfx::Opacity::Opaque, 1);
    sideBySide.canvas().setFillColor(gfx::Color::white());
    sideBySide.canvas().fillRect(gfx::Rect(0, 0, big.width * 2 + 6, big.height));
    sideBySide.canvas().drawImage(sharp, gfx::Rect(gfx::Point(0, 0), big));
    sideBySide.canvas().drawImage(small, gfx::Rect(gfx::Point(big.width + 6, 0), big));
    const gfx::Image picture = sideBySide.takeImage();

    // Edge pixels (partly yellow) are fewer where the vectors were drawn at full size.
    const auto edgePixels = [&](int x0) {
        int count = 0;
        for (int y = 0; y < static_cast<int>(big.height); ++y) {
            for (int x = x0; x < x0 + static_cast<int>(big.width); ++x) {
                const int red = kittest::pixel(picture, x, y)[0];
                count += red > 60 && red < 200 ? 1 : 0;
            }
        }
        return count;
    };
    const int sharpEdges = edgePixels(0);
    const int blurredEdges = edgePixels(static_cast<int>(big.width) + 6);
    EXPECT_GT(sharpEdges, 0);
    // The sharp render must have fewer than half as many blended pixels as the scaled-up one.
    EXPECT_LT(sharpEdges * 2, blurredEdges) << sharpEdges << " vs " << blurredEdges;

    // The side-by-side picture is also compared with a stored golden image.
    const auto result = kit::matchGolden(
        picture, std::string(TSN_TEST_DATA_DIR) + "/artworks/artwork_k3_next_to_k1_scaled.png");
    EXPECT_TRUE(result.matched) << result.message;
}

} // namespace
} // namespace artworktest
