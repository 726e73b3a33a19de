#pragma once

// The common timing of layer animations (the stand-in for CAAnimation with CAMediaTiming) and
// the arithmetic on animatable values that every animation kind shares.
//
// Time: an animation starts at beginTime (absolute seconds on base::Clock; 0 means "when it
// is added to a layer") plus beginOffset (seconds after that, a delay). One cycle lasts
// duration seconds; it runs repeatCount times (0 counts as once, infinity repeats forever),
// each cycle played backwards again when autoreverses. Before the start and after the end the
// animation shows nothing unless the fill mode says so. removedOnCompletion (true by default)
// makes the layer drop it at the first frame after its end; an animation kept after its end
// holds its final value (as if it also filled forwards).
//
// Values: interpolate() blends two values of the same kind (Transform3D by its affine
// decomposition; paths elementwise when both have the same element structure, otherwise
// discretely); add() and subtract() give by-values and additive animations.

#include "platform/kit/LayerAnimation.h"
#include "platform/kit/TimingFunction.h"
#include "platform/kit/Transaction.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace kit {

enum class FillMode { Removed, Forwards, Backwards, Both };

/// Told when an animation starts (on the run loop after it is added) and when it leaves its
/// layer (finished: it ran to its end; false: removed or replaced before).
struct AnimationDelegate {
    std::function<void()> didStart;
    std::function<void(bool finished)> didStop;
};

/// `a` blended towards `b` by `t` (0: a, 1: b; t outside [0, 1] extrapolates where that makes
/// sense). Values of different kinds give `b` from t >= 0.5 on, else `a`.
AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t);
/// a + b for numbers, points, sizes, rects, colours and transforms (b applied after a); b
/// otherwise.
AnimatableValue addValues(const AnimatableValue& a, const AnimatableValue& b);
/// The value d with addValues(b, d) == a, where one exists; `a` otherwise.
AnimatableValue subtractValues(const AnimatableValue& a, const AnimatableValue& b);
/// A scalar distance between two values (for paced keyframes); 0 for unlike kinds.
double distanceBetween(const AnimatableValue& a, const AnimatableValue& b);

class Animation : public LayerAnimation {
public:
    static constexpr double kDefaultDuration = 0.25;
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    /// An animation dropped with its layer (never stopped) still releases its transaction's
    /// completion, as not finished.
    ~Animation() override;

    double beginTime() const { return m_beginTime; }
    /// Absolute clock time; 0 starts when added.
    void setBeginTime(double time) { m_beginTime = time; }
    double beginOffset() const { return m_beginOffset; }
    /// Delay after beginTime (or after being added when beginTime is 0).
    void setBeginOffset(double seconds) { m_beginOffset = seconds; }
    double duration() const { return m_duration; }
    /// Non-positive or non-finite values select kDefaultDuration.
    void setDuration(double seconds);
    double repeatCount() const { return m_repeatCount; }
    void setRepeatCount(double count) { m_repeatCount = count > 0 ? count : 0; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool value) { m_autoreverses = value; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }
    void setRemovedOnCompletion(bool value) { m_removedOnCompletion = value; }
    bool isRemovedOnCompletion() const override { return m_removedOnCompletion; }
    const TimingFunction& timingFunction() const { return m_timingFunction; }
    void setTimingFunction(const TimingFunction& function) { m_timingFunction = function; }
    const AnimationDelegate& delegate() const { return m_delegate; }
    void setDelegate(AnimationDelegate delegate) { m_delegate = std::move(delegate); }

    /// The resolved start (clock seconds); before the animation is added: beginTime +
    /// beginOffset.
    double startTime() const { return m_startTime; }
    /// The clock time of the end of the last cycle (infinity when repeating forever).
    double endTime() const;
    /// Length of all cycles (autoreversed cycles count twice).
    double activeDuration() const;

    /// The progress within the current cycle in [0, 1] at `now` after the fill rules and
    /// autoreversing, before the timing function; nothing when the animation shows nothing.
    std::optional<double> cycleProgress(double now) const;

    bool isFinished(double now) const override;
    void didAttach(Layer& layer, const std::string& key, double now) override;
    void didStop(Layer& layer, bool finished) override;

    /// The key the animation is attached under (empty before).
    const std::string& attachedKey() const { return m_key; }

    /// A copy with the same settings, not attached to any layer.
    virtual std::shared_ptr<Animation> clone() const = 0;

protected:
    Animation() = default;
    Animation(const Animation&) = default;
    Animation& operator=(const Animation&) = default;
    /// Forgets the layer a copy's original was attached to.
    void resetAttachment() {
        m_startTime = 0;
        m_attached = false;
        m_stopped = false;
        m_key.clear();
        m_group.reset();
    }

private:
    double m_beginTime = 0;
    double m_beginOffset = 0;
    double m_duration = kDefaultDuration;
    double m_repeatCount = 0;
    bool m_autoreverses = false;
    FillMode m_fillMode = FillMode::Removed;
    bool m_removedOnCompletion = true;
    TimingFunction m_timingFunction;
    AnimationDelegate m_delegate;

    double m_startTime = 0;
    bool m_attached = false;
    bool m_stopped = false;
    std::string m_key;
    std::shared_ptr<Transaction::CompletionGroup> m_group;
};

} // namespace kit
