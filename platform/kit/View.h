#pragma once

// A rectangle on screen backed by a Layer (the stand-in for a UIView): geometry, appearance,
// subviews, layout, drawing, hit testing, coordinate conversion and snapshots. Views are made
// by View::make or std::make_shared<Subclass>(...) and are subclassed by overriding the
// virtual hooks. Main thread only (debug builds assert it in the mutators).
//
// Geometry lives in the layer: bounds = layer bounds, center = layer position, transform =
// the layer transform's affine part. frame() is the bounding box of the transformed bounds in
// the superview; setFrame() sets the bounds size and the center as for an untransformed view
// (with a transform, like the phone, set bounds and center instead).
//
// Layout: setNeedsLayout() marks the view; the window runs one layout pass (then a display
// pass) each time the run loop is about to wait, so many requests give one layoutSubviews.
// layoutIfNeeded() runs it at once for the outermost ancestor that needs it and everything
// below. A bounds size change marks the view, resizes the subviews by their autoresizing masks
// and, with ContentMode::Redraw, marks it for display.
//
// Drawing: override drawRect (without calling View::drawRect: the base draws nothing and tells
// the view that it has no drawing of its own, so no backing is kept). setNeedsDisplay() draws
// it again into the layer's cached backing before the next frame.
//
// Extension points for later parts of kit:
// - Touch dispatch and gesture recognizers: touchesBegan/Moved/Ended/Cancelled (Responder) and
//   the recognizer list (add/remove/gestureRecognizers). kit::GestureRecognizer is defined by
//   the gestures code, which installs GestureRecognizerHooks to learn about attachments.
// - Constraint layout: a ViewLayoutEngine installed with setLayoutEngine() is asked to update
//   constraints at the start of each layout pass and to place the subviews from the base
//   layoutSubviews(); each view keeps an opaque ViewLayoutState for it.
// - Animations: the layer asks the view for actions (actionForLayer), which asks the provider
//   installed with setLayerActionProvider() (the view-animation code); none by default.

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kit {

class GestureRecognizer;
class LayoutConstraint;
class LayoutDimension;
class LayoutXAxisAnchor;
class LayoutYAxisAnchor;
class ViewController;
class ViewLayoutState;
class Window;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

/// The layer contents gravity that places content as the content mode asks (Redraw stretches
/// like ScaleToFill).
ContentsGravity contentsGravityFor(ContentMode mode);

/// Which margins and sides stretch when the superview's size changes.
enum class Autoresizing : unsigned {
    None = 0,
    FlexibleLeftMargin = 1u << 0,
    FlexibleWidth = 1u << 1,
    FlexibleRightMargin = 1u << 2,
    FlexibleTopMargin = 1u << 3,
    FlexibleHeight = 1u << 4,
    FlexibleBottomMargin = 1u << 5,
};

constexpr Autoresizing operator|(Autoresizing a, Autoresizing b) {
    return static_cast<Autoresizing>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasFlag(Autoresizing mask, Autoresizing flag) {
    return (static_cast<unsigned>(mask) & static_cast<unsigned>(flag)) != 0;
}

/// The constraint layout's view of the view tree (see the header comment).
class ViewLayoutEngine {
public:
    virtual ~ViewLayoutEngine() = default;
    /// At the start of a layout pass over `root`'s subtree, after updateConstraints ran.
    virtual void layoutPassWillBegin(View& root) { static_cast<void>(root); }
    /// From View::layoutSubviews: place `view`'s subviews.
    virtual void layoutSubviews(View& view) { static_cast<void>(view); }
    /// `view` was added to or removed from a superview.
    virtual void hierarchyDidChange(View& view) { static_cast<void>(view); }
    virtual void intrinsicContentSizeDidChange(View& view) { static_cast<void>(view); }
};

/// Told when a recognizer is added to or removed from a view.
struct GestureRecognizerHooks {
    std::function<void(GestureRecognizer&, View&)> attached;
    std::function<void(GestureRecognizer&, View&)> detached;
};

class View : public Responder, public LayerDelegate {
public:
    /// The size the intrinsic-size API reports for "no intrinsic size" in a dimension.
    static constexpr double kNoIntrinsicMetric = -1;

    static std::shared_ptr<View> make(const gfx::Rect& frame = {});

    /// `layer` nullptr makes a plain Layer; subclasses pass a ShapeLayer etc.
    explicit View(const gfx::Rect& frame = {}, std::shared_ptr<Layer> layer = nullptr);
    ~View() override;

    std::shared_ptr<View> sharedView() {
        return std::static_pointer_cast<View>(shared_from_this());
    }
    std::shared_ptr<const View> sharedView() const {
        return std::static_pointer_cast<const View>(shared_from_this());
    }
    const std::shared_ptr<Layer>& layer() const { return m_layer; }

    // --- Geometry --------------------------------------------------------------------------
    // frame, setFrame and setCenter may be overridden by a view that keeps its own limits on
    // where it goes (a free-text caption stays inside its area): every caller, kit's autoresizing
    // and sizeToFit included, goes through the override. The constraint engine places views by
    // bounds and center.
    virtual gfx::Rect frame() const { return m_layer->frame(); }
    virtual void setFrame(const gfx::Rect& frame);
    const gfx::Rect& bounds() const { return m_layer->bounds(); }
    void setBounds(const gfx::Rect& bounds);
    gfx::Point center() const { return m_layer->position(); }
    virtual void setCenter(gfx::Point center);
    gfx::AffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const gfx::AffineTransform& transform);
    gfx::Point anchorPoint() const { return m_layer->anchorPoint(); }
    void setAnchorPoint(gfx::Point anchor);

    // --- Appearance ------------------------------------------------------------------------
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return m_layer->isHidden(); }
    void setHidden(bool hidden);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    const gfx::Color& backgroundColor() const { return m_layer->backgroundColor(); }
    void setBackgroundColor(const gfx::Color& color);
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    /// The own tint colour, else the superview's, else the system blue.
    gfx::Color tintColor() const;
    /// nullopt inherits again.
    void setTintColor(std::optional<gfx::Color> color);
    /// Told when the effective tint colour may have changed.
    virtual void tintColorDidChange() {}

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }

    Autoresizing autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(Autoresizing mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool value) { m_autoresizesSubviews = value; }
    /// State for the constraint layout (true by default, as on the phone).
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { m_translatesMask = value; }

    // --- Hierarchy -------------------------------------------------------------------------
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    /// The window the view is in (a window answers itself); null when in none.
    std::shared_ptr<Window> window() const;

    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    /// Right below / above `sibling` (appended when `sibling` is not a subview).
    void insertSubviewBelow(const std::shared_ptr<View>& view,
                            const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view,
                            const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(std::size_t first, std::size_t second);
    void removeFromSuperview();
    /// True for the view itself and its descendants.
    bool isDescendantOf(const View& view) const;
    /// This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    // Hierarchy hooks (the defaults do nothing).
    virtual void willMoveToSuperview(View* newSuperview) { static_cast<void>(newSuperview); }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { static_cast<void>(newWindow); }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View& subview) { static_cast<void>(subview); }
    virtual void willRemoveSubview(View& subview) { static_cast<void>(subview); }

    /// The controller whose root view this is.
    std::shared_ptr<ViewController> viewController() const { return m_viewController.lock(); }

    // --- Layout ----------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    /// Places the subviews; the base asks the layout engine (if any).
    virtual void layoutSubviews();
    /// The size that fits in `size`; the base answers the current bounds size.
    virtual gfx::Size sizeThatFits(gfx::Size size) const;
    /// Resizes the bounds to sizeThatFits(current size).
    virtual void sizeToFit();
    /// kNoIntrinsicMetric in each dimension by default.
    virtual gfx::Size intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();

    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return m_needsUpdateConstraints; }
    /// Runs updateConstraints where needed in the subtree, deepest views first.
    void updateConstraintsIfNeeded();
    virtual void updateConstraints() {}

    static void setLayoutEngine(std::shared_ptr<ViewLayoutEngine> engine);
    static ViewLayoutEngine* layoutEngine();
    const std::shared_ptr<ViewLayoutState>& layoutState() const { return m_layoutState; }
    void setLayoutState(std::shared_ptr<ViewLayoutState> state) {
        m_layoutState = std::move(state);
    }

    // Anchors and installed constraints (defined with the constraint layout in
    // LayoutAnchor.cpp; include platform/kit/LayoutAnchor.h to use them).
    LayoutXAxisAnchor leadingAnchor();
    LayoutXAxisAnchor trailingAnchor();
    LayoutXAxisAnchor leftAnchor();
    LayoutXAxisAnchor rightAnchor();
    LayoutXAxisAnchor centerXAnchor();
    LayoutYAxisAnchor topAnchor();
    LayoutYAxisAnchor bottomAnchor();
    LayoutYAxisAnchor centerYAnchor();
    LayoutDimension widthAnchor();
    LayoutDimension heightAnchor();
    /// Installs and activates constraints on this view (their items must be this view or
    /// descendants); removing deactivates them. constraints() lists those installed here.
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    std::vector<std::shared_ptr<LayoutConstraint>> constraints() const;

    // --- Drawing ---------------------------------------------------------------------------
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const gfx::Rect& rect);
    /// Draws the view's own content; `canvas` is in the bounds space, `rect` the area to draw.
    virtual void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect);

    // --- Hit testing -----------------------------------------------------------------------
    /// The deepest visible, interaction-enabled descendant (or this view) containing `point`
    /// (bounds space); subviews are tried front to back through their inverse transforms.
    /// Null when this view is hidden, has alpha below 0.01, ignores interaction, runs an
    /// animation of a block made without allowUserInteraction, or pointInside says no.
    virtual std::shared_ptr<View> hitTest(gfx::Point point, const Event* event);
    /// Whether hit testing may enter this view at `now`: shown, not faded out, taking
    /// interaction and not running an animation of a block made without allowUserInteraction.
    bool takesTouches(double now) const;
    virtual bool pointInside(gfx::Point point, const Event* event) const;
    /// A wheel or touchpad scroll by `delta` (content-offset points) over this view, offered to
    /// the views under the pointer from the innermost outwards (scroll views take it through
    /// their own scrolling); true when the view used it. Controls that change a value on a
    /// scroll (sliders) override it.
    virtual bool scrollWheel(gfx::Point delta) {
        static_cast<void>(delta);
        return false;
    }

    // --- Coordinates (nullptr: the window's coordinates) -------------------------------------
    gfx::Point convertPointTo(gfx::Point point, const View* view) const;
    gfx::Point convertPointFrom(gfx::Point point, const View* view) const;
    gfx::Rect convertRectTo(const gfx::Rect& rect, const View* view) const;
    gfx::Rect convertRectFrom(const gfx::Rect& rect, const View* view) const;

    // --- Snapshots -------------------------------------------------------------------------
    /// The subtree rendered into an image of `rect` (bounds space) at `scale` (0: screen).
    gfx::Image renderImage(const gfx::Rect& rect, double scale = 0,
                           gfx::Opacity opacity = gfx::Opacity::Translucent);
    /// The whole bounds at the screen scale; after pending layout when asked.
    gfx::Image snapshotImage(bool afterScreenUpdates = true);
    /// Draws the subtree scaled into `rect` of the canvas.
    bool drawViewHierarchyInRect(gfx::Canvas& canvas, const gfx::Rect& rect,
                                 bool afterScreenUpdates = true);

    // --- Gesture recognizers -----------------------------------------------------------------
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return m_gestureRecognizers;
    }
    static void setGestureRecognizerHooks(GestureRecognizerHooks hooks);
    /// Asked when a recognizer of an ancestor is about to begin with a touch that landed on
    /// this view: true makes that recognizer fail, so the view keeps its own gesture (controls
    /// claim their default one, such as a button's single tap). False by default.
    virtual bool claimsGestureFromAncestor(const GestureRecognizer& recognizer) const {
        static_cast<void>(recognizer);
        return false;
    }

    // --- Responder -------------------------------------------------------------------------
    std::shared_ptr<Responder> nextResponder() const override;

    // --- Layer delegate --------------------------------------------------------------------
    bool layerMayDraw(const Layer& layer) const override;
    bool drawLayer(Layer& layer, gfx::Canvas& canvas) override;
    std::shared_ptr<LayerAnimation> actionForLayer(Layer& layer, std::string_view key) override;

    using LayerActionProvider =
        std::function<std::shared_ptr<LayerAnimation>(View&, Layer&, std::string_view key)>;
    /// Where view layers get their actions (the view-animation code installs one).
    static void setLayerActionProvider(LayerActionProvider provider);

