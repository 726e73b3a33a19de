/*
 * Draws the crop frame's marks and turns touch points into edge codes. make() constructs the view
 * and calls build(), which adds two grids, eight corner arms and four 1-point edge lines;
 * layoutSubviews places them from the bounds and the thickness map, and setSelection changes a
 * thickness, then lays out at once. The view takes no touches and does not clip, since arms and
 * lines sit outside its bounds.
 */
#include "adjustments/TSNCropOverlayView.h"

#include "platform/kit/Screen.h"
#include "ui/UIView+TSNAligning.h"

namespace {

const gfx::Color kMarkColor = gfx::Color::white().withAlpha(0.95);

// Half-open on the maximum sides, so a point on an area's far edge falls outside it.
bool contains(const gfx::Rect& r, gfx::Point p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

} // namespace

std::shared_ptr<TSNCropOverlayView> TSNCropOverlayView::make() {
    auto overlay = std::make_shared<TSNCropOverlayView>();
    overlay->build();
    return overlay;
}

TSNCropOverlayView::TSNCropOverlayView() {
    setUserInteractionEnabled(false);
    setClipsToBounds(false);
}

std::shared_ptr<kit::View> TSNCropOverlayView::markView() {
    auto view = kit::View::make();
    view->setBackgroundColor(kMarkColor);
    view->setUserInteractionEnabled(false);
    return view;
}

void TSNCropOverlayView::build() {
    m_smallGridView = TSNGridView::make();
    // The fine grid starts fully transparent.
    m_smallGridView->setLinesNumber(8);
    m_smallGridView->setLinesColor(gfx::Color::fromWhite(0.5, 0.9));
    m_smallGridView->setAlpha(0);
    m_smallGridView->setFrame(bounds());
    addSubview(m_smallGridView);

    m_gridView = TSNGridView::make();
    m_gridView->layer()->setShadowRadius(1);
    m_gridView->layer()->setShadowOpacity(0.4);
    m_gridView->layer()->setShadowOffset({0, 0});
    m_gridView->setFrame(bounds());
    addSubview(m_gridView);

    for (auto& arm : m_arms) {
        arm = markView();
        addSubview(arm);
    }
    // Only the four side codes get map entries; corner codes and 0 stay absent, which is how
    // setSelection, edgeView and edgeThickness reject them.
    for (const int edge : {TSNCropEdgeLeft, TSNCropEdgeTop, TSNCropEdgeRight, TSNCropEdgeBottom}) {
        auto line = markView();
        addSubview(line);
        m_edges[edge] = line;
        m_edgeThickness[edge] = 1;
    }
    setNeedsLayout();
}

int TSNCropOverlayView::edgeAtPoint(gfx::Point p, gfx::Size size) {
    const double w = size.width;
    const double h = size.height;
    const double a = kHitHalf;
    // Corners are tested first, so a point near a corner, which also lies in two side strips, gets
    // the corner code. Example: in a 100x100 frame, (5, 5) gives 1 though the left and top strips
    // also hold it; (50, 5) gives 2.
    const struct {
        int code;
        gfx::Rect area;
    } areas[] = {
        {TSNCropEdgeTopLeft, {-a, -a, 2 * a, 2 * a}},
        {TSNCropEdgeTopRight, {w - a, -a, 2 * a, 2 * a}},
        {TSNCropEdgeBottomRight, {w - a, h - a, 2 * a, 2 * a}},
        {TSNCropEdgeBottomLeft, {-a, h - a, 2 * a, 2 * a}},
        {TSNCropEdgeLeft, {-a, -a, 2 * a, h}},
        {TSNCropEdgeTop, {-a, -a, w, 2 * a}},
        {TSNCropEdgeRight, {w - a, -a, 2 * a, h}},
        {TSNCropEdgeBottom, {-a, h - a, w, 2 * a}},
    };
    for (const auto& entry : areas) {
        if (contains(entry.area, p)) {
            return entry.code;
        }
    }
    return TSNCropEdgeNone;
}

void TSNCropOverlayView::setActiveEdge(int edge) {
    // The old edge is thinned before the new one is stored; passing a corner or 0 only thins the
    // old one.
    setSelection(false, m_activeEdge);
    m_activeEdge = edge;
    setSelection(true, edge);
}

void TSNCropOverlayView::setSelection(bool selected, int edge) {
    const auto it = m_edgeThickness.find(edge);
    if (it == m_edgeThickness.end()) {
        return; // corners and 0 have no line
    }
    it->second = selected ? 2 : 1;
    setNeedsLayout();
    // Lays out at once so the new thickness shows without waiting for the next pass.
    layoutIfNeeded();
}

std::shared_ptr<kit::View> TSNCropOverlayView::edgeView(int edge) const {
    const auto it = m_edges.find(edge);
    return it == m_edges.end() ? nullptr : it->second;
}

double TSNCropOverlayView::edgeThickness(int edge) const {
    const auto it = m_edgeThickness.find(edge);
    return it == m_edgeThickness.end() ? 0 : it->second;
}

void TSNCropOverlayView::setGridHidden(bool hidden) {
    if (m_gridView) {
        m_gridView->setVisible(!hidden);
    }
}

void TSNCropOverlayView::setSmallGridHidden(bool hidden) {
    if (m_smallGridView) {
        m_smallGridView->setVisible(!hidden);
    }
}

void TSNCropOverlayView::presentInView(const std::shared_ptr<kit::View>& view) {
    tsn_addFillingView(*view, *this);
}

void TSNCropOverlayView::layoutSubviews() {
    kit::View::layoutSubviews();
    if (!m_gridView) {
        return;
    }
    const double w = bounds().size.width;
    const double h = bounds().size.height;
    const double t = kArmThickness;
    const double l = kArmLength;
    m_smallGridView->setFrame(gfx::Rect(0, 0, w, h));
    m_gridView->setFrame(gfx::Rect(0, 0, w, h));
    // Top-left, top-right, bottom-left, bottom-right: vertical arm, then horizontal arm.
    m_arms[0]->setFrame(gfx::Rect(-t, -t, t, l));
    m_arms[1]->setFrame(gfx::Rect(-t, -t, l, t));
    m_arms[2]->setFrame(gfx::Rect(w, -t, t, l));
    // Arms overhang by t so each corner's pair meets outside the frame: with t 3 and l 20, this
    // arm spans x from w - 17 to w + 3, ending at the outer side of the vertical arm beside it.
    m_arms[3]->setFrame(gfx::Rect(w + t - l, -t, l, t));
    m_arms[4]->setFrame(gfx::Rect(-t, h + t - l, t, l));
    m_arms[5]->setFrame(gfx::Rect(-t, h, l, t));
    m_arms[6]->setFrame(gfx::Rect(w, h + t - l, t, l));
    m_arms[7]->setFrame(gfx::Rect(w + t - l, h, l, t));
    // The four side keys exist from build(), so operator[] reads them without inserting.
    const double left = m_edgeThickness[TSNCropEdgeLeft];
    const double top = m_edgeThickness[TSNCropEdgeTop];
    const double right = m_edgeThickness[TSNCropEdgeRight];
    const double bottom = m_edgeThickness[TSNCropEdgeBottom];
    // Each line grows outward from the frame's edge: a 2-point left line spans x from -2 to 0.
    m_edges[TSNCropEdgeLeft]->setFrame(gfx::Rect(-left, 0, left, h));
    m_edges[TSNCropEdgeTop]->setFrame(gfx::Rect(0, -top, w, top));
    m_edges[TSNCropEdgeRight]->setFrame(gfx::Rect(w, 0, right, h));
    m_edges[TSNCropEdgeBottom]->setFrame(gfx::Rect(0, h, w, bottom));
}
