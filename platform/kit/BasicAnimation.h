#pragma once

// An animation of one key path between two values (the stand-in for a CABasicAnimation).
//
// The ends come from fromValue, toValue and byValue as on the phone:
//   from + to: as given;  from + by: from -> from + by;  by + to: to - by -> to;
//   from only: from -> the current value;  to only: the current value -> to;
//   by only: current -> current + by;  none: the value the layer showed before -> the model.
// "Current" is the key path's value in the presentation the animation is applied to (the model
// plus the animations attached before this one). With additive set, the interpolated value is
// added to the current value instead of replacing it (view animations use this to start from
// the value on screen without a jump when one animation replaces another).

#include "platform/kit/Animation.h"

#include <string>

namespace kit {

class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> make(std::string keyPath);

    explicit BasicAnimation(std::string keyPath = {});

    const std::string& keyPath() const { return m_keyPath; }
    void setKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }
    const std::optional<AnimatableValue>& fromValue() const { return m_from; }
    void setFromValue(std::optional<AnimatableValue> value) { m_from = std::move(value); }
    const std::optional<AnimatableValue>& toValue() const { return m_to; }
    void setToValue(std::optional<AnimatableValue> value) { m_to = std::move(value); }
    const std::optional<AnimatableValue>& byValue() const { return m_by; }
    void setByValue(std::optional<AnimatableValue> value) { m_by = std::move(value); }
    bool isAdditive() const { return m_additive; }
    void setAdditive(bool additive) { m_additive = additive; }

    /// The value shown at `progress` (0..1 of the eased cycle; a spring may overshoot) given the
    /// current value of the key path.
    AnimatableValue valueAt(double progress, const AnimatableValue& current) const;

    void apply(LayerProperties& presentation, double now) const override;
    std::shared_ptr<Animation> clone() const override;

protected:
    /// The eased progress for a cycle progress; the timing function by default.
    virtual double easedProgress(double cycleProgress) const;

private:
    std::string m_keyPath;
    std::optional<AnimatableValue> m_from;
    std::optional<AnimatableValue> m_to;
    std::optional<AnimatableValue> m_by;
    bool m_additive = false;
};

} // namespace kit
