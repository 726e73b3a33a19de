// Layer animations: basic, keyframe and spring animations on layers, their timing, removal and
// delegates, implicit actions and the frames that drive them.

#include "KitTestSupport.h"

#include "platform/kit/AnimationEngine.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/KeyframeAnimation.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using kit::BasicAnimation;
using kit::FillMode;
using kit::KeyframeAnimation;
using kit::Layer;
using kit::SpringAnimation;
using kit::TimingFunction;
using kit::Transaction;

// Tests share the fixture's controllable clock. now() reads it, runFor advances it through frames,
// and presentationAt samples a layer at any time without running anything.
class AnimationLayerTest : public kittest::KitTest {
protected:
    double now() const { return m_clock.now(); }

    /// A 1 s opacity animation from 0 to 1 with `timing`.
    static std::shared_ptr<BasicAnimation> fade(const TimingFunction& timing = {}) {
        auto animation = BasicAnimation::make("opacity");
        animation->setFromValue(0.0);
        animation->setToValue(1.0);
        animation->setDuration(1);
        animation->setTimingFunction(timing);
        return animation;
    }

    // gtest builds a new fixture for every test, so each test starts with a fresh layer that has
    // no animations.
    std::shared_ptr<Layer> m_layer = Layer::make();
};

// Because fade runs 0 to 1 over exactly 1 s, the presented opacity at time t must equal the timing
// function evaluated at t.
TEST_F(AnimationLayerTest, PresentationFollowsTheCurveWhileTheModelStays) {
    struct Case {
        std::string name;
        TimingFunction timing;
    };
    const std::vector<Case> cases = {
        {"linear", TimingFunction::linear()},
        {"easeIn", TimingFunction::easeIn()},
        {"easeOut", TimingFunction::easeOut()},
        {"easeInEaseOut", TimingFunction::easeInEaseOut()},
        {"custom", TimingFunction(0.1, 0.7, 0.3, 0.95)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_layer->setOpacity(0.5);
        const double start = now();
        m_layer->addAnimation(fade(c.timing), "fade");
        // Samples stay inside the 1 s active time; the end is checked separately against the
        // model.
        for (const double t : {0.0, 0.1, 0.25, 0.5, 0.8, 0.99}) {
            EXPECT_NEAR(m_layer->presentationAt(start + t).opacity, c.timing.evaluate(t), 1e-9)
                << "t = " << t;
        }
        EXPECT_DOUBLE_EQ(m_layer->opacity(), 0.5);
        // Past the end the animation shows nothing: the model is back.
        EXPECT_DOUBLE_EQ(m_layer->presentationAt(start + 1.5).opacity, 0.5);
        // Clearing the layer keeps the next case from starting with the previous case's animation
        // still attached.
        m_layer->removeAllAnimations();
    }
}

// Missing ends come from the other two values or from the model radius of 10. From 2 by 3 ends at
// 5; by 4 to 6 starts at 2; "from only" ends at the model's 10; "by only" goes from 10 to 15.
TEST_F(AnimationLayerTest, FromToAndByValuesResolveAgainstTheCurrentValue) {
    struct Case {
        std::string name;
        std::optional<kit::AnimatableValue> from, to, by;
        double expectedStart, expectedEnd;
    };
    // The model corner radius is 10.
    const std::vector<Case> cases = {
        {"from and to", 2.0, 6.0, std::nullopt, 2, 6},
        {"from and by", 2.0, std::nullopt, 3.0, 2, 5},
        {"by and to", std::nullopt, 6.0, 4.0, 2, 6},
        {"from only", 2.0, std::nullopt, std::nullopt, 2, 10},
        {"to only", std::nullopt, 6.0, std::nullopt, 10, 6},
        {"by only", std::nullopt, std::nullopt, 5.0, 10, 15},
    };
    m_layer->setCornerRadius(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto animation = BasicAnimation::make("cornerRadius");
        animation->setFromValue(c.from);
        animation->setToValue(c.to);
        animation->setByValue(c.by);
        animation->setDuration(1);
        const double start = now();
        m_layer->addAnimation(animation, "radius");
        EXPECT_NEAR(m_layer->presentationAt(start).cornerRadius, c.expectedStart, 1e-9);
        EXPECT_NEAR(m_layer->presentationAt(start + 0.5).cornerRadius,
                    (c.expectedStart + c.expectedEnd) / 2, 1e-9);
        // Sampled a hair before the end, while the animation still shows, with a looser tolerance
        // for that last sliver.
        EXPECT_NEAR(m_layer->presentationAt(start + 0.999999).cornerRadius, c.expectedEnd, 1e-4);
    }
}

// Model x is 100. At the start, 100 - 50 - 20 = 30. At 0.5 s the first offset is halfway (-25) and
// the second a quarter done (-15). At 1.5 s the first has ended and the second, three quarters
// done, adds -5.
TEST_F(AnimationLayerTest, AdditiveAnimationsAddToWhatIsBelowThem) {
    // Two additive offsets that end at zero: the layer glides from wherever it was shown.
    m_layer->setPosition({100, 0});
    const auto offset = [](double from, double duration) {
        auto animation = BasicAnimation::make("position.x");
        animation->setFromValue(from);
        animation->setToValue(0.0);
        animation->setDuration(duration);
        animation->setAdditive(true);
        return animation;
    };
    const double start = now();
    m_layer->addAnimation(offset(-50, 1), "first");
    m_layer->addAnimation(offset(-20, 2), "second");
    EXPECT_DOUBLE_EQ(m_layer->presentationAt(start).position.x, 30);
    EXPECT_DOUBLE_EQ(m_layer->presentationAt(start + 0.5).position.x, 100 - 25 - 15);
    EXPECT_DOUBLE_EQ(m_layer->presentationAt(start + 1.5).position.x, 100 - 5);
}

// A begin offset of 1 makes the animation active from 1 s to 2 s after adding. At 1.25 s it is a
// quarter through, giving 0.25 in every mode; the fill mode decides only the before and after
// values.
TEST_F(AnimationLayerTest, BeginTimeAndFillModesDecideWhatShowsOutsideTheActiveTime) {
    struct Case {
        FillMode mode;
        double before; // presentation 0.5 s after adding (before the start)
        double after;  // presentation after the end
    };
    // Model opacity 0.5; the animation runs 0 -> 1 from 1 s to 2 s after it is added.
    const std::vector<Case> cases = {
        {FillMode::Removed, 0.5, 0.5},
        {FillMode::Forwards, 0.5, 1.0},
        {FillMode::Backwards, 0.0, 0.5},
        {FillMode::Both, 0.0, 1.0},
    };
    m_layer->setOpacity(0.5);
    for (const auto& c : cases) {
        // FillMode is cast to int because SCOPED_TRACE needs a printable value.
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto animation = fade();
        animation->setBeginOffset(1);
        animation->setFillMode(c.mode);
        const double added = now();
        m_layer->addAnimation(animation, "fade");
        EXPECT_DOUBLE_EQ(m_layer->presentationAt(added + 0.5).opacity, c.before);
        EXPECT_NEAR(m_layer->presentationAt(added + 1.25).opacity, 0.25, 1e-9);
        EXPECT_DOUBLE_EQ(m_layer->presentationAt(added + 3).opacity, c.after);
        m_layer->removeAllAnimations();
    }

    // An absolute begin time ignores when the animation was added.
    auto absolute = fade();
    // An absolute begin time of now + 2 is still 1 s away after the clock moves by 1, so the
    // model's 0.5 shows.
    absolute->setBeginTime(now() + 2);
    m_layer->addAnimation(absolute, "fade");
    m_clock.advance(1);
    EXPECT_DOUBLE_EQ(m_layer->presentation().opacity, 0.5);
    EXPECT_NEAR(m_layer->presentationAt(absolute->beginTime() + 0.5).opacity, 0.5, 1e-9);
    // With an absolute begin time, startTime is the begin time itself rather than the moment of
    // adding.
    EXPECT_DOUBLE_EQ(absolute->startTime(), absolute->beginTime());
}

// With autoreverse, each of the two cycles runs 0 to 1 in one second and back in the next, so the
// active duration is 2 × 2 × 1 = 4 s.
TEST_F(AnimationLayerTest, RepeatAndAutoreverseShapeTheCycles) {
    auto animation = fade();
    animation->setRepeatCount(2);
    animation->setAutoreverses(true);
    animation->setRemovedOnCompletion(false);
    const double start = now();
    m_layer->addAnimation(animation, "fade");
    EXPECT_DOUBLE_EQ(animation->activeDuration(), 4);
    const std::vector<std::pair<double, double>> samples = {
        {0.25, 0.25}, {1.25, 0.75}, {2.5, 0.5}, {3.75, 0.25}, {10, 0}};
    for (const auto& [t, expected] : samples) {
        EXPECT_NEAR(m_layer->presentationAt(start + t).opacity, expected, 1e-9) << t;
    }
}

TEST_F(AnimationLayerTest, AnimationKeptAfterCompletionHoldsItsFinalValue) {
    auto animation = fade();
    animation->setRemovedOnCompletion(false);
    bool stopped = false;
    // A delegate is a pair of start and stop callbacks; nullptr leaves the start callback unset.
    animation->setDelegate({nullptr, [&](bool) { stopped = true; }});
    m_layer->setOpacity(0.2);
    m_layer->addAnimation(animation, "fade");
    runFor(2);
    // A kept animation never reports a stop while it stays attached, even long after its active
    // time.
    EXPECT_FALSE(stopped);
    EXPECT_EQ(m_layer->animation("fade"), animation);
    EXPECT_DOUBLE_EQ(m_layer->presentation().opacity, 1);
    EXPECT_DOUBLE_EQ(m_layer->opacity(), 0.2);
}

TEST_F(AnimationLayerTest, DelegatesHearStartAndStopWithTheFinishedFlag) {
    std::vector<std::string> events;
    const auto tracked = [&](const std::string& name, double duration) {
        auto animation = fade();
        animation->setDuration(duration);
        // The stop callback's flag is true when the animation ran to its end and false when it was
        // removed, replaced or cleared.
        animation->setDelegate({[&events, name] { events.push_back(name + " start"); },
                                [&events, name](bool finished) {
                                    events.push_back(name + (finished ? " done" : " cut"));
                                }});
        return animation;
    };
    m_layer->addAnimation(tracked("long", 0.5), "a");
    m_layer->addAnimation(tracked("short", 0.2), "b");
    // Started is told from the run loop, not from inside addAnimation.
    EXPECT_TRUE(events.empty());
    runFor(1);
    // Starts arrive in adding order, and the 0.2 s animation stops before the 0.5 s one. Finished
    // animations are removed, so the layer ends empty.
    EXPECT_EQ(events,
              (std::vector<std::string>{"long start", "short start", "short done", "long done"}));
    EXPECT_FALSE(m_layer->hasAnimations());

    events.clear();
    m_layer->addAnimation(tracked("removed", 1), "a");
    m_layer->addAnimation(tracked("replaced", 1), "b");
    m_layer->addAnimation(tracked("all1", 1), "c");
    m_layer->addAnimation(tracked("all2", 1), "d");
    // removeAnimation, adding under a taken key and removeAllAnimations each report a cut at once,
    // with no run-loop pass between them and the check below.
    m_layer->removeAnimation("a");
    m_layer->addAnimation(tracked("replacement", 1), "b");
    m_layer->removeAllAnimations();
    EXPECT_EQ(events, (std::vector<std::string>{"removed cut", "replaced cut", "all1 cut",
                                                "all2 cut", "replacement cut"}));
}

TEST_F(AnimationLayerTest, FinishedAnimationsStopAtTheFirstFrameAfterTheirEnd) {
    auto animation = fade();
    animation->setDuration(0.5);
    double stoppedAt = 0;
    animation->setDelegate({nullptr, [&](bool) { stoppedAt = now(); }});
    const double start = now();
    m_layer->addAnimation(animation, "fade");
    EXPECT_TRUE(kit::AnimationEngine::hasActiveAnimations());
    runFor(0.3);
    EXPECT_DOUBLE_EQ(stoppedAt, 0);
    EXPECT_TRUE(kit::AnimationEngine::hasActiveAnimations());
    runFor(1);
    // The stop is reported at the first frame after the end, so it falls no more than one frame
    // interval past start + 0.5.
    EXPECT_GE(stoppedAt, start + 0.5);
    EXPECT_LE(stoppedAt, start + 0.5 + kit::AnimationEngine::kFrameInterval + 1e-9);
    EXPECT_FALSE(kit::AnimationEngine::hasActiveAnimations());
}

// A stop callback may add a new animation under the same key, and a later stop callback may free
// the layer. The engine must cope with both while it is delivering callbacks.
TEST_F(AnimationLayerTest, DidStopMayAddAnimationsOrDestroyTheLayer) {
    auto parent = Layer::make();
    parent->addSublayer(m_layer);
    std::weak_ptr<Layer> weak = m_layer;

    auto first = fade();
    first->setDuration(0.2);
    bool chainedStopped = false;
    first->setDelegate({nullptr, [&](bool finished) {
                            // An ASSERT inside the lambda returns only from the lambda, so a
                            // failure skips the chaining and chainedStopped stays false.
                            ASSERT_TRUE(finished);
                            auto next = fade();
                            next->setDuration(0.2);
                            next->setDelegate({nullptr, [&](bool) {
                                                   chainedStopped = true;
                                                   // The last owner lets go of the layer.
                                                   m_layer->removeFromSuperlayer();
                                                   m_layer.reset();
                                               }});
                            m_layer->addAnimation(next, "fade");
                        }});
    m_layer->addAnimation(first, "fade");
    runFor(1);
    EXPECT_TRUE(chainedStopped);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(parent->sublayers().empty());
}

TEST_F(AnimationLayerTest, KeyframesPassThroughTheirValuesAtTheKeyTimes) {
    auto animation = KeyframeAnimation::make("position.x");
    animation->setValues({0.0, 100.0, 50.0});
    animation->setKeyTimes({0, 0.2, 1});
    animation->setDuration(2);
    const double start = now();
    m_layer->addAnimation(animation, "x");
    const std::vector<std::pair<double, double>> samples = {
        {0, 0}, {0.2, 50}, {0.4, 100}, {1.2, 75}, {1.99, 50.3125}};
    for (const auto& [t, expected] : samples) {
        EXPECT_NEAR(m_layer->presentationAt(start + t).position.x, expected, 1e-9) << t;
    }

    // Per-segment timing functions, discrete and paced modes.
    animation->setTimingFunctions({TimingFunction::easeIn(), TimingFunction::linear()});
    // valueAt takes a fraction of the duration: 0.1 is halfway through the first segment, and
    // easeIn bends that local 0.5.
    EXPECT_NEAR(std::get<double>(*animation->valueAt(0.1)),
                100 * TimingFunction::easeIn().evaluate(0.5), 1e-9);
    // In discrete mode each value holds from its key time until the next, and the last value
    // appears only at the end.
    animation->setCalculationMode(kit::CalculationMode::Discrete);
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.19)), 0);
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.2)), 100);
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.99)), 100);
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(1)), 50);
    // One key time more than values: the last value gets its own share.
    animation->setKeyTimes({0, 0.2, 0.6, 1});
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.59)), 100);
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.6)), 50);
    // Paced mode ignores key times and timing functions and shares time by distance.
    animation->setCalculationMode(kit::CalculationMode::Paced);
    animation->setTimingFunctions({});
    // Distances 100 and 50: the first segment takes two thirds of the time.
    EXPECT_NEAR(std::get<double>(*animation->valueAt(2.0 / 3)), 100, 1e-9);
    EXPECT_NEAR(std::get<double>(*animation->valueAt(5.0 / 6)), 75, 1e-9);
}

