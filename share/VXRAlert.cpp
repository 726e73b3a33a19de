/*
 * Carries out the alerts described in VXRAlert.h: a mutex-guarded registry of live alerts, buttons
 * that bind once to an alert and become toolkit actions, and the show and dismiss cycle. show hops
 * to the main queue twice. The first hop keeps the alert alive through m_self and the registry,
 * and a generation counter lets dismissAnimated cancel the second hop. showUsingAlertController
 * presents the controller from the named presenter or from a wrapper in a new message window. Its
 * did-dismiss block calls free, which unregisters the alert, hides the window and drops the strong
 * references on a later main-queue turn.
 */
#include "share/VXRAlert.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/ViewController.h"
#include "share/VXRMessageWindow.h"
#include "ui/VXRModestViewController.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex& activeMutex() {
    // Allocated once and never deleted, so the mutex is never destroyed during static destruction.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<std::weak_ptr<VXRAlert>>& active() {
    // The registry holds weak pointers, so it never keeps an alert alive by itself; m_self does
    // that.
    static auto* alerts = new std::vector<std::weak_ptr<VXRAlert>>();
    return *alerts;
}

/// A view controller that presents alerts.
class ViewControllerAlertPresenter : public VXRAlertPresentingController {
public:
    // Expects a non-null controller, which presentingControllerFor guarantees.
    explicit ViewControllerAlertPresenter(std::shared_ptr<kit::ViewController> controller)
        : m_controller(std::move(controller)) {}
    void presentViewController(const std::shared_ptr<kit::ViewController>& controller,
                               bool animated) override {
        m_controller->presentViewController(controller, animated);
    }
    void dismissViewController(bool animated) override {
        m_controller->dismissViewController(animated);
    }
    std::shared_ptr<kit::ViewController> presentedViewController() const override {
        return m_controller->presentedViewController();
    }

private:
    std::shared_ptr<kit::ViewController> m_controller;
};

} // namespace

std::shared_ptr<VXRAlertPresentingController> VXRAlertPresentingController::presentingControllerFor(
    std::shared_ptr<kit::ViewController> controller) {
    // A null view controller gives a null presenter, so the alert falls back to a window of its
    // own.
    if (!controller) {
        return nullptr;
    }
    return std::make_shared<ViewControllerAlertPresenter>(std::move(controller));
}

// --- VXRAlertController -----------------------------------------------------------------------

std::shared_ptr<VXRAlertController> VXRAlertController::make(std::string title,
                                                             std::string message) {
    return std::make_shared<VXRAlertController>(std::move(title), std::move(message));
}

VXRAlertController::VXRAlertController(std::string title, std::string message)
    : kit::AlertController(std::move(title), std::move(message), kit::AlertControllerStyle::Alert) {
}

void VXRAlertController::viewDidDisappear(bool animated) {
    kit::AlertController::viewDidDisappear(animated);
    // The block is taken out of the member before it runs, because it calls free, which lets go of
    // this controller.
    if (auto block = std::move(m_didDismissBlock)) {
        block();
    }
}

// --- VXRAlertButton ---------------------------------------------------------------------------

std::shared_ptr<VXRAlertButton>
VXRAlertButton::alertButtonWithTitle(std::string title, std::int64_t tag, Handler handler) {
    return std::make_shared<VXRAlertButton>(std::move(title), tag, std::move(handler));
}

std::shared_ptr<VXRAlertButton> VXRAlertButton::alertButtonWithTitle(std::string title,
                                                                     Handler handler) {
    // The short form uses tag 0.
    return alertButtonWithTitle(std::move(title), 0, std::move(handler));
}

VXRAlertButton::VXRAlertButton(std::string title, std::int64_t tag, Handler handler)
    : m_title(std::move(title)), m_tag(tag), m_handler(std::move(handler)) {}

void VXRAlertButton::invokeHandler() {
    if (m_handler) {
        // A copy is called, so the callable stays alive for the whole call.
        auto handler = m_handler;
        handler(*this);
    }
}

std::shared_ptr<kit::AlertAction>
VXRAlertButton::makeAlertActionWithStyle(kit::AlertActionStyle style) {
    // The action owns the button strongly; the button must itself be owned by a shared_ptr for
    // shared_from_this.
    return kit::AlertAction::make(m_title, style, [button = shared_from_this()](kit::AlertAction&) {
        button->invokeHandler();
    });
}

// --- VXRAlert ---------------------------------------------------------------------------------

std::shared_ptr<VXRAlert> VXRAlert::make() {
    return std::make_shared<VXRAlert>();
}

bool VXRAlert::verifyAlertButton(const std::shared_ptr<VXRAlertButton>& button) {
    // Refuses null, a button already bound to an alert, and an empty title; adding the same button
    // twice, or once as a button and once as the cancel button, keeps only the first.
    return button && !button->m_hasAlert && !button->title().empty();
}

void VXRAlert::accept(const std::shared_ptr<VXRAlertButton>& button) {
    // A weak back-pointer, since the alert already holds its buttons strongly.
    button->m_alert = weak_from_this();
    button->m_hasAlert = true;
}

void VXRAlert::setCancelButton(const std::shared_ptr<VXRAlertButton>& button) {
    if (!verifyAlertButton(button)) {
        return;
    }
    accept(button);
    m_cancelButton = button;
}

void VXRAlert::addButton(const std::shared_ptr<VXRAlertButton>& button) {
    if (!verifyAlertButton(button)) {
        return;
    }
    accept(button);
    m_buttons.push_back(button);
}

