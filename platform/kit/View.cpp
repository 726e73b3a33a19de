/*
 * Implements a view that owns a Layer and acts as its delegate, storing geometry, opacity,
 * visibility and clipping on that layer while keeping the subview tree, tint, autoresizing and
 * layout state itself. Subview changes go through placeSubview and removeFromSuperview, which keep
 * the sublayer order in step with m_subviews and send the will/did superview and window callbacks,
 * plus appearance calls when a subtree's window visibility changes. Layout requests set flags up
 * the ancestor chain, and layoutIfNeeded consumes them in a bounded number of rounds after
 * updating constraints. A process-wide layout engine, gesture hooks and layer action provider can
 * be installed.
 */
#include "platform/kit/View.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>

namespace kit {

namespace {

constexpr const char* kViewLog = "kit.view";
// Tint returned when neither the view nor any ancestor sets one.
constexpr gfx::Color kSystemBlue{0.0, 122.0 / 255.0, 1.0, 1.0};

// Process-wide engine; while it is null, layoutSubviews does nothing and hierarchy changes are not
// reported.
std::shared_ptr<ViewLayoutEngine>& layoutEngineSlot() {
    static std::shared_ptr<ViewLayoutEngine> engine;
    return engine;
}

GestureRecognizerHooks& gestureHooks() {
    static GestureRecognizerHooks hooks;
    return hooks;
}

View::LayerActionProvider& actionProvider() {
    static View::LayerActionProvider provider;
    return provider;
}

/// Preorder walk that tolerates changes made by the callbacks.
template <class F> void forEachInSubtree(View& root, const F& f) {
    // keep holds the root alive if a callback detaches it; children are copied so callbacks that
    // add or remove subviews do not break the loop, and a child removed meanwhile is still
    // visited.
    const auto keep = root.sharedView();
    f(root);
    const auto children = root.subviews();
    for (const auto& child : children) {
        forEachInSubtree(*child, f);
    }
}

bool isVisibleWindow(const Window* window) {
    return window != nullptr && window->isVisible();
}

/// New (origin, length) along one axis for an autoresizing mask.
void resizeAxis(double& origin, double& length, double oldParent, double newParent,
                bool flexibleStart, bool flexibleLength, bool flexibleEnd) {
    // The change in parent size is split among the flexible parts in proportion to their current
    // lengths. Example: parent 100 to 200, origin 10, length 30 (end margin 60), flexible length
    // and end margin: total 90, length grows by 100*30/90 ≈ 33.3 to 63.3, origin stays 10, and the
    // end margin absorbs the rest, becoming 126.7.
    const double delta = newParent - oldParent;
    // With no flexible part, the origin and length stay fixed.
    if (delta == 0 || !(flexibleStart || flexibleLength || flexibleEnd)) {
        return;
    }
    double start = origin;
    double size = length;
    double end = oldParent - origin - length;
    double total = 0;
    int count = 0;
    if (flexibleStart) {
        total += std::max(0.0, start);
        ++count;
    }
    if (flexibleLength) {
        total += std::max(0.0, size);
        ++count;
    }
    if (flexibleEnd) {
        total += std::max(0.0, end);
        ++count;
    }
    auto share = [&](double part) {
        // When every flexible part is 0 or negative, the change is split equally, e.g. delta 20
        // with flexible start and length gives each 10; count is at least 1 here.
        return total > 0 ? delta * std::max(0.0, part) / total : delta / count;
    };
    const double startShare = flexibleStart ? share(start) : 0;
    const double lengthShare = flexibleLength ? share(size) : 0;
    origin = start + startShare;
    // Shrinking never makes the length negative.
    length = std::max(0.0, size + lengthShare);
}

} // namespace

// Redraw uses the same gravity as ScaleToFill; its redraw on resize comes from
// setNeedsDisplayOnBoundsChange and boundsSizeDidChange.
ContentsGravity contentsGravityFor(ContentMode mode) {
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return ContentsGravity::Resize;
    case ContentMode::ScaleAspectFit:
        return ContentsGravity::ResizeAspect;
    case ContentMode::ScaleAspectFill:
        return ContentsGravity::ResizeAspectFill;
    case ContentMode::Center:
        return ContentsGravity::Center;
    case ContentMode::Top:
        return ContentsGravity::Top;
    case ContentMode::Bottom:
        return ContentsGravity::Bottom;
    case ContentMode::Left:
        return ContentsGravity::Left;
    case ContentMode::Right:
        return ContentsGravity::Right;
    case ContentMode::TopLeft:
        return ContentsGravity::TopLeft;
    case ContentMode::TopRight:
        return ContentsGravity::TopRight;
    case ContentMode::BottomLeft:
        return ContentsGravity::BottomLeft;
    case ContentMode::BottomRight:
        return ContentsGravity::BottomRight;
    }
    // Reached only for a value outside the listed enumerators.
    return ContentsGravity::Resize;
}

