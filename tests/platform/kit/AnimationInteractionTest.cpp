// Touches during view animations: without allowUserInteraction the animating views (and their
// subviews) are passed by while the animation runs, so the touch lands on what lies below;
// with it, they are touched as usual.

#include "GestureTestSupport.h"

#include "platform/kit/ViewAnimation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AnimationInteractionTest : public kittest::GestureTest {};

struct InteractionCase {
    std::string name;
    bool allowUserInteraction;
    double delay;
    /// Who gets a touch on the animating view's child while the animation runs.
    std::string touchedWhileRunning;
};

TEST_F(AnimationInteractionTest, AnimatingViewsTakeTouchesOnlyWhenAllowed) {
    const std::vector<InteractionCase> cases = {
        {"without allowUserInteraction", false, 0, "back"},
        {"delayed, without allowUserInteraction", false, 0.5, "back"},
        {"with allowUserInteraction", true, 0, "child"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = addView({0, 0, 300, 300}, "back");
        auto front = addView({50, 50, 150, 150}, "front");
        addView({10, 10, 100, 100}, "child", front.get());
        runUntilIdle();

        kit::AnimationOptions options;
        options.allowUserInteraction = c.allowUserInteraction;
        kit::ViewAnimation::animate(2.0, c.delay, options, [&] { front->setAlpha(0.5); });
        runUntilIdle();

        m_log->clear();
        m_fingers.tap({100, 100});
        ASSERT_FALSE(m_log->empty());
        EXPECT_EQ(m_log->front(), c.touchedWhileRunning + " began");

        // Once the animation is over the view is touched again.
        runFor(3.0);
        m_log->clear();
        m_fingers.tap({100, 100});
        ASSERT_FALSE(m_log->empty());
        EXPECT_EQ(m_log->front(), "child began");

        back->removeFromSuperview();
        front->removeFromSuperview();
        // The next case's first tap comes a while later, not as the second tap of a double tap
        // on views that are gone.
        runFor(1.0);
    }
}

TEST_F(AnimationInteractionTest, ARemovedAnimationStopsBlocking) {
    addView({0, 0, 300, 300}, "back");
    auto front = addView({50, 50, 150, 150}, "front");
    runUntilIdle();
    kit::ViewAnimation::animate(2.0, [&] { front->setAlpha(0.5); });
    runUntilIdle();
    front->layer()->removeAllAnimations();

    m_log->clear();
    m_fingers.tap({100, 100});
    ASSERT_FALSE(m_log->empty());
    EXPECT_EQ(m_log->front(), "front began");
}

} // namespace
