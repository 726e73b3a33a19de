/*
 * Builds a vertical value control from a TSNSlider turned a quarter turn inside a container, with
 * optional min and max icons below and above it. ValueChanged events go through
 * updateValueIfNeeded, which can filter small moves; touch-up and wheel events go straight to
 * valueDidChanged. valueDidChanged snaps to anchors, clamps, records the value and runs the update
 * block. setValue moves the slider without any block. Use make, since setup needs the shared
 * pointer to exist.
 */
#include "tools/TSNSliderView.h"

#include "tools/TSNDeviceValue.h"

#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNTransformations.h"

#include "platform/base/MainThread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::shared_ptr<TSNSliderView> TSNSliderView::make() {
    auto view = std::make_shared<TSNSliderView>();
    view->setup();
    return view;
}

TSNSliderView::TSNSliderView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void TSNSliderView::setup() {
    m_maxImageView = kit::ImageView::make();
    m_maxImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    m_minImageView = kit::ImageView::make();
    m_minImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    m_container = kit::View::make();
    m_container->setBackgroundColor(gfx::Color::clear());
    m_container->setOpaque(false);
    m_slider = TSNSlider::make();
    // Turning by minus a quarter turn puts the slider's minimum end at the bottom and its maximum
    // at the top, matching where the icons go.
    m_slider->setTransform(gfx::AffineTransform::makeRotation(-std::numbers::pi / 2));
    addSubview(m_maxImageView);
    addSubview(m_minImageView);
    addSubview(m_container);
    m_container->addSubview(m_slider);
    setMinValue(0);
    setMaxValue(1);

    std::weak_ptr<TSNSliderView> weak = std::static_pointer_cast<TSNSliderView>(sharedView());
    // Weak captures keep the slider's stored actions from owning this view.
    m_slider->addAction(kit::ControlEvents::ValueChanged, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto self = weak.lock()) {
            self->updateValueIfNeeded();
        }
    });
    // Touch-up always commits, so a final move smaller than the minimum shift still reaches the
    // update block.
    m_slider->addAction(kit::ControlEvents::TouchUpInside | kit::ControlEvents::TouchUpOutside,
                        [weak](kit::Control&, kit::ControlEvents) {
                            if (const auto self = weak.lock()) {
                                self->valueDidChanged();
                            }
                        });
}

double TSNSliderView::iconHeight(const gfx::Image& image) const {
    // A missing image takes no room.
    return image.isNull() ? 0 : tsn_phoneOr(25, 36);
}

void TSNSliderView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    const double top = iconHeight(m_maxValueImage);
    const double bottom = iconHeight(m_minValueImage);
    m_maxImageView->setFrame(gfx::Rect(0, 0, size.width, top));
    m_minImageView->setFrame(gfx::Rect(0, size.height - bottom, size.width, bottom));
    const double containerTop = top + kIconGap;
    // Example: height 300 with both icons 36 tall leaves 300 - 72 - 2 * kIconGap for the
    // container, starting at 36 + kIconGap; the height is floored at zero when the icons leave no
    // room.
    const double containerHeight = std::max(0.0, size.height - bottom - kIconGap - containerTop);
    m_container->setFrame(gfx::Rect(0, containerTop, size.width, containerHeight));
    // The track lies on its side: its length is the container's height.
    m_slider->setBounds(gfx::Rect(0, 0, containerHeight, size.width));
    m_slider->setCenter(gfx::Point(size.width / 2, containerHeight / 2));
}

void TSNSliderView::setMinValue(double value) {
    m_minValue = value;
    m_slider->setMinimumValue(static_cast<float>(value));
}

void TSNSliderView::setMaxValue(double value) {
    m_maxValue = value;
    m_slider->setMaximumValue(static_cast<float>(value));
}

