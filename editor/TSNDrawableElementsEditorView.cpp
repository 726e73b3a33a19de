/*
 * Hosts the user's drawable elements on a clear, clipping view and routes the canvas-wide pan,
 * pinch, rotation and tap gestures to whichever element is active. m_drawableElements keeps the
 * elements in z-order (last is on top) and is republished through m_observableElements only when
 * an element is inserted or removed. Activation deactivates the others, moves the chosen element
 * to the end of the list and reports to the editor's delegate. The canvas also acts as each
 * element's delegate and alignment data source, supplying snapping anchors, and places the hint
 * bubbles that TSNHintManager hands out. Build it with make(), since setup needs a shared pointer
 * to the canvas.
 */
#include "editor/TSNDrawableElementsEditorView.h"

#include "app/TSNHintManager.h"
#include "editor/NSArray+TSNAdditions.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>
#include <utility>

// Two-step construction: setupContents() hands out weak and shared pointers to the canvas, which
// sharedView() can give only once the object is owned by a shared_ptr.
std::shared_ptr<TSNDrawableElementsEditorView>
TSNDrawableElementsEditorView::make(const gfx::Rect& frame) {
    auto canvas = std::make_shared<TSNDrawableElementsEditorView>(frame);
    canvas->setupContents();
    return canvas;
}

TSNDrawableElementsEditorView::TSNDrawableElementsEditorView(const gfx::Rect& frame)
    : kit::View(frame) {
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
}

TSNDrawableElementsEditorView::~TSNDrawableElementsEditorView() = default;

void TSNDrawableElementsEditorView::setupContents() {
    // The guide-line grid goes in first, so that later elements are added above it.
    m_autoAlignableGridView = TSNAutoAlignableGridView::make();
    m_autoAlignableGridView->presentInView(*this);
    // When a hint succeeds, the next one is shown.
    const std::weak_ptr<TSNDrawableElementsEditorView> weak =
        std::static_pointer_cast<TSNDrawableElementsEditorView>(sharedView());
    // The block holds the canvas weakly, so the shared manager does not keep a closed canvas
    // alive.
    TSNHintManager::sharedManager()->setOnSuccessBlock(
        [weak](const std::shared_ptr<TSNHintView>&, TSNHintManager::HintType) {
            if (const auto canvas = weak.lock()) {
                canvas->showTextHintIfNeeded();
            }
        });
    setupGestures();
}

void TSNDrawableElementsEditorView::setupGestures() {
    const auto self = std::static_pointer_cast<TSNDrawableElementsEditorView>(sharedView());
    const std::weak_ptr<TSNDrawableElementsEditorView> weak = self;
    // Wraps a per-recognizer action so that the recognizer's target holds the canvas only weakly
    // and does nothing once the canvas is gone.
    auto with = [weak](auto method) {
        return [weak, method](kit::GestureRecognizer& recognizer) {
            if (const auto canvas = weak.lock()) {
                method(*canvas, recognizer);
            }
        };
    };

    m_pan = std::make_shared<kit::PanGestureRecognizer>();
    m_pan->addTarget(with([](TSNDrawableElementsEditorView& canvas, kit::GestureRecognizer& r) {
        canvas.panGesture(static_cast<kit::PanGestureRecognizer&>(r));
    }));
    m_rotation = std::make_shared<kit::RotationGestureRecognizer>();
    m_rotation->addTarget(
        with([](TSNDrawableElementsEditorView& canvas, kit::GestureRecognizer& r) {
            canvas.rotateGesture(static_cast<kit::RotationGestureRecognizer&>(r));
        }));
    m_pinch = std::make_shared<kit::PinchGestureRecognizer>();
    m_pinch->addTarget(with([](TSNDrawableElementsEditorView& canvas, kit::GestureRecognizer& r) {
        canvas.pinchGesture(static_cast<kit::PinchGestureRecognizer&>(r));
    }));
    // Only these three get the canvas as delegate, so pan, pinch and rotation can run together
    // (see gestureRecognizerShouldRecognizeSimultaneously).
    for (const std::shared_ptr<kit::GestureRecognizer>& recognizer :
         {std::static_pointer_cast<kit::GestureRecognizer>(m_pan),
          std::static_pointer_cast<kit::GestureRecognizer>(m_rotation),
          std::static_pointer_cast<kit::GestureRecognizer>(m_pinch)}) {
        recognizer->setDelegate(self);
        addGestureRecognizer(recognizer);
    }

    m_tap = std::make_shared<kit::TapGestureRecognizer>();
    m_tap->addTarget(with([](TSNDrawableElementsEditorView& canvas, kit::GestureRecognizer& r) {
        canvas.tapGesture(static_cast<kit::TapGestureRecognizer&>(r));
    }));
    // A tap that could be the start of a drag waits for the pan to fail, so a drag never also
    // deactivates the elements.
    m_tap->requireGestureRecognizerToFail(m_pan);
    addGestureRecognizer(m_tap);
}

