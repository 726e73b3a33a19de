#pragma once

// A node of the layer tree (the stand-in for a CALayer): geometry, appearance, contents and
// sublayers, drawn by kit::Renderer.
//
// Geometry: a layer's own coordinate space is its bounds space. A point q of the layer maps to
// its superlayer at position + transform(q - anchorInBounds()), where anchorInBounds() is
// bounds.origin + anchorPoint x bounds.size. The transform is a 3x3 homography
// (gfx::Transform3D); perspective transforms are rendered by warping the layer's picture.
// The frame is the bounding box of the mapped bounds.
//
// Model and presentation: every animatable property lives in a LayerProperties value (the
// model). Animations are attached by key (addAnimation); presentation() is the model with each
// attached animation applied at the current clock time, and is what the renderer draws.
//
// Extension points for the animation engine:
// - every setter of an animatable property calls actionForKey(key) BEFORE it stores the new
//   value when kit::Transaction::actionsEnabled() holds, and attaches the returned animation
//   (if any) under that key AFTER storing it. The default asks the delegate
//   (LayerDelegate::actionForLayer); a layer without a delegate gets the engine's implicit
//   action (AnimationEngine::implicitAction) while it is in a visible window.
// - tickAnimations() (called once per frame by the application) drops finished animations and
//   reports whether any are still running.
//
// Drawing: a layer whose delegate draws (a view's drawRect) or whose subclass overrides
// drawInContext() keeps a cached backing image of its bounds at the screen scale, drawn again
// only after setNeedsDisplay(). Shape and gradient layers draw vectors directly
// (drawVectorContent). shouldRasterize caches the whole subtree as one bitmap.
//
// Layers may be built and rendered on any thread, one tree per thread at a time (views are
// main-thread only, their layers with them).

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/SoftShadow.h"
#include "platform/kit/LayerAnimation.h"
#include "platform/kit/LayerProperties.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

class Layer;

/// How contents fill the bounds (names as on screen: Top is the top edge).
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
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

/// Where `contentSize` lands inside `bounds` for a gravity.
gfx::Rect rectForGravity(ContentsGravity gravity, gfx::Size contentSize, const gfx::Rect& bounds);

