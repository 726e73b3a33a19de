#pragma once

// The colour picker: a hue slider above a lightness slider (black, the hue, white). Every move
// of either produces a colour (hue h, saturation 2(1 - l), brightness 2l, clamped) and hands it
// to the selection block. Loading a colour puts the hue slider on its hue and the lightness
// slider on half its brightness.
//
// Stacked, the hue track takes two thirds of the height left between the gaps. A picker given a
// column width sizes its own width (its intrinsic width): one column while stacking leaves each
// track, less its thumb, kMinimumTrackThumbs thumbs long, else two columns with the sliders side
// by side, each track running the whole height. Shorter tracks turn a small move of the finger
// into a large change of colour.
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
    /// Above and below the tracks when they stand side by side.
    static constexpr double kSideBySideGap = 20;
    /// The shortest usable track (its length less its thumb), in thumb widths.
    static constexpr double kMinimumTrackThumbs = 4;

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

    /// Zero (the default): both sliders share the picker's width, one above the other.
    void setColumnWidth(double width);

    gfx::Size intrinsicContentSize() const override;
    void layoutSubviews() override;

private:
    void setup();
    void recolorLightTrack(double hue);

    std::shared_ptr<TSNRainbowGradientSlider> m_hueSlider;
    std::shared_ptr<TSNMiddleGradientSliser> m_lightSlider;
    double m_columnWidth = 0;
    bool m_sideBySide = false;
    gfx::Color m_selectedColor;
    std::function<void(const gfx::Color&)> m_selectionBlock;
};
