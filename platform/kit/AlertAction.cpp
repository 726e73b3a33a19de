/*
 * Implements the alert button's enable switch and the handler call; both check they run on the
 * main thread.
 */
#include "platform/kit/AlertAction.h"

#include "platform/base/MainThread.h"

namespace kit {

std::shared_ptr<AlertAction> AlertAction::make(std::string title, AlertActionStyle style,
                                               Handler handler) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}

void AlertAction::setEnabled(bool enabled) {
    TSN_ASSERT_MAIN_THREAD();
    // Setting the same value again does nothing, so the observer only hears real changes.
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    if (m_enabledObserver) {
        const auto observer = m_enabledObserver;
        observer();
    }
}

void AlertAction::invokeHandler() {
    TSN_ASSERT_MAIN_THREAD();
    if (m_handler) {
        // The handler may drop the last owner of this action, so it and the handler are held by
        // locals until the call returns.
        const auto keep = shared_from_this();
        const Handler handler = m_handler;
        handler(*this);
    }
}

} // namespace kit
