/*
 * A colour picker made of a hue slider and a lightness slider. Every slider change calls
 * generateColor, which recolours the lightness track for the current hue and maps the two values
 * to an HSB colour handed to the selection block. Layout stacks the sliders, or puts them side by
 * side when the stacked lightness track would be too short. That choice feeds back through the
 * intrinsic width.
 */
#include "tools/TSNColorPickerView.h"

#include <algorithm>

std::shared_ptr<TSNColorPickerView> TSNColorPickerView::make() {
    auto picker = std::make_shared<TSNColorPickerView>();
    picker->setup();
    return picker;
}

TSNColorPickerView::TSNColorPickerView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void TSNColorPickerView::setup() {
    m_hueSlider = TSNGradientSlider::make<TSNRainbowGradientSlider>();
    m_lightSlider = TSNGradientSlider::make<TSNMiddleGradientSliser>();
    // Both sliders start at 0.5, so the first colour has hue 0.5, saturation 1 and brightness 1.
    m_hueSlider->setValue(0.5);
    m_lightSlider->setValue(0.5);
    std::weak_ptr<TSNColorPickerView> weak =
        std::static_pointer_cast<TSNColorPickerView>(sharedView());
    // Captures the picker weakly, because the picker owns the sliders that hold this action.
    const auto changed = [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self = weak.lock()) {
            self->generateColor();
        }
    };
    m_hueSlider->addAction(kit::ControlEvents::ValueChanged, changed);
    m_lightSlider->addAction(kit::ControlEvents::ValueChanged, changed);
    addSubview(m_hueSlider);
    addSubview(m_lightSlider);
    generateColor();
}

void TSNColorPickerView::setColumnWidth(double width) {
    m_columnWidth = std::max(0.0, width);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

gfx::Size TSNColorPickerView::intrinsicContentSize() const {
    if (m_columnWidth <= 0) {
        return kit::View::intrinsicContentSize();
    }
    // Only the width is given: one column, or two when side by side. The height stays open.
    return gfx::Size(m_columnWidth * (m_sideBySide ? 2 : 1), kNoIntrinsicMetric);
}

void TSNColorPickerView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    // Stacked order is gap, hue, gap, lightness, gap. A height of 400 leaves 280 free, giving a
    // hue track of about 186.67 and a lightness track of about 93.33.
    const double free = std::max(0.0, size.height - 3 * kGap);
    const double hueHeight = free * 2 / 3;
    const double thumb = 2 * m_lightSlider->thumbRadius() + m_lightSlider->thumbThickness();
    // Stacked in a landscape phone's height, the lightness track was hardly longer than its
    // thumb: a 20 point move went from dark to near white.
    const bool sideBySide =
        m_columnWidth > 0 && free - hueHeight - thumb < kMinimumTrackThumbs * thumb;
    if (sideBySide != m_sideBySide) {
        m_sideBySide = sideBySide;
        // The new mode changes the intrinsic width, so the superview must lay out again before the
        // frames below match the final width.
        invalidateIntrinsicContentSize(); // the superview's next layout round gives the width
    }
    if (m_sideBySide) {
        const double column = size.width / 2;
        const double height = std::max(0.0, size.height - 2 * kSideBySideGap);
        m_hueSlider->setFrame(gfx::Rect(0, kSideBySideGap, column, height));
        m_lightSlider->setFrame(gfx::Rect(column, kSideBySideGap, column, height));
        return;
    }
    m_hueSlider->setFrame(gfx::Rect(0, kGap, size.width, hueHeight));
    m_lightSlider->setFrame(gfx::Rect(0, 2 * kGap + hueHeight, size.width, free - hueHeight));
}

void TSNColorPickerView::recolorLightTrack(double hue) {
    m_lightSlider->setMaxColor(gfx::Color::fromHSB(hue, 0, 1, 1));
    m_lightSlider->setCenterColor(gfx::Color::fromHSB(hue, 1, 1, 1));
}

void TSNColorPickerView::generateColor() {
    const double h = m_hueSlider->value();
    const double l = m_lightSlider->value();
    recolorLightTrack(h);
    // Lightness 0 gives saturation 1 and brightness 0 (black), 0.5 gives the pure hue, and 1 gives
    // saturation 0 and brightness 1 (white).
    m_selectedColor = gfx::Color::fromHSB(h, std::clamp(2 * (1 - l), 0.0, 1.0),
                                          std::clamp(2 * l, 0.0, 1.0), 1);
    if (m_selectionBlock) {
        // Keeps the picker alive and copies the block, so the block may release the picker or
        // replace itself while running.
        const auto keep = sharedView();
        const auto block = m_selectionBlock;
        block(m_selectedColor);
    }
}

void TSNColorPickerView::setSelectedColor(const gfx::Color& color) {
    m_selectedColor = color;
    const gfx::HSB hsb = color.toHSB();
    m_hueSlider->setValue(hsb.hue);
    // Only brightness is read here, not saturation, so white and a pure hue of brightness 1 both
    // load at 0.5.
    m_lightSlider->setValue(hsb.brightness / 2);
    recolorLightTrack(hsb.hue);
}
