/*
 * Tests the view helpers against a kit test fixture. The cases cover stacking views in a column,
 * sharing a row's width, capping the pixel size of snapshots and their scale on a chosen device
 * profile, and toggling a dash-phase animation read through the fixture's clock. They also cover
 * swapping a text view's two-touch tap for a custom double-tap recognizer and restoring it.
 */
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/View.h"
#include "ui/CAShapeLayer+TSNAnimation.h"
#include "ui/CAShapeLayer+TSNElements.h"
#include "ui/UITextView+QDLRecognizer.h"
#include "ui/UIView+QDLRenderScreen.h"
#include "ui/UIView+TSNAligning.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kit::View;

// Creates each view with View::make() and no frame, leaving the helpers to size it.
std::vector<std::shared_ptr<View>> makeViews(int count) {
    std::vector<std::shared_ptr<View>> views;
    for (int i = 0; i < count; ++i) {
        views.push_back(View::make());
    }
    return views;
}

class ViewHelpersTest : public kittest::KitTest {};

TEST_F(ViewHelpersTest, VerticalColumnStacksEqualHeights) {
    // An empty list gives no column at all.
    EXPECT_EQ(tsn_viewWithVerticalAlignedViews({}, 40), nullptr);

    auto root = View::make({0, 0, 200, 400});
    const auto views = makeViews(3);
    auto column = tsn_viewWithVerticalAlignedViews(views, 40);
    ASSERT_NE(column, nullptr);
    // The caller places the column.
    root->addSubview(column);
    // The column is pinned only by its left, top and width. Its height of 120, which is 3 × 40,
    // must come from the helper stacking its rows.
    kit::LayoutConstraint::activate({
        column->leftAnchor().constraintEqualTo(root->leftAnchor(), 10),
        column->topAnchor().constraintEqualTo(root->topAnchor(), 20),
        column->widthAnchor().constraintEqualToConstant(150),
    });
    root->layoutIfNeeded();
    EXPECT_EQ(column->frame(), gfx::Rect(10, 20, 150, 120));
    for (int i = 0; i < 3; ++i) {
        // Row i sits at y = 40i within the column and spans the column's full 150-point width.
        EXPECT_EQ(views[i]->frame(), gfx::Rect(0, 40.0 * i, 150, 40)) << i;
        EXPECT_EQ(views[i]->superview(), column);
    }
}

TEST_F(ViewHelpersTest, HorizontalRowSharesTheWidth) {
    struct Case {
        int count;
        double width;
    };
    // 320 points shared by 4 views gives 80 each, by 1 view gives 320, and by 3 views gives
    // 106.67. The last value is why the frames are compared with a tolerance.
    for (const Case c : {Case{4, 80}, Case{1, 320}, Case{3, 320.0 / 3}}) {
        SCOPED_TRACE(c.count);
        auto row = View::make({0, 100, 320, 50});
        const auto views = makeViews(c.count);
        // No layoutIfNeeded follows the call, so the helper must set the frames itself.
        tsn_fillHorizontallyWithViews(*row, views);
        // Laid out at once.
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(
                gfx::approxEqual(views[i]->frame(), gfx::Rect(c.width * i, 0, c.width, 50), 1e-6))
                << i;
        }
    }
    auto empty = View::make({0, 0, 320, 50});
    tsn_fillHorizontallyWithViews(*empty, {});
    EXPECT_TRUE(empty->subviews().empty());
}

TEST_F(ViewHelpersTest, BoundedSnapshotLowersTheScaleToTheLimit) {
    struct Case {
        gfx::Size limit;
        double scale;
    };
    // 100 x 50 points at scale 2 are 200 x 100 pixels.
    for (const Case c : {Case{{400, 400}, 2}, Case{{200, 100}, 2}, Case{{100, 100}, 1},
                         Case{{300, 40}, 0.8}, Case{{150, 1000}, 1.5}, Case{{99, 1000}, 0.99}}) {
        // A 100 × 50-point rect at scale 2 needs 200 × 100 pixels. The scale is kept while that
        // fits and is otherwise lowered to the tighter side. For example, a 300 × 40 limit gives
        // 40 / 50 = 0.8, a 150 × 1000 limit gives 150 / 100 = 1.5, and a 99 × 1000 limit gives
        // 0.99.
        EXPECT_DOUBLE_EQ(qdl_boundedRenderScale({100, 50}, 2, c.limit), c.scale)
            << c.limit.width << " x " << c.limit.height;
    }
    // Truncation to whole pixels: 3 x 1 points at scale 1 into 2 x 2 pixels: w = 2,
    // h = trunc(2 / 3) = 0.
    EXPECT_DOUBLE_EQ(qdl_boundedRenderScale({3, 1}, 1, {2, 2}), 2.0 / 3.0);

    auto view = View::make({0, 0, 300, 300});
    view->setBackgroundColor(gfx::Color(1, 0, 0));
    const gfx::Image bounded =
        qdl_getRenderImageWithNativeScaleFromRect(*view, {10, 10, 100, 50}, gfx::Size(300, 40));
    EXPECT_EQ(bounded.pixelWidth(), 80);
    EXPECT_EQ(bounded.pixelHeight(), 40);
    EXPECT_DOUBLE_EQ(bounded.scale(), 0.8);
    EXPECT_TRUE(bounded.isOpaque());
    EXPECT_TRUE(kittest::near(kittest::pixel(bounded, 40, 20), kittest::kRed));
}

