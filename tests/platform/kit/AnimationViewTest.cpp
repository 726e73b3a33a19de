// View animations: blocks, springs, transitions, keyframe containers and their completions.

#include "KitTestSupport.h"

#include "platform/kit/BasicAnimation.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/Window.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using kit::AnimationCurve;
using kit::AnimationOptions;
using kit::TimingFunction;
using kit::View;
using kit::ViewAnimation;

// Every test starts with a 50×50 view inside a 200×200 root, fully opaque. Timing comes from the
// clock and run loop helpers of the KitTest base.
class AnimationViewTest : public kittest::KitTest {
protected:
    AnimationViewTest() {
        m_root->addSubview(m_view);
        m_view->setAlpha(1);
    }

    double now() const { return m_clock.now(); }
    // presentationAt samples what the layer would show at a given clock time without running the
    // loop. Curves can therefore be checked at exact instants ahead of the clock.
    double alphaAt(const std::shared_ptr<View>& view, double time) const {
        return view->layer()->presentationAt(time).opacity;
    }

    /// Records completions.
    struct Completions {
        std::vector<bool> flags;
        // The callback captures this, so a Completions object must stay alive until every block it
        // was given has completed. Each call appends one flag, so the vector also shows how many
        // times a block completed.
        ViewAnimation::Completion callback() {
            return [this](bool finished) { flags.push_back(finished); };
        }
    };

    std::shared_ptr<View> m_root = View::make({0, 0, 200, 200});
    std::shared_ptr<View> m_view = View::make({0, 0, 50, 50});
};

TEST_F(AnimationViewTest, ModelChangesAtOnceAndThePresentationFollowsTheCurve) {
    const std::vector<std::pair<AnimationCurve, TimingFunction>> cases = {
        {AnimationCurve::Linear, TimingFunction::linear()},
        {AnimationCurve::EaseIn, TimingFunction::easeIn()},
        {AnimationCurve::EaseOut, TimingFunction::easeOut()},
        {AnimationCurve::EaseInOut, TimingFunction::easeInEaseOut()},
    };
    for (const auto& [curve, timing] : cases) {
        SCOPED_TRACE(static_cast<int>(curve));
        // This assignment is outside any animation block, so it takes effect at once and resets
        // the model value left at 0 by the previous case.
        m_view->setAlpha(1);
        Completions done;
        AnimationOptions options;
        options.curve = curve;
        const double start = now();
        // The arguments are duration 1 s, delay 0, the options, the block that changes properties,
        // and the completion.
        ViewAnimation::animate(
            1, 0, options, [&] { m_view->setAlpha(0); }, done.callback());
        EXPECT_DOUBLE_EQ(m_view->alpha(), 0);
        for (const double t : {0.1, 0.3, 0.5, 0.9}) {
            // Alpha runs from 1 to 0, so the presented opacity is 1 minus the curve's progress.
            // For the linear curve at 0.3 s, that is 0.7.
            EXPECT_NEAR(alphaAt(m_view, start + t), 1 - timing.evaluate(t), 1e-9) << t;
        }
        // At 0.9 s the 1 s animation is still running. The further 0.2 s passes its end, and the
        // block completes finished.
        runFor(0.9);
        EXPECT_TRUE(done.flags.empty());
        runFor(0.2);
        EXPECT_EQ(done.flags, std::vector<bool>{true});
        EXPECT_DOUBLE_EQ(m_view->layer()->presentation().opacity, 0);
        // Another second brings no second call: a block completes only once.
        runFor(1);
        EXPECT_EQ(done.flags.size(), 1u);
    }
}

TEST_F(AnimationViewTest, DelayHoldsTheOldValueAndFrameAnimatesBoundsAndPosition) {
    Completions done;
    const double start = now();
    ViewAnimation::animate(
        1, 0.5, {},
        [&] {
            // The frame goes from {0,0,50,50} to {100,100,100,20}. The layer's position moves from
            // (25,25) to (150,110), and its size from 50×50 to 100×20.
            m_view->setFrame({100, 100, 100, 20});
        },
        done.callback());
    EXPECT_EQ(m_view->frame(), gfx::Rect(100, 100, 100, 20));
    const auto before = m_view->layer()->presentationAt(start + 0.25);
    // At 0.25 s the 0.5 s delay is still running, so the presentation keeps the old position and
    // size even though the model already changed.
    EXPECT_EQ(before.position, gfx::Point(25, 25));
    EXPECT_EQ(before.bounds.size, gfx::Size(50, 50));
    const auto half = m_view->layer()->presentationAt(start + 1);
    // At 1 s the animation is half way through its one second after the delay, and the default
    // options give a progress of 0.5 there. The x position is 25 + 0.5·125 = 87.5, and the height
    // is 50 + 0.5·(20 − 50) = 35.
    EXPECT_NEAR(half.position.x, 87.5, 1e-9);
    EXPECT_NEAR(half.bounds.size.height, 35, 1e-9);
    // The end falls at 0.5 + 1 = 1.5 s, between 1.4 s and 1.6 s.
    runFor(1.4);
    EXPECT_TRUE(done.flags.empty());
    runFor(0.2);
    EXPECT_EQ(done.flags, std::vector<bool>{true});
}