std::shared_ptr<View> View::make(const gfx::Rect& frame) {
    return std::make_shared<View>(frame);
}

View::View(const gfx::Rect& frame, std::shared_ptr<Layer> layer)
    : m_layer(layer ? std::move(layer) : Layer::make()) {
    m_layer->setDelegate(this);
    // Bounds start at origin 0, and the position is placed by the anchor point so the frame origin
    // is kept for any anchor. Example: frame {10,20,100,50} with anchor (0.5,0.5) gives position
    // (60,45).
    const gfx::Rect f = frame.standardized();
    m_layer->setBounds({0, 0, f.size.width, f.size.height});
    m_layer->setPosition({f.origin.x + m_layer->anchorPoint().x * f.size.width,
                          f.origin.y + m_layer->anchorPoint().y * f.size.height});
}

View::~View() {
    // The layer may be passed in and held elsewhere, so the delegate pointer is cleared only if it
    // still points here.
    if (m_layer->delegate() == this) {
        m_layer->setDelegate(nullptr);
    }
}

std::shared_ptr<Window> View::window() const {
    // A window returns itself; setWindowRecursively never sets m_window on windows.
    if (m_isWindow) {
        return std::static_pointer_cast<Window>(
            std::const_pointer_cast<Responder>(shared_from_this()));
    }
    return m_window.lock();
}

// --- Geometry ------------------------------------------------------------------------------

void View::setFrame(const gfx::Rect& frame) {
    TSN_ASSERT_MAIN_THREAD();
    const gfx::Rect f = frame.standardized();
    if (!f.isFinite()) {
        base::Log::warning(kViewLog, "ignored a frame that is not finite");
        return;
    }
    // The bounds origin is kept and only the size is taken from the frame; the center is then
    // placed by the anchor point, as in the constructor.
    setBounds({bounds().origin, f.size});
    const gfx::Point anchor = m_layer->anchorPoint();
    setCenter({f.origin.x + anchor.x * f.size.width, f.origin.y + anchor.y * f.size.height});
}

void View::setBounds(const gfx::Rect& bounds) {
    TSN_ASSERT_MAIN_THREAD();
    if (!bounds.isFinite()) {
        base::Log::warning(kViewLog, "ignored bounds that are not finite");
        return;
    }
    const gfx::Size oldSize = m_layer->bounds().size;
    m_layer->setBounds(bounds);
    // Only a size change triggers autoresizing, layout and redraw; moving the bounds origin alone
    // does not.
    if (!(oldSize == bounds.size)) {
        boundsSizeDidChange(oldSize);
    }
}

void View::setCenter(gfx::Point center) {
    TSN_ASSERT_MAIN_THREAD();
    if (!center.isFinite()) {
        base::Log::warning(kViewLog, "ignored a center that is not finite");
        return;
    }
    m_layer->setPosition(center);
}

void View::setTransform(const gfx::AffineTransform& transform) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setAffineTransform(transform);
}

void View::setAnchorPoint(gfx::Point anchor) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setAnchorPoint(anchor);
}