protected:
    std::shared_ptr<Window> responderWindow() const override { return window(); }
    /// For Window: makes window() answer the view itself.
    void markAsWindow() { m_isWindow = true; }

private:
    friend class ViewController;
    friend class Window;

    enum class Placement { Index, Below, Above };
    void placeSubview(const std::shared_ptr<View>& view, Placement placement, std::size_t index,
                      const View* sibling);
    void syncLayerOrder(const std::shared_ptr<View>& view, std::size_t index);
    void boundsSizeDidChange(gfx::Size oldSize);
    void resizeWithOldSuperviewSize(gfx::Size oldSize, gfx::Size newSize);
    void markSubtreeNeedsLayout();
    void layoutSubtree();
    void notifyTintColorChange();
    void setWindowRecursively(const std::shared_ptr<Window>& window);
    static void willMoveSubtreeToWindow(View& root, Window* oldWindow, Window* newWindow);
    static void didMoveSubtreeToWindow(View& root, Window* oldWindow, Window* newWindow);
    const Layer* windowLayerFor(const View* view) const;

    std::shared_ptr<Layer> m_layer;
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::weak_ptr<Window> m_window;
    std::weak_ptr<ViewController> m_viewController;
    bool m_isWindow = false;

    bool m_opaque = true;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    std::optional<gfx::Color> m_tintColor;
    int m_tag = 0;
    bool m_userInteractionEnabled = true;
    bool m_multipleTouchEnabled = false;
    bool m_exclusiveTouch = false;
    Autoresizing m_autoresizingMask = Autoresizing::None;
    bool m_autoresizesSubviews = true;
    bool m_translatesMask = true;

    bool m_needsLayout = true;
    bool m_subtreeNeedsLayout = true;
    bool m_needsUpdateConstraints = true;
    bool m_subtreeNeedsUpdateConstraints = true;
    std::shared_ptr<ViewLayoutState> m_layoutState;

    bool m_noCustomDrawing = false;
    bool m_baseDrawRectCalled = false;

    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
};

} // namespace kit
