/*
 * Builds basic animations and applies them frame by frame. Each apply reads the key path's value
 * from the presentation, eases the cycle progress through the timing function, and writes back the
 * value interpolated between ends chosen from from, to and by. clone copies every setting but not
 * the attachment.
 */
#include "platform/kit/BasicAnimation.h"

namespace kit {

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
}

BasicAnimation::BasicAnimation(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

AnimatableValue BasicAnimation::valueAt(double progress, const AnimatableValue& current) const {
    // Both ends start as the current value, so any end that from, to and by leave unset stays at
    // it.
    AnimatableValue from = current;
    AnimatableValue to = current;
    if (m_from && m_to) {
        from = *m_from;
        to = *m_to;
    } else if (m_from && m_by) {
        from = *m_from;
        to = addValues(*m_from, *m_by);
    } else if (m_by && m_to) {
        from = subtractValues(*m_to, *m_by);
        to = *m_to;
    } else if (m_from) {
        from = *m_from;
    } else if (m_to) {
        to = *m_to;
    } else if (m_by) {
        to = addValues(current, *m_by);
    }
    AnimatableValue value = interpolate(from, to, progress);
    // The interpolated value becomes an offset added to the current value instead of replacing it.
    if (m_additive) {
        value = addValues(current, value);
    }
    return value;
}

double BasicAnimation::easedProgress(double cycleProgress) const {
    return timingFunction().evaluate(cycleProgress);
}

void BasicAnimation::apply(LayerProperties& presentation, double now) const {
    const auto progress = cycleProgress(now);
    // No progress (outside the animation's active time) leaves the presentation untouched.
    if (!progress) {
        return;
    }
    const auto current = presentation.valueForKeyPath(m_keyPath);
    // A key path the presentation does not know is skipped rather than created.
    if (!current) {
        return;
    }
    presentation.setValueForKeyPath(m_keyPath, valueAt(easedProgress(*progress), *current));
}

std::shared_ptr<Animation> BasicAnimation::clone() const {
    auto copy = std::make_shared<BasicAnimation>(*this);
    copy->resetAttachment();
    return copy;
}

} // namespace kit