void View::boundsSizeDidChange(gfx::Size oldSize) {
    const gfx::Size newSize = bounds().size;
    if (m_autoresizesSubviews) {
        // Copied because resize callbacks may change the subview list.
        const auto children = m_subviews;
        for (const auto& child : children) {
            child->resizeWithOldSuperviewSize(oldSize, newSize);
        }
    }
    setNeedsLayout();
    if (m_contentMode == ContentMode::Redraw) {
        setNeedsDisplay();
    }
}

void View::resizeWithOldSuperviewSize(gfx::Size oldSize, gfx::Size newSize) {
    const Autoresizing mask = m_autoresizingMask;
    if (mask == Autoresizing::None) {
        return;
    }
    const gfx::Rect f = frame();
    double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
    resizeAxis(x, w, oldSize.width, newSize.width, hasFlag(mask, Autoresizing::FlexibleLeftMargin),
               hasFlag(mask, Autoresizing::FlexibleWidth),
               hasFlag(mask, Autoresizing::FlexibleRightMargin));
    resizeAxis(y, h, oldSize.height, newSize.height, hasFlag(mask, Autoresizing::FlexibleTopMargin),
               hasFlag(mask, Autoresizing::FlexibleHeight),
               hasFlag(mask, Autoresizing::FlexibleBottomMargin));
    // A view with an identity transform just takes the new frame.
    if (transform().isIdentity()) {
        setFrame({x, y, w, h});
        return;
    }
    // A transformed view keeps its transform: move the center by the frame's move and scale
    // the bounds by the frame's change of size.
    const double sx = f.size.width > 0 ? w / f.size.width : 1;
    const double sy = f.size.height > 0 ? h / f.size.height : 1;
    const gfx::Rect b = bounds();
    setBounds({b.origin, {b.size.width * sx, b.size.height * sy}});
    const gfx::Point c = center();
    // The center moves by the distance between the new and old frame midpoints.
    setCenter({c.x + (x + w / 2) - f.midX(), c.y + (y + h / 2) - f.midY()});
}

// --- Appearance ----------------------------------------------------------------------------

void View::setAlpha(double alpha) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setOpacity(alpha);
}

void View::setHidden(bool hidden) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setHidden(hidden);
}

void View::setBackgroundColor(const gfx::Color& color) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setBackgroundColor(color);
}

void View::setClipsToBounds(bool clips) {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setMasksToBounds(clips);
}

void View::setContentMode(ContentMode mode) {
    TSN_ASSERT_MAIN_THREAD();
    m_contentMode = mode;
    m_layer->setContentsGravity(contentsGravityFor(mode));
    m_layer->setNeedsDisplayOnBoundsChange(mode == ContentMode::Redraw);
}

gfx::Color View::tintColor() const {
    // Looked up through the ancestors: the view's own tint, else the nearest superview's, else the
    // system blue.
    if (m_tintColor) {
        return *m_tintColor;
    }
    if (const auto super = superview()) {
        return super->tintColor();
    }
    return kSystemBlue;
}

void View::setTintColor(std::optional<gfx::Color> color) {
    TSN_ASSERT_MAIN_THREAD();
    m_tintColor = color;
    notifyTintColorChange();
}

void View::notifyTintColorChange() {
    // keep holds this view alive through the callbacks. Only children without their own tint are
    // visited, since a set tint blocks the inherited change for that whole subtree.
    const auto keep = sharedView();
    tintColorDidChange();
    const auto children = m_subviews;
    for (const auto& child : children) {
        if (!child->m_tintColor) {
            child->notifyTintColorChange();
        }
    }
}

// --- Hierarchy -----------------------------------------------------------------------------