/// The object that draws a layer's content and chooses its actions (a view for its layer).
/// Layers do not own their delegate.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;

    /// Whether drawLayer might draw; false saves the backing allocation.
    virtual bool layerMayDraw(const Layer& layer) const {
        static_cast<void>(layer);
        return true;
    }
    /// Called when the layer is displayed, before anything is drawn: true when the delegate has
    /// set the layer's contents itself (a picture made beforehand), so that no backing is made
    /// or drawn; false to have the layer drawn as usual.
    virtual bool displayLayer(Layer& layer) {
        static_cast<void>(layer);
        return false;
    }
    /// Draws the layer's content; the canvas's user space is the layer's bounds space. Returns
    /// false when the delegate has no drawing of its own (the layer then keeps no backing).
    virtual bool drawLayer(Layer& layer, gfx::Canvas& canvas) {
        static_cast<void>(layer);
        static_cast<void>(canvas);
        return false;
    }
    /// The implicit animation for a change of `key`, or nullptr.
    virtual std::shared_ptr<LayerAnimation> actionForLayer(Layer& layer, std::string_view key) {
        static_cast<void>(layer);
        static_cast<void>(key);
        return nullptr;
    }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make();

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    /// A name for debugging output.
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // --- Geometry (model values) ---------------------------------------------------------
    const gfx::Rect& bounds() const { return m_model.bounds; }
    void setBounds(const gfx::Rect& bounds);
    gfx::Point position() const { return m_model.position; }
    void setPosition(gfx::Point position);
    gfx::Point anchorPoint() const { return m_model.anchorPoint; }
    void setAnchorPoint(gfx::Point anchor);
    const gfx::Transform3D& transform() const { return m_model.transform; }
    void setTransform(const gfx::Transform3D& transform);
    gfx::AffineTransform affineTransform() const { return m_model.transform.affinePart(); }
    void setAffineTransform(const gfx::AffineTransform& transform);
    double zPosition() const { return m_model.zPosition; }
    void setZPosition(double z);
    /// The bounding box of the bounds in the superlayer's space.
    gfx::Rect frame() const { return m_model.frame(); }
    /// Sets the bounds size and the position so that an untransformed layer covers `frame`.
    void setFrame(const gfx::Rect& frame);

    // --- Appearance ----------------------------------------------------------------------
    double opacity() const { return m_model.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return m_model.hidden; }
    void setHidden(bool hidden);
    const gfx::Color& backgroundColor() const { return m_model.backgroundColor; }
    void setBackgroundColor(const gfx::Color& color);
    double cornerRadius() const { return m_model.cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_model.borderWidth; }
    void setBorderWidth(double width);
    const gfx::Color& borderColor() const { return m_model.borderColor; }
    void setBorderColor(const gfx::Color& color);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

    const gfx::Color& shadowColor() const { return m_model.shadowColor; }
    void setShadowColor(const gfx::Color& color);
    double shadowOpacity() const { return m_model.shadowOpacity; }
    void setShadowOpacity(double opacity);
    gfx::Size shadowOffset() const { return m_model.shadowOffset; }
    void setShadowOffset(gfx::Size offset);
    /// Blur radius in points: a Gaussian of standard deviation `radius` (a canvas shadow blur
    /// of 2 x radius).
    double shadowRadius() const { return m_model.shadowRadius; }
    void setShadowRadius(double radius);
    /// When set, the shadow is this shape (layer space) instead of the layer's alpha.
    const std::optional<gfx::Path>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::optional<gfx::Path> path);

    /// A picture drawn into the bounds by the gravity (under the sublayers).
    const gfx::Image& contents() const { return m_contents; }
    void setContents(gfx::Image image);
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity);
    /// Pixels per point of the contents for the gravities that do not scale (Center, Top...);
    /// 0 (the default) uses the image's own scale.
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale);

    bool shouldRasterize() const { return m_shouldRasterize; }
    void setShouldRasterize(bool rasterize);
    double rasterizationScale() const { return m_rasterizationScale; }
    void setRasterizationScale(double scale);

    // --- Tree --------------------------------------------------------------------------
    std::shared_ptr<Layer> superlayer() const { return m_superlayer.lock(); }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    /// Appends (moving the layer from its old superlayer, if any).
    void addSublayer(const std::shared_ptr<Layer>& layer);
    /// Inserts at `index` (clamped to the end).
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    /// Inserts right below / above `sibling`; appends when `sibling` is not a sublayer.
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer,
                             const std::shared_ptr<Layer>& sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer,
                             const std::shared_ptr<Layer>& sibling);
    /// Puts `replacement` where `old` is; nothing when `old` is not a sublayer.
    void replaceSublayer(const std::shared_ptr<Layer>& old,
                         const std::shared_ptr<Layer>& replacement);
    void removeFromSuperlayer();
    /// Swaps the sublayers at two indices (nothing when either is out of range).
    void exchangeSublayers(std::size_t first, std::size_t second);
    /// Index among the superlayer's sublayers; nothing without a superlayer.
    std::optional<std::size_t> indexInSuperlayer() const;
    bool isDescendantOf(const Layer& ancestor) const;

    /// The mask: its alpha (composited in this layer's space, positioned like a sublayer)
    /// multiplies this layer's picture. A ShapeLayer mask with the even-odd rule cuts holes.
    const std::shared_ptr<Layer>& mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> mask);

    // --- Drawing -----------------------------------------------------------------------
    LayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate* delegate) { m_delegate = delegate; }

    /// Marks the backing as stale; it is drawn again before the next render.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    /// When true, a bounds size change marks the backing stale.
    bool needsDisplayOnBoundsChange() const { return m_needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool value) { m_needsDisplayOnBoundsChange = value; }
    /// Draws the backing now when it is stale.
    void displayIfNeeded();
    /// Draws the backing (delegate or drawInContext) at the screen scale.
    virtual void display();
    /// Custom drawing for layer subclasses; user space is the bounds space.
    virtual void drawInContext(gfx::Canvas& canvas);
    /// Whether display() should make a backing (a delegate, or a subclass overriding
    /// drawInContext, which must then answer true).
    virtual bool hasCustomDrawing() const;
    /// The cached backing (null when the layer draws nothing of its own).
    const gfx::Image& backing() const { return m_backing; }

    /// Vector content drawn every frame from the presentation values (shape and gradient
    /// layers), above the contents and backing, under the sublayers.
    virtual void drawVectorContent(gfx::Canvas& canvas, const LayerProperties& presentation) const;
    virtual bool hasVectorContent(const LayerProperties& presentation) const;

    // --- Model, presentation and animations ----------------------------------------------
    const LayerProperties& model() const { return m_model; }
    /// The model with every attached animation applied at base::Clock::current()->now().
    LayerProperties presentation() const;
    LayerProperties presentationAt(double now) const;

    std::optional<AnimatableValue> valueForKeyPath(std::string_view keyPath) const {
        return m_model.valueForKeyPath(keyPath);
    }
    /// Sets a model value by key path (with the implicit action); false for an unknown key
    /// path or a value of the wrong type.
    bool setValueForKeyPath(std::string_view keyPath, const AnimatableValue& value);

    /// Attaches an animation under `key`, replacing (and stopping) one with the same key. An
    /// empty key gets a unique one.
    void addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<LayerAnimation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }
    /// True when an attached animation may still change the presentation from one frame to
    /// the next: one that the last tickAnimations() did not find ended and kept. An animation
    /// kept after its end holds a fixed value, so a layer with only such animations changes
    /// only when its model or its animations do (see ownStamp()).
    bool hasRunningAnimations() const;

    /// The implicit animation for a change of `key`; see the header comment.
    virtual std::shared_ptr<LayerAnimation> actionForKey(std::string_view key);

    /// Per frame: drops finished animations that are removed on completion (telling them
    /// didStop(finished = true)) on every layer that has animations, and marks the layer
    /// changed while any of its animations is running and once more when one that is kept
    /// reaches its end. Returns true when some animation is still running (kept animations past
    /// their end are not). Main thread.
    static bool tickAnimations(double now);

    // --- Coordinates -------------------------------------------------------------------
    /// The map from this layer's space to its superlayer's (model values).
    gfx::Transform3D transformToSuperlayer() const { return m_model.transformToSuperlayer(); }
    /// The map from this layer's space to the space its root layer sits in (the product of
    /// transformToSuperlayer up the tree, the root's included).
    gfx::Transform3D transformToRootSpace() const;
    /// A point of this layer in `layer`'s space (nullptr: the root's superspace). Points that
    /// fall behind the eye come back as NaN.
    gfx::Point convertPointTo(gfx::Point point, const Layer* layer) const;
    gfx::Point convertPointFrom(gfx::Point point, const Layer* layer) const;
    /// Bounding box of the mapped corners.
    gfx::Rect convertRectTo(const gfx::Rect& rect, const Layer* layer) const;
    gfx::Rect convertRectFrom(const gfx::Rect& rect, const Layer* layer) const;
    /// True when the point (layer space) lies inside the bounds.
    bool containsPoint(gfx::Point point) const { return m_model.bounds.contains(point); }
    /// The deepest visible layer containing `point` (superlayer space).
    std::shared_ptr<Layer> hitTest(gfx::Point point);

    // --- Redraw tracking ---------------------------------------------------------------
    /// True when something in any layer tree changed since the last clearNeedsRedraw().
    static bool needsRedraw();
    static void setNeedsRedraw();
    static void clearNeedsRedraw();
    /// Changes whenever this layer or a descendant (or its mask) changed.
    std::uint64_t subtreeStamp() const { return m_subtreeStamp; }
    /// Changes whenever this layer itself changed (its properties, contents, backing, or its
    /// place among its siblings); a change of its sublayers alone leaves it.
    std::uint64_t ownStamp() const { return m_ownStamp; }
    /// subtreeStamp(), except that the marks which leave what the layer and its sublayers draw
    /// from their model values unchanged keep the stamp the subtree had before: being added to
    /// a superlayer, its own opacity (applied to its picture as a whole), and its own animations
    /// being added, removed or moving on (compare its presentation with its model to know what
    /// they change).
    std::uint64_t contentStamp() const {
        return m_subtreeStamp == m_keptMarkStamp ? m_stampBeforeKeptMark : m_subtreeStamp;
    }

    // --- Renderer caches (used by kit::Renderer) ------------------------------------------
    struct RasterCache {
        gfx::Image image;
        gfx::Rect extent;
        double scale = 0;
        std::uint64_t stamp = 0;
    };
    RasterCache& rasterCache() { return m_rasterCache; }
    /// The blurred alpha of the layer's last drawn picture (device pixels), reused while the
    /// picture, its opacity and the blur are unchanged.
    struct ShadowCache {
        gfx::Image picture;     // the group's premultiplied pixels (width x height)
        gfx::ShadowMask shadow; // the picture's alpha, blurred
        int width = 0;
        int height = 0;
        double alpha = -1;
        double sigma = -1;
        // What the picture was drawn under: while these hold and no animation runs in the
        // subtree, the picture is reused without drawing the layer again.
        std::uint64_t stamp = 0;
        gfx::AffineTransform transform;
        gfx::Rect area;
        gfx::Rect visible;
        // The shadow with the picture over it as painted (premultiplied, rows of
        // composedBox.width words, device box composedBox), for these colour, alpha and offset.
        std::vector<std::uint32_t> composed;
        gfx::Rect composedBox = gfx::Rect::null();
        gfx::Color composedColor;
        double composedAlpha = -1;
        gfx::Size composedOffset;
    };
    ShadowCache& shadowCache() { return m_shadowCache; }
    /// The layer's one drawing (a background, contents or backing) as composited onto nothing
    /// in device pixels, for a layer drawn in one step: painting it over the target gives the
    /// pixels drawing it there gives.
    struct DeviceCache {
        std::vector<std::uint32_t> pixels; // premultiplied, rows of box.width words
        gfx::Rect box = gfx::Rect::null();
        std::uint64_t stamp = 0;
        gfx::AffineTransform transform;
        gfx::AffineTransform base;
        double alpha = -1;
        bool filled = false; // false: the key was seen once, nothing kept yet
    };
    DeviceCache& deviceCache() { return m_deviceCache; }
    /// The transparency group of a layer whose opacity animates over an unchanged subtree (a
    /// fade), as composed in device pixels: each frame of the fade paints it at that frame's
    /// opacity instead of drawing the subtree into a new group. Kept only while such a fade
    /// runs (or once prepared for one, see Renderer::prepareFade), or after it over an opaque
    /// background of the layer's own, until the layer changes. Its memory is had from and given
    /// back to kit::FadeMemory (also when the layer is destroyed).
    struct FadeCache {
        std::vector<std::uint32_t> pixels; // premultiplied, rows of box.width words
        gfx::Rect box = gfx::Rect::null(); // device pixels of the group's target
        std::uint64_t stamp = 0;
        gfx::AffineTransform transform;
        gfx::AffineTransform base;
        gfx::Point targetOffset;
        // A picture drawn ahead in bands of rows (Renderer::prepareFade) and not finished yet:
        // its box (box stays null until the last row), and the rows drawn so far for the stamp
        // and place above.
        gfx::Rect pendingBox = gfx::Rect::null();
        int rowsDrawn = 0;
        // Renderer::prepareFade's first step (the shadows below drawn) was done for this
        // picture stamp and place.
        std::uint64_t shadowsStamp = 0;
        gfx::AffineTransform shadowsTransform;
    };
    FadeCache& fadeCache() { return m_fadeCache; }
    /// What the last partial-redraw frame knew of the layer (Renderer::collectDamage).
    struct DamageRecord {
        /// subtreeStamp() when the layer was last looked at.
        std::uint64_t seen = 0;
        /// Device pixels the layer and its sublayers covered on that frame, shadows included
        /// (null: nothing drawn).
        gfx::Rect reach = gfx::Rect::null();
        /// Areas left by sublayers removed since (device pixels; null: none).
        gfx::Rect vacated = gfx::Rect::null();
    };
    DamageRecord& damageRecord() { return m_damageRecord; }
    const DamageRecord& damageRecord() const { return m_damageRecord; }

