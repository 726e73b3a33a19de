#pragma once

// The crop frame: a rectangle over the image whose edges and corners the user drags, freely or
// with its width-to-height ratio locked, never outside the limit rect and never smaller than 70
// points. It tells its observers that a finger is on it (`highlighted`) and that a drag step
// changed it (`needsFrameUpdate`, set after every step).
//
// A cancelled touch ends the highlight like a lifted one, so the frame never stays highlighted;
// a drag step with no active edge changes nothing.

#include "adjustments/TSNCropOverlayView.h"
#include "platform/base/Observable.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>

namespace kit {
class PanGestureRecognizer;
}

class TSNCropShapeView : public kit::View {
public:
    static constexpr double kMinimumSide = 70;

    static std::shared_ptr<TSNCropShapeView> make();
    TSNCropShapeView();

    const std::shared_ptr<TSNCropOverlayView>& overlayView() const { return m_overlayView; }
    const std::shared_ptr<kit::PanGestureRecognizer>& panGesture() const { return m_panGesture; }

    int activeEdge() const { return m_activeEdge; }
    gfx::Point panPoint() const { return m_panPoint; }
    const gfx::Rect& beforePanRect() const { return m_beforePanRect; }

    /// YES from touch-down on an edge area until the touch ends (or is cancelled).
    base::Observable<bool>& highlighted() { return m_highlighted; }
    bool isHighlighted() const { return m_highlighted.get(); }
    /// Set to YES after every drag step; observers react to each setting.
    base::Observable<bool>& needsFrameUpdate() { return m_needsFrameUpdate; }

    /// The rect the frame stays in; the superview's bounds while none was set.
    gfx::Rect limitRect() const;
    void setLimitRect(const gfx::Rect& rect) { m_limitRect = rect; }
    bool lockedRatio() const { return m_lockedRatio; }
    void setLockedRatio(bool locked) { m_lockedRatio = locked; }

    void setGridHidden(bool hidden);
    void setSmallGridHidden(bool hidden);

    /// Animated change to width / height = `ratio` about the centre: with `increase` the side
    /// that is short for the ratio grows, else the long side shrinks. Sets no needsFrameUpdate.
    void adaptToAspectRatio(double ratio, bool increase);
    /// The frame adaptToAspectRatio aims at.
    static gfx::Rect aspectRect(const gfx::Rect& frame, double ratio, bool increase);

    /// One free drag step to `p` (superview coordinates) / one ratio-locked step.
    void updateWithPanPoint(gfx::Point p);
    void updateAspectedWithPoint(gfx::Point p);

    /// The pure steps: the new frame for a drag of `edge` that started with `before` at
    /// `start`, now at `p`, inside `limit`. The locked step gives nothing when the step must be
    /// dropped (too small or larger than the limit); both give nothing for edge 0.
    static std::optional<gfx::Rect> freeStep(int edge, const gfx::Rect& before, gfx::Point start,
                                             gfx::Point p, const gfx::Rect& limit);
    static std::optional<gfx::Rect> lockedStep(int edge, const gfx::Rect& before, gfx::Point start,
                                               gfx::Point p, const gfx::Rect& limit);
    /// The mean relative change of width and height for a corner drag by `translation`.
    static double scaleForTranslation(int edge, gfx::Size size, gfx::Point translation);
    static bool activeXTranslationFromLeft(int edge);
    static bool activeYTranslationFromTop(int edge);

    /// The pan recognizer's action.
    void panGestureChanged(kit::PanGestureRecognizer& recognizer);

    bool pointInside(gfx::Point point, const kit::Event* event) const override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    void build();
    void endTouch();

    std::shared_ptr<TSNCropOverlayView> m_overlayView;
    std::shared_ptr<kit::PanGestureRecognizer> m_panGesture;
    int m_activeEdge = TSNCropEdgeNone;
    gfx::Point m_panPoint;
    gfx::Rect m_beforePanRect;
    gfx::Rect m_limitRect;
    bool m_lockedRatio = false;
    base::Observable<bool> m_highlighted{false};
    base::Observable<bool> m_needsFrameUpdate{false};
};
