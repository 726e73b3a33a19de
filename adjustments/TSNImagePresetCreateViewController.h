#pragma once

// The custom colour creator: the whole screen shows the colour being made, the hue and
// lightness sliders run down its left side (one above the other, or side by side where the
// height is too short for both), a bar with Back and the title sits on top and Done spans the
// bottom. Done hands a solid 2048 x 2048 pixel picture of the colour to the completion, once;
// Back pops the screen without a result.

#include "adjustments/TSNPresetCreatorBarView.h"
#include "app/TSNLayoutViewController.h"
#include "tools/TSNColorPickerView.h"

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Button.h"

#include <functional>
#include <memory>

class TSNImagePresetCreateViewController : public TSNLayoutViewController,
                                           public TSNPresetCreatorBarViewDelegate {
public:
    using Completion = std::function<void(const gfx::Image& image)>;

    /// The side of the picture Done hands over, in pixels.
    static constexpr double kGeneratedSide = 2048;
    /// The colour every opening starts from.
    static constexpr const char* kInitialColorHex = "#920890";

    static std::shared_ptr<TSNImagePresetCreateViewController> make();
    TSNImagePresetCreateViewController();

    const gfx::Color& currentColor() const { return m_currentColor; }
    void setCurrentColor(const gfx::Color& color);
    void setSelectImageComletion(Completion completion) { m_completion = std::move(completion); }

    const std::shared_ptr<TSNPresetCreatorBarView>& navBar() const { return m_navBar; }
    const std::shared_ptr<TSNColorPickerView>& colorPicker() const { return m_colorPicker; }
    const std::shared_ptr<kit::Button>& doneButton() const { return m_doneButton; }

    void donePressed();
    void backPressed() override;
    gfx::Image generateImage() const;

    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<TSNImagePresetCreateViewController> sharedSelf();
    void setupNavBar();
    void setupDoneButton();
    void setupPicker();
    void setupUILayout();

    gfx::Color m_currentColor;
    std::shared_ptr<TSNPresetCreatorBarView> m_navBar;
    std::shared_ptr<TSNColorPickerView> m_colorPicker;
    std::shared_ptr<kit::Button> m_doneButton;
    Completion m_completion;
    bool m_done = false;
};
