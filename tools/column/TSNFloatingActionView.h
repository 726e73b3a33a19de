#pragma once

// The circle reveal: a circle of `floatingColor` around `floatingAnchor` that grows from
// `floatingRadius` until it covers the view (action type 0) or shrinks back to that radius (any
// other type), in 0.2 s. The view clips to its bounds. A reveal needs a positive radius.
//
// Made by make(). Main thread.

#include "platform/kit/ShapeLayer.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>

class TSNFloatingActionView : public kit::View {
public:
    static constexpr double kDuration = 0.2;

    static std::shared_ptr<TSNFloatingActionView> make();

    TSNFloatingActionView();

    const gfx::Color& floatingColor() const { return m_floatingColor; }
    void setFloatingColor(const gfx::Color& color) { m_floatingColor = color; }
    double floatingRadius() const { return m_floatingRadius; }
    void setFloatingRadius(double radius) { m_floatingRadius = radius; }
    gfx::Point floatingAnchor() const { return m_floatingAnchor; }
    void setFloatingAnchor(gfx::Point anchor) { m_floatingAnchor = anchor; }
    long actionType() const { return m_actionType; }
    void setActionType(long type) { m_actionType = type; }
    bool removeOnCompletion() const { return m_removeOnCompletion; }
    void setRemoveOnCompletion(bool remove) { m_removeOnCompletion = remove; }
    void setCompletion(std::function<void()> completion) { m_completion = std::move(completion); }
    const std::shared_ptr<kit::ShapeLayer>& circleLayer() const { return m_circleLayer; }

    void animateFloatingAction() { animateFloatingActionWithDelay(0); }
    /// Runs one reveal after `delay` seconds. Without a positive radius nothing is animated and
    /// the completion runs at once.
    void animateFloatingActionWithDelay(double delay);
    void animateScaling(double scale, double delay);
    std::shared_ptr<kit::ShapeLayer> actualCircleLayer(double radius) const;
    static gfx::Path circlePath(double radius);
    void removePreviousAnimations();
    void animationDidStop(bool finished);

private:
    gfx::Color m_floatingColor;
    double m_floatingRadius = 0;
    gfx::Point m_floatingAnchor;
    long m_actionType = 0;
    bool m_removeOnCompletion = true;
    std::function<void()> m_completion;
    std::shared_ptr<kit::ShapeLayer> m_circleLayer;
};