bool View::isDescendantOf(const View& view) const {
    // Walks from this view up through weak superview links, so a view counts as a descendant of
    // itself.
    for (const View* v = this; v != nullptr;) {
        if (v == &view) {
            return true;
        }
        const auto super = v->m_superview.lock();
        v = super.get();
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Depth-first preorder: this view first, then each subtree in order, returning the first
    // match.
    if (m_tag == tag) {
        return sharedView();
    }
    for (const auto& child : m_subviews) {
        if (auto found = child->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // The index past the end is clamped by findIndex to the end of the list, so the view is
    // appended.
    placeSubview(view, Placement::Index, m_subviews.size() + 1, nullptr);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    placeSubview(view, Placement::Index, index, nullptr);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
    placeSubview(view, Placement::Below, 0, sibling.get());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
    placeSubview(view, Placement::Above, 0, sibling.get());
}

void View::syncLayerOrder(const std::shared_ptr<View>& view, std::size_t index) {
    // The subview's layer goes right below the layer of the subview that follows it, so that
    // sublayers added to the view's layer by hand keep their place.
    if (index + 1 < m_subviews.size()) {
        m_layer->insertSublayerBelow(view->m_layer, m_subviews[index + 1]->m_layer);
    } else {
        m_layer->addSublayer(view->m_layer);
    }
}

void View::placeSubview(const std::shared_ptr<View>& view, Placement placement, std::size_t index,
                        const View* sibling) {
    TSN_ASSERT_MAIN_THREAD();
    // Refusing self and ancestors keeps the tree free of cycles.
    if (!view || view.get() == this || isDescendantOf(*view)) {
        base::Log::warning(kViewLog, "refused to add a view to itself or its descendant");
        return;
    }
    // keep holds the view alive while it is out of the old superview's list; self keeps this view
    // alive through the callbacks.
    const std::shared_ptr<View> keep = view;
    const auto self = sharedView();
    // Index placement is clamped to the list size; Below and Above look the sibling up in the
    // current list and fall back to the end when it is not a subview.
    auto findIndex = [&](std::size_t fallback) {
        if (placement == Placement::Index) {
            return std::min(index, m_subviews.size());
        }
        for (std::size_t i = 0; i < m_subviews.size(); ++i) {
            if (m_subviews[i].get() == sibling) {
                return placement == Placement::Below ? i : i + 1;
            }
        }
        return fallback;
    };

    // A move within the same superview only reorders and sends no callbacks; the index is found
    // after the view is erased.
    if (view->superview().get() == this) {
        // Only the order changes.
        m_subviews.erase(std::find(m_subviews.begin(), m_subviews.end(), view));
        const std::size_t at = findIndex(m_subviews.size());
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(at), view);
        syncLayerOrder(view, at);
        return;
    }

    // Both windows are read before anything moves, so the window callbacks see the old and new
    // window.
    const auto oldWindow = view->window();
    const auto newWindow = window();
    view->willMoveToSuperview(this);
    // Window callbacks are sent only when the window actually changes.
    if (oldWindow != newWindow) {
        willMoveSubtreeToWindow(*view, oldWindow.get(), newWindow.get());
    }
    if (const auto oldSuperview = view->superview()) {
        oldSuperview->willRemoveSubview(*view);
        auto& list = oldSuperview->m_subviews;
        list.erase(std::remove(list.begin(), list.end(), view), list.end());
        oldSuperview->setNeedsLayout();
    }
    const std::size_t at = findIndex(m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(at), view);
    // The superview link is set before the layer is placed and the window is propagated.
    view->m_superview = self;
    syncLayerOrder(view, at);
    if (oldWindow != newWindow) {
        view->setWindowRecursively(newWindow);
        didMoveSubtreeToWindow(*view, oldWindow.get(), newWindow.get());
    }
    view->didMoveToSuperview();
    didAddSubview(*view);
    // Only a view that inherits its tint is notified, since its effective tint may differ under
    // the new superview.
    if (!view->m_tintColor) {
        view->notifyTintColorChange();
    }
    setNeedsLayout();
    view->setNeedsLayout();
    view->setNeedsUpdateConstraints();
    // The engine hears of the change after all callbacks have run.
    if (auto* engine = layoutEngine()) {
        engine->hierarchyDidChange(*view);
    }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    TSN_ASSERT_MAIN_THREAD();
    if (view && view->superview().get() == this) {
        // placeSubview erases the view first, so index size() clamps to the last place, the front.
        placeSubview(view, Placement::Index, m_subviews.size(), nullptr);
    }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    TSN_ASSERT_MAIN_THREAD();
    if (!view || view->superview().get() != this) {
        return;
    }
    m_subviews.erase(std::find(m_subviews.begin(), m_subviews.end(), view));
    m_subviews.insert(m_subviews.begin(), view);
    // The layer goes to sublayer index 0, beneath every sublayer of this layer.
    m_layer->insertSublayer(view->m_layer, 0);
}

void View::exchangeSubviews(std::size_t first, std::size_t second) {
    TSN_ASSERT_MAIN_THREAD();
    if (first >= m_subviews.size() || second >= m_subviews.size() || first == second) {
        return;
    }
    // Layer indices are read before the swap; the layers are exchanged only when both are found in
    // a superlayer.
    const auto a = m_subviews[first]->m_layer->indexInSuperlayer();
    const auto b = m_subviews[second]->m_layer->indexInSuperlayer();
    std::swap(m_subviews[first], m_subviews[second]);
    if (a && b) {
        m_layer->exchangeSublayers(*a, *b);
    }
}

void View::removeFromSuperview() {
    TSN_ASSERT_MAIN_THREAD();
    const auto super = superview();
    if (!super) {
        return;
    }
    // self keeps this view alive once the superview's list drops it.
    const auto self = sharedView();
    const auto oldWindow = window();
    // The will callbacks run while the view is still attached, and the did callbacks after it is
    // detached.
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        willMoveSubtreeToWindow(*this, oldWindow.get(), nullptr);
    }
    super->willRemoveSubview(*this);
    auto& list = super->m_subviews;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    m_superview.reset();
    m_layer->removeFromSuperlayer();
    if (oldWindow) {
        setWindowRecursively(nullptr);
        didMoveSubtreeToWindow(*this, oldWindow.get(), nullptr);
    }
    didMoveToSuperview();
    super->setNeedsLayout();
    if (auto* engine = layoutEngine()) {
        engine->hierarchyDidChange(*this);
    }
}

void View::setWindowRecursively(const std::shared_ptr<Window>& window) {
    forEachInSubtree(*this, [&](View& v) {
        // Windows are skipped so their own m_window stays unset.
        if (!v.m_isWindow) {
            v.m_window = window;
        }
    });
}

void View::willMoveSubtreeToWindow(View& root, Window* oldWindow, Window* newWindow) {
    const bool wasVisible = isVisibleWindow(oldWindow);
    const bool willBeVisible = isVisibleWindow(newWindow);
    // Appearance begins only when visibility changes, e.g. moving from a hidden window to a
    // visible one counts as appearing, while moving between two visible windows does not.
    if (wasVisible != willBeVisible) {
        ViewController::beginAutomaticAppearance(root, willBeVisible);
    }
    if (oldWindow != nullptr) {
        // The old window is told before any view gets willMoveToWindow.
        oldWindow->subtreeWillLeave(root);
    }
    forEachInSubtree(root, [&](View& v) { v.willMoveToWindow(newWindow); });
}

void View::didMoveSubtreeToWindow(View& root, Window* oldWindow, Window* newWindow) {
    forEachInSubtree(root, [&](View& v) { v.didMoveToWindow(); });
    if (isVisibleWindow(oldWindow) != isVisibleWindow(newWindow)) {
        ViewController::endAutomaticAppearance(root);
    }
}

// --- Layout --------------------------------------------------------------------------------

void View::markSubtreeNeedsLayout() {
    for (View* v = this; v != nullptr;) {
        // The walk stops at the first ancestor already flagged, since its own ancestors are
        // flagged too; this view is flagged and passed even if it was flagged already.
        if (v->m_subtreeNeedsLayout && v != this) {
            break;
        }
        v->m_subtreeNeedsLayout = true;
        const auto super = v->m_superview.lock();
        v = super.get();
    }
}

void View::setNeedsLayout() {
    TSN_ASSERT_MAIN_THREAD();
    m_needsLayout = true;
    markSubtreeNeedsLayout();
    Layer::setNeedsRedraw();
}

void View::layoutIfNeeded() {
    TSN_ASSERT_MAIN_THREAD();
    const auto self = sharedView();
    // Layout starts from the topmost ancestor that needs it, so a parent's layout, which may
    // resize this view, runs first.
    std::shared_ptr<View> top = self;
    for (auto s = superview(); s; s = s->superview()) {
        if (s->m_needsLayout) {
            top = s;
        }
    }
    // Layout may ask for more layout (a subview resized by its parent's layoutSubviews marks
    // itself, which the walk below reaches; changes further up are taken in a few rounds).
    for (int round = 0; round < 8; ++round) {
        top->updateConstraintsIfNeeded();
        if (auto* engine = layoutEngine()) {
            engine->layoutPassWillBegin(*top);
        }
        top->layoutSubtree();
        if (!top->m_needsLayout && !top->m_subtreeNeedsLayout) {
            return;
        }
    }
    base::Log::warning(kViewLog, "layout did not settle after 8 rounds");
}

void View::layoutSubtree() {
    const auto keep = sharedView();
    // Cleared before layoutSubviews, so marks made during this pass set it again and call for
    // another round.
    m_subtreeNeedsLayout = false;
    if (m_needsLayout) {
        m_needsLayout = false;
        const auto controller = m_viewController.lock();
        if (controller) {
            controller->viewWillLayoutSubviews();
        }
        layoutSubviews();
        if (controller) {
            controller->viewDidLayoutSubviews();
        }
    }
    const auto children = m_subviews;
    for (const auto& child : children) {
        // A child moved elsewhere by layoutSubviews is skipped here.
        if ((child->m_needsLayout || child->m_subtreeNeedsLayout) &&
            child->superview().get() == this) {
            child->layoutSubtree();
        }
    }
}

void View::layoutSubviews() {
    if (auto* engine = layoutEngine()) {
        engine->layoutSubviews(*this);
    }
}

gfx::Size View::sizeThatFits(gfx::Size size) const {
    static_cast<void>(size);
    // The current size, which makes sizeToFit change nothing unless a subclass overrides this.
    return bounds().size;
}

void View::sizeToFit() {
    TSN_ASSERT_MAIN_THREAD();
    const gfx::Size fitted = sizeThatFits(bounds().size);
    const gfx::Rect f = frame();
    setFrame({f.origin, fitted});
}

gfx::Size View::intrinsicContentSize() const {
    return {kNoIntrinsicMetric, kNoIntrinsicMetric};
}

void View::invalidateIntrinsicContentSize() {
    TSN_ASSERT_MAIN_THREAD();
    if (auto* engine = layoutEngine()) {
        engine->intrinsicContentSizeDidChange(*this);
    }
    // The superview lays out again, as its layout may depend on this view's size.
    if (const auto super = superview()) {
        super->setNeedsLayout();
    }
}

void View::setNeedsUpdateConstraints() {
    TSN_ASSERT_MAIN_THREAD();
    m_needsUpdateConstraints = true;
    // Unlike markSubtreeNeedsLayout, this walk always goes to the root, with no early stop.
    for (View* v = this; v != nullptr;) {
        v->m_subtreeNeedsUpdateConstraints = true;
        const auto super = v->m_superview.lock();
        v = super.get();
    }
    setNeedsLayout();
}

void View::updateConstraintsIfNeeded() {
    if (!m_subtreeNeedsUpdateConstraints) {
        return;
    }
    const auto keep = sharedView();
    m_subtreeNeedsUpdateConstraints = false;
    // Post-order: all children update before this view's updateConstraints.
    const auto children = m_subviews;
    for (const auto& child : children) {
        child->updateConstraintsIfNeeded();
    }
    if (m_needsUpdateConstraints) {
        m_needsUpdateConstraints = false;
        updateConstraints();
    }
}

void View::setLayoutEngine(std::shared_ptr<ViewLayoutEngine> engine) {
    layoutEngineSlot() = std::move(engine);
}

ViewLayoutEngine* View::layoutEngine() {
    return layoutEngineSlot().get();
}

// --- Drawing -------------------------------------------------------------------------------

void View::setNeedsDisplay() {
    TSN_ASSERT_MAIN_THREAD();
    m_layer->setNeedsDisplay();
}

void View::setNeedsDisplayInRect(const gfx::Rect& rect) {
    // The rect is ignored and the whole layer is redrawn.
    static_cast<void>(rect);
    setNeedsDisplay();
}

void View::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(canvas);
    static_cast<void>(rect);
    // Set only by this base version; an override that does not call it leaves the flag false,
    // which drawLayer reads as real drawing.
    m_baseDrawRectCalled = true;
}

