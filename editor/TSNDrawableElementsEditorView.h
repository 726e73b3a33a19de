#pragma once

// The transparent canvas laid over the photo. It owns the drawable elements in z-order (first
// at the bottom, last on top), routes the drag, rotation and pinch gestures to the selected
// element, keeps at most one element selected, gives every element its snap anchors (the
// centres of the other elements and of the canvas) and reports selection and edit requests to
// the editor. Its guide-line overlay shows the lines a dragged element is snapped to. In the
// first session it shows the hints about elements ("Double tap to edit text", then "Rotate &
// Resize with two fingers") at the active element.

#include "app/TSNHintView.h"
#include "editor/TSNAutoAlignableGridView.h"
#include "editor/TSNDrawableElementView.h"
#include "platform/base/Observable.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace kit {
class PanGestureRecognizer;
class PinchGestureRecognizer;
class RotationGestureRecognizer;
class TapGestureRecognizer;
} // namespace kit

class TSNDrawableElementsEditorView;

/// How the canvas reports an edit request, an activation and the deactivation of all elements.
class TSNDrawableElementsEditorDelegate {
public:
    virtual ~TSNDrawableElementsEditorDelegate() = default;
    virtual void drawableElementsEditorViewEditElementPressed(TSNDrawableElementsEditorView& view,
                                                              TSNDrawableElementView& element) = 0;
    virtual void
    drawableElementsEditorViewDidActivateDrawableElement(TSNDrawableElementsEditorView& view,
                                                         TSNDrawableElementView& element) = 0;
    virtual void
    drawableElementsEditorViewDidDeactivateElements(TSNDrawableElementsEditorView& view) = 0;
};