TEST_F(AnimationViewTest, BeginFromCurrentStateStartsWhereTheViewIsOnScreen) {
    for (const bool fromCurrent : {false, true}) {
        SCOPED_TRACE(fromCurrent);
        // Clearing the animations, moving the view outside a block and running the loop leave each
        // case with no animations and with completions from the previous case already delivered.
        m_view->layer()->removeAllAnimations();
        m_view->setCenter({0, 0});
        runUntilIdle();
        Completions first;
        Completions second;
        AnimationOptions linear;
        linear.curve = AnimationCurve::Linear;
        ViewAnimation::animate(
            1, 0, linear,
            [&] {
                m_view->setCenter({100, 0});
            },
            first.callback());
        // Half way through the linear move, the view shows at x = 50, while its model centre is
        // already at x = 100.
        runFor(0.5);
        AnimationOptions options = linear;
        options.beginFromCurrentState = fromCurrent;
        const double start = now();
        ViewAnimation::animate(
            1, 0, options,
            [&] {
                m_view->setCenter({100, 100});
            },
            second.callback());
        const auto p = m_view->layer()->presentationAt(start);
        // Without the option, the second animation starts from the model value, 100, which the
        // first animation had already set. With it, the second starts from what is on screen, 50.
        // Either way y starts at 0.
        EXPECT_NEAR(p.position.x, fromCurrent ? 50 : 100, 1e-6);
        EXPECT_NEAR(p.position.y, 0, 1e-9);
        // The replaced animation's block completes unfinished.
        runUntilIdle();
        // The first block completes exactly once, and unfinished.
        EXPECT_EQ(first.flags, std::vector<bool>{false});
        runFor(1.1);
        EXPECT_EQ(second.flags, std::vector<bool>{true});
    }
}

TEST_F(AnimationViewTest, CompletionFlagsFollowHowTheAnimationsEnded) {
    // Nothing changed: finished on the next pass, never synchronously.
    Completions nothing;
    // In this shorter form only the duration, the changes and the completion are given.
    ViewAnimation::animate(
        1, [] {}, nothing.callback());
    // No animation was added, yet the completion still waits for a run loop pass.
    EXPECT_TRUE(nothing.flags.empty());
    runUntilIdle();
    EXPECT_EQ(nothing.flags, std::vector<bool>{true});

    // Removed by key or all at once: unfinished, once.
    Completions byKey;
    ViewAnimation::animate(
        1, [&] { m_view->setAlpha(0.5); }, byKey.callback());
    // The animation that alpha changes make is keyed by the layer property, "opacity", so removing
    // that key cancels it.
    m_view->layer()->removeAnimation("opacity");
    runFor(2);
    EXPECT_EQ(byKey.flags, std::vector<bool>{false});

    Completions all;
    ViewAnimation::animate(
        1,
        [&] {
            m_view->setAlpha(1);
            m_view->setCenter({10, 10});
        },
        all.callback());
    runFor(0.5);
    m_view->layer()->removeAllAnimations();
    runFor(2);
    // Two animations were removed at once, yet the shared block completes only once.
    EXPECT_EQ(all.flags, std::vector<bool>{false});

    // Without animation, inside a block: applied at once, nothing attached.
    Completions quiet;
    ViewAnimation::animate(
        1, [&] { ViewAnimation::performWithoutAnimation([&] { m_view->setAlpha(0.2); }); },
        quiet.callback());
    EXPECT_FALSE(m_view->layer()->hasAnimations());
    runUntilIdle();
    EXPECT_EQ(quiet.flags, std::vector<bool>{true});
}

