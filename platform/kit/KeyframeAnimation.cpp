/*
 * Produces the value of one key path over an animation cycle. apply takes the cycle progress from
 * the base class, eases it with the animation's timing function and passes it to valueAt. valueAt
 * follows the path when one is set and not empty. Otherwise it places the values with
 * effectiveKeyTimes and interpolates or steps between them. clone copies every setting and resets
 * the copy's attachment.
 */
#include "platform/kit/KeyframeAnimation.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::make(std::string keyPath) {
    return std::make_shared<KeyframeAnimation>(std::move(keyPath));
}

KeyframeAnimation::KeyframeAnimation(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

std::vector<double>
KeyframeAnimation::effectiveKeyTimes(const std::vector<AnimatableValue>& values) const {
    const std::size_t n = values.size();
    std::vector<double> times;
    // No values give an empty list; one value gives {0}.
    if (n < 2) {
        return std::vector<double>(n, 0.0);
    }
    // Discrete animations may give one key time more: the end of the last value's share.
    const bool extra = m_mode == CalculationMode::Discrete && m_keyTimes.size() == n + 1;
    // Paced ignores key times. Others are checked to be finite, within 0..1 and not below the one
    // before; the first being 0 and the last 1 is not checked.
    bool valid = m_mode != CalculationMode::Paced && (m_keyTimes.size() == n || extra);
    for (std::size_t i = 0; valid && i < m_keyTimes.size(); ++i) {
        const double t = m_keyTimes[i];
        valid = std::isfinite(t) && t >= 0 && t <= 1 && (i == 0 || t >= m_keyTimes[i - 1]);
    }
    if (valid) {
        // Only the first n are returned, dropping a discrete extra time.
        return {m_keyTimes.begin(), m_keyTimes.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    if (m_mode == CalculationMode::Paced) {
        // Cumulative distances, normalised: distances 1 and 3 between three values give 0, 0.25,
        // 1. A zero total falls through to even spacing.
        std::vector<double> lengths(n, 0.0);
        for (std::size_t i = 1; i < n; ++i) {
            lengths[i] = lengths[i - 1] + distanceBetween(values[i - 1], values[i]);
        }
        if (lengths.back() > 0) {
            for (double& l : lengths) {
                l /= lengths.back();
            }
            return lengths;
        }
    }
    // Evenly spaced; discrete values each get an equal share of the cycle.
    const double segments = static_cast<double>(m_mode == CalculationMode::Discrete ? n : n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        times.push_back(static_cast<double>(i) / segments);
    }
    return times;
}

std::optional<AnimatableValue> KeyframeAnimation::valueOnPath(double progress) const {
    // The polylines are joined in order, so the gap from one's end to the next's start counts
    // toward the length.
    const auto polylines = m_path->flattened(0.05);
    std::vector<gfx::Point> points;
    for (const auto& line : polylines) {
        points.insert(points.end(), line.begin(), line.end());
    }
    if (points.empty()) {
        return std::nullopt;
    }
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    }
    // A total of 10 and progress 0.35 leave 3.5 to walk; zero-length segments are stepped over by
    // the length > 0 test.
    double remaining = std::clamp(progress, 0.0, 1.0) * total;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double length =
            std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        if (remaining <= length && length > 0) {
            const double f = remaining / length;
            return gfx::Point{points[i - 1].x + (points[i].x - points[i - 1].x) * f,
                              points[i - 1].y + (points[i].y - points[i - 1].y) * f};
        }
        remaining -= length;
    }
    // Reached when every segment has zero length or rounding leaves a little past the end.
    return points.back();
}

std::optional<AnimatableValue> KeyframeAnimation::valueAt(double progress) const {
    if (m_path && !m_path->isEmpty()) {
        return valueOnPath(progress);
    }
    const std::size_t n = m_values.size();
    if (n == 0) {
        return std::nullopt;
    }
    if (n == 1) {
        return m_values.front();
    }
    const auto times = effectiveKeyTimes(m_values);
    if (m_mode == CalculationMode::Discrete) {
        std::size_t index = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The last value whose time is not past progress wins: with times 0, 0.25, 0.5, 0.75,
            // progress 0.6 shows value 2.
            if (progress >= times[i]) {
                index = i;
            }
        }
        return m_values[index];
    }
    if (progress <= times.front()) {
        return m_values.front();
    }
    if (progress >= times.back()) {
        return m_values.back();
    }
    std::size_t segment = 0;
    // segment + 2 < n keeps segment + 1 a valid index; the outer checks have already handled
    // progress before the first or after the last time.
    while (segment + 2 < n && progress >= times[segment + 1]) {
        ++segment;
    }
    const double span = times[segment + 1] - times[segment];
    // Equal key times make a zero span, so the next value is shown at once.
    double local = span > 0 ? (progress - times[segment]) / span : 1.0;
    // A segment without its own timing function stays linear.
    if (segment < m_timingFunctions.size()) {
        local = m_timingFunctions[segment].evaluate(local);
    }
    return interpolate(m_values[segment], m_values[segment + 1], local);
}

void KeyframeAnimation::apply(LayerProperties& presentation, double now) const {
    const auto progress = cycleProgress(now);
    if (!progress) {
        return;
    }
    // With no value the presentation keeps what it had; this also holds when cycleProgress gives
    // nothing.
    if (const auto value = valueAt(timingFunction().evaluate(*progress))) {
        presentation.setValueForKeyPath(m_keyPath, *value);
    }
}

std::shared_ptr<Animation> KeyframeAnimation::clone() const {
    auto copy = std::make_shared<KeyframeAnimation>(*this);
    copy->resetAttachment();
    return copy;
}

} // namespace kit
