#pragma once

// A view that follows a pan gesture, snaps its centre to anchor lines given by a data source,
// keeps its centre inside a limit rectangle and follows a rotation gesture with snapping to
// right angles.

#include "platform/gfx/Geometry.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace kit {
class PanGestureRecognizer;
class RotationGestureRecognizer;
} // namespace kit

class TSNAutoAlignableView;

/// Where a view finds its anchors and limits. Every message is optional: an unanswered one
/// returns nothing (the defaults do), and the view uses its own default.
class TSNAutoAlignableViewDataSource {
public:
    virtual ~TSNAutoAlignableViewDataSource() = default;
    /// Points whose y coordinates are horizontal snap lines.
    virtual std::optional<std::vector<gfx::Point>> viewAnchorsYAxis(TSNAutoAlignableView& view) {
        static_cast<void>(view);
        return std::nullopt;
    }
    /// Points whose x coordinates are vertical snap lines.
    virtual std::optional<std::vector<gfx::Point>> viewAnchorsXAxis(TSNAutoAlignableView& view) {
        static_cast<void>(view);
        return std::nullopt;
    }
    /// The snap distance in points (4 when not answered).
    virtual std::optional<double> anchorActionsDistance() { return std::nullopt; }
    /// The rectangle the centre must stay in (the superview's bounds when not answered).
    virtual std::optional<gfx::Rect> viewLimitRect(TSNAutoAlignableView& view) {
        static_cast<void>(view);
        return std::nullopt;
    }
};

/// Told about the snap state on every drag step (the guide-line overlay).
class TSNAutoAlignableViewDelegate {
public:
    virtual ~TSNAutoAlignableViewDelegate() = default;
    virtual void viewDidAutoAlignedToXAxis(TSNAutoAlignableView& view, double x) = 0;
    virtual void viewDidAutoAlignedToYAxis(TSNAutoAlignableView& view, double y) = 0;
    virtual void viewDidEndAutoAlignToYAxis(TSNAutoAlignableView& view) = 0;
    virtual void viewDidEndAutoAlignToXAxis(TSNAutoAlignableView& view) = 0;
};

class TSNAutoAlignableView : public kit::View {
public:
    static constexpr double kDefaultAnchorActionsDistance = 4.0;

    explicit TSNAutoAlignableView(const gfx::Rect& frame = {});

    /// Where the centre would be without snapping; it follows the finger during a drag.
    gfx::Point centerUnderAutoAlign() const { return m_centerUnderAutoAlign; }
    void setCenterUnderAutoAlign(gfx::Point center) { m_centerUnderAutoAlign = center; }

    std::shared_ptr<TSNAutoAlignableViewDelegate> autoAlignableViewDelegate() const {
        return m_autoAlignableViewDelegate.lock();
    }
    /// Kept weakly.
    void setAutoAlignableViewDelegate(const std::shared_ptr<TSNAutoAlignableViewDelegate>& d) {
        m_autoAlignableViewDelegate = d;
    }
    std::shared_ptr<TSNAutoAlignableViewDataSource> autoAlignableViewDataSource() const {
        return m_autoAlignableViewDataSource.lock();
    }
    /// Kept weakly.
    void setAutoAlignableViewDataSource(const std::shared_ptr<TSNAutoAlignableViewDataSource>& d) {
        m_autoAlignableViewDataSource = d;
    }

    /// One pan step: the translation in the superview is added to centerUnderAutoAlign (taken
    /// from the centre when the pan begins) and reset to zero; then moveToAnchor. When the pan
    /// ends or is cancelled the delegate hears the end of both snaps (x, then y).
    void moveWithPanGesture(kit::PanGestureRecognizer& recognizer);
    /// When the gesture begins its rotation is set to the current angle, so that it always
    /// holds the absolute angle; then tsn_rotateWithAngle with it.
    virtual void rotateWithGesture(kit::RotationGestureRecognizer& recognizer);

    /// The data source's limit rectangle, else the superview's bounds (zero without one).
    gfx::Rect limitRect();

    /// Snaps centerUnderAutoAlign to the nearest anchors within the snap distance, places the
    /// centre (updateCenter) and tells the delegate the snap state (y first, then x).
    void moveToAnchor();
    /// The y of the nearest horizontal anchor line, 0 for none (see the .cpp).
    double nearestYAxis();
    double nearestXAxis();
    /// Sets the centre clamped to limitRect (unclamped when that is the zero rectangle).
    void updateCenter(gfx::Point center);

protected:
    /// Tells the delegate that both snaps ended (x first, then y).
    void endAutoAlign();

private:
    gfx::Point m_centerUnderAutoAlign;
    std::weak_ptr<TSNAutoAlignableViewDelegate> m_autoAlignableViewDelegate;
    std::weak_ptr<TSNAutoAlignableViewDataSource> m_autoAlignableViewDataSource;
};