TEST_F(AnimationLayerTest, KeyframesWithoutValidKeyTimesAreEvenAndAPathIsFollowed) {
    auto animation = KeyframeAnimation::make("opacity");
    animation->setValues({0.0, 1.0, 0.0});
    // Decreasing key times are ignored and values are spaced evenly at 0, 0.5 and 1, so 0.25 is
    // halfway from 0 to 1.
    animation->setKeyTimes({0, 0.9, 0.3}); // decreasing: ignored
    EXPECT_DOUBLE_EQ(std::get<double>(*animation->valueAt(0.25)), 0.5);

    auto moving = KeyframeAnimation::make("position");
    // The path's two 100-point legs are followed by length. Progress 0.25 is halfway along the
    // first leg (x = 50) and 0.75 is halfway down the second (y = 50).
    gfx::Path path;
    path.moveTo({0, 0});
    path.lineTo({100, 0});
    path.lineTo({100, 100});
    moving->setPath(path);
    const auto point = [&](double p) { return std::get<gfx::Point>(*moving->valueAt(p)); };
    EXPECT_NEAR(point(0.25).x, 50, 1e-9);
    EXPECT_NEAR(point(0.75).y, 50, 1e-9);
    EXPECT_NEAR(point(1).y, 100, 1e-9);
}

