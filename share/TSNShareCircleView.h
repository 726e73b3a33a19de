#pragma once

// The share panel's circle reveal: a disc that grows out of a point (the Send button's place)
// until it covers the view, or shrinks back into it.
//
// It answers the same members as the panel column's circle-reveal view (floatingAnchor,
// floatingRadius, actionType, removeOnCompletion, animateFloatingActionWithDelay), so the panel
// can use that view instead once it is available: tsn_makeShareCircleView() is the one place
// that makes it.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/View.h"

#include <memory>

class TSNShareCircleView : public kit::View {
public:
    static constexpr double kDuration = 0.3;

    TSNShareCircleView();

    gfx::Point floatingAnchor() const { return m_anchor; }
    void setFloatingAnchor(gfx::Point anchor) { m_anchor = anchor; }
    double floatingRadius() const { return m_radius; }
    void setFloatingRadius(double radius) { m_radius = radius; }
    /// 0 grows (shows), 1 shrinks (hides).
    int actionType() const { return m_actionType; }
    void setActionType(int type) { m_actionType = type; }
    bool removeOnCompletion() const { return m_removeOnCompletion; }
    void setRemoveOnCompletion(bool remove) { m_removeOnCompletion = remove; }
    gfx::Color floatingColor() const { return m_color; }
    void setFloatingColor(const gfx::Color& color);

    void animateFloatingActionWithDelay(double delay);

    /// The disc (for tests): its scale is 1 at the anchor's radius.
    const std::shared_ptr<kit::View>& circle() const { return m_circle; }
    /// The scale at which the disc covers the view from the anchor.
    double coveringScale() const;

private:
    gfx::Point m_anchor;
    double m_radius = 32.5;
    int m_actionType = 0;
    bool m_removeOnCompletion = false;
    gfx::Color m_color;
    std::shared_ptr<kit::View> m_circle;
};

/// The circle-reveal view of the share panel.
std::shared_ptr<TSNShareCircleView> tsn_makeShareCircleView();
