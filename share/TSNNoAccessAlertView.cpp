#include "share/TSNNoAccessAlertView.h"

#include "platform/base/Bundle.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <algorithm>

namespace {

constexpr const char* kLogCategory = "share.alert";

std::vector<std::shared_ptr<TSNNoAccessAlertView>>& shown() {
    static auto* alerts = new std::vector<std::shared_ptr<TSNNoAccessAlertView>>();
    return *alerts;
}

std::string replacePlaceholder(std::string text, const std::string& value) {
    if (const auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

} // namespace

std::shared_ptr<TSNNoAccessAlertView> TSNNoAccessAlertView::make(int alertType) {
    return std::make_shared<TSNNoAccessAlertView>(alertType);
}

TSNNoAccessAlertView::TSNNoAccessAlertView(int alertType) : m_alertType(alertType) {}

std::string TSNNoAccessAlertView::message() const {
    if (m_alertType != PhotoAccess) {
        return {};
    }
    return replacePlaceholder(
        base::localized("Please allow access to Photos for %@ in device settings."),
        base::Bundle::main().info().displayName());
}

void TSNNoAccessAlertView::show() {
    TSN_ASSERT_MAIN_THREAD();
    if (m_shown) {
        return;
    }
    m_shown = true;
    shown().push_back(shared_from_this());
    base::Log::warning(kLogCategory, message());
}

void TSNNoAccessAlertView::answer(Button button) {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_shown) {
        return;
    }
    const auto keep = shared_from_this();
    m_shown = false;
    auto& alerts = shown();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), keep), alerts.end());
    if (button == Button::Settings) {
        base::Log::info(kLogCategory, "the application's settings are not available yet");
    }
    if (m_callback) {
        const auto callback = m_callback;
        callback();
    }
}

std::vector<std::shared_ptr<TSNNoAccessAlertView>> TSNNoAccessAlertView::shownAlerts() {
    return shown();
}

void TSNNoAccessAlertView::resetForTesting() {
    shown().clear();
}
