/*
 * Shows a camera or photo permission alert and sends its two buttons back into answer(), which
 * ends the alert only once per show. Between show() and answer(), a process-wide list holds a
 * strong reference to every alert, so callers need not keep one. The toolkit actions hold only
 * weak references. answer() runs the installed settings opener first and then the action callback,
 * both on the main thread.
 */
#include "share/TSNNoAccessAlertView.h"

#include "platform/base/Bundle.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/AlertAction.h"
#include "platform/kit/AlertController.h"
#include "promotion/messages/TSNNotecastManager.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kTSNNoAccessAlertViewLog = "share.alert";

// Allocated once and never deleted, so the list survives static destruction; it is the owner that
// keeps shown alerts alive.
std::vector<std::shared_ptr<TSNNoAccessAlertView>>& shown() {
    static auto* alerts = new std::vector<std::shared_ptr<TSNNoAccessAlertView>>();
    return *alerts;
}

std::function<void()>& settingsOpener() {
    static auto* opener = new std::function<void()>();
    return *opener;
}

// Replaces only the first "%@", and text without one comes back unchanged: "for %@ in" with "Name"
// gives "for Name in".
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
    const char* text = nullptr;
    switch (m_alertType) {
    case CameraAccess:
        text = "Please, allow access to Camera for %@ in device settings.";
        break;
    case PhotoAccess:
        text = "Please allow access to Photos for %@ in device settings.";
        break;
    // For any other type the message is empty, and show() still presents the alert with that empty
    // message.
    default:
        return {};
    }
    return replacePlaceholder(base::localized(text), base::Bundle::main().info().displayName());
}

void TSNNoAccessAlertView::show() {
    TSN_ASSERT_MAIN_THREAD();
    // A second show() while shown does nothing, so the alert never enters the list twice.
    if (m_shown) {
        return;
    }
    m_shown = true;
    shown().push_back(shared_from_this());
    base::Log::warning(kTSNNoAccessAlertViewLog, message());

    m_alert = kit::AlertController::make(base::localized("No Access"), message());
    // The controller held in m_alert keeps its actions, so a strong capture here would form a
    // cycle. A tap after the view has gone does nothing.
    std::weak_ptr<TSNNoAccessAlertView> weakSelf = shared_from_this();
    const auto answerWith = [weakSelf](Button button) {
        return [weakSelf, button](kit::AlertAction&) {
            if (const auto self = weakSelf.lock()) {
                self->answer(button);
            }
        };
    };
    m_alert->addAction(kit::AlertAction::make(
        base::localized("Cancel"), kit::AlertActionStyle::Cancel, answerWith(Button::Cancel)));
    auto settings = kit::AlertAction::make(
        base::localized("Settings"), kit::AlertActionStyle::Default, answerWith(Button::Settings));
    m_alert->addAction(settings);
    m_alert->setPreferredAction(settings);
    m_alert->show();
}

void TSNNoAccessAlertView::answer(Button button) {
    TSN_ASSERT_MAIN_THREAD();
    // A tap arriving after an answer from code, or a second answer, stops here, so the opener and
    // callback run at most once per show.
    if (!m_shown) {
        return;
    }
    // The list may hold the last strong reference; this copy keeps the object alive until the
    // method returns.
    const auto keep = shared_from_this();
    m_shown = false;
    auto& alerts = shown();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), keep), alerts.end());
    // Answered from code: the toolkit alert goes too (after a tap it is already going).
    if (const auto alert = std::exchange(m_alert, nullptr);
        alert && (alert->isShown() || alert->isQueued())) {
        alert->dismiss(false);
    }
    if (button == Button::Settings) {
        if (const auto opener = settingsOpener()) {
            opener();
        } else {
            base::Log::info(kTSNNoAccessAlertViewLog, "no settings screen to open");
        }
    }
    if (m_callback) {
        // Copied first so the running function survives if the callback replaces m_callback.
        const auto callback = m_callback;
        callback();
    }
}

std::shared_ptr<TSNNoAccessAlertView>
TSNNoAccessAlertView::showPausingMessages(int alertType, std::function<void()> then) {
    TSNNotecastManager::instance().setEnabled(false);
    auto alert = make(alertType);
    alert->setActionCallback([then = std::move(then)] {
        TSNNotecastManager::instance().start();
        if (then) {
            then();
        }
    });
    alert->show();
    return alert;
}

void TSNNoAccessAlertView::setSettingsOpener(std::function<void()> opener) {
    settingsOpener() = std::move(opener);
}

std::vector<std::shared_ptr<TSNNoAccessAlertView>> TSNNoAccessAlertView::shownAlerts() {
    return shown();
}

// Drops the list's references without clearing m_shown, so an alert that only the list kept alive
// is destroyed and its later taps are ignored.
void TSNNoAccessAlertView::resetForTesting() {
    shown().clear();
}