TEST_F(AnimationLayerTest, SpringsSettleOvershootOnlyWhenUnderdampedAndFeelTheirVelocity) {
    struct Case {
        std::string name;
        double ratio;
        double velocity;
        bool overshoots;
    };
    const std::vector<Case> cases = {
        {"underdamped", 0.3, 0, true},
        {"critical", 1, 0, false},
        {"overdamped", 2, 0, false},
        {"critical thrown", 1, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from duration 0.5, a damping ratio and an initial velocity. A peak above 100.5
        // counts as overshoot, and only the underdamped spring or the thrown critical one should
        // pass the target.
        auto spring = SpringAnimation::makeWithDampingRatio("position.x", 0.5, c.ratio, c.velocity);
        spring->setFromValue(0.0);
        spring->setToValue(100.0);
        EXPECT_DOUBLE_EQ(spring->duration(), 0.5);
        const double start = now();
        m_layer->addAnimation(spring, "spring");
        double peak = 0;
        // Samples every 5 ms across the 0.5 s duration to find the peak.
        for (double t = 0; t < 0.5; t += 0.005) {
            peak = std::max(peak, m_layer->presentationAt(start + t).position.x);
        }
        EXPECT_EQ(peak > 100.5, c.overshoots) << "peak " << peak;
        EXPECT_NEAR(m_layer->presentationAt(start + 0.49).position.x, 100, 1.5);
        // At 0.5 s the spring has been removed, so the fresh layer's model x of 0 shows.
        EXPECT_DOUBLE_EQ(m_layer->presentationAt(start + 0.5).position.x, 0); // removed: model
        m_layer->removeAllAnimations();
    }

    // Velocity towards the target gets there sooner.
    auto still = SpringAnimation::make("opacity");
    auto thrown = SpringAnimation::make("opacity");
    thrown->setInitialVelocity(10);
    EXPECT_GT(thrown->springProgress(0.05), still->springProgress(0.05));

    // Physical parameters: mass, stiffness and damping; duration follows the settling time.
    auto physical = SpringAnimation::make("opacity");
    physical->setMass(1);
    physical->setStiffness(200);
    // With mass 1 and stiffness 200, a damping of 2√200 gives a damping ratio of c / (2√(k·m)) =
    // 1, a critically damped spring.
    physical->setDamping(2 * std::sqrt(200.0));
    EXPECT_NEAR(physical->dampingRatio(), 1, 1e-12);
    EXPECT_DOUBLE_EQ(physical->duration(), physical->settlingDuration());
    EXPECT_NEAR(physical->springProgress(physical->settlingDuration()), 1, 1e-3);
    // A quarter of the settling time must still be short of 0.99, so the settling time is not
    // padded far beyond the motion.
    EXPECT_LT(physical->springProgress(physical->settlingDuration() / 4), 0.99);
}

TEST_F(AnimationLayerTest, ShapeAndTransformKeyPathsAnimate) {
    auto shape = kit::ShapeLayer::make();
    gfx::Path from;
    from.moveTo({0, 0});
    from.lineTo({10, 0});
    gfx::Path to;
    to.moveTo({0, 20});
    to.lineTo({30, 20});
    // The model path is the "to" end for the path animation, so halfway lies between matching
    // points: (0,0)→(0,20) gives (0,10) and (10,0)→(30,20) gives (20,10).
    shape->setPath(to);
    auto pathAnimation = BasicAnimation::make("path");
    pathAnimation->setFromValue(from);
    pathAnimation->setDuration(1);
    auto dash = BasicAnimation::make("lineDashPhase");
    dash->setFromValue(0.0);
    dash->setToValue(12.0);
    dash->setDuration(1);
    auto stroke = BasicAnimation::make("strokeEnd");
    stroke->setFromValue(0.0);
    stroke->setDuration(1);
    const double start = now();
    shape->addAnimation(pathAnimation, "path");
    shape->addAnimation(dash, "dash");
    shape->addAnimation(stroke, "strokeEnd");
    const auto p = shape->presentationAt(start + 0.5);
    ASSERT_EQ(p.path.elements().size(), 2u);
    EXPECT_EQ(p.path.elements()[0].points[0], gfx::Point(0, 10));
    EXPECT_EQ(p.path.elements()[1].points[0], gfx::Point(20, 10));
    EXPECT_DOUBLE_EQ(p.lineDashPhase, 6);
    // strokeEnd has no to value and resolves against the model, so 0.5 at the halfway point means
    // the model's strokeEnd is 1.
    EXPECT_DOUBLE_EQ(p.strokeEnd, 0.5);

    auto scale = BasicAnimation::make("transform.scale");
    scale->setFromValue(1.0);
    scale->setToValue(3.0);
    scale->setDuration(1);
    auto rotation = BasicAnimation::make("transform.rotation.z");
    rotation->setFromValue(0.0);
    rotation->setToValue(M_PI);
    rotation->setDuration(1);
    // The clock has not moved since start, so these animations also begin at start, and start +
    // 0.5 is their halfway point: scale 2 and rotation π/2.
    m_layer->setTransform(gfx::Transform3D::makeTranslation(5, 0));
    m_layer->addAnimation(scale, "scale");
    m_layer->addAnimation(rotation, "rotation");
    const auto parts =
        kit::TransformParts::decompose(m_layer->presentationAt(start + 0.5).transform);
    EXPECT_NEAR(parts.scaleX, 2, 1e-9);
    EXPECT_NEAR(parts.scaleY, 2, 1e-9);
    EXPECT_NEAR(parts.rotation, M_PI / 2, 1e-9);
    EXPECT_NEAR(parts.translationX, 5, 1e-9); // the other parts of the model stay
}

// Changes to a standalone layer animate only while it sits in a visible window. A transaction
// scope can set duration and timing or disable actions, and a view's own layer stays exempt.
TEST_F(AnimationLayerTest, StandaloneLayersInAVisibleWindowAnimateImplicitChanges) {
    // Off screen: changes apply at once.
    m_layer->setOpacity(0.5);
    EXPECT_FALSE(m_layer->hasAnimations());

    auto window = kit::Window::make({0, 0, 100, 100});
    window->setVisible(true);
    auto holder = Layer::make();
    window->layer()->addSublayer(holder);
    holder->addSublayer(m_layer);
    const double start = now();
    m_layer->setOpacity(1);
    EXPECT_DOUBLE_EQ(m_layer->opacity(), 1);
    ASSERT_NE(m_layer->animation("opacity"), nullptr);
    // The 0.125 s sample is checked against the default curve at 0.5, as half the default
    // duration, on the way from 0.5 to 1.
    const double mid = 0.5 + 0.5 * TimingFunction::defaultFunction().evaluate(0.5);
    EXPECT_NEAR(m_layer->presentationAt(start + 0.125).opacity, mid, 1e-9);
    EXPECT_DOUBLE_EQ(
        m_layer->presentationAt(start + Transaction::kDefaultAnimationDuration).opacity, 1);

    {
        kit::Transaction::DisableActionsScope noActions;
        m_layer->setPosition({40, 40});
    }
    EXPECT_EQ(m_layer->animation("position"), nullptr);

    {
        // The scope's duration and linear timing apply to changes made inside it. With start
        // unchanged, 0.5 s is a quarter of 2 s, so the radius shows 8 × 0.25 = 2, starting from a
        // model radius of 0.
        kit::Transaction::Scope scope;
        kit::Transaction::setAnimationDuration(2);
        kit::Transaction::setAnimationTimingFunction(TimingFunction::linear());
        m_layer->setCornerRadius(8);
    }
    EXPECT_NEAR(m_layer->presentationAt(start + 0.5).cornerRadius, 2, 1e-9);

    // A view's own layer never animates outside an animation block.
    auto view = kit::View::make({0, 0, 10, 10});
    window->addSubview(view);
    view->setAlpha(0.3);
    EXPECT_FALSE(view->layer()->hasAnimations());

    // Hidden windows are off screen too.
    window->setVisible(false);
    m_layer->setBorderWidth(3);
    EXPECT_EQ(m_layer->animation("borderWidth"), nullptr);
}

// The completion block waits for every animation added inside the scope, both the 0.5 s implicit
// fade and the 1 s explicit one, so it fires only after the longer one.
TEST_F(AnimationLayerTest, TransactionCompletionWaitsForItsAnimations) {
    auto window = kit::Window::make({0, 0, 100, 100});
    window->setVisible(true);
    window->layer()->addSublayer(m_layer);
    std::vector<double> completedAt;
    {
        Transaction::Scope scope;
        Transaction::setAnimationDuration(0.5);
        Transaction::setCompletionBlock([&] { completedAt.push_back(now()); });
        m_layer->setOpacity(0);
        auto explicitOne = fade();
        explicitOne->setKeyPath("cornerRadius");
        m_layer->addAnimation(explicitOne, "radius"); // 1 s
    }
    const double start = now();
    runFor(0.6);
    EXPECT_TRUE(completedAt.empty());
    runFor(1);
    ASSERT_EQ(completedAt.size(), 1u);
    EXPECT_GE(completedAt[0], start + 1);

    // Nothing animated: the block runs on the next pass.
    bool empty = false;
    {
        Transaction::Scope scope;
        Transaction::setCompletionBlock([&] { empty = true; });
    }
    // An empty transaction does not run its block when the scope closes; it runs on the next
    // run-loop pass.
    EXPECT_FALSE(empty);
    runUntilIdle();
    EXPECT_TRUE(empty);
}

} // namespace
