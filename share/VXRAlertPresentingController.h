#pragma once

// What an alert is presented from when the caller names a presenter: something that can present
// and dismiss a view controller. In practice a view controller: presentingControllerFor wraps
// one.

#include <memory>

namespace kit {
class ViewController;
}

class VXRAlertPresentingController {
public:
    virtual ~VXRAlertPresentingController() = default;

    virtual void presentViewController(const std::shared_ptr<kit::ViewController>& controller,
                                       bool animated) = 0;
    /// Dismisses what it presents.
    virtual void dismissViewController(bool animated) = 0;
    virtual std::shared_ptr<kit::ViewController> presentedViewController() const = 0;

    /// `controller` as a presenter (null for null).
    static std::shared_ptr<VXRAlertPresentingController>
    presentingControllerFor(std::shared_ptr<kit::ViewController> controller);
};