// Answers true for every pair, so one hand can move, pinch and rotate an element at once.
bool TSNDrawableElementsEditorView::gestureRecognizerShouldRecognizeSimultaneously(
    kit::GestureRecognizer& recognizer, kit::GestureRecognizer& other) {
    static_cast<void>(recognizer);
    static_cast<void>(other);
    return true;
}

// --- Gestures ---------------------------------------------------------------------------------

void TSNDrawableElementsEditorView::panGesture(kit::PanGestureRecognizer& recognizer) {
    // Keeps the canvas alive for the whole call, since the element callbacks may release the last
    // outside reference.
    const auto keep = sharedView();
    // Only at the start of a pan with nothing active: the element under the finger (if any) is
    // picked, otherwise the pan moves nothing.
    if (!activeView() && recognizer.state() == kit::GestureState::Began) {
        if (const auto element = elementAtPoint(recognizer.locationInView(this))) {
            activateElement(element);
        }
        // Zeroes the translation so that the newly picked element's move starts from its present
        // centre.
        recognizer.setTranslation({0, 0}, this);
    }
    // The element activated at the start of the pan gets the beginning of the pan and records
    // its centre there.
    if (const auto active = activeView()) {
        active->moveWithPanGesture(recognizer);
    }
}

void TSNDrawableElementsEditorView::rotateGesture(kit::RotationGestureRecognizer& recognizer) {
    const auto keep = sharedView();
    if (const auto active = activeView()) {
        active->rotateWithGesture(recognizer);
    }
    // Counts as two-finger use even when no element is active.
    markTwoFingerHintDone();
}

void TSNDrawableElementsEditorView::pinchGesture(kit::PinchGestureRecognizer& recognizer) {
    const auto keep = sharedView();
    if (const auto active = activeView()) {
        active->pinchWithGesture(recognizer);
    }
    markTwoFingerHintDone();
}

void TSNDrawableElementsEditorView::tapGesture(kit::TapGestureRecognizer& recognizer) {
    static_cast<void>(recognizer);
    // Reached only for taps that the pan did not claim; any tap on the bare canvas clears the
    // selection.
    deactivateElements();
}

// --- Elements ---------------------------------------------------------------------------------

void TSNDrawableElementsEditorView::addDrawableElement(
    const std::shared_ptr<TSNDrawableElementView>& element) {
    // The default position is the centre of the canvas's own bounds, which is also the element's
    // centre in canvas coordinates.
    const gfx::Rect& b = bounds();
    addDrawableElement(element, {b.midX(), b.midY()});
}

void TSNDrawableElementsEditorView::addDrawableElement(
    const std::shared_ptr<TSNDrawableElementView>& element, gfx::Point point) {
    if (!element) {
        return;
    }
    const auto self = std::static_pointer_cast<TSNDrawableElementsEditorView>(sharedView());
    element->setCenter(point);
    element->setDelegate(self);
    element->setAutoAlignableViewDataSource(self);
    element->setAutoAlignableViewDelegate(m_autoAlignableGridView);
    addSubview(element);
    // Adding an element that is already listed re-centres and activates it without listing it
    // twice or publishing again.
    if (std::find(m_drawableElements.begin(), m_drawableElements.end(), element) ==
        m_drawableElements.end()) {
        m_drawableElements.push_back(element);
        publishElements();
    }
    activateElement(element);
    showTextHintIfNeeded();
}

