/*
 * Filters the event's touches to those whose hit view is the given view, keeping their order.
 */
#include "platform/kit/Event.h"

namespace kit {

std::vector<std::shared_ptr<Touch>> Event::touchesForView(const View* view) const {
    std::vector<std::shared_ptr<Touch>> result;
    for (const auto& touch : m_touches) {
        if (touch->view().get() == view) {
            result.push_back(touch);
        }
    }
    return result;
}

} // namespace kit
