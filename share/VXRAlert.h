#pragma once

// A simple alert: a title, a message, buttons with handlers and one cancel button, shown from a
// presenter the caller names or, without one, in a window of its own above the application
// (VXRMessageWindow), whose root VXRModestViewController keeps the orientation of the moment of
// showing and presents the alert; the window goes once the alert has disappeared.
//
// The toolkit always has its alert controller, so every alert takes that one road: there is no
// older alert view to fall back to.
//
// An alert keeps itself alive while it is shown, so a caller may make, show and forget it.
// show() may be called on any thread and shows on the main queue; dismissAnimated() runs on the
// main thread and also cancels a show that is still queued, so an alert shown and dismissed in
// the same turn never comes up.

#include "platform/gfx/Color.h"
#include "platform/kit/AlertAction.h"
#include "platform/kit/AlertController.h"
#include "share/VXRAlertPresentingController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class ViewController;
} // namespace kit

class VXRAlert;
class VXRMessageWindow;
class VXRModestViewController;

/// The toolkit alert with a block run once it has disappeared.
class VXRAlertController : public kit::AlertController {
public:
    static std::shared_ptr<VXRAlertController> make(std::string title, std::string message);
    VXRAlertController(std::string title, std::string message);

    void setDidDismissBlock(std::function<void()> block) { m_didDismissBlock = std::move(block); }
    void viewDidDisappear(bool animated) override;

private:
    std::function<void()> m_didDismissBlock;
};

class VXRAlertButton : public std::enable_shared_from_this<VXRAlertButton> {
public:
    using Handler = std::function<void(VXRAlertButton& button)>;

    static std::shared_ptr<VXRAlertButton> alertButtonWithTitle(std::string title, std::int64_t tag,
                                                                Handler handler = {});
    static std::shared_ptr<VXRAlertButton> alertButtonWithTitle(std::string title,
                                                                Handler handler = {});
    VXRAlertButton(std::string title, std::int64_t tag, Handler handler);

    const std::string& title() const { return m_title; }
    std::int64_t tag() const { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }
    bool hasHandler() const { return static_cast<bool>(m_handler); }
    std::shared_ptr<VXRAlert> alert() const { return m_alert.lock(); }
    bool belongsToAlert() const { return m_hasAlert; }
    bool needsDestructiveStyle() const { return m_needsDestructiveStyle; }
    void setNeedsDestructiveStyle(bool destructive) { m_needsDestructiveStyle = destructive; }

    /// Runs the handler with this button, when there is one.
    void invokeHandler();
    /// A toolkit alert action with the title and `style` whose handler runs invokeHandler (the
    /// action keeps the button alive).
    std::shared_ptr<kit::AlertAction> makeAlertActionWithStyle(kit::AlertActionStyle style);

private:
    friend class VXRAlert;
    std::string m_title;
    std::int64_t m_tag;
    Handler m_handler;
    std::weak_ptr<VXRAlert> m_alert;
    bool m_hasAlert = false;
    bool m_needsDestructiveStyle = false;
};

class VXRAlert : public std::enable_shared_from_this<VXRAlert> {
public:
    static std::shared_ptr<VXRAlert> make();
    VXRAlert() = default;

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& message() const { return m_message; }
    void setMessage(std::string message) { m_message = std::move(message); }
    const std::optional<gfx::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<gfx::Color> color) { m_tintColor = color; }
    const std::shared_ptr<VXRAlertPresentingController>& presentingController() const {
        return m_presentingController;
    }
    void setPresentingController(std::shared_ptr<VXRAlertPresentingController> controller) {
        m_presentingController = std::move(controller);
    }
    /// A view controller as the presenter.
    void setPresentingController(std::shared_ptr<kit::ViewController> controller) {
        m_presentingController =
            VXRAlertPresentingController::presentingControllerFor(std::move(controller));
    }

    std::shared_ptr<VXRAlertButton> cancelButton() const { return m_cancelButton; }
    const std::vector<std::shared_ptr<VXRAlertButton>>& buttons() const { return m_buttons; }
    /// Accepted only when verifyAlertButton says yes; a refused button changes nothing.
    void setCancelButton(const std::shared_ptr<VXRAlertButton>& button);
    void addButton(const std::shared_ptr<VXRAlertButton>& button);
    /// A button that belongs to no alert yet and has a title of at least one character.
    static bool verifyAlertButton(const std::shared_ptr<VXRAlertButton>& button);

    /// Queues the showing on the main queue (any thread).
    void show();
    /// Takes the alert away without running a handler, or cancels a queued show. Main thread.
    void dismissAnimated(bool animated);

    /// Queued or on screen.
    bool isActive() const { return m_self != nullptr; }
    /// The toolkit alert on screen (null before it came up and after it went away).
    std::shared_ptr<VXRAlertController> alertController() const { return m_alertController; }
    /// The wrapping controller of the own-window road (null otherwise).
    std::shared_ptr<VXRModestViewController> wrappingController() const { return m_wrapper; }
    /// The alert's own window while it is shown in one (null otherwise).
    std::shared_ptr<VXRMessageWindow> alertWindow() const { return m_alertWindow; }

    /// The alerts active now (queued or on screen), oldest first (tests and diagnostics).
    static std::vector<std::shared_ptr<VXRAlert>> activeAlerts();

private:
    void keep();
    void free();
    void showUsingAlertController();
    void dismissUsingAlertController(bool animated);
    void accept(const std::shared_ptr<VXRAlertButton>& button);

    std::string m_title;
    std::string m_message;
    std::optional<gfx::Color> m_tintColor;
    std::shared_ptr<VXRAlertPresentingController> m_presentingController;
    std::shared_ptr<VXRAlertButton> m_cancelButton;
    std::vector<std::shared_ptr<VXRAlertButton>> m_buttons;

    std::shared_ptr<VXRAlert> m_self;
    std::uint64_t m_showGeneration = 0;
    std::shared_ptr<VXRAlertController> m_alertController;
    std::shared_ptr<VXRModestViewController> m_wrapper;
    std::shared_ptr<VXRMessageWindow> m_alertWindow;
};