class TSNDrawableElementsEditorView : public kit::View,
                                      public kit::GestureRecognizerDelegate,
                                      public TSNDrawableElementDelegate,
                                      public TSNAutoAlignableViewDataSource {
public:
    using Elements = std::vector<std::shared_ptr<TSNDrawableElementView>>;

    /// The canvas's states.
    static constexpr int kStateNormal = 0;
    /// While the editor edits text, previews or shares: the active element's cross is hidden.
    static constexpr int kStateEditing = 1;

    static std::shared_ptr<TSNDrawableElementsEditorView> make(const gfx::Rect& frame = {});

    explicit TSNDrawableElementsEditorView(const gfx::Rect& frame = {});
    ~TSNDrawableElementsEditorView() override;

    std::shared_ptr<TSNDrawableElementsEditorDelegate> delegate() const {
        return m_delegate.lock();
    }
    /// Kept weakly.
    void setDelegate(const std::shared_ptr<TSNDrawableElementsEditorDelegate>& delegate) {
        m_delegate = delegate;
    }

    /// The z-order: first at the bottom, last on top.
    const Elements& drawableElements() const { return m_drawableElements; }
    /// The element list, delivered after every insertion, removal and clearing (not when an
    /// activation reorders it; drawableElements() always has the current order).
    base::Observable<Elements>& observableDrawableElements() { return m_observableElements; }

    int state() const { return m_state; }
    /// Stores the state and hides (kStateEditing) or shows the active element's cross, animated.
    void setState(int state);

    const std::shared_ptr<TSNAutoAlignableGridView>& autoAlignableGridView() const {
        return m_autoAlignableGridView;
    }
    /// The hint bubble the canvas showed last (null when none or cleared).
    const std::shared_ptr<TSNHintView>& presentedHintView() const { return m_presentedHintView; }

    // --- Elements --------------------------------------------------------------------------
    /// Adds the element at the centre of the bounds.
    void addDrawableElement(const std::shared_ptr<TSNDrawableElementView>& element);
    /// Centres the element on `point`, wires it to the canvas, adds it on top and activates it.
    void addDrawableElement(const std::shared_ptr<TSNDrawableElementView>& element,
                            gfx::Point point);
    void removeElement(const std::shared_ptr<TSNDrawableElementView>& element);
    void removeAllElements();
    /// Multiplies every element's centre and scale by `factor` (the photo view's size change).
    void scaleElementsBy(double factor);

    /// The first element that is active, or null.
    std::shared_ptr<TSNDrawableElementView> activeView() const;
    /// Activates `element` (null: none): see the .cpp.
    void activateElement(const std::shared_ptr<TSNDrawableElementView>& element);
    void deactivateElements() { activateElement(nullptr); }
    /// Moves `element` by the least distance that puts it and its delete cross inside the
    /// canvas, right of its covered left part when they fit there. Along a side where they are
    /// larger than the canvas, the cross is kept inside (the content runs off the other edge),
    /// so the element can always be deleted.
    void keepElementInside(TSNDrawableElementView& element);
    /// The topmost element whose frame contains the point (canvas coordinates), or null.
    std::shared_ptr<TSNDrawableElementView> elementAtPoint(gfx::Point point) const;
    /// The topmost element of the type (1 text, 2 artwork), or null.
    std::shared_ptr<TSNDrawableElementView> lastUsedElementForType(int type) const;

    /// Shows the next hint about elements at the active element when one is due (an element is
    /// active, the state is normal and the hint manager wants a text hint). The editor also
    /// calls it when text editing ends.
    void showTextHintIfNeeded();
    /// Views lie over the canvas's left part up to this x in `space`'s coordinates (the panel
    /// column and its open tool over the photo): hints keep to the right of it.
    void setCoveredLeftEdge(const std::shared_ptr<kit::View>& space, double x);

    // --- Gestures --------------------------------------------------------------------------
    const std::shared_ptr<kit::PanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }
    const std::shared_ptr<kit::RotationGestureRecognizer>& rotationGestureRecognizer() const {
        return m_rotation;
    }
    const std::shared_ptr<kit::PinchGestureRecognizer>& pinchGestureRecognizer() const {
        return m_pinch;
    }
    const std::shared_ptr<kit::TapGestureRecognizer>& tapGestureRecognizer() const { return m_tap; }
    void panGesture(kit::PanGestureRecognizer& recognizer);
    void rotateGesture(kit::RotationGestureRecognizer& recognizer);
    void pinchGesture(kit::PinchGestureRecognizer& recognizer);
    void tapGesture(kit::TapGestureRecognizer& recognizer);

    bool gestureRecognizerShouldRecognizeSimultaneously(kit::GestureRecognizer& recognizer,
                                                        kit::GestureRecognizer& other) override;

    // --- Element callbacks -----------------------------------------------------------------
    void viewDidEditPressed(TSNDrawableElementView& view) override;
    void viewDidActivate(TSNDrawableElementView& view) override;
    void viewDidCrossPressed(TSNDrawableElementView& view) override;

    // --- Anchors ---------------------------------------------------------------------------
    std::optional<std::vector<gfx::Point>> viewAnchorsXAxis(TSNAutoAlignableView& view) override;
    std::optional<std::vector<gfx::Point>> viewAnchorsYAxis(TSNAutoAlignableView& view) override;
    /// The centres of all other elements in z-order, then the centre of the bounds.
    std::vector<gfx::Point> anchorsPointsForView(const TSNAutoAlignableView& view) const;

protected:
    /// The overlay, the hint callback and the recognizers (run by make()).
    void setupContents();

private:
    void setupGestures();
    void publishElements();
    std::shared_ptr<TSNDrawableElementView> shared(TSNDrawableElementView& view) const;

    /// Type 1 ("Rotate & Resize with two fingers") is done; the bubble on show succeeds.
    void markTwoFingerHintDone();
    /// The right edge of what lies over the canvas's left part, in canvas coordinates.
    std::optional<double> coveredLeftX() const;

    std::weak_ptr<TSNDrawableElementsEditorDelegate> m_delegate;
    Elements m_drawableElements;
    base::Observable<Elements> m_observableElements;
    int m_state = kStateNormal;
    std::shared_ptr<TSNAutoAlignableGridView> m_autoAlignableGridView;
    std::shared_ptr<TSNHintView> m_presentedHintView;
    std::weak_ptr<kit::View> m_coveredLeftSpace;
    double m_coveredLeftEdge = 0;

    std::shared_ptr<kit::PanGestureRecognizer> m_pan;
    std::shared_ptr<kit::RotationGestureRecognizer> m_rotation;
    std::shared_ptr<kit::PinchGestureRecognizer> m_pinch;
    std::shared_ptr<kit::TapGestureRecognizer> m_tap;
};