TEST_F(AnimationViewTest, RepeatingBlocksAutoreverseAndNeverFinishOnTheirOwn) {
    Completions done;
    AnimationOptions options;
    options.curve = AnimationCurve::Linear;
    options.repeat = true;
    options.autoreverse = true;
    const double start = now();
    ViewAnimation::animate(
        1, 0, options, [&] { m_view->setAlpha(0); }, done.callback());
    // A linear 1 s run with autoreverse has a period of 2 s, forward then back. At 0.25 s, alpha
    // is 1 − 0.25 = 0.75. At 1.5 s it is half way back, 0.5. At 2.25 s it is in a new forward run,
    // 0.75. At 103.9 s the phase is 1.9 s, 0.9 of the way back, so 0.9.
    const std::vector<std::pair<double, double>> samples = {
        {0.25, 0.75}, {1.5, 0.5}, {2.25, 0.75}, {103.9, 0.9}};
    for (const auto& [t, expected] : samples) {
        EXPECT_NEAR(alphaAt(m_view, start + t), expected, 1e-9) << t;
    }
    runFor(5);
    // A repeating animation never ends by itself; only removing it completes the block,
    // unfinished.
    EXPECT_TRUE(done.flags.empty());
    m_view->layer()->removeAllAnimations();
    runUntilIdle();
    EXPECT_EQ(done.flags, std::vector<bool>{false});
}

TEST_F(AnimationViewTest, NestedBlocksInheritTheDurationUnlessTheyOverrideIt) {
    auto other = View::make({0, 0, 10, 10});
    m_root->addSubview(other);
    AnimationOptions linear;
    linear.curve = AnimationCurve::Linear;
    const double start = now();
    ViewAnimation::animate(2, 0, linear, [&] {
        // This inner block overrides nothing, so its own 0.5 s is replaced by the outer 2 s and
        // linear curve. At 1 s it is half way, alpha 0.5.
        ViewAnimation::animate(0.5, [&] { m_view->setAlpha(0); });
        AnimationOptions own;
        own.overrideInheritedDuration = true;
        own.overrideInheritedCurve = true;
        own.curve = AnimationCurve::Linear;
        // Both overrides are set, so the 0.5 s linear timing holds. At 0.25 s alpha is half way,
        // 0.5.
        ViewAnimation::animate(0.5, 0, own, [&] { other->setAlpha(0); });
    });
    EXPECT_NEAR(alphaAt(m_view, start + 1), 0.5, 1e-9); // 2 s, linear
    EXPECT_NEAR(alphaAt(other, start + 0.25), 0.5, 1e-9);
}

/// Lays its one subview out across its top half.
class HalfLayoutView : public View {
public:
    using View::View;
    // The child is created with the view but is not added to it; whoever makes a HalfLayoutView
    // adds it as a subview.
    std::shared_ptr<View> child = View::make();
    void layoutSubviews() override {
        View::layoutSubviews();
        // The child's frame is computed from the bounds at layout time, so a bounds change reaches
        // the child only when layout runs.
        child->setFrame({0, 0, bounds().size.width, bounds().size.height / 2});
    }
};

TEST_F(AnimationViewTest, LayoutSubviewsOptionAnimatesFramesSetByLayout) {
    auto container = std::make_shared<HalfLayoutView>(gfx::Rect{0, 0, 100, 100});
    container->addSubview(container->child);
    m_root->addSubview(container);
    container->layoutIfNeeded();
    ASSERT_EQ(container->child->frame(), gfx::Rect(0, 0, 100, 50));

    AnimationOptions options;
    options.layoutSubviews = true;
    options.curve = AnimationCurve::Linear;
    const double start = now();
    // With layoutSubviews set, layout runs inside the block. The child's frame change from 100×50
    // to 200×100 is therefore animated as well as the container's.
    ViewAnimation::animate(1, 0, options, [&] { container->setBounds({0, 0, 200, 200}); });
    EXPECT_EQ(container->child->frame(), gfx::Rect(0, 0, 200, 100));
    const auto p = container->child->layer()->presentationAt(start + 0.5);
    // Linear half way: width 100 + 0.5·100 = 150, height 50 + 0.5·50 = 75.
    EXPECT_NEAR(p.bounds.size.width, 150, 1e-9);
    EXPECT_NEAR(p.bounds.size.height, 75, 1e-9);

    // Without the option the layout happens later, outside the block: no animation.
    container->child->layer()->removeAllAnimations();
    ViewAnimation::animate(1, 0, {}, [&] { container->setBounds({0, 0, 100, 100}); });
    // The layout runs after the block has returned, so the child's frame is set without an
    // animation.
    container->layoutIfNeeded();
    EXPECT_FALSE(container->child->layer()->hasAnimations());
}

