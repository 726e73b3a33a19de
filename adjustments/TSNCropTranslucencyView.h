#pragma once

// The surround of the crop frame: a dark dim and, when settled, a dark blur over the whole crop
// view with one rectangular hole where the frame is. The blur is masked by an even-odd shape
// layer; the dim is an even-odd shape layer filled in the dim colour; the two always share the
// same hole path.

#include "platform/kit/View.h"

#include <memory>

namespace kit {
class ShapeLayer;
}

class TSNCropTranslucencyView : public kit::View {
public:
    static constexpr double kAnimationDuration = 0.25;

    enum State : int { StateEditing = 0, StateSettled = 1 };

    static std::shared_ptr<TSNCropTranslucencyView> make();
    TSNCropTranslucencyView();

    const std::shared_ptr<kit::View>& dimView() const { return m_dimView; }
    const std::shared_ptr<kit::View>& translucencyView() const { return m_translucencyView; }
    const std::shared_ptr<kit::ShapeLayer>& dimShape() const { return m_dimShape; }
    const std::shared_ptr<kit::ShapeLayer>& translucencyMask() const { return m_translucencyMask; }

    const gfx::Rect& holeRect() const { return m_holeRect; }
    /// Moves the hole to `rect` (this view's coordinates); animated over 0.25 s when `animated`
    /// and animatable.
    void updateHole(const gfx::Rect& rect, bool animted);

    int state() const { return m_state; }
    /// 1 settled: the blur (or a 0.6 black) around the frame; 0 editing: only the 0.4 dim.
    void setState(int state);
    bool animatable() const { return m_animatable; }
    void setAnimatable(bool animatable) { m_animatable = animatable; }

    /// The view's rectangle and `hole` as one path; filled even-odd, everything but the hole.
    gfx::Path holeMaskPath(const gfx::Rect& hole) const;
    std::shared_ptr<kit::ShapeLayer> maskLayerWithHole(const gfx::Rect& hole) const;

    /// Hands a backdrop made beforehand (VisualEffectView::blurredBackdrop of what lies behind)
    /// to the blur, shown on the next frame in place of a capture; ignored without a blur.
    /// Keeps the surround's backdrop as it is through a change behind it that a blur would not
    /// show (a picture put in place of its preview), instead of capturing it again.
    void keepBackdrop();
    /// `panel`, when given, is the blur panel's picture of it (VisualEffectView::panelPicture
    /// for this view's size at the screen's scale).
    void setPreparedBackdrop(const gfx::Image& backdrop, const gfx::Image& panel = {});

    void presentInView(const std::shared_ptr<kit::View>& view);
    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<kit::View> m_dimView;
    std::shared_ptr<kit::View> m_translucencyView;
    std::shared_ptr<kit::ShapeLayer> m_dimShape;
    std::shared_ptr<kit::ShapeLayer> m_translucencyMask;
    gfx::Rect m_holeRect;
    int m_state = StateSettled;
    bool m_animatable = false;
};