namespace {

/// The classes of views whose drawRect was found to be the base's: no view of them draws. A view
/// learns whether it draws by trying, and a try takes a backing of the view's size (cleared, its
/// pages touched); a new screen of plain full-size views paid that for each of them on its first
/// frame. Kept apart per class, since one class's drawRect draws alike for all its views.
class ViewClassesWithoutDrawing {
public:
    static ViewClassesWithoutDrawing& shared() {
        static ViewClassesWithoutDrawing classes;
        return classes;
    }
    // The mutex serializes lookups and inserts into the shared set.
    bool contains(const std::type_info& type) {
        std::lock_guard lock(m_mutex);
        return m_classes.contains(std::type_index(type));
    }
    void add(const std::type_info& type) {
        std::lock_guard lock(m_mutex);
        m_classes.insert(std::type_index(type));
    }

private:
    std::mutex m_mutex;
    std::unordered_set<std::type_index> m_classes;
};

} // namespace

bool View::layerMayDraw(const Layer& layer) const {
    // Layers other than the view's own are never held back.
    if (&layer != m_layer.get()) {
        return true;
    }
    // typeid(*this) gives the dynamic type, so each subclass is recorded apart from its base.
    return !m_noCustomDrawing && !ViewClassesWithoutDrawing::shared().contains(typeid(*this));
}

