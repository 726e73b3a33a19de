#include "adjustments/TSNCropTranslucencyView.h"

#include "editor/CALayer+TSNAnimations.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/TimingFunction.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/VisualEffectView.h"
#include "ui/UIDevice+VXRAdditions.h"
#include "ui/UIView+TSNAligning.h"

std::shared_ptr<TSNCropTranslucencyView> TSNCropTranslucencyView::make() {
    auto view = std::make_shared<TSNCropTranslucencyView>();
    view->build();
    return view;
}

TSNCropTranslucencyView::TSNCropTranslucencyView() {
    setUserInteractionEnabled(false);
    setClipsToBounds(false);
    setBackgroundColor(gfx::Color::clear());
}

void TSNCropTranslucencyView::build() {
    m_dimView = kit::View::make();
    m_dimView->setUserInteractionEnabled(false);
    addSubview(m_dimView);
    if (vxr_isIPhone35()) {
        m_translucencyView = kit::View::make();
        m_translucencyView->setBackgroundColor(gfx::Color::black().withAlpha(0.6));
    } else {
        m_translucencyView = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark);
    }
    m_translucencyView->setUserInteractionEnabled(false);
    addSubview(m_translucencyView);
    m_translucencyMask = maskLayerWithHole(m_holeRect);
    m_translucencyView->layer()->setMask(m_translucencyMask);
    // The dim is its hole path filled in the dim colour, drawn straight onto what lies below
    // on every frame the picture under it moves; a colour cut by a mask would be painted,
    // masked and composed as a picture of the whole view each time.
    m_dimShape = maskLayerWithHole(m_holeRect);
    {
        kit::Transaction::DisableActionsScope noActions;
        m_dimShape->setFillColor(gfx::Color::black().withAlpha(0.4));
    }
    m_dimView->layer()->addSublayer(m_dimShape);
    // A new surround starts settled: the dim is not faded out over a screen just shown.
    kit::Transaction::DisableActionsScope noActions;
    m_dimView->layer()->setOpacity(0);
    m_state = StateSettled;
}

gfx::Path TSNCropTranslucencyView::holeMaskPath(const gfx::Rect& hole) const {
    gfx::Path path;
    path.addRect(gfx::Rect(0, 0, bounds().size.width, bounds().size.height));
    path.addRect(hole);
    return path;
}

std::shared_ptr<kit::ShapeLayer>
TSNCropTranslucencyView::maskLayerWithHole(const gfx::Rect& hole) const {
    auto mask = kit::ShapeLayer::make();
    kit::Transaction::DisableActionsScope noActions;
    mask->setPath(holeMaskPath(hole));
    mask->setFillRule(gfx::FillRule::EvenOdd);
    mask->setFillColor(gfx::Color::black());
    return mask;
}

void TSNCropTranslucencyView::updateHole(const gfx::Rect& rect, bool animted) {
    m_holeRect = rect;
    const gfx::Path path = holeMaskPath(rect);
    const gfx::Path from = m_dimShape->path();
    {
        kit::Transaction::DisableActionsScope noActions;
        m_dimShape->setPath(path);
        m_translucencyMask->setPath(path);
    }
    if (animted && m_animatable) {
        for (const auto& mask : {m_translucencyMask, m_dimShape}) {
            auto animation = kit::BasicAnimation::make("path");
            animation->setDuration(kAnimationDuration);
            animation->setFromValue(from);
            animation->setToValue(path);
            animation->setFillMode(kit::FillMode::Both);
            animation->setTimingFunction(kit::TimingFunction::easeIn());
            mask->addAnimation(animation, "path");
        }
    }
}

void TSNCropTranslucencyView::setState(int state) {
    m_state = state;
    // A part already at its opacity is left alone: a fade from a value to itself changes no
    // pixel, yet it marks the part changed on every frame it runs, and the blur, which has the
    // dim behind it, would capture its backdrop again on each of them.
    const auto fade = [](kit::View& part, double opacity) {
        if (part.layer()->opacity() != opacity) {
            tsn_makeOpacity(*part.layer(), opacity, kAnimationDuration);
        }
    };
    // Faded out fully rather than to a trace: a blur left at a trace of opacity cannot change a
    // single pixel, yet it would be drawn (blurring what lies under it) on every frame of an edit.
    fade(*m_translucencyView, state == StateSettled ? 1 : 0);
    // The dim goes to full opacity (not a hair below it): a layer of several parts drawn at
    // partial opacity is composed as a picture of its own, on every frame the picture moves.
    fade(*m_dimView, state != StateSettled ? 1 : 0);
}

void TSNCropTranslucencyView::setPreparedBackdrop(const gfx::Image& backdrop,
                                                  const gfx::Image& panel) {
    if (const auto blur = std::dynamic_pointer_cast<kit::VisualEffectView>(m_translucencyView)) {
        blur->setPreparedBackdrop(backdrop, panel);
    }
}

void TSNCropTranslucencyView::keepBackdrop() {
    if (const auto blur = std::dynamic_pointer_cast<kit::VisualEffectView>(m_translucencyView)) {
        blur->keepBackdropThroughChange();
    }
}

void TSNCropTranslucencyView::presentInView(const std::shared_ptr<kit::View>& view) {
    tsn_addFillingView(*view, *this);
}

void TSNCropTranslucencyView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Rect whole(0, 0, bounds().size.width, bounds().size.height);
    m_dimView->setFrame(whole);
    m_translucencyView->setFrame(whole);
    // The outer rectangle follows the size; the hole stays.
    kit::Transaction::DisableActionsScope noActions;
    m_dimShape->setFrame(whole);
    const gfx::Path path = holeMaskPath(m_holeRect);
    m_dimShape->setPath(path);
    m_translucencyMask->setPath(path);
}
