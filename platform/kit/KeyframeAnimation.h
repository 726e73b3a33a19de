#pragma once

// An animation of one key path through a list of values (the stand-in for a
// CAKeyframeAnimation).
//
// keyTimes (0..1, one per value, non-decreasing, first 0 and last 1) place the values in the
// cycle; without valid key times the values are spaced evenly (Linear, Discrete) or by the
// distance between them (Paced). timingFunctions, when given (one per segment), ease each
// segment; the animation's own timing function eases the whole cycle first. Discrete shows each
// value until the next key time (it may have one key time more than values, ending the last
// value's share). A path (for point key paths such as "position") replaces the
// values: the point moves along the flattened path at constant speed.

#include "platform/kit/Animation.h"

#include <string>
#include <vector>

namespace kit {

enum class CalculationMode { Linear, Discrete, Paced };

class KeyframeAnimation : public Animation {
public:
    static std::shared_ptr<KeyframeAnimation> make(std::string keyPath);

    explicit KeyframeAnimation(std::string keyPath = {});

    const std::string& keyPath() const { return m_keyPath; }
    void setKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }
    const std::vector<AnimatableValue>& values() const { return m_values; }
    void setValues(std::vector<AnimatableValue> values) { m_values = std::move(values); }
    const std::vector<double>& keyTimes() const { return m_keyTimes; }
    void setKeyTimes(std::vector<double> keyTimes) { m_keyTimes = std::move(keyTimes); }
    const std::vector<TimingFunction>& timingFunctions() const { return m_timingFunctions; }
    void setTimingFunctions(std::vector<TimingFunction> functions) {
        m_timingFunctions = std::move(functions);
    }
    CalculationMode calculationMode() const { return m_mode; }
    void setCalculationMode(CalculationMode mode) { m_mode = mode; }
    const std::optional<gfx::Path>& path() const { return m_path; }
    void setPath(std::optional<gfx::Path> path) { m_path = std::move(path); }

    /// The value at a cycle progress (after the whole-cycle timing function); nothing when there
    /// are no values.
    std::optional<AnimatableValue> valueAt(double progress) const;

    void apply(LayerProperties& presentation, double now) const override;
    std::shared_ptr<Animation> clone() const override;

private:
    std::vector<double> effectiveKeyTimes(const std::vector<AnimatableValue>& values) const;
    std::optional<AnimatableValue> valueOnPath(double progress) const;

    std::string m_keyPath;
    std::vector<AnimatableValue> m_values;
    std::vector<double> m_keyTimes;
    std::vector<TimingFunction> m_timingFunctions;
    CalculationMode m_mode = CalculationMode::Linear;
    std::optional<gfx::Path> m_path;
};

} // namespace kit