bool View::drawLayer(Layer& layer, gfx::Canvas& canvas) {
    if (&layer != m_layer.get() || m_noCustomDrawing) {
        return false;
    }
    // The flag is reset first; if the base drawRect ran, the view and its class are marked as not
    // drawing and false is returned.
    m_baseDrawRectCalled = false;
    drawRect(canvas, layer.bounds());
    if (m_baseDrawRectCalled) {
        m_noCustomDrawing = true;
        ViewClassesWithoutDrawing::shared().add(typeid(*this));
        return false;
    }
    return true;
}

std::shared_ptr<LayerAnimation> View::actionForLayer(Layer& layer, std::string_view key) {
    const auto& provider = actionProvider();
    // Without a provider there is no action for any key.
    return provider ? provider(*this, layer, key) : nullptr;
}

void View::setLayerActionProvider(LayerActionProvider provider) {
    actionProvider() = std::move(provider);
}

// --- Hit testing ---------------------------------------------------------------------------

bool View::pointInside(gfx::Point point, const Event* event) const {
    static_cast<void>(event);
    return bounds().contains(point);
}

bool View::takesTouches(double now) const {
    // Hidden, nearly transparent (alpha below 0.01), interaction-disabled or animation-blocked
    // views take no touches, and neither does their subtree.
    return !isHidden() && alpha() >= 0.01 && m_userInteractionEnabled &&
           !ViewAnimation::blocksUserInteraction(*m_layer, now);
}

