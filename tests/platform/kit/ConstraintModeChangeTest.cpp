// A view that starts translating its frame and is only later placed by constraints (its
// subviews constrained to it first, as composite views build themselves) is laid out without
// any constraint being reported unsatisfiable.

#include "tests/platform/kit/KitTestSupport.h"

#include "platform/base/Log.h"
#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConstraintModeChangeTest : public kittest::KitTest {};

TEST_F(ConstraintModeChangeTest, ConstrainingAViewAfterItsSubviewsBreaksNothing) {
    std::vector<std::string> warnings;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view message) {
        if (level >= base::LogLevel::Warning) {
            warnings.emplace_back(message);
        }
    });
    const auto window = kit::Window::make(gfx::Rect(0, 0, 300, 400));
    window->makeKeyAndVisible();
    const auto root = kit::View::make(gfx::Rect(0, 0, 300, 400));
    window->addSubview(root);
    runUntilIdle();

    // The composite view builds its contents while it is still a frame-placed zero rectangle.
    const auto overlay = kit::View::make();
    const auto inner = kit::View::make();
    overlay->addSubview(inner);
    kit::makeConstraints(*inner, [&](kit::ConstraintMaker& make) { make.edges().equalTo(overlay); });
    root->addSubview(overlay);
    runUntilIdle();
    // Then it is pinned into its superview, and a badge is centred over a frame-placed view
    // whose frame changed since it was last laid out.
    kit::makeConstraints(*overlay, [&](kit::ConstraintMaker& make) {
        make.top().left().equalTo(root).offset(10);
        make.bottom().right().equalTo(root).offset(-10);
    });
    const auto anchor = kit::View::make(gfx::Rect(0, 0, 0, 0));
    root->addSubview(anchor);
    const auto badge = kit::View::make();
    root->addSubview(badge);
    kit::makeConstraints(*badge, [&](kit::ConstraintMaker& make) {
        make.size().equalTo(gfx::Size{20, 10});
        make.centerX().equalTo(anchor->centerXAnchor());
    });
    anchor->setFrame(gfx::Rect(100, 50, 40, 40));
    kit::makeConstraints(*badge, [&](kit::ConstraintMaker& make) {
        make.bottom().equalTo(anchor->topAnchor());
    });
    root->layoutIfNeeded();

    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(overlay->frame(), gfx::Rect(10, 10, 280, 380));
    EXPECT_EQ(inner->frame(), gfx::Rect(0, 0, 280, 380));
    EXPECT_EQ(badge->frame(), gfx::Rect(110, 40, 20, 10));
}

} // namespace
