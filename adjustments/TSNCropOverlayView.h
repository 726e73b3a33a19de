#pragma once

// The crop frame's drawing and hit testing: eight corner arms and four edge lines just outside
// the frame, the thirds grid and the fine grid, and the rule that turns a point into an edge
// or corner code.
//
// Edge codes (hit areas in the frame's own coordinates, w x h its bounds size, tested in this
// order; the first area that holds the point wins): 1 top-left (-22, -22, 44, 44), 3 top-right
// (w - 22, -22, 44, 44), 5 bottom-right (w - 22, h - 22, 44, 44), 7 bottom-left (-22, h - 22,
// 44, 44), 8 left (-22, -22, 44, h), 2 top (-22, -22, w, 44), 4 right (w - 22, -22, 44, h),
// 6 bottom (-22, h - 22, w, 44), 0 anywhere else.

#include "adjustments/TSNGridView.h"
#include "platform/kit/View.h"

#include <map>
#include <memory>

enum TSNCropEdge : int {
    TSNCropEdgeNone = 0,
    TSNCropEdgeTopLeft = 1,
    TSNCropEdgeTop = 2,
    TSNCropEdgeTopRight = 3,
    TSNCropEdgeRight = 4,
    TSNCropEdgeBottomRight = 5,
    TSNCropEdgeBottom = 6,
    TSNCropEdgeBottomLeft = 7,
    TSNCropEdgeLeft = 8,
};

class TSNCropOverlayView : public kit::View {
public:
    static constexpr double kHitHalf = 22;
    static constexpr double kArmLength = 20;
    static constexpr double kArmThickness = 3;

    static std::shared_ptr<TSNCropOverlayView> make();
    TSNCropOverlayView();

    /// The edge code at `point` for a frame of `size`.
    static int edgeAtPoint(gfx::Point point, gfx::Size size);
    int edgeAtPoint(gfx::Point point) const { return edgeAtPoint(point, bounds().size); }

    int activeEdge() const { return m_activeEdge; }
    void setActiveEdge(int edge);
    /// A selected edge line is 2 points thick instead of 1 (it grows outward).
    void setSelection(bool selected, int edge);

    void setGridHidden(bool hidden);
    void setSmallGridHidden(bool hidden);

    const std::shared_ptr<TSNGridView>& gridView() const { return m_gridView; }
    const std::shared_ptr<TSNGridView>& smallGridView() const { return m_smallGridView; }
    /// The edge line of code 2, 4, 6 or 8; nullptr otherwise.
    std::shared_ptr<kit::View> edgeView(int edge) const;
    /// The thickness of an edge line (1, or 2 while selected).
    double edgeThickness(int edge) const;

    void presentInView(const std::shared_ptr<kit::View>& view);
    void layoutSubviews() override;

private:
    void build();
    static std::shared_ptr<kit::View> markView();

    std::shared_ptr<TSNGridView> m_smallGridView;
    std::shared_ptr<TSNGridView> m_gridView;
    std::shared_ptr<kit::View> m_arms[8];
    std::map<int, std::shared_ptr<kit::View>> m_edges;
    std::map<int, double> m_edgeThickness;
    int m_activeEdge = TSNCropEdgeNone;
};