void TSNSliderView::setValue(double value) {
    if (std::isnan(value)) {
        // A NaN value becomes the minimum.
        value = m_minValue;
    }
    // A range given upside down clamps to its lower end, as a plain clamp would not allow.
    value = std::max(m_minValue, std::min(value, std::max(m_minValue, m_maxValue)));
    m_value = value;
    m_slider->setValue(value, false);
    // The min-shift filter measures later drags from this value.
    m_previousValue = value;
}

void TSNSliderView::setMinValueImage(const gfx::Image& image) {
    m_minValueImage = image;
    m_minImageView->setImage(image);
    setNeedsLayout();
}

void TSNSliderView::setMaxValueImage(const gfx::Image& image) {
    m_maxValueImage = image;
    m_maxImageView->setImage(image);
    setNeedsLayout();
}

void TSNSliderView::setThumbImage(const gfx::Image& image) {
    m_thumbImage = image;
    // The image is turned opposite to the slider's rotation, so it appears upright.
    m_slider->setThumbImage(image.isNull() ? image : tsn_imageRotatedBy(image, std::numbers::pi / 2),
                            kit::ControlState::Normal);
}

void TSNSliderView::setCenteredSlider(bool centered) { m_slider->setIsStartedInTheMiddle(centered); }

void TSNSliderView::invertSliderColors() {
    // The comparison is always against 0.5, whatever the min and max are.
    if (m_slider->value() > 0.5) {
        m_slider->setMinimumTrackTintColor(tsn_arroundRedColorWithAlpha(1));
        m_slider->setMaximumTrackTintColor(tsn_arroundBlackColorWithAlpha(0.95));
    } else {
        m_slider->setMinimumTrackTintColor(tsn_arroundBlackColorWithAlpha(0.95));
        m_slider->setMaximumTrackTintColor(tsn_arroundRedColorWithAlpha(1));
    }
}

void TSNSliderView::updateValueIfNeeded() {
    const double v = m_slider->value();
    // With the check off every move commits; with it on, a drag from 0.40 to 0.42 commits only if
    // kMinShift is at most 0.02.
    if (!m_checkForMinShift || std::abs(m_previousValue - v) >= static_cast<double>(kMinShift)) {
        valueDidChanged();
    }
}

void TSNSliderView::valueDidChanged() {
    TSN_ASSERT_MAIN_THREAD();
    double v = m_slider->value();
    // The tolerance scales with the range; the first anchor closer than that wins, and the thumb
    // jumps to it with animation.
    const double tolerance = (m_maxValue - m_minValue) * static_cast<double>(kAnchorTolerance);
    for (const double anchor : m_anchors) {
        if (std::abs(anchor - v) < tolerance) {
            m_slider->setValue(anchor, true);
            v = anchor;
            break;
        }
    }
    setValue(v);
    m_previousValue = m_value;
    if (m_updateBlock) {
        // The block may drop the last owner of this view: keep it alive for the call.
        const auto keep = sharedView();
        const auto block = m_updateBlock;
        // The block receives the slider's value as read after setValue clamped it.
        block(m_slider->value());
    }
}

bool TSNSliderView::scrollWheel(gfx::Point delta) {
    // A disabled control or a zero or non-finite delta returns false, so the event counts as
    // unhandled.
    if (!isUserInteractionEnabled() || !m_slider->isEnabled() || delta.y == 0 ||
        !std::isfinite(delta.y)) {
        return false;
    }
    const double range = m_maxValue - m_minValue;
    if (!(range > 0)) {
        return false;
    }
    // kWheelPointsPerRange points of wheel travel cover the whole range, and a positive y lowers
    // the value.
    const double next = std::clamp(m_slider->value() - delta.y / kWheelPointsPerRange * range,
                                   m_minValue, m_maxValue);
    if (next == m_slider->value()) {
        return true; // at its end: the wheel stops here rather than scrolling what lies below
    }
    m_slider->setValue(next, false);
    // Wheel moves go through valueDidChanged, so they snap to anchors and run the update block
    // without the min-shift filter.
    valueDidChanged();
    return true;
}
