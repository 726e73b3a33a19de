/*
 * Checks a text element's defaults and how its settings become typeset attributes, measured size
 * and rendered pictures. Every test makes a fresh element with make(), changes it only through
 * setters, then reads back derived values: textAttributesScaledBy(k) for attributes, size() and
 * bounds() for layout, processedImageScaledBy(k) for the picture and drawRect for on-screen
 * drawing. The two picture tests need the display face named by typeset_test::kDisplay.
 */
#include "text/TSNTextElementView.h"
#include "text/TSNDefaultElementText.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Bounds equal to size shows the element has already laid out its default two-line text by the
// time make() returns.
TEST(TSNTextElementView, StartsWithTheDefaultTextInTheDefaultStyleFont) {
    const auto element = TSNTextElementView::make();
    EXPECT_EQ(element->text(), TSNDefaultElementText());
    EXPECT_EQ(element->font().requestedName(), "GubiaRegular");
    EXPECT_EQ(element->font().size(), 40);
    EXPECT_EQ(element->type(), 1);
    EXPECT_TRUE(element->editable());
    EXPECT_TRUE(element->isValid());
    EXPECT_EQ(element->attributedString().attributedLines().size(), 2u);
    EXPECT_GT(element->size().width, 40);
    EXPECT_EQ(element->bounds().size, element->size());
}

TEST(TSNTextElementView, AttributesScaleWithScaleAndFactor) {
    // Worked row: at scale 2 and k 3 the font is 40 × 2 × 3 = 240, kern 0.1 × 240 = 24, line
    // spacing 0.5 × 240 = 120 and bend 0.25 × 2 = 0.5, while the shadow blur 10 × 3 = 30 follows k
    // alone, not the scale. Curves of 1 and 1.5 both give bend 2, so the curve is held at 1 before
    // doubling. A zero shadow radius gives no shadow at all.
    const struct {
        const char* name;
        double scale, k, characterSpacing, lineSpacing, curve, shadowRadius;
        double fontSize, kern, paragraphSpacing, bend;
        std::optional<double> shadowBlur;
    } cases[] = {
        {"scale 2 at k 3", 2, 3, 0.1, 0.5, 0.25, 10, 240, 24, 120, 0.5, 30},
        {"curve 1", 1, 1, 0, 0, 1, 0, 40, 0, 0, 2, std::nullopt},
        {"curve beyond 1", 1, 1, 0, 0, 1.5, 0, 40, 0, 0, 2, std::nullopt},
        {"curve -1", 1, 2, 0, 0, -1, 0, 80, 0, 0, -2, std::nullopt},
        {"shadow at k 1", 1.5, 1, 0.2, 0, 0, 4, 60, 12, 0, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = TSNTextElementView::make();
        element->setScale(c.scale);
        element->setCharacterSpacing(c.characterSpacing);
        element->setLineSpacing(c.lineSpacing);
        element->setCurve(c.curve);
        element->setShadowRadius(c.shadowRadius);
        // Alignment 2 is expected to come out as Right in every row.
        element->setTextAlignment(2);
        const auto a = element->textAttributesScaledBy(c.k);
        ASSERT_TRUE(a.font && a.kern && a.paragraphStyle);
        EXPECT_NEAR(a.font->size(), c.fontSize, 1e-9);
        EXPECT_NEAR(*a.kern, c.kern, 1e-9);
        EXPECT_NEAR(a.paragraphStyle->lineSpacing, c.paragraphSpacing, 1e-9);
        EXPECT_EQ(a.paragraphStyle->alignment, typeset::TextAlignment::Right);
        EXPECT_EQ(a.customDouble(VXRAttributedString::kBendValueAttribute), c.bend);
        EXPECT_EQ(a.shadow.has_value(), c.shadowBlur.has_value());
        if (c.shadowBlur) {
            EXPECT_NEAR(a.shadow->blurRadius, *c.shadowBlur, 1e-9);
        }
        // The element's own shadow, which places the cross, keeps the canvas radius.
        EXPECT_EQ(element->shadow().blur, c.shadowRadius);
    }
}

TEST(TSNTextElementView, ColourTakesTheOpacityAsAlpha) {
    const auto element = TSNTextElementView::make();
    element->setColor(gfx::Color(0.2, 0.4, 0.6, 1));
    // The RGB parts stay as set and only the alpha becomes the opacity, 0.5 here.
    element->setOpacity(0.5);
    EXPECT_EQ(element->textAttributes().foregroundColor, gfx::Color(0.2, 0.4, 0.6, 0.5));
}

TEST(TSNTextElementView, EmptyTextMeasuresNothingAndIsNotValid) {
    const auto element = TSNTextElementView::make();
    // An empty string gives an invalid element whose size is kTSNNothingValue on both axes and
    // whose picture at k 2 is a null image.
    element->setText("");
    EXPECT_FALSE(element->isValid());
    EXPECT_EQ(element->size(), gfx::Size(kTSNNothingValue, kTSNNothingValue));
    EXPECT_TRUE(element->processedImageScaledBy(2).isNull());
}

TEST(TSNTextElementView, NewScaleReRendersBeyondTwoPercent) {
    const auto element = TSNTextElementView::make();
    element->setScale(1); // the first scale always renders
    const gfx::Size atOne = element->bounds().size;
    // A 1.5 % change stays under the re-render threshold, so the bounds keep the size measured at
    // scale 1.
    element->setScale(1.015);
    EXPECT_EQ(element->bounds().size, atOne);
    // A 50 % change re-renders: the bounds match the new size and are at least 1.45 times as wide.
    element->setScale(1.5);
    EXPECT_EQ(element->bounds().size, element->size());
    EXPECT_GT(element->bounds().size.width, 1.45 * atOne.width);
}

TEST(TSNTextElementView, PictureAtFactorKIsKTimesTheElement) {
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    const auto element = TSNTextElementView::make();
    element->setText("Three\nlines of\nbent text");
    element->setCurve(0.4);
    element->setScale(0.6);
    element->setShadowRadius(6);
    // Making pictures must not move the cross button, so its centre is taken before any picture is
    // made.
    const gfx::Point crossBefore = element->crossButton()->center();
    const gfx::Size size = element->size();
    for (const double k : {1.0, 3.0}) {
        SCOPED_TRACE(k);
        const gfx::Image picture = element->processedImageScaledBy(k);
        ASSERT_FALSE(picture.isNull());
        // Within one point, a picture at factor k is k times the element's size, and its pixel
        // scale is the main screen's whatever k is.
        EXPECT_NEAR(picture.size().width, k * size.width, 1.0);
        EXPECT_NEAR(picture.size().height, k * size.height, 1.0);
        EXPECT_EQ(picture.scale(), gfx::mainScreenScale());
    }
    EXPECT_EQ(element->crossButton()->center(), crossBefore);
}

TEST(TSNTextElementView, DrawsOnScreenWhatItsPictureShows) {
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    const auto element = TSNTextElementView::make();
    element->setCurve(-0.5);
    element->setTextAlignment(1);
    const gfx::Size size = element->bounds().size;
    // drawRect paints into a translucent context of scale 2 that is the size of the bounds; zero
    // mismatched pixels means it equals the picture made at factor 1.
    gfx::ImageContext context(size, gfx::Opacity::Translucent, 2);
    element->drawRect(context.canvas(), gfx::Rect(gfx::Point(0, 0), size));
    const auto difference =
        kit::compareImages(context.takeImage(), element->processedImageScaledBy(1), 1);
    EXPECT_FALSE(difference.sizesDiffer);
    EXPECT_EQ(difference.mismatchedPixels, 0);
}

} // namespace