std::shared_ptr<View> View::hitTest(gfx::Point point, const Event* event) {
    if (!takesTouches(base::Clock::currentTime())) {
        return nullptr;
    }
    if (!point.isFinite() || !pointInside(point, event)) {
        return nullptr;
    }
    const auto children = m_subviews;
    // Last subviews are frontmost, so they are tried first and the topmost hit wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // The inverse of the child's transform to this layer maps the point into child
        // coordinates; an uninvertible transform skips the child.
        const auto toChild = (*it)->m_layer->transformToSuperlayer().inverted();
        if (!toChild) {
            continue; // collapsed to a line or a point
        }
        const auto inChild = toChild->apply(point);
        if (!inChild) {
            continue;
        }
        if (auto hit = (*it)->hitTest(*inChild, event)) {
            return hit;
        }
    }
    // No subview was hit, so this view is.
    return sharedView();
}

// --- Coordinates ---------------------------------------------------------------------------

const Layer* View::windowLayerFor(const View* view) const {
    // A null view means window coordinates; outside a window the target layer is null.
    if (view != nullptr) {
        return view->m_layer.get();
    }
    const auto w = window();
    return w ? static_cast<const View*>(w.get())->m_layer.get() : nullptr;
}

gfx::Point View::convertPointTo(gfx::Point point, const View* view) const {
    return m_layer->convertPointTo(point, windowLayerFor(view));
}