protected:
    /// Changes one model value through the action policy (see the header comment).
    template <class T>
    void setModelValue(T LayerProperties::*field, const T& value, std::string_view key) {
        if (m_model.*field == value) {
            return;
        }
        auto action = pendingAction(key);
        m_model.*field = value;
        didChangeModel(key);
        attachAction(std::move(action), key);
    }
    /// Records a change of state that is not in the model (flags, contents).
    void markChanged();
    /// Records a change below this layer (stamps only: the layer itself did not change).
    void markSubtreeChanged();
    /// markChanged() for a change that keeps contentStamp().
    void markChangedKeepingContent();

private:
    std::shared_ptr<LayerAnimation> pendingAction(std::string_view key);
    void attachAction(std::shared_ptr<LayerAnimation> action, std::string_view key);
    void didChangeModel(std::string_view key);
    void detachFromSuperlayer();
    void adoptSublayer(const std::shared_ptr<Layer>& layer);
    void registerAnimated();

    std::string m_name;
    LayerProperties m_model;
    bool m_masksToBounds = false;
    std::optional<gfx::Path> m_shadowPath;
    gfx::Image m_contents;
    ContentsGravity m_contentsGravity = ContentsGravity::Resize;
    double m_contentsScale = 0;
    bool m_shouldRasterize = false;
    double m_rasterizationScale = 1;

    std::weak_ptr<Layer> m_superlayer;
    std::weak_ptr<Layer> m_maskOwner;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::shared_ptr<Layer> m_mask;

    LayerDelegate* m_delegate = nullptr;
    bool m_needsDisplay = true;
    bool m_needsDisplayOnBoundsChange = false;
    gfx::Image m_backing;

    struct AttachedAnimation {
        std::string key;
        std::shared_ptr<LayerAnimation> animation;
        /// Seen finished (and kept) by the last tickAnimations: its value no longer changes.
        bool atRest = false;
    };
    std::vector<AttachedAnimation> m_animations;
    std::uint64_t m_subtreeStamp = 0;
    std::uint64_t m_ownStamp = 0;
    std::uint64_t m_keptMarkStamp = 0;
    std::uint64_t m_stampBeforeKeptMark = 0;
    DamageRecord m_damageRecord;
    RasterCache m_rasterCache;
    ShadowCache m_shadowCache;
    DeviceCache m_deviceCache;
    FadeCache m_fadeCache;
};

} // namespace kit