void TSNDrawableElementsEditorView::keepElementInside(TSNDrawableElementView& element) {
    // The box includes the cross, which sticks out of the element's frame, so the cross stays
    // reachable.
    gfx::Rect canvas = bounds();
    gfx::Rect box = element.frame();
    if (const auto& cross = element.crossButton()) {
        box = box.unionWith(element.convertRectTo(cross->frame(), this));
    }
    if (box.isEmpty() || canvas.isEmpty()) {
        return;
    }
    // Right of the panel column where the element fits there: under it, it cannot be seen.
    if (const auto covered = coveredLeftX();
        covered && *covered > canvas.minX() && box.width() <= canvas.maxX() - *covered) {
        // The usable area starts at the covered edge only if the whole box fits to its right; a
        // wider box keeps the full canvas.
        canvas = gfx::Rect(*covered, canvas.minY(), canvas.maxX() - *covered, canvas.height());
    }
    // Returns the offset that brings [low, high] inside [from, to]. Example, canvas 0..100: box
    // 90..120 gives 0 + (100 − 120) = −20, so 70..100; box −10..20 gives 10 + 0 = 10, so 0..30;
    // box −20..130 (too wide) gives 100 − 130 = −30, so −50..100.
    const auto shift = [](double low, double high, double from, double to) {
        if (high - low > to - from) {
            return to - high; // too large: the far end, where the cross is, stays inside
        }
        return std::max(from - low, 0.0) + std::min(to - high, 0.0);
    };
    // The cross sits at the top right: too wide, the right edge stays; too tall, the top.
    const double dx = shift(box.minX(), box.maxX(), canvas.minX(), canvas.maxX());
    // A box taller than the canvas is aligned at its top rather than its bottom, because the cross
    // sits on top.
    const double dy = box.height() > canvas.height()
                          ? canvas.minY() - box.minY()
                          : shift(box.minY(), box.maxY(), canvas.minY(), canvas.maxY());
    if (dx != 0 || dy != 0) {
        const gfx::Point center = element.center();
        element.setCenter({center.x + dx, center.y + dy});
    }
}

void TSNDrawableElementsEditorView::removeElement(
    const std::shared_ptr<TSNDrawableElementView>& element) {
    if (!element) {
        return;
    }
    const auto keep = sharedView();
    // The view leaves the screen even when the element is not listed.
    element->removeFromSuperview();
    const auto it = std::find(m_drawableElements.begin(), m_drawableElements.end(), element);
    if (it != m_drawableElements.end()) {
        m_drawableElements.erase(it);
        publishElements();
    }
    deactivateElements();
}

void TSNDrawableElementsEditorView::removeAllElements() {
    const auto keep = sharedView();
    if (const auto hint = std::exchange(m_presentedHintView, nullptr)) {
        hint->removeFromSuperview();
    }
    layoutIfNeeded();
    deactivateElements();
    // Deactivation comes before the views are removed, so the active element drops its guide lines
    // and cross while it is still on screen.
    for (const auto& element : Elements(m_drawableElements)) {
        element->removeFromSuperview();
    }
    m_drawableElements.clear();
    publishElements();
}

void TSNDrawableElementsEditorView::scaleElementsBy(double factor) {
    for (const auto& element : Elements(m_drawableElements)) {
        // Positions scale about the canvas origin: with factor 2, a centre (50, 30) becomes (100,
        // 60) and a scale of 1.5 becomes 3, which re-renders the content through setScale.
        const gfx::Point c = element->center();
        element->setCenter({c.x * factor, c.y * factor});
        element->setScale(element->scale() * factor);
    }
}