void VXRAlert::keep() {
    // Calling it again while kept does nothing, so the registry never gets the same alert twice
    // from here.
    if (m_self) {
        return;
    }
    // This deliberate self-reference keeps a shown alert alive without its caller; only free
    // breaks it.
    m_self = shared_from_this();
    std::lock_guard lock(activeMutex());
    active().push_back(m_self);
}

void VXRAlert::free() {
    {
        std::lock_guard lock(activeMutex());
        auto& list = active();
        // Removes this alert and also prunes entries whose alerts have already gone.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const std::weak_ptr<VXRAlert>& entry) {
                                      const auto alert = entry.lock();
                                      return !alert || alert.get() == this;
                                  }),
                   list.end());
    }
    // The window is hidden at once, while the controller, wrapper and self-reference are only
    // released on a later turn.
    if (const auto window = std::exchange(m_alertWindow, nullptr)) {
        window->hide();
    }
    // Released on a later turn: free() may run inside the controller's own callbacks.
    base::DispatchQueue::main().async([controller = std::move(m_alertController),
                                       wrapper = std::move(m_wrapper),
                                       self = std::move(m_self)] {});
    m_alertController = nullptr;
    m_wrapper = nullptr;
    m_self = nullptr;
}

// A snapshot taken under the lock, in the order keep registered the alerts.
std::vector<std::shared_ptr<VXRAlert>> VXRAlert::activeAlerts() {
    std::lock_guard lock(activeMutex());
    std::vector<std::shared_ptr<VXRAlert>> result;
    for (const auto& entry : active()) {
        if (auto alert = entry.lock()) {
            result.push_back(std::move(alert));
        }
    }
    return result;
}

void VXRAlert::show() {
    // The queued block holds the alert strongly, so a caller may drop it right after show.
    auto self = shared_from_this();
    base::DispatchQueue::main().async([self] {
        // A second show while the alert is queued or on screen does nothing.
        if (self->m_self || self->m_alertController) {
            return; // already queued or up
        }
        self->keep();
        // Example: show moves the generation to 1; a dismissAnimated in the same turn moves it to
        // 2 and frees the alert, so the inner block sees 2 ≠ 1 and returns.
        const auto generation = ++self->m_showGeneration;
        // A dismiss in this same turn bumps the generation: the show below then does nothing.
        base::DispatchQueue::main().async([self, generation] {
            // The m_self check also stops a show whose alert was freed in between.
            if (self->m_showGeneration != generation || !self->m_self) {
                return;
            }
            self->showUsingAlertController();
        });
    });
}

void VXRAlert::showUsingAlertController() {
    auto controller = VXRAlertController::make(m_title, m_message);
    if (m_tintColor) {
        controller->view()->setTintColor(m_tintColor);
    }
    for (const auto& button : m_buttons) {
        controller->addAction(button->makeAlertActionWithStyle(
            button->needsDestructiveStyle() ? kit::AlertActionStyle::Destructive
                                            : kit::AlertActionStyle::Default));
    }
    // The cancel action is added after all other buttons; a destructive style takes the place of
    // the cancel style.
    if (m_cancelButton) {
        controller->addAction(m_cancelButton->makeAlertActionWithStyle(
            m_cancelButton->needsDestructiveStyle() ? kit::AlertActionStyle::Destructive
                                                    : kit::AlertActionStyle::Cancel));
    }
    m_alertController = controller;
    // The controller keeps its did-dismiss block while the alert keeps the controller, so the
    // block holds the alert weakly.
    std::weak_ptr<VXRAlert> weakSelf = weak_from_this();
    // Every way out (a button, dismissAnimated) ends in viewDidDisappear of the controller.
    controller->setDidDismissBlock([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->free();
        }
    });
    // With a named presenter there is neither a window nor a wrapper.
    if (m_presentingController) {
        m_presentingController->presentViewController(controller, true);
        return;
    }
    // A window of its own above the application; free() hides it once the alert has gone.
    const auto window = VXRMessageWindow::make();
    m_alertWindow = window;
    m_wrapper =
        VXRModestViewController::make(VXRModestViewController::currentInterfaceOrientation());
    // A clear, non-opaque wrapper lets the application show behind the alert.
    m_wrapper->view()->setBackgroundColor(gfx::Color::clear());
    m_wrapper->view()->setOpaque(false);
    window->setRootViewController(m_wrapper);
    window->becomeKeyWindow();
    m_wrapper->presentViewController(controller, true);
}

void VXRAlert::dismissAnimated(bool animated) {
    TSN_ASSERT_MAIN_THREAD();
    // Does nothing for an alert that is neither queued nor shown.
    if (!m_self) {
        return;
    }
    // Bumping the generation invalidates an inner show block that is still queued.
    ++m_showGeneration;
    if (!m_alertController) {
        free(); // the show was still queued
        return;
    }
    dismissUsingAlertController(animated);
}

void VXRAlert::dismissUsingAlertController(bool animated) {
    const auto controller = m_alertController;
    // A presenter or wrapper is only asked to dismiss when this controller is what it presents;
    // otherwise it would dismiss something else.
    if (m_presentingController && m_presentingController->presentedViewController() == controller) {
        m_presentingController->dismissViewController(animated);
    } else if (m_wrapper && m_wrapper->presentedViewController() == controller) {
        m_wrapper->dismissViewController(animated);
    } else {
        std::weak_ptr<VXRAlert> weakSelf = weak_from_this();
        // Otherwise the controller dismisses itself, and free runs from its completion.
        controller->dismiss(animated, [weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->free();
            }
        });
    }
}
