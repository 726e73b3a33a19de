/*
 * Works out which orientations the alert window allows from the stored master orientation, and
 * takes status bar preferences from the key window's root controller. When there is no key window
 * or root, it falls back to the base class defaults. Each orientation query rebuilds the mask from
 * the master orientation, so setMasterOrientation applies at the next query.
 */
#include "ui/VXRModestViewController.h"

#include "platform/kit/Application.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"

std::shared_ptr<VXRModestViewController> VXRModestViewController::make(int masterOrientation) {
    return std::make_shared<VXRModestViewController>(masterOrientation);
}

VXRModestViewController::VXRModestViewController(int masterOrientation)
    : m_masterOrientation(masterOrientation) {}

kit::InterfaceOrientationMask
VXRModestViewController::supportedOrientationsMaskFromMasterOrientation() const {
    // Any value other than 3 or 4, including 0 or out-of-range ones, gives the portrait mask.
    if (m_masterOrientation == 3 || m_masterOrientation == 4) {
        return kit::InterfaceOrientationMask::Landscape;
    }
    return static_cast<kit::InterfaceOrientationMask>(
        static_cast<unsigned>(kit::InterfaceOrientationMask::Portrait) |
        static_cast<unsigned>(kit::InterfaceOrientationMask::PortraitUpsideDown));
}

kit::InterfaceOrientationMask VXRModestViewController::supportedInterfaceOrientations() const {
    return supportedOrientationsMaskFromMasterOrientation();
}

bool VXRModestViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // Keeps the shift in range; for example, orientation 3 tests bit 8 against landscape mask 24
    // and passes.
    if (orientation < 0 || orientation > 30) {
        return false;
    }
    return (static_cast<unsigned>(supportedOrientationsMaskFromMasterOrientation()) &
            (1u << orientation)) != 0;
}

int VXRModestViewController::currentInterfaceOrientation() {
    const auto bounds = kit::Screen::main().bounds();
    // A square screen counts as portrait (1).
    return bounds.size.width > bounds.size.height ? 3 : 1;
}

namespace {
std::shared_ptr<kit::ViewController> vxrModestApplicationRoot() {
    const auto window = kit::Application::shared().keyWindow();
    return window ? window->rootViewController() : nullptr;
}
} // namespace

bool VXRModestViewController::prefersStatusBarHidden() const {
    const auto root = vxrModestApplicationRoot();
    return root ? root->prefersStatusBarHidden() : kit::ViewController::prefersStatusBarHidden();
}

kit::StatusBarStyle VXRModestViewController::preferredStatusBarStyle() const {
    const auto root = vxrModestApplicationRoot();
    return root ? root->preferredStatusBarStyle() : kit::ViewController::preferredStatusBarStyle();
}
