#pragma once

// The colour picker: a hue slider above a lightness slider (black, the hue, white). Every move
// of either produces a colour (hue h, saturation 2(1 - l), brightness 2l, clamped) and hands it
// to the selection block. Loading a colour puts the hue slider on its hue and the lightness
// slider on half its brightness.
//
// Made by make(). Main thread.

#include "tools/TSNMiddleGradientSliser.h"
#include "tools/TSNRainbowGradientSlider.h"

#include "platform/kit/View.h"

#include <functional>
#include <memory>

class TSNColorPickerView : public kit::View {
public:
    static constexpr double kGap = 40;

    static std::shared_ptr<TSNColorPickerView> make();

    TSNColorPickerView();

    const std::shared_ptr<TSNRainbowGradientSlider>& hueSlider() const { return m_hueSlider; }
    const std::shared_ptr<TSNMiddleGradientSliser>& lightSlider() const { return m_lightSlider; }

    void setSelectionBlock(std::function<void(const gfx::Color&)> block) {
        m_selectionBlock = std::move(block);
    }
    const gfx::Color& selectedColor() const { return m_selectedColor; }
    /// Loads a colour; calls no block.
    void setSelectedColor(const gfx::Color& color);
    /// Produces the colour of the sliders' values and hands it on.
    void generateColor();

    void layoutSubviews() override;

private:
    void setup();
    void recolorLightTrack(double hue);

    std::shared_ptr<TSNRainbowGradientSlider> m_hueSlider;
    std::shared_ptr<TSNMiddleGradientSliser> m_lightSlider;
    gfx::Color m_selectedColor;
    std::function<void(const gfx::Color&)> m_selectionBlock;
};