// Observers see the list only after insertions, removals and clearing; reorders by activation are
// not published.
void TSNDrawableElementsEditorView::publishElements() {
    m_observableElements.set(m_drawableElements);
}

// The first active element in list order, or nullptr; activateElement leaves at most one element
// active.
std::shared_ptr<TSNDrawableElementView> TSNDrawableElementsEditorView::activeView() const {
    for (const auto& element : m_drawableElements) {
        if (element->isActive()) {
            return element;
        }
    }
    return nullptr;
}

void TSNDrawableElementsEditorView::activateElement(
    const std::shared_ptr<TSNDrawableElementView>& element) {
    const auto keep = sharedView();
    // Everyone else is deactivated first: the element that was active loses its guide lines
    // and its cross.
    for (const auto& other : Elements(m_drawableElements)) {
        if (other != element) {
            other->setIsActive(false);
        }
    }
    if (element) {
        element->setIsActive(true);
        // While the canvas is editing, the cross of the newly active element is hidden at once,
        // with no animation.
        if (m_state == kStateEditing) {
            element->setCrossHidden(true, false);
        }
    }

    // An element missing from the list, like a null one, is not raised and makes the delegate hear
    // of a deactivation instead.
    const auto it = std::find(m_drawableElements.begin(), m_drawableElements.end(), element);
    if (element && it != m_drawableElements.end()) {
        // On top in z-order; a reorder is not an insertion or removal, so nothing is published.
        m_drawableElements.erase(it);
        m_drawableElements.push_back(element);
        if (const auto target = delegate()) {
            target->drawableElementsEditorViewDidActivateDrawableElement(*this, *element);
        }
        // The active element lies above the guide lines, which lie above the other elements.
        bringSubviewToFront(m_autoAlignableGridView);
        bringSubviewToFront(element);
    } else if (const auto target = delegate()) {
        target->drawableElementsEditorViewDidDeactivateElements(*this);
    }
}

std::shared_ptr<TSNDrawableElementView>
TSNDrawableElementsEditorView::elementAtPoint(gfx::Point point) const {
    // Searched from the end, so where elements overlap, the topmost one wins.
    for (const auto& element : tsn_reversed(m_drawableElements)) {
        if (element->frame().contains(point)) {
            return element;
        }
    }
    return nullptr;
}

std::shared_ptr<TSNDrawableElementView>
TSNDrawableElementsEditorView::lastUsedElementForType(int type) const {
    // Activation moves elements to the end, so this is the most recently added or activated
    // element of that type.
    for (const auto& element : tsn_reversed(m_drawableElements)) {
        if (element->type() == type) {
            return element;
        }
    }
    return nullptr;
}

void TSNDrawableElementsEditorView::setState(int state) {
    m_state = state;
    if (const auto active = activeView()) {
        // Only the active element has a cross on screen, so only its cross is animated out when
        // editing starts and back in when it ends.
        active->setCrossHidden(state == kStateEditing, true);
    }
}

// --- Element callbacks ------------------------------------------------------------------------

std::shared_ptr<TSNDrawableElementView>
TSNDrawableElementsEditorView::shared(TSNDrawableElementView& view) const {
    // Turns the reference that element callbacks pass into the shared pointer the element list
    // stores.
    return std::static_pointer_cast<TSNDrawableElementView>(view.sharedView());
}

void TSNDrawableElementsEditorView::viewDidEditPressed(TSNDrawableElementView& view) {
    const auto keep = sharedView();
    const auto element = shared(view);
    if (const auto target = delegate()) {
        target->drawableElementsEditorViewEditElementPressed(*this, *element);
    }
    // While "Double tap to edit text" is pending, this double tap is what it asked for. The
    // bubble is let go before it succeeds: its success may show the next hint at once, and that
    // one is the canvas's bubble from then on.
    if (TSNHintManager::sharedManager()->currentTextHintType() == 0) {
        // The member is cleared before success() so that a bubble shown by the success callback is
        // not overwritten afterwards.
        if (const auto hint = std::exchange(m_presentedHintView, nullptr)) {
            hint->success();
        }
    }
}

