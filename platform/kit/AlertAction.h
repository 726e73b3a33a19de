#pragma once

// One button of an alert (the stand-in for UIAlertAction): a title, a style and a handler that
// runs once the alert that holds the action has gone away.

#include <functional>
#include <memory>
#include <string>

namespace kit {

enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(AlertAction& action)>;

    static std::shared_ptr<AlertAction> make(std::string title,
                                             AlertActionStyle style = AlertActionStyle::Default,
                                             Handler handler = {});

    AlertAction(std::string title, AlertActionStyle style, Handler handler);

    const std::string& title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    /// A disabled action shows dimmed and ignores taps and keys.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    /// Runs the handler (when there is one) with this action.
    void invokeHandler();

    /// Told when isEnabled changes (the alert's button follows it).
    void setEnabledObserver(std::function<void()> observer) {
        m_enabledObserver = std::move(observer);
    }

private:
    std::string m_title;
    AlertActionStyle m_style;
    Handler m_handler;
    bool m_enabled = true;
    std::function<void()> m_enabledObserver;
};

} // namespace kit
