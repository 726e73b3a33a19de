/*
 * Finds the view controller the user currently sees by walking down from the key window's root
 * controller. Each step follows what a controller presents. For a TSNNavigationChildController,
 * the walk follows its presented controller, else its current root controller. The walk ends at a
 * controller that presents nothing.
 */
#include "app/UIApplication+TSNElements.h"

#include "app/TSNNavigationChildController.h"
#include "platform/kit/Window.h"

std::shared_ptr<kit::ViewController> tsn_topViewController(const kit::Application& application) {
    const auto window = application.keyWindow();
    // Without a key window there is no root to start from, so the result is nullptr rather than a
    // guess.
    return window ? tsn_topViewController(application, window->rootViewController()) : nullptr;
}

std::shared_ptr<kit::ViewController>
tsn_topViewController(const kit::Application& application,
                      const std::shared_ptr<kit::ViewController>& controller) {
    if (!controller) {
        return nullptr;
    }
    // The navigation container is checked before the generic presented test, so its host
    // controller is reached even when the container itself presents nothing.
    if (const auto navigation =
            std::dynamic_pointer_cast<TSNNavigationChildController>(controller)) {
        // Its visible controller: what it presents, else its host.
        const auto presented = navigation->presentedViewController();
        return tsn_topViewController(application,
                                     presented ? presented : navigation->currentRootController());
    }
    // Presentations chain, so recursion follows each one: root presents A, A presents B, and the
    // result is B.
    if (const auto presented = controller->presentedViewController()) {
        return tsn_topViewController(application, presented);
    }
    return controller;
}