void TSNDrawableElementsEditorView::viewDidActivate(TSNDrawableElementView& view) {
    activateElement(shared(view));
}

void TSNDrawableElementsEditorView::viewDidCrossPressed(TSNDrawableElementView& view) {
    const auto keep = sharedView();
    removeElement(shared(view));
    // Cleared again after removal in case the delegate's callbacks activated another element
    // meanwhile.
    deactivateElements();
}

// --- Anchors ----------------------------------------------------------------------------------

std::vector<gfx::Point>
TSNDrawableElementsEditorView::anchorsPointsForView(const TSNAutoAlignableView& view) const {
    std::vector<gfx::Point> anchors;
    // One slot per other element plus one for the canvas centre.
    anchors.reserve(m_drawableElements.size() + 1);
    for (const auto& element : m_drawableElements) {
        if (element.get() != &view) {
            anchors.push_back(element->center());
        }
    }
    const gfx::Rect& b = bounds();
    // The canvas centre is always an anchor, so a lone element still snaps to the middle.
    anchors.push_back({b.midX(), b.midY()});
    return anchors;
}

std::optional<std::vector<gfx::Point>>
TSNDrawableElementsEditorView::viewAnchorsXAxis(TSNAutoAlignableView& view) {
    // The same set of centres serves both axes; the aligning view uses x from one call and y from
    // the other.
    return anchorsPointsForView(view);
}

std::optional<std::vector<gfx::Point>>
TSNDrawableElementsEditorView::viewAnchorsYAxis(TSNAutoAlignableView& view) {
    return anchorsPointsForView(view);
}

// --- Hints ---------------------------------------------------------------------------------

void TSNDrawableElementsEditorView::showTextHintIfNeeded() {
    const auto active = activeView();
    // No bubble while editing or with nothing selected.
    if (!active || m_state == kStateEditing) {
        return;
    }
    const auto manager = TSNHintManager::sharedManager();
    if (!manager->needTextHint()) {
        return;
    }
    if (active->editable()) {
        // "Double tap to edit text" while pending, else "Rotate & Resize with two fingers".
        m_presentedHintView = manager->currentTextHintView();
    } else if (manager->isAvailibleForType(1)) {
        m_presentedHintView = manager->hintForType(1, 0);
    } else {
        return;
    }
    // Above the element, clear of its delete cross (which sticks out above the element's top):
    // right on the element's top, the bubble covered the cross's upper half.
    const double crossTop = active->crossButton()
                                ? active->convertRectTo(active->crossButton()->frame(), this).minY()
                                : 0;
    // Negative only when the cross's top lies above the element's top: cross top at 90 and element
    // top at 100 give −10, which lifts the bubble by 10 points.
    const double offset = std::min(0.0, crossTop - active->frame().minY());
    // The bubble shown before is left to its own life (it succeeds by itself).
    if (const auto hint = m_presentedHintView) {
        hint->presentInView(active, offset, coveredLeftX());
    }
}

void TSNDrawableElementsEditorView::setCoveredLeftEdge(const std::shared_ptr<kit::View>& space,
                                                       double x) {
    // The edge is kept in the covering view's coordinates and converted on every query, so it
    // follows that view's layout.
    m_coveredLeftSpace = space;
    m_coveredLeftEdge = x;
}

std::optional<double> TSNDrawableElementsEditorView::coveredLeftX() const {
    if (const auto space = m_coveredLeftSpace.lock()) {
        // Nothing is covered once the covering view is gone.
        return space->convertPointTo({m_coveredLeftEdge, 0}, this).x;
    }
    return std::nullopt;
}

void TSNDrawableElementsEditorView::markTwoFingerHintDone() {
    const auto keep = sharedView();
    // Records success for the two-finger hint type even if no bubble is shown.
    TSNHintManager::sharedManager()->setSuccessForHintType(1);
    // The local copy keeps the bubble alive through success(), which may run the success callback
    // and replace m_presentedHintView.
    if (const auto hint = m_presentedHintView) {
        hint->success();
    }
}