TEST_F(ViewHelpersTest, SnapshotOnA3xPhoneOf667PointsUsesScale2) {
    // A copy of the named profile with a 375 × 667-point screen. Under it, the plain render is
    // expected at 2 pixels per point and the native render at 3.
    kit::DeviceProfile zoomed = *kit::DeviceProfile::named("phone-736");
    zoomed.screenSize = {375, 667};
    kit::ScopedDeviceProfile scoped(zoomed);
    auto view = View::make({0, 0, 20, 20});
    EXPECT_EQ(qdl_getRenderImageFromRect(*view, {0, 0, 10, 10}).pixelWidth(), 20);
    EXPECT_EQ(qdl_getRenderImageWithNativeScaleFromRect(*view, {0, 0, 10, 10}).pixelWidth(), 30);
}

TEST_F(ViewHelpersTest, DashAnimationTogglesAndRunsThePhase) {
    auto layer = tsn_dotDashLayer();
    // A dash of 3 followed by a gap of 4.
    EXPECT_EQ(layer->lineDashPattern(), (std::vector<double>{3, 4}));
    tsn_addLineDashAnimation(*layer);
    ASSERT_NE(layer->animation(std::string(kTSNLineDashAnimationKey)), nullptr);
    const double start = m_clock.now();
    // The two readings fit a phase that rises by 7.5 every 0.2 s: 100.1 s is 500.5 cycles, which
    // leaves half of 7.5.
    EXPECT_NEAR(layer->presentationAt(start + 0.2).lineDashPhase, 7.5, 1e-9);
    // Repeats without end.
    EXPECT_NEAR(layer->presentationAt(start + 100.1).lineDashPhase, 3.75, 1e-6);
    // A second call removes the animation instead of adding one, and the phase falls back to 0.
    tsn_addLineDashAnimation(*layer);
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->presentationAt(start + 0.2).lineDashPhase, 0);
}

TEST_F(ViewHelpersTest, CustomDoubleTapReplacesTwoTouchTaps) {
    auto textView = View::make({0, 0, 100, 100});
    auto twoTouches = std::make_shared<kit::TapGestureRecognizer>();
    twoTouches->setNumberOfTouchesRequired(2);
    auto oneTouch = std::make_shared<kit::TapGestureRecognizer>();
    oneTouch->setNumberOfTapsRequired(2);
    auto pan = std::make_shared<kit::PanGestureRecognizer>();
    for (const auto& r :
         std::vector<std::shared_ptr<kit::GestureRecognizer>>{twoTouches, oneTouch, pan}) {
        textView->addGestureRecognizer(r);
    }
    auto custom = std::make_shared<kit::TapGestureRecognizer>();
    custom->setNumberOfTapsRequired(2);

    // Only the recognizer that needs two touches is disabled. The one-touch double tap and the pan
    // stay enabled, and the custom recognizer is appended last.
    qdl_addCustomDoubleTapRecognizer(*textView, custom);
    EXPECT_FALSE(twoTouches->isEnabled());
    EXPECT_TRUE(oneTouch->isEnabled());
    EXPECT_TRUE(pan->isEnabled());
    EXPECT_EQ(textView->gestureRecognizers().size(), 4u);
    EXPECT_EQ(textView->gestureRecognizers().back(), custom);

    // Removal re-enables the two-touch tap and leaves the original three recognizers in their
    // original order.
    qdl_removeCustomDobleTapRecognizer(*textView, custom);
    EXPECT_TRUE(twoTouches->isEnabled());
    EXPECT_EQ(textView->gestureRecognizers(),
              (std::vector<std::shared_ptr<kit::GestureRecognizer>>{twoTouches, oneTouch, pan}));
}

} // namespace
