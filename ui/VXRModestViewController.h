#pragma once

// The root controller of an alert's own window: it mirrors the application's status bar and
// keeps the interface orientation the application had when the alert was shown
// (masterOrientation: 1 portrait, 2 upside down, 3 and 4 the two landscape orientations).
// Also the base of the in-app message banner controller.

#include "platform/kit/ViewController.h"

#include <memory>

class VXRModestViewController : public kit::ViewController {
public:
    static std::shared_ptr<VXRModestViewController> make(int masterOrientation = 1);
    explicit VXRModestViewController(int masterOrientation = 1);

    int masterOrientation() const { return m_masterOrientation; }
    void setMasterOrientation(int orientation) { m_masterOrientation = orientation; }

    /// The two landscape orientations (mask 24) for 3 and 4, else portrait and upside down (6).
    kit::InterfaceOrientationMask supportedOrientationsMaskFromMasterOrientation() const;
    kit::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;

    /// The application's current interface orientation, read from the screen's shape (1 or 3).
    static int currentInterfaceOrientation();

    bool prefersStatusBarHidden() const override;
    kit::StatusBarStyle preferredStatusBarStyle() const override;

private:
    int m_masterOrientation;
};