TEST_F(AnimationViewTest, SpringBlocksOvershootAndLand) {
    Completions done;
    const double start = now();
    // The arguments are duration 1, delay 0, 0.3, 0, default options, the changes and the
    // completion. The centre moves from x = 25 to 125.
    ViewAnimation::animateWithSpring(
        1, 0, 0.3, 0, {},
        [&] {
            m_view->setCenter({125, 25});
        },
        done.callback());
    double peak = 0;
    // The presentation is sampled every 0.01 s over the spring's one second. A peak past 130 means
    // the view overshoots its target by more than 5 points before it settles.
    for (double t = 0; t < 1; t += 0.01) {
        peak = std::max(peak, m_view->layer()->presentationAt(start + t).position.x);
    }
    EXPECT_GT(peak, 130);
    runFor(1.1);
    EXPECT_EQ(done.flags, std::vector<bool>{true});
    // After the end, the presentation sits exactly on the target.
    EXPECT_EQ(m_view->layer()->presentation().position, gfx::Point(125, 25));
}

TEST_F(AnimationViewTest, CrossDissolveFadesBothViewsAndRemovesTheOldOne) {
    auto incoming = View::make({0, 0, 50, 50});
    Completions done;
    const double start = now();
    // The arguments are the old view, the new view, the 1 s duration, the style and the
    // completion.
    ViewAnimation::transition(m_view, incoming, 1, kit::ViewTransition::CrossDissolve,
                              done.callback());
    // The incoming view is inserted into the outgoing view's superview.
    EXPECT_EQ(incoming->superview(), m_root);
    const auto& subviews = m_root->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_EQ(subviews[1], incoming); // above the old one
    const double eased = TimingFunction::easeInEaseOut().evaluate(0.3);
    // The incoming view fades in along ease-in-ease-out while the old one fades out along its
    // mirror, so the two opacities add to 1 at every instant.
    EXPECT_NEAR(alphaAt(incoming, start + 0.3), eased, 1e-9);
    EXPECT_NEAR(alphaAt(m_view, start + 0.3), 1 - eased, 1e-9);
    runFor(0.5);
    // Half way, the old view is still attached; it is removed only when the transition ends.
    EXPECT_EQ(m_view->superview(), m_root);
    runFor(0.6);
    EXPECT_EQ(done.flags, std::vector<bool>{true});
    EXPECT_EQ(m_view->superview(), nullptr);
    // The old view's alpha is back at 1 after removal, even though it faded out on screen.
    EXPECT_DOUBLE_EQ(m_view->alpha(), 1); // ready to be shown again
    EXPECT_DOUBLE_EQ(incoming->layer()->presentation().opacity, 1);

    // Without a style the swap is immediate.
    Completions instant;
    // With no style, the views swap in the same pass, and the completion still reports finished
    // after the loop runs.
    ViewAnimation::transition(incoming, m_view, 1, kit::ViewTransition::None, instant.callback());
    runUntilIdle();
    EXPECT_EQ(instant.flags, std::vector<bool>{true});
    EXPECT_EQ(incoming->superview(), nullptr);
    EXPECT_EQ(m_view->superview(), m_root);
}

TEST_F(AnimationViewTest, TransitionWithViewCrossFadesFromAPictureOfTheOldLook) {
    m_view->setBackgroundColor(gfx::Color(1, 0, 0));
    Completions done;
    const double start = now();
    // The arguments are the view, the 1 s duration, the style, the change and the completion.
    ViewAnimation::transitionWithView(
        m_view, 1, kit::ViewTransition::CrossDissolve,
        [&] { m_view->setBackgroundColor(gfx::Color(0, 0, 1)); }, done.callback());
    // The change itself is not animated; a snapshot on top fades out.
    EXPECT_FALSE(m_view->layer()->hasAnimations());
    ASSERT_EQ(m_view->layer()->sublayers().size(), 1u);
    // The single sublayer is the snapshot, holding an image of the view before the change.
    const auto overlay = m_view->layer()->sublayers()[0];
    EXPECT_FALSE(overlay->contents().isNull());
    // At 0.5 s the snapshot's opacity is half way between fully shown and gone.
    EXPECT_NEAR(overlay->presentationAt(start + 0.5).opacity, 0.5, 1e-9);
    runFor(1.1);
    EXPECT_EQ(done.flags, std::vector<bool>{true});
    // The snapshot layer is removed when the transition completes.
    EXPECT_TRUE(m_view->layer()->sublayers().empty());
}

