/*
 * A spinner view. drawSpokes paints kSpokes fading, round-capped spokes into an image, and
 * sharedSpokes reuses those images by side, colour and screen scale. The view shows the image in a
 * sublayer that a repeating rotation animation turns. updateSpokes resizes, recentres and refills
 * that sublayer, with actions disabled, whenever the style or colour changes. The spin is attached
 * only while the view is in a window, and m_animating keeps the request across moves between
 * windows.
 */
#include "platform/kit/ActivityIndicatorView.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/BasicAnimation.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace kit {

namespace {

gfx::Image drawSpokes(double side, const gfx::Color& color) {
    gfx::ImageContext context({side, side});
    // If the context is not valid, nothing is drawn and a default image comes back.
    if (!context.isValid()) {
        return {};
    }
    gfx::Canvas& canvas = context.canvas();
    const double radius = side / 2;
    // Spokes run from 45% of the radius out to the radius less half the line width, so the round
    // caps stay inside the image.
    const double inner = radius * 0.45;
    const double width = side / 10;
    canvas.setLineWidth(width);
    canvas.setLineCap(gfx::LineCap::Round);
    for (int i = 0; i < ActivityIndicatorView::kSpokes; ++i) {
        // The leading spoke (at the top) is solid; the ones behind it fade.
        const double angle =
            -std::numbers::pi / 2 - 2 * std::numbers::pi * i / ActivityIndicatorView::kSpokes;
        // Opacity falls linearly from 1 for spoke 0 to 0.25 for spoke kSpokes - 1.
        const double alpha = 1.0 - 0.75 * i / (ActivityIndicatorView::kSpokes - 1);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // The fade scales the colour's own alpha, so a translucent colour stays translucent.
        canvas.setStrokeColor(color.withAlpha(color.alpha * alpha));
        canvas.beginPath();
        canvas.moveTo({radius + c * inner, radius + s * inner});
        canvas.lineTo({radius + c * (radius - width / 2), radius + s * (radius - width / 2)});
        canvas.strokePath();
    }
    return context.takeImage();
}

/// The spokes of every spinner of one side and colour at the current screen scale, drawn once:
/// a list of rows, each with its spinner, drew them again for every row.
gfx::Image sharedSpokes(double side, const gfx::Color& color) {
    struct Key {
        // Screen scale is part of the key, so an image made at one scale is not reused after the
        // scale changes.
        double side, scale, red, green, blue, alpha;
        bool operator==(const Key&) const = default;
    };
    static std::mutex mutex;
    static std::vector<std::pair<Key, gfx::Image>> drawn;
    const Key key{side, gfx::mainScreenScale(), color.red, color.green, color.blue, color.alpha};
    {
        std::lock_guard lock(mutex);
        for (const auto& [known, image] : drawn) {
            if (known == key) {
                return image;
            }
        }
    }
    // The lock is not held while drawing; it is taken again only to store the result.
    gfx::Image image = drawSpokes(side, color);
    std::lock_guard lock(mutex);
    // A handful of styles and colours is all an application uses; any more are drawn each time.
    constexpr std::size_t kKeptSpokeImages = 8;
    // Null images are never kept; once eight entries exist, each new key is drawn on every call
    // and not stored.
    if (!image.isNull() && drawn.size() < kKeptSpokeImages) {
        drawn.emplace_back(key, image);
    }
    return image;
}

} // namespace

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::make(ActivityIndicatorStyle style) {
    return std::make_shared<ActivityIndicatorView>(style);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(gfx::Rect(0, 0, style == ActivityIndicatorStyle::WhiteLarge ? kLargeSize : kSmallSize,
                     style == ActivityIndicatorStyle::WhiteLarge ? kLargeSize : kSmallSize)),
      m_style(style), m_spokes(Layer::make()) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    layer()->addSublayer(m_spokes);
    updateSpokes();
    // The view stays hidden until startAnimating.
    setHidden(true);
}

double ActivityIndicatorView::sideLength() const {
    return m_style == ActivityIndicatorStyle::WhiteLarge ? kLargeSize : kSmallSize;
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    m_style = style;
    // Saving and restoring the centre makes a size change grow or shrink the view around its
    // centre rather than its origin.
    const gfx::Point c = center();
    setBounds(gfx::Rect(0, 0, sideLength(), sideLength()));
    setCenter(c);
    updateSpokes();
    invalidateIntrinsicContentSize();
}

gfx::Color ActivityIndicatorView::color() const {
    if (m_color) {
        return *m_color;
    }
    // Without an explicit colour, Gray draws mid-grey spokes and every other style draws white
    // ones.
    return m_style == ActivityIndicatorStyle::Gray ? gfx::Color::fromWhite(0.5)
                                                   : gfx::Color::white();
}

void ActivityIndicatorView::setColor(std::optional<gfx::Color> color) {
    // nullopt goes back to the style's default colour.
    m_color = color;
    updateSpokes();
}

void ActivityIndicatorView::updateSpokes() {
    const double side = sideLength();
    // With actions disabled, the new bounds, position and contents apply at once instead of
    // animating.
    Transaction::begin();
    Transaction::setDisableActions(true);
    m_spokes->setBounds(gfx::Rect(0, 0, side, side));
    m_spokes->setPosition(gfx::Point(bounds().midX(), bounds().midY()));
    m_spokes->setContents(sharedSpokes(side, color()));
    Transaction::commit();
}

void ActivityIndicatorView::addSpin() {
    auto spin = BasicAnimation::make("transform.rotation");
    spin->setFromValue(0.0);
    spin->setToValue(2 * std::numbers::pi);
    spin->setDuration(kTurnDuration);
    spin->setRepeatCount(Animation::kForever);
    spin->setTimingFunction(TimingFunction::linear());
    m_spokes->addAnimation(spin, kSpinKey);
}

void ActivityIndicatorView::startAnimating() {
    if (m_animating) {
        return;
    }
    m_animating = true;
    // Outside a window only the flag is set, and didMoveToWindow adds the spin later.
    if (window()) {
        addSpin();
    }
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    if (!m_animating) {
        return;
    }
    m_animating = false;
    m_spokes->removeAnimation(kSpinKey);
    // When m_hidesWhenStopped is false, the stopped spinner stays visible without the spin.
    if (m_hidesWhenStopped) {
        setHidden(true);
    }
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // While the spinner is animating it stays visible, and the setting takes effect at the next
    // stopAnimating.
    if (!m_animating) {
        setHidden(hides);
    }
}

gfx::Size ActivityIndicatorView::intrinsicContentSize() const {
    return {sideLength(), sideLength()};
}

gfx::Size ActivityIndicatorView::sizeThatFits(gfx::Size size) const {
    // The proposed size is ignored; the result is always the style's side.
    static_cast<void>(size);
    return {sideLength(), sideLength()};
}

void ActivityIndicatorView::didMoveToWindow() {
    View::didMoveToWindow();
    if (!window()) {
        m_spokes->removeAnimation(kSpinKey);
    } else if (m_animating && !m_spokes->animation(kSpinKey)) {
        addSpin();
    }
}

void ActivityIndicatorView::layoutSubviews() {
    View::layoutSubviews();
    Transaction::begin();
    Transaction::setDisableActions(true);
    // Keeps the spokes centred when layout changes the view's bounds.
    m_spokes->setPosition(gfx::Point(bounds().midX(), bounds().midY()));
    Transaction::commit();
}

} // namespace kit