gfx::Point View::convertPointFrom(gfx::Point point, const View* view) const {
    return m_layer->convertPointFrom(point, windowLayerFor(view));
}

gfx::Rect View::convertRectTo(const gfx::Rect& rect, const View* view) const {
    return m_layer->convertRectTo(rect, windowLayerFor(view));
}

gfx::Rect View::convertRectFrom(const gfx::Rect& rect, const View* view) const {
    return m_layer->convertRectFrom(rect, windowLayerFor(view));
}

// --- Snapshots -----------------------------------------------------------------------------

gfx::Image View::renderImage(const gfx::Rect& rect, double scale, gfx::Opacity opacity) {
    TSN_ASSERT_MAIN_THREAD();
    return Renderer::renderToImage(*m_layer, rect, scale, opacity);
}

gfx::Image View::snapshotImage(bool afterScreenUpdates) {
    TSN_ASSERT_MAIN_THREAD();
    if (afterScreenUpdates) {
        layoutIfNeeded();
    }
    return renderImage(bounds(), 0, gfx::Opacity::Translucent);
}

bool View::drawViewHierarchyInRect(gfx::Canvas& canvas, const gfx::Rect& rect,
                                   bool afterScreenUpdates) {
    TSN_ASSERT_MAIN_THREAD();
    if (afterScreenUpdates) {
        layoutIfNeeded();
    }
    const gfx::Rect b = bounds();
    // Empty bounds would divide by zero in the scale below.
    if (b.isEmpty() || rect.isEmpty()) {
        return false;
    }
    canvas.save();
    canvas.translate(rect.origin.x, rect.origin.y);
    // Maps bounds onto rect: move to rect's origin, scale, then shift the bounds origin to 0.
    // Example: bounds 100x50 drawn into 200x100 gives scale 2 on both axes.
    canvas.scale(rect.size.width / b.size.width, rect.size.height / b.size.height);
    canvas.translate(-b.origin.x, -b.origin.y);
    Renderer::renderInContext(*m_layer, canvas);
    canvas.restore();
    return true;
}

// --- Gesture recognizers -------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    TSN_ASSERT_MAIN_THREAD();
    // Null and already attached recognizers are ignored, so the attached hook runs once per
    // recognizer.
    if (!recognizer || std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(),
                                 recognizer) != m_gestureRecognizers.end()) {
        return;
    }
    m_gestureRecognizers.push_back(recognizer);
    if (gestureHooks().attached) {
        gestureHooks().attached(*recognizer, *this);
    }
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    TSN_ASSERT_MAIN_THREAD();
    const auto found =
        std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer);
    if (found == m_gestureRecognizers.end()) {
        return;
    }
    // keep holds the recognizer alive after the erase so the detached hook gets a live object.
    const std::shared_ptr<GestureRecognizer> keep = *found;
    m_gestureRecognizers.erase(found);
    if (gestureHooks().detached) {
        gestureHooks().detached(*keep, *this);
    }
}

void View::setGestureRecognizerHooks(GestureRecognizerHooks hooks) {
    gestureHooks() = std::move(hooks);
}

// --- Responder -----------------------------------------------------------------------------

std::shared_ptr<Responder> View::nextResponder() const {
    // The view's controller, if any, comes before the superview in the responder chain.
    if (auto controller = m_viewController.lock()) {
        return controller;
    }
    return superview();
}

} // namespace kit