TEST_F(AnimationViewTest, KeyframeContainersPlaceEachPartInItsShareOfTheTime) {
    Completions done;
    const double start = now();
    ViewAnimation::animateKeyframes(
        2, 0, {},
        [&] {
            // Start and length are fractions of the 2 s total. Alpha goes 1→0 over 0–0.5 s. Alpha
            // goes 0→1 over 1–2 s. The centre goes 25→125 over 0.5–1.5 s.
            ViewAnimation::addKeyframe(0, 0.25, [&] { m_view->setAlpha(0); });
            ViewAnimation::addKeyframe(0.5, 0.5, [&] { m_view->setAlpha(1); });
            ViewAnimation::addKeyframe(0.25, 0.5, [&] { m_view->setCenter({125, 25}); });
        },
        done.callback());
    // The model takes the last value each property was given in the container: alpha 1 and centre
    // (125, 25).
    EXPECT_DOUBLE_EQ(m_view->alpha(), 1);
    EXPECT_EQ(m_view->center(), gfx::Point(125, 25));
    // Within each keyframe the progress is linear. At 0.25 s alpha is 0.5. Between the first and
    // second alpha keyframes, at 0.9 s, alpha holds at 0. At 1.5 s it is 0.5, and at 1.99 s it is
    // 0.99.
    const std::vector<std::pair<double, double>> alpha = {
        {0.25, 0.5}, {0.5, 0}, {0.9, 0}, {1.5, 0.5}, {1.99, 0.99}};
    for (const auto& [t, expected] : alpha) {
        EXPECT_NEAR(alphaAt(m_view, start + t), expected, 1e-9) << t;
    }
    // Before its keyframe starts at 0.5 s, x stays at 25. At 1 s it is half way, 75. After the
    // keyframe ends at 1.5 s, it stays at 125.
    const std::vector<std::pair<double, double>> x = {{0.25, 25}, {1, 75}, {1.75, 125}};
    for (const auto& [t, expected] : x) {
        EXPECT_NEAR(m_view->layer()->presentationAt(start + t).position.x, expected, 1e-9) << t;
    }
    runFor(2.1);
    EXPECT_EQ(done.flags, std::vector<bool>{true});
}

TEST_F(AnimationViewTest, CompletionMayDestroyTheAnimatedView) {
    std::weak_ptr<View> weak = m_view;
    bool ran = false;
    ViewAnimation::animate(
        0.3, [&] { m_view->setAlpha(0); },
        [&](bool finished) {
            // The completion removes and releases the last strong reference to the view it
            // animated; the expired weak pointer below shows the view was destroyed.
            ran = finished;
            m_view->removeFromSuperview();
            m_view.reset();
        });
    runFor(1);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());

    // A view destroyed mid-flight still completes its block, unfinished.
    auto doomed = View::make({0, 0, 10, 10});
    m_root->addSubview(doomed);
    std::optional<bool> flag;
    ViewAnimation::animate(
        1, [&] { doomed->setAlpha(0); }, [&](bool finished) { flag = finished; });
    doomed->removeFromSuperview();
    // The view is released while its 1 s animation is running.
    doomed.reset();
    runFor(0.1);
    ASSERT_TRUE(flag.has_value());
    // The block completes within 0.1 s of the view going, unfinished, instead of waiting for the
    // animation's end.
    EXPECT_FALSE(*flag);
}

TEST_F(AnimationViewTest, FramesAreCommittedWhileAnimationsRun) {
    auto window = kit::Window::make({0, 0, 100, 100});
    window->setVisible(true);
    window->addSubview(m_root);
    runUntilIdle();
    std::vector<double> frames;
    // From 1.0 to 1.0 the probe changes nothing on screen, but it keeps an animation on the layer
    // for 0.5 s.
    auto probe = kit::BasicAnimation::make("opacity");
    probe->setDuration(0.5);
    probe->setFromValue(1.0);
    probe->setToValue(1.0);
    m_root->layer()->addAnimation(probe, "probe");
    const double start = now();
    // Frames come from run loop wake-ups: count the passes that saw the animation running.
    for (int i = 0; i < 40; ++i) {
        // runFor(0) runs one pass without moving the clock forward.
        base::RunLoop::main().runFor(0);
        const auto due = base::RunLoop::main().nextDueTime();
        // Once no wake-up is scheduled, the animation has ended and no frames remain.
        if (!due) {
            break;
        }
        frames.push_back(*due - now());
        // The clock jumps straight to the next wake-up, so each iteration is one frame. Forty
        // iterations at 1/60 s cover about 0.67 s, more than the 0.5 s animation.
        m_clock.clock().set(*due);
    }
    EXPECT_GE(m_clock.now(), start + 0.5);
    ASSERT_FALSE(frames.empty());
    for (const double gap : frames) {
        // While an animation runs, wake-ups come at 60 per second.
        EXPECT_NEAR(gap, 1.0 / 60, 1e-9);
    }
    // The probe is removed from the layer once its time is up.
    EXPECT_FALSE(m_root->layer()->hasAnimations());
}

} // namespace
