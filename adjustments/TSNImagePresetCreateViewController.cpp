/*
 * Implements the custom colour screen. A colour picker, a top bar and a Done button are laid out
 * over a view whose background is the current colour. Every picker selection updates that colour.
 * Done turns the colour into a square picture and hands it once to the completion. Back pops the
 * screen when it sits in a TSNNavigationChildController.
 */
#include "adjustments/TSNImagePresetCreateViewController.h"

#include "adjustments/TSNPresetBarView.h"
#include "app/TSNNavigationChildController.h"
#include "editor/UIButton+TSNElements.h"
#include "tools/TSNDeviceValue.h"
#include "ui/UIColor+HexString.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"

#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/Screen.h"

std::shared_ptr<TSNImagePresetCreateViewController> TSNImagePresetCreateViewController::make() {
    return std::make_shared<TSNImagePresetCreateViewController>();
}

TSNImagePresetCreateViewController::TSNImagePresetCreateViewController()
    : m_currentColor(colorWithHexString(kInitialColorHex).value_or(gfx::Color::black())) {}

void TSNImagePresetCreateViewController::loadView() {
    setView(kit::View::make(kit::Screen::main().bounds()));
}

void TSNImagePresetCreateViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    setupNavBar();
    setupDoneButton();
    setupPicker();
    setupUILayout();
    // Runs last so the loaded view takes the colour's background; before the view loads,
    // setCurrentColor only stores the colour.
    setCurrentColor(m_currentColor);
}

void TSNImagePresetCreateViewController::setCurrentColor(const gfx::Color& color) {
    m_currentColor = color;
    // Also called before the view exists, from the constructor's colour through viewDidLoad, so
    // the view is only touched once it is loaded.
    if (isViewLoaded()) {
        view()->setBackgroundColor(color);
    }
}

void TSNImagePresetCreateViewController::setupNavBar() {
    // The controller is its own bar delegate, which is how Back reaches backPressed.
    m_navBar = TSNPresetCreatorBarView::barWithDelegate(
        std::static_pointer_cast<TSNPresetCreatorBarViewDelegate>(
            sharedSelf()));
    m_navBar->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_navBar);
}

void TSNImagePresetCreateViewController::setupDoneButton() {
    m_doneButton = tsn_inputDoneButton();
    // Captured weakly because the controller owns the button, which owns the closure.
    const std::weak_ptr<TSNImagePresetCreateViewController> weak = sharedSelf();
    m_doneButton->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self =
                weak.lock()) {
            self->donePressed();
        }
    });
    m_doneButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_doneButton);
}

void TSNImagePresetCreateViewController::setupPicker() {
    m_colorPicker = TSNColorPickerView::make();
    m_colorPicker->setSelectedColor(m_currentColor);
    m_colorPicker->setBackgroundColor(tsn_panelColor());
    m_colorPicker->setColumnWidth(tsn_phoneOr(50, 66));
    const std::weak_ptr<TSNImagePresetCreateViewController> weak = sharedSelf();
    m_colorPicker->setSelectionBlock([weak](const gfx::Color& color) {
        if (const auto self =
                weak.lock()) {
            self->setCurrentColor(color);
        }
    });
    m_colorPicker->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(m_colorPicker);
}

void TSNImagePresetCreateViewController::setupUILayout() {
    const auto root = view();
    // Runs after all three views are added, since the constraints refer to them. The picker's
    // left, top and bottom are pinned but not its right edge, so its width is left to the picker
    // and its column width.
    kit::LayoutConstraint::activate({
        m_navBar->leftAnchor().constraintEqualTo(root->leftAnchor()),
        m_navBar->rightAnchor().constraintEqualTo(root->rightAnchor()),
        m_navBar->topAnchor().constraintEqualTo(root->topAnchor()),
        m_navBar->heightAnchor().constraintEqualToConstant(TSNPresetBarView::barHeight()),
        m_doneButton->leftAnchor().constraintEqualTo(root->leftAnchor()),
        m_doneButton->rightAnchor().constraintEqualTo(root->rightAnchor()),
        m_doneButton->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        m_doneButton->heightAnchor().constraintEqualToConstant(tsn_phoneOr(55, 65)),
        m_colorPicker->leftAnchor().constraintEqualTo(root->leftAnchor()),
        m_colorPicker->topAnchor().constraintEqualTo(m_navBar->bottomAnchor()),
        m_colorPicker->bottomAnchor().constraintEqualTo(m_doneButton->topAnchor()),
    });
}

gfx::Image TSNImagePresetCreateViewController::generateImage() const {
    // Example: the default constant gives a 2048 x 2048 solid picture.
    return tsn_imageWithColor(m_currentColor, gfx::Size(kGeneratedSide, kGeneratedSide));
}

void TSNImagePresetCreateViewController::donePressed() {
    // One picture per opening, however fast the taps come.
    if (m_done || !m_completion) {
        return;
    }
    // The flag is set before the call, so a tap reaching here again during the completion returns
    // early.
    m_done = true;
    const auto completion = m_completion;
    // The copied completion and a strong self reference keep both alive even if the completion
    // releases this controller.
    const auto keep = shared_from_this();
    completion(generateImage());
}

void TSNImagePresetCreateViewController::backPressed() {
    // Outside a TSNNavigationChildController, Back does nothing.
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        container->popChildViewControllerDefaultTransition();
    }
}

std::shared_ptr<TSNImagePresetCreateViewController> TSNImagePresetCreateViewController::sharedSelf() {
    return std::static_pointer_cast<TSNImagePresetCreateViewController>(shared_from_this());
}
