/*
 * A round swatch view. A shape layer strokes a circle that is rebuilt whenever the colour, radius
 * or thickness changes. An image view fades an icon in or out, and an optional tap recognizer runs
 * a stored block. make() runs setup, which creates the layer and icon view that every setter
 * touches, so views must come from make().
 */
#include "tools/TSNCircleColorView.h"

#include "platform/gfx/Path.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>

std::shared_ptr<TSNCircleColorView> TSNCircleColorView::make() {
    auto view = std::make_shared<TSNCircleColorView>();
    view->setup();
    return view;
}

TSNCircleColorView::TSNCircleColorView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setClipsToBounds(false);
}

void TSNCircleColorView::setup() {
    m_ring = kit::ShapeLayer::make();
    m_ring->setFillColor(gfx::Color::clear());
    layer()->addSublayer(m_ring);
    m_iconView = kit::ImageView::make();
    m_iconView->setContentMode(kit::ContentMode::Center);
    m_iconView->setAlpha(0);
    addSubview(m_iconView);
    rebuildRing();
}

void TSNCircleColorView::layoutSubviews() {
    kit::View::layoutSubviews();
    m_iconView->setFrame(bounds());
}

void TSNCircleColorView::setColor(const gfx::Color& color) {
    m_color = color;
    rebuildRing();
}

void TSNCircleColorView::setRadius(double radius) {
    m_radius = radius;
    rebuildRing();
}

void TSNCircleColorView::setThickness(double thickness) {
    m_thickness = thickness;
    rebuildRing();
}

void TSNCircleColorView::rebuildRing() {
    // Actions are disabled inside a transaction so the ring changes at once instead of animating.
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    // The stroke is centred on the path, so the path radius is the outer radius less half the
    // thickness. With radius 18 and thickness 18 the path radius is 9, and the 18-wide stroke
    // fills a disc. A thickness above twice the radius clamps the path radius to 0.
    const double r = std::max(0.0, m_radius - m_thickness / 2);
    m_ring->setFrame(gfx::Rect(0, 0, 2 * m_radius, 2 * m_radius));
    m_ring->setPath(gfx::Path::ellipse(gfx::Rect(m_radius - r, m_radius - r, 2 * r, 2 * r)));
    m_ring->setStrokeColor(m_color);
    m_ring->setLineWidth(m_thickness);
    kit::Transaction::commit();
}

void TSNCircleColorView::setIcon(const gfx::Image& icon) {
    m_icon = icon;
    // The closures capture the icon view and a weak pointer, not the swatch itself, so a pending
    // animation does not keep the swatch alive.
    const auto iconView = m_iconView;
    const bool show = !icon.isNull();
    std::weak_ptr<TSNCircleColorView> weak =
        std::static_pointer_cast<TSNCircleColorView>(sharedView());
    kit::ViewAnimation::animate(
        kIconFadeDuration, [iconView, show] { iconView->setAlpha(show ? 1 : 0); },
        [weak, iconView](bool) {
            if (const auto self = weak.lock()) {
                iconView->setImage(self->m_icon);
            }
        });
}

void TSNCircleColorView::setTapBlock(std::function<void()> block) {
    m_tapBlock = std::move(block);
    // The old recognizer is removed before any new one is added, so the view holds at most one.
    if (m_tap) {
        removeGestureRecognizer(m_tap);
        m_tap.reset();
    }
    if (!m_tapBlock) {
        return;
    }
    std::weak_ptr<TSNCircleColorView> weak =
        std::static_pointer_cast<TSNCircleColorView>(sharedView());
    m_tap = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& tap) {
        const auto self = weak.lock();
        if (self && tap.state() == kit::GestureState::Ended && self->m_tapBlock) {
            // The block is copied before running so it can replace or clear m_tapBlock without
            // destroying itself mid-call.
            const auto run = self->m_tapBlock;
            run();
        }
    });
    addGestureRecognizer(m_tap);
}
