#pragma once

// Shared pieces of the overlay tests (alerts, HUD, popover): a visible window with a root
// controller, synthetic fingers and keys, and clean-up of alerts left on screen.

#include "GestureTestSupport.h"

#include "platform/kit/AlertController.h"
#include "platform/kit/Button.h"
#include "platform/kit/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace kittest {

class OverlayTest : public GestureTest {
protected:
    OverlayTest() {
        m_root = kit::ViewController::make();
        m_window->setRootViewController(m_root);
        runUntilIdle();
    }

    ~OverlayTest() override {
        // Alerts keep themselves alive across tests: take down whatever is left.
        for (int i = 0; i < 20; ++i) {
            const auto alert = kit::AlertController::currentAlert();
            if (!alert) {
                break;
            }
            alert->dismiss(false);
            runFor(0.5);
        }
    }

    void key(kit::Key key) {
        kit::KeyEvent event;
        event.key = key;
        kit::Application::shared().handleInput(kit::KeyInput{event});
        runUntilIdle();
    }

    /// The centre of `view` in window coordinates.
    static gfx::Point centerOf(const kit::View& view) {
        return view.convertPointTo(view.bounds().center(), nullptr);
    }

    /// An action that logs "<title> handler" and whether its alert was still in a window.
    std::shared_ptr<kit::AlertAction> loggingAction(const std::string& title,
                                                    kit::AlertActionStyle style,
                                                    std::shared_ptr<kit::AlertController> alert) {
        std::weak_ptr<kit::AlertController> weakAlert = alert;
        return kit::AlertAction::make(
            title, style, [log = m_log, title, weakAlert](kit::AlertAction&) {
                const auto a = weakAlert.lock();
                const bool onScreen = a && a->isViewLoaded() && a->viewIfLoaded()->window();
                log->push_back(title + (onScreen ? " handler on screen" : " handler"));
            });
    }

    /// An alert with the actions (title, style) added in order, logging its handlers.
    std::shared_ptr<kit::AlertController>
    makeAlert(const std::string& title,
              const std::vector<std::pair<std::string, kit::AlertActionStyle>>& actions) {
        auto alert = kit::AlertController::make(title, "Message of " + title);
        for (const auto& [name, style] : actions) {
            alert->addAction(loggingAction(name, style, alert));
        }
        return alert;
    }

    std::shared_ptr<kit::ViewController> m_root;
};

} // namespace kittest
