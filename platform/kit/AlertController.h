#pragma once

// A modal alert (the stand-in for UIAlertController in the alert style): a title, a message and
// buttons made from AlertActions, in a rounded box in the middle of a dimmed screen.
//
// Showing:
// - show() puts the alert over everything in the key window (an overlay of the window, above
//   the root controller's view and every presented controller); while there is no window yet
//   it waits and tries again a moment later. The alerts keep themselves
//   alive while shown or waiting, so a caller may make, show and forget one. Alerts shown
//   while one is up wait in a queue and come up one after the other, in the order shown.
// - presentViewController(alert) works as for any controller (over full screen, the presenter
//   stays below); the alert's view is then also kept above later presented controllers.
//
// Buttons: two actions sit side by side (the cancel action on the left), any other number is
// stacked (the cancel action last). The preferred action, else the cancel action, has a bold
// title; destructive titles are red. A tap on a button takes the alert away and runs the
// action's handler once, after the alert has gone (its disappearance callbacks included).
// dismiss() takes it away (or out of the queue) without running a handler.
//
// Keys (desktop): Escape chooses the cancel action; Return the preferred action, else the only
// default-style action. While up, the alert is its window's first responder; the previous one
// gets the keys back afterwards.

#include "platform/kit/AlertAction.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Button;
class Label;

enum class AlertControllerStyle { Alert };

class AlertController : public ViewController {
public:
    static constexpr double kBoxWidth = 270;
    static constexpr double kButtonHeight = 44;
    static constexpr double kFadeDuration = 0.2;

    static std::shared_ptr<AlertController>
    make(std::string title, std::string message,
         AlertControllerStyle style = AlertControllerStyle::Alert);

    AlertController(std::string title, std::string message, AlertControllerStyle style);
    ~AlertController() override;

    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    /// The title shown in the box (the controller's title).
    void setAlertTitle(std::string title);
    AlertControllerStyle preferredStyle() const { return m_style; }

    /// Appends a button. A second cancel action is refused (with a log line), as is an action
    /// already in an alert or an action added while the alert is shown.
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }
    /// One of the actions (anything else is ignored); Return chooses it and its title is bold.
    void setPreferredAction(const std::shared_ptr<AlertAction>& action);
    std::shared_ptr<AlertAction> preferredAction() const { return m_preferredAction.lock(); }

    // --- Showing ---------------------------------------------------------------------------
    /// Queues the alert for the key window (see the header comment). Nothing when it is
    /// already shown or waiting.
    void show(bool animated = true);
    /// Takes the alert off the screen or out of the queue without running a handler;
    /// `completion` runs once it has gone (at once when it was only waiting or not shown).
    void dismiss(bool animated = true, std::function<void()> completion = {});
    /// Shown through show() and not gone yet (appearing, on screen or going away).
    bool isShown() const { return m_phase != Phase::Idle && m_phase != Phase::Queued; }
    bool isQueued() const { return m_phase == Phase::Queued; }

    /// The alert on screen through show() (null when none), and the number waiting behind it.
    static std::shared_ptr<AlertController> currentAlert();
    static std::size_t queuedAlertCount();

    /// Chooses `action` as a tap on its button does (ignored when disabled, not one of the
    /// alert's actions or the alert is not up).
    void chooseAction(const std::shared_ptr<AlertAction>& action);

    // --- Parts (after the view loaded) -----------------------------------------------------
    /// The rounded box in the middle.
    std::shared_ptr<View> boxView() const { return m_box; }
    /// The buttons in the order of actions().
    const std::vector<std::shared_ptr<Button>>& buttons() const { return m_buttons; }
    /// Whether the buttons sit side by side.
    bool buttonsSideBySide() const { return m_actions.size() == 2; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    class AlertView;
    friend class AlertView;
    enum class Phase { Idle, Queued, Appearing, Shown, Disappearing };

    static void showNext();
    void presentInWindow(const std::shared_ptr<Window>& window);
    void takeAway(bool animated, std::shared_ptr<AlertAction> chosen,
                  std::function<void()> completion);
    void finishTakeAway(const std::shared_ptr<AlertAction>& chosen,
                        const std::function<void()>& completion);
    void rebuildButtons();
    void layoutBox();
    std::shared_ptr<AlertAction> cancelAction() const;
    std::shared_ptr<AlertAction> returnAction() const;
    bool isBold(const AlertAction& action) const;
    void handleKey(const KeyEvent& event);

    std::string m_message;
    AlertControllerStyle m_style;
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    std::weak_ptr<AlertAction> m_preferredAction;

    Phase m_phase = Phase::Idle;
    bool m_animated = true;
    bool m_presentedModally = false;
    bool m_choosing = false;
    std::weak_ptr<Responder> m_previousFirstResponder;

    std::shared_ptr<View> m_box;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_messageLabel;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::vector<std::shared_ptr<View>> m_separators;
};

} // namespace kit
