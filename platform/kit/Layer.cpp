/*
 * Implements the layer tree: property setters, tree edits, drawing into a backing image,
 * animations and coordinate conversion. Every change takes a new number from a global stamp
 * counter, which markSubtreeChanged copies up through superlayers (or mask owners) and which also
 * raises a process-wide redraw flag. Setters pass a key to setModelValue, and setValueForKeyPath
 * shows the order used: fetch the action, store the model, mark the change, attach the action as
 * an animation under the same key. A layer that gains an animation joins a global weak registry.
 * tickAnimations walks that registry each frame to mark moving layers, drop finished animations
 * and call their stop callbacks. Point and rect conversion compose transforms up to the nearest
 * common ancestor.
 */
#include "platform/kit/Layer.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/FadeMemory.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace kit {

namespace {

constexpr const char* kLayerLog = "kit.layer";

// One flag for the whole process, not one per layer. It starts true so the first frame draws, is
// set by every markSubtreeChanged and setNeedsRedraw, and is cleared only by clearNeedsRedraw.
std::atomic<bool> g_needsRedraw{true};
// Each change takes the next value, so a stamp larger than one recorded earlier means something
// changed since that record.
std::atomic<std::uint64_t> g_stampCounter{0};
// Supplies the unique keys "#1", "#2", … that addAnimation gives animations added with an empty
// key.
std::atomic<std::uint64_t> g_animationKeyCounter{0};

/// Layers that have (or recently had) animations, for tickAnimations.
struct AnimatedRegistry {
    // Guards only the layers list; tickAnimations releases it before calling animation callbacks.
    std::mutex mutex;
    // Weak, so the registry never keeps a layer alive; expired entries and layers left without
    // animations are pruned at the end of each tick.
    std::vector<std::weak_ptr<Layer>> layers;
    /// The time of the last tick (main thread only); none before the first.
    double lastTick = std::numeric_limits<double>::quiet_NaN();
};

AnimatedRegistry& animatedRegistry() {
    // Allocated and never deleted, so the registry stays usable whatever the order of static
    // destruction.
    static AnimatedRegistry* registry = new AnimatedRegistry();
    return *registry;
}

// The result of a conversion that cannot be mapped; callers detect it with isFinite.
const gfx::Point kNaNPoint{std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::quiet_NaN()};

gfx::Point applyOrNaN(const gfx::Transform3D& t, gfx::Point p) {
    const auto mapped = t.apply(p);
    // An empty result from apply becomes the NaN point, so later steps and mapRect can spot the
    // failure.
    return mapped ? *mapped : kNaNPoint;
}

/// The map from `from`'s space to the space of its ancestor `stop` (nullptr: the root's
/// superspace).
gfx::Transform3D chainTo(const Layer* from, const Layer* stop) {
    // Starts from identity and appends each layer's transformToSuperlayer on the way up. stop's
    // own transform is left out; if stop is not an ancestor, the walk ends past the root.
    gfx::Transform3D t;
    std::shared_ptr<const Layer> hold;
    const Layer* current = from;
    while (current != nullptr && current != stop) {
        t = t.concatenating(current->transformToSuperlayer());
        // superlayer() returns an owning pointer, and hold keeps it so that current stays valid
        // for the next step.
        hold = current->superlayer();
        current = hold.get();
    }
    return t;
}

/// The nearest layer that is `a` or one of its ancestors and also `b` or one of b's ancestors.
const Layer* commonAncestor(const Layer* a, const Layer* b) {
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    // Keeps every superlayer returned during both walks alive, so the raw pointers compared below
    // cannot dangle.
    std::vector<std::shared_ptr<const Layer>> holds;
    std::vector<const Layer*> chainOfB;
    for (const Layer* l = b; l != nullptr;) {
        chainOfB.push_back(l);
        holds.push_back(l->superlayer());
        l = holds.back().get();
    }
    // Walks up from a, so the first layer also on b's chain is the nearest shared one. This costs
    // depth squared, which is fine for shallow trees. Unrelated trees give nullptr.
    for (const Layer* l = a; l != nullptr;) {
        if (std::find(chainOfB.begin(), chainOfB.end(), l) != chainOfB.end()) {
            return l;
        }
        holds.push_back(l->superlayer());
        l = holds.back().get();
    }
    return nullptr;
}

// Maps all four corners and returns their bounding box, which keeps rotated results covered.
// Example: {0,0,10,20} under a map that swaps x and y gives corners (0,0), (0,10), (20,0),
// (20,10), hence {0,0,20,10}. A null rect passes through; any non-finite corner gives the null
// rect.
gfx::Rect mapRect(const gfx::Rect& rect, const std::function<gfx::Point(gfx::Point)>& map) {
    if (rect.isNull()) {
        return rect;
    }
    const gfx::Rect r = rect.standardized();
    const gfx::Point corners[4] = {map(r.origin), map({r.maxX(), r.minY()}),
                                   map({r.minX(), r.maxY()}), map({r.maxX(), r.maxY()})};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const gfx::Point& c : corners) {
        if (!c.isFinite()) {
            return gfx::Rect::null();
        }
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

} // namespace

// Places content of the given size in bounds. Example, bounds {0,0,200,100} with content 50×50:
// ResizeAspect uses s = min(4,2) = 2, giving {50,0,100,100}; ResizeAspectFill uses s = 4, giving
// {-50,-50,200,200}. The non-resizing cases keep the content size even when it exceeds the bounds,
// which yields negative offsets.
gfx::Rect rectForGravity(ContentsGravity gravity, gfx::Size content, const gfx::Rect& bounds) {
    const double bw = bounds.size.width;
    const double bh = bounds.size.height;
    const double cw = content.width;
    const double ch = content.height;
    const double x0 = bounds.origin.x;
    const double y0 = bounds.origin.y;
    switch (gravity) {
    case ContentsGravity::Resize:
        return bounds;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        // Zero, negative or NaN content sides have no aspect to keep, so the content fills the
        // bounds.
        if (!(cw > 0 && ch > 0)) {
            return bounds;
        }
        const double sx = bw / cw;
        const double sy = bh / ch;
        const double s =
            gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const double w = cw * s;
        const double h = ch * s;
        return {x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h};
    }
    case ContentsGravity::Center:
        return {x0 + (bw - cw) / 2, y0 + (bh - ch) / 2, cw, ch};
    case ContentsGravity::Top:
        return {x0 + (bw - cw) / 2, y0, cw, ch};
    case ContentsGravity::Bottom:
        return {x0 + (bw - cw) / 2, y0 + bh - ch, cw, ch};
    case ContentsGravity::Left:
        return {x0, y0 + (bh - ch) / 2, cw, ch};
    case ContentsGravity::Right:
        return {x0 + bw - cw, y0 + (bh - ch) / 2, cw, ch};
    case ContentsGravity::TopLeft:
        return {x0, y0, cw, ch};
    case ContentsGravity::TopRight:
        return {x0 + bw - cw, y0, cw, ch};
    case ContentsGravity::BottomLeft:
        return {x0, y0 + bh - ch, cw, ch};
    case ContentsGravity::BottomRight:
        return {x0 + bw - cw, y0 + bh - ch, cw, ch};
    }
    // Reached only for a value outside the enumeration.
    return bounds;
}

std::shared_ptr<Layer> Layer::make() {
    return std::make_shared<Layer>();
}

Layer::Layer() {
    // Gives a new layer a fresh stamp. It has no superlayer yet, so only the layer itself is
    // stamped.
    markChanged();
}

Layer::~Layer() {
    FadeMemory::keep(m_fadeCache.pixels); // a screen kept its picture until it went
}

// --- Change tracking -----------------------------------------------------------------------

bool Layer::needsRedraw() {
    return g_needsRedraw.load();
}

void Layer::setNeedsRedraw() {
    g_needsRedraw.store(true);
}

void Layer::clearNeedsRedraw() {
    g_needsRedraw.store(false);
}

void Layer::markChanged() {
    markSubtreeChanged();
    // Own and subtree stamps become equal, which records a change to this layer and not just to
    // something below it.
    m_ownStamp = m_subtreeStamp;
}

// Marks the layer as changed while recording the content stamp from before the mark and the mark's
// own stamp, so this mark can be told apart from one that altered the content.
void Layer::markChangedKeepingContent() {
    const std::uint64_t before = contentStamp();
    markChanged();
    m_keptMarkStamp = m_subtreeStamp;
    m_stampBeforeKeptMark = before;
}

// Assigns one new stamp to this layer and every ancestor. A mask has no superlayer, so the walk
// continues through its owner; a change inside a mask therefore reaches the masked layer's
// ancestors too. Only subtree stamps move, and own stamps stay as they were.
void Layer::markSubtreeChanged() {
    const std::uint64_t stamp = ++g_stampCounter;
    m_subtreeStamp = stamp;
    std::shared_ptr<Layer> next = m_superlayer.lock();
    if (!next) {
        next = m_maskOwner.lock();
    }
    while (next) {
        next->m_subtreeStamp = stamp;
        std::shared_ptr<Layer> up = next->m_superlayer.lock();
        if (!up) {
            up = next->m_maskOwner.lock();
        }
        next = std::move(up);
    }
    g_needsRedraw.store(true);
}

std::shared_ptr<LayerAnimation> Layer::pendingAction(std::string_view key) {
    // When the current transaction disables actions, no animation is attached and the change shows
    // at once.
    if (!Transaction::actionsEnabled()) {
        return nullptr;
    }
    return actionForKey(key);
}

void Layer::attachAction(std::shared_ptr<LayerAnimation> action, std::string_view key) {
    // A null action is ignored. Because the property key is used as the animation key, a new
    // action replaces a running one for the same property.
    if (action) {
        addAnimation(std::move(action), std::string(key));
    }
}

void Layer::didChangeModel(std::string_view key) {
    if (key == "opacity") {
        markChangedKeepingContent(); // applied to the layer's picture as a whole
        return;
    }
    markChanged();
}

std::shared_ptr<LayerAnimation> Layer::actionForKey(std::string_view key) {
    // When a delegate exists it decides alone, and a null answer means no action. Without one, the
    // engine's implicit action applies.
    return m_delegate != nullptr ? m_delegate->actionForLayer(*this, key)
                                 : AnimationEngine::implicitAction(*this, key);
}

// --- Geometry ------------------------------------------------------------------------------

void Layer::setBounds(const gfx::Rect& bounds) {
    // The old size is captured before the set so that a redisplay follows a size change only;
    // moving the bounds origin does not redraw.
    const gfx::Size oldSize = m_model.bounds.size;
    setModelValue(&LayerProperties::bounds, bounds, "bounds");
    if (m_needsDisplayOnBoundsChange && !(oldSize == bounds.size)) {
        setNeedsDisplay();
    }
}

void Layer::setPosition(gfx::Point position) {
    setModelValue(&LayerProperties::position, position, "position");
}

void Layer::setAnchorPoint(gfx::Point anchor) {
    setModelValue(&LayerProperties::anchorPoint, anchor, "anchorPoint");
}

void Layer::setTransform(const gfx::Transform3D& transform) {
    setModelValue(&LayerProperties::transform, transform, "transform");
}

void Layer::setAffineTransform(const gfx::AffineTransform& transform) {
    setTransform(gfx::Transform3D::fromAffine(transform));
}

void Layer::setZPosition(double z) {
    setModelValue(&LayerProperties::zPosition, z, "zPosition");
}

void Layer::setFrame(const gfx::Rect& frame) {
    // Standardizing turns negative widths or heights into positive ones first. Bounds keep their
    // origin and take the size; position is origin plus anchor times size. Example: frame
    // {10,20,100,50} with anchor (0.5,0.5) gives position (60,45). The transform is not taken into
    // account.
    const gfx::Rect f = frame.standardized();
    setBounds({m_model.bounds.origin, f.size});
    setPosition({f.origin.x + m_model.anchorPoint.x * f.size.width,
                 f.origin.y + m_model.anchorPoint.y * f.size.height});
}

// --- Appearance ----------------------------------------------------------------------------

void Layer::setOpacity(double opacity) {
    setModelValue(&LayerProperties::opacity,
                  std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 1.0), "opacity");
}

void Layer::setHidden(bool hidden) {
    setModelValue(&LayerProperties::hidden, hidden, "hidden");
}

void Layer::setBackgroundColor(const gfx::Color& color) {
    setModelValue(&LayerProperties::backgroundColor, color, "backgroundColor");
}

void Layer::setCornerRadius(double radius) {
    // Negative radii are stored as 0; border width and shadow radius follow the same rule.
    setModelValue(&LayerProperties::cornerRadius, std::max(0.0, radius), "cornerRadius");
}

void Layer::setBorderWidth(double width) {
    setModelValue(&LayerProperties::borderWidth, std::max(0.0, width), "borderWidth");
}

void Layer::setBorderColor(const gfx::Color& color) {
    setModelValue(&LayerProperties::borderColor, color, "borderColor");
}

void Layer::setMasksToBounds(bool masks) {
    // Set directly, not through setModelValue, so no action or animation runs. The layer is marked
    // only when the value differs.
    if (m_masksToBounds != masks) {
        m_masksToBounds = masks;
        markChanged();
    }
}

void Layer::setShadowColor(const gfx::Color& color) {
    setModelValue(&LayerProperties::shadowColor, color, "shadowColor");
}

void Layer::setShadowOpacity(double opacity) {
    setModelValue(&LayerProperties::shadowOpacity, std::clamp(opacity, 0.0, 1.0), "shadowOpacity");
}

void Layer::setShadowOffset(gfx::Size offset) {
    setModelValue(&LayerProperties::shadowOffset, offset, "shadowOffset");
}

void Layer::setShadowRadius(double radius) {
    setModelValue(&LayerProperties::shadowRadius, std::max(0.0, radius), "shadowRadius");
}

void Layer::setShadowPath(std::optional<gfx::Path> path) {
    // Unlike the flag setters, these mark the layer even when the same value is set again.
    m_shadowPath = std::move(path);
    markChanged();
}

void Layer::setContents(gfx::Image image) {
    m_contents = std::move(image);
    markChanged();
}

void Layer::setContentsGravity(ContentsGravity gravity) {
    if (m_contentsGravity != gravity) {
        m_contentsGravity = gravity;
        markChanged();
    }
}

void Layer::setContentsScale(double scale) {
    // NaN, infinite and negative scales are ignored; 0 is accepted.
    if (std::isfinite(scale) && scale >= 0 && scale != m_contentsScale) {
        m_contentsScale = scale;
        markChanged();
    }
}

void Layer::setShouldRasterize(bool rasterize) {
    if (m_shouldRasterize != rasterize) {
        m_shouldRasterize = rasterize;
        // The cached raster is dropped whenever rasterization is switched on or off.
        m_rasterCache = {};
        markChanged();
    }
}

void Layer::setRasterizationScale(double scale) {
    // Must be strictly positive, unlike the contents scale.
    if (std::isfinite(scale) && scale > 0 && scale != m_rasterizationScale) {
        m_rasterizationScale = scale;
        markChanged();
    }
}

// --- Tree ----------------------------------------------------------------------------------

bool Layer::isDescendantOf(const Layer& ancestor) const {
    // Walks strong references up the superlayer chain only; mask ownership is not followed, and a
    // layer is not its own descendant.
    std::shared_ptr<Layer> current = m_superlayer.lock();
    while (current) {
        if (current.get() == &ancestor) {
            return true;
        }
        current = current->m_superlayer.lock();
    }
    return false;
}

std::optional<std::size_t> Layer::indexInSuperlayer() const {
    const auto super = m_superlayer.lock();
    if (!super) {
        return std::nullopt;
    }
    // A linear scan; nullopt when there is no superlayer or this layer is not in its list.
    const auto& list = super->m_sublayers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) {
            return i;
        }
    }
    return std::nullopt;
}

void Layer::detachFromSuperlayer() {
    const auto super = m_superlayer.lock();
    // The link is cleared first, so the layer reads as having no superlayer even if the erase
    // below drops the last owning reference held by the list.
    m_superlayer.reset();
    if (!super) {
        return;
    }
    auto& list = super->m_sublayers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<Layer>& l) { return l.get() == this; }),
               list.end());
    // What this layer showed on the last frame has to be painted over; the superlayer itself
    // is unchanged.
    auto& vacated = super->m_damageRecord.vacated;
    // The area this layer covered on the last frame joins the superlayer's vacated area, and the
    // layer's own reach is reset so that area is not counted again on its next detach.
    vacated = vacated.unionWith(m_damageRecord.reach);
    m_damageRecord.reach = gfx::Rect::null();
    // Only the subtree stamp changes, so ancestors redraw while the superlayer's own stamp stays
    // as it was.
    super->markSubtreeChanged();
}

void Layer::adoptSublayer(const std::shared_ptr<Layer>& layer) {
    // The caller must already have placed the layer in m_sublayers. Its content is unchanged; only
    // its place in the tree is new.
    layer->m_superlayer = weak_from_this();
    layer->markChangedKeepingContent();
}

namespace {

bool canAdopt(const Layer& parent, const std::shared_ptr<Layer>& layer) {
    // Refuses null, the parent itself, or any ancestor of the parent, since adding one would form
    // a cycle.
    if (!layer || layer.get() == &parent || parent.isDescendantOf(*layer)) {
        base::Log::warning(kLayerLog, "refused to add a layer to itself or its descendant");
        return false;
    }
    return true;
}

} // namespace

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, std::numeric_limits<std::size_t>::max());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!canAdopt(*this, layer)) {
        return;
    }
    // A local owning copy, because `layer` may refer to an element of the old parent's sublayer
    // list, which detaching erases.
    const std::shared_ptr<Layer> keep = layer;
    keep->detachFromSuperlayer();
    // A layer cannot be a mask and a sublayer at once, so its mask role ends here.
    if (const auto owner = keep->m_maskOwner.lock()) {
        owner->m_mask.reset();
        keep->m_maskOwner.reset();
    }
    // The index counts positions after the layer has left any list, including this one. SIZE_MAX
    // (from addSublayer) appends it on top.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), keep);
    adoptSublayer(keep);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer,
                                const std::shared_ptr<Layer>& sibling) {
    if (!canAdopt(*this, layer)) {
        return;
    }
    const std::shared_ptr<Layer> keep = layer;
    keep->detachFromSuperlayer();
    // Searched after detaching, so moving a layer within this list finds the sibling at its
    // shifted index. A missing sibling, or one equal to the layer, puts the layer on top.
    const auto found = std::find(m_sublayers.begin(), m_sublayers.end(), sibling);
    const std::size_t index = found == m_sublayers.end()
                                  ? m_sublayers.size()
                                  : static_cast<std::size_t>(found - m_sublayers.begin());
    // insertSublayer checks and detaches again, which is now a no-op.
    insertSublayer(keep, index);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer,
                                const std::shared_ptr<Layer>& sibling) {
    if (!canAdopt(*this, layer)) {
        return;
    }
    const std::shared_ptr<Layer> keep = layer;
    keep->detachFromSuperlayer();
    const auto found = std::find(m_sublayers.begin(), m_sublayers.end(), sibling);
    const std::size_t index = found == m_sublayers.end()
                                  ? m_sublayers.size()
                                  : static_cast<std::size_t>(found - m_sublayers.begin()) + 1;
    insertSublayer(keep, index);
}

void Layer::replaceSublayer(const std::shared_ptr<Layer>& old,
                            const std::shared_ptr<Layer>& replacement) {
    // Does nothing unless old is a sublayer of this layer and the replacement can be adopted.
    const auto found = std::find(m_sublayers.begin(), m_sublayers.end(), old);
    if (found == m_sublayers.end() || !canAdopt(*this, replacement)) {
        return;
    }
    if (old == replacement) {
        return;
    }
    // The index is taken before old leaves, so the replacement lands in old's slot.
    const std::size_t index = static_cast<std::size_t>(found - m_sublayers.begin());
    const std::shared_ptr<Layer> keepOld = old;
    keepOld->detachFromSuperlayer();
    insertSublayer(replacement, index);
}

void Layer::removeFromSuperlayer() {
    // Holds the layer alive, since the superlayer's list may own the last reference to it and
    // detaching erases that entry.
    const auto self = weak_from_this().lock();
    detachFromSuperlayer();
    // The now-rootless layer gets a fresh stamp of its own.
    markChanged();
}

void Layer::exchangeSublayers(std::size_t first, std::size_t second) {
    // Out-of-range or equal indices are ignored.
    if (first >= m_sublayers.size() || second >= m_sublayers.size() || first == second) {
        return;
    }
    std::swap(m_sublayers[first], m_sublayers[second]);
    // Both layers are marked because their drawing order changed.
    m_sublayers[first]->markChanged();
    m_sublayers[second]->markChanged();
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (m_mask == mask) {
        return;
    }
    if (m_mask) {
        m_mask->m_maskOwner.reset();
    }
    if (mask) {
        // A mask that is this layer or one of its ancestors would form a cycle through the owner
        // link.
        if (mask.get() == this || isDescendantOf(*mask)) {
            base::Log::warning(kLayerLog, "refused a mask that is the layer or its ancestor");
            return;
        }
        // The mask leaves any superlayer and any previous owner, so each layer is a mask of at
        // most one owner and never also a sublayer.
        mask->detachFromSuperlayer();
        if (const auto owner = mask->m_maskOwner.lock()) {
            owner->m_mask.reset();
        }
        // The weak back link lets markSubtreeChanged climb from the mask to its owner.
        mask->m_maskOwner = weak_from_this();
    }
    m_mask = std::move(mask);
    markChanged();
}

// --- Drawing -------------------------------------------------------------------------------

void Layer::setNeedsDisplay() {
    m_needsDisplay = true;
    markChanged();
}

void Layer::displayIfNeeded() {
    if (m_needsDisplay) {
        display();
    }
}

bool Layer::hasCustomDrawing() const {
    return m_delegate != nullptr;
}

namespace {
// Tells display whether anything was drawn. display sets it true, and the base drawInContext
// overwrites it with the delegate's answer. An override that does not call the base leaves it
// true, so its drawing is kept.
thread_local bool t_delegateDrew = false;
}

void Layer::drawInContext(gfx::Canvas& canvas) {
    t_delegateDrew = m_delegate != nullptr && m_delegate->drawLayer(*this, canvas);
}

void Layer::display() {
    // Cleared first, so a setNeedsDisplay made during drawing schedules another pass.
    m_needsDisplay = false;
    // No drawing here when there is no delegate, when the delegate displayed the layer itself, or
    // when it forbids drawing. Any old backing is then dropped, and the layer is marked only if
    // one existed.
    if (!hasCustomDrawing() || (m_delegate != nullptr && (m_delegate->displayLayer(*this) ||
                                                          !m_delegate->layerMayDraw(*this)))) {
        if (!m_backing.isNull()) {
            m_backing = {};
            markChanged();
        }
        return;
    }
    const gfx::Rect bounds = m_model.bounds.standardized();
    if (bounds.size.isEmpty() || !bounds.isFinite()) {
        // Nothing to draw into yet: try again once the layer has a size.
        m_backing = {};
        // The flag is set again so that the next displayIfNeeded retries.
        m_needsDisplay = true;
        return;
    }
    // Drawn again in the memory of the picture it replaces when nothing else holds that one.
    // A new backing comes from the kept pixel pages, not fresh ones: a first drawing into fresh
    // pages pays a page fault for every page it touches, on the main thread (opening a panel
    // of full-size views took four times as long).
    std::optional<gfx::PixelBuffer> previous = gfx::Image::reclaimPixels(m_backing);
    gfx::ImageContext context(bounds.size, gfx::Opacity::Translucent, gfx::mainScreenScale(),
                              std::move(previous), gfx::PixelBuffer::Storage::Automatic);
    if (!context.isValid()) {
        base::Log::warning(kLayerLog, "layer backing too large; drawn empty");
        m_backing = {};
        markChanged();
        return;
    }
    // Shifts bounds space to the image: with bounds {10,10,50,50}, the point (10,10) draws at the
    // image's top-left.
    context.canvas().translate(-bounds.origin.x, -bounds.origin.y);
    t_delegateDrew = true; // a subclass's own drawInContext draws
    drawInContext(context.canvas());
    const bool drew = t_delegateDrew;
    // A delegate that declined to draw leaves an empty backing instead of blank pixels.
    m_backing = drew ? context.takeImage() : gfx::Image();
    markChanged();
}

void Layer::drawVectorContent(gfx::Canvas& canvas, const LayerProperties& presentation) const {
    // The base layer has no vector content; both of these are overridden where a layer draws
    // shapes at composite time.
    static_cast<void>(canvas);
    static_cast<void>(presentation);
}

bool Layer::hasVectorContent(const LayerProperties& presentation) const {
    static_cast<void>(presentation);
    return false;
}

// --- Model, presentation and animations ----------------------------------------------------

LayerProperties Layer::presentation() const {
    if (m_animations.empty()) {
        // Without animations the presentation is exactly the model, and no clock read is needed.
        return m_model;
    }
    return presentationAt(base::Clock::currentTime());
}

LayerProperties Layer::presentationAt(double now) const {
    LayerProperties properties = m_model;
    // Applied in the order they were attached, so later animations write over earlier ones on
    // shared properties.
    for (const auto& entry : m_animations) {
        entry.animation->apply(properties, now);
    }
    return properties;
}

bool Layer::setValueForKeyPath(std::string_view keyPath, const AnimatableValue& value) {
    LayerProperties changed = m_model;
    // An unknown key path returns false and leaves the model untouched.
    if (!changed.setValueForKeyPath(keyPath, value)) {
        return false;
    }
    const gfx::Size oldSize = m_model.bounds.size;
    // The action belongs to the property the key path starts with ("transform" for
    // "transform.rotation.z"), as if its setter had been called.
    const std::string_view key = keyPath.substr(0, keyPath.find('.'));
    // The action is fetched before the new model is stored.
    auto action = pendingAction(key);
    m_model = std::move(changed);
    didChangeModel(key);
    attachAction(std::move(action), key);
    if (m_needsDisplayOnBoundsChange && !(oldSize == m_model.bounds.size)) {
        setNeedsDisplay();
    }
    return true;
}

void Layer::registerAnimated() {
    auto self = weak_from_this();
    // owner_before in both directions is false only for the same owner, so each layer is
    // registered once. The scan is linear.
    if (self.expired()) {
        return; // not owned by a shared_ptr: nobody can tick it
    }
    auto& registry = animatedRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.layers) {
        if (!entry.owner_before(self) && !self.owner_before(entry)) {
            return;
        }
    }
    registry.layers.push_back(std::move(self));
}

void Layer::addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key) {
    if (!animation) {
        return;
    }
    // An empty key gets a fresh generated one, so such animations never replace each other.
    const std::string finalKey = key.empty() ? "#" + std::to_string(++g_animationKeyCounter) : key;
    std::shared_ptr<LayerAnimation> replaced;
    const auto found = std::find_if(m_animations.begin(), m_animations.end(),
                                    [&](const auto& entry) { return entry.key == finalKey; });
    if (found != m_animations.end()) {
        replaced = std::move(found->animation);
        m_animations.erase(found);
    }
    // A replaced animation is removed and the new one appended, so it applies last.
    m_animations.push_back({finalKey, animation});
    registerAnimated();
    markChangedKeepingContent();
    // Keeps the layer alive while callbacks run, in case they remove it from its tree.
    const auto self = weak_from_this().lock();
    // didAttach runs before the replaced animation's didStop(false), so the newcomer is in place
    // when the old one reports.
    animation->didAttach(*this, finalKey, base::Clock::currentTime());
    if (replaced) {
        replaced->didStop(*this, false);
    }
}

void Layer::removeAnimation(const std::string& key) {
    const auto found = std::find_if(m_animations.begin(), m_animations.end(),
                                    [&](const auto& entry) { return entry.key == key; });
    if (found == m_animations.end()) {
        return;
    }
    // Taken out of the list before didStop(false), so the callback sees the layer without it and
    // may add animations.
    const std::shared_ptr<LayerAnimation> removed = std::move(found->animation);
    m_animations.erase(found);
    markChangedKeepingContent();
    const auto self = weak_from_this().lock();
    removed->didStop(*this, false);
}

void Layer::removeAllAnimations() {
    if (m_animations.empty()) {
        return;
    }
    // Callbacks run over the moved-out list, so animations they add go to the empty m_animations
    // and are kept.
    auto removed = std::move(m_animations);
    m_animations.clear();
    markChangedKeepingContent();
    const auto self = weak_from_this().lock();
    for (auto& entry : removed) {
        entry.animation->didStop(*this, false);
    }
}

std::shared_ptr<LayerAnimation> Layer::animation(const std::string& key) const {
    for (const auto& entry : m_animations) {
        if (entry.key == key) {
            return entry.animation;
        }
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    keys.reserve(m_animations.size());
    for (const auto& entry : m_animations) {
        keys.push_back(entry.key);
    }
    return keys;
}

bool Layer::hasRunningAnimations() const {
    // Animations kept after their end are at rest and do not count as running.
    return std::any_of(m_animations.begin(), m_animations.end(),
                       [](const AttachedAnimation& entry) { return !entry.atRest; });
}

// Snapshots strong references under the lock and then releases it, so the callbacks below can add
// animations and register layers without deadlock.
bool Layer::tickAnimations(double now) {
    auto& registry = animatedRegistry();
    std::vector<std::shared_ptr<Layer>> layers;
    {
        std::lock_guard lock(registry.mutex);
        for (const auto& weak : registry.layers) {
            if (auto layer = weak.lock()) {
                layers.push_back(std::move(layer));
            }
        }
    }
    bool running = false;
    // Several commits may tick within one frame, at the same time: a running animation shows
    // the same values as at the tick before, so its layer has not changed (adding or removing
    // an animation marks the layer itself). Marking it again would redraw whatever depends on
    // it, such as a blurred backdrop, once per commit instead of once per frame.
    const bool timeMoved = !(now == registry.lastTick);
    registry.lastTick = now;
    for (const auto& layer : layers) {
        std::vector<std::shared_ptr<LayerAnimation>> finished;
        bool layerRunning = false;
        bool settled = false;
        auto& list = layer->m_animations;
        for (auto it = list.begin(); it != list.end();) {
            if (!it->animation->isFinished(now)) {
                it->atRest = false;
                layerRunning = true;
            } else if (it->animation->isRemovedOnCompletion()) {
                // Finished animations marked for removal are collected and receive didStop(true)
                // only after the layer has been marked and the scan is done.
                finished.push_back(std::move(it->animation));
                it = list.erase(it);
                continue;
            } else if (!it->atRest) {
                // Kept after its end: it holds its final value from now on. The layer changes
                // once more (to that value) and then no longer because of it.
                it->atRest = true;
                settled = true;
            }
            ++it;
        }
        // The layer is marked when a running animation's time moved, when one just came to rest,
        // or when one was removed.
        if ((layerRunning && timeMoved) || settled || !finished.empty()) {
            layer->markChangedKeepingContent();
        }
        running = running || layerRunning;
        for (const auto& animation : finished) {
            animation->didStop(*layer, true);
        }
    }
    {
        std::lock_guard lock(registry.mutex);
        auto& list = registry.layers;
        // Prunes expired layers and those with no animations. A layer keeping a finished animation
        // stays registered.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const std::weak_ptr<Layer>& weak) {
                                      const auto layer = weak.lock();
                                      return !layer || layer->m_animations.empty();
                                  }),
                   list.end());
    }
    // True if any registered layer still has a running animation, so the caller can keep ticking
    // frames.
    return running;
}

// --- Coordinates ---------------------------------------------------------------------------

gfx::Transform3D Layer::transformToRootSpace() const {
    // With no stop layer the chain includes the root's own transform.
    return chainTo(this, nullptr);
}

gfx::Point Layer::convertPointTo(gfx::Point point, const Layer* layer) const {
    if (layer == this) {
        return point;
    }
    // Maps up from this layer to the common ancestor, then down through the inverse of the
    // target's chain. A null target means the root's superspace. For separate trees the common
    // ancestor is null, and both chains run to their roots' superspaces.
    const Layer* common = commonAncestor(this, layer);
    const gfx::Point inCommon = applyOrNaN(chainTo(this, common), point);
    if (layer == nullptr || layer == common) {
        return inCommon;
    }
    const auto inverse = chainTo(layer, common).inverted();
    // A non-invertible target chain or an unmappable point gives NaN.
    if (!inverse || !inCommon.isFinite()) {
        return kNaNPoint;
    }
    return applyOrNaN(*inverse, inCommon);
}

gfx::Point Layer::convertPointFrom(gfx::Point point, const Layer* layer) const {
    if (layer == this) {
        return point;
    }
    if (layer != nullptr) {
        // Converting from another layer is that layer's conversion to this one.
        return layer->convertPointTo(point, this);
    }
    const auto inverse = transformToRootSpace().inverted();
    return inverse ? applyOrNaN(*inverse, point) : kNaNPoint;
}

gfx::Rect Layer::convertRectTo(const gfx::Rect& rect, const Layer* layer) const {
    return mapRect(rect, [&](gfx::Point p) { return convertPointTo(p, layer); });
}

gfx::Rect Layer::convertRectFrom(const gfx::Rect& rect, const Layer* layer) const {
    return mapRect(rect, [&](gfx::Point p) { return convertPointFrom(p, layer); });
}

std::shared_ptr<Layer> Layer::hitTest(gfx::Point point) {
    // Takes the point in the superlayer's space. Hidden or fully transparent layers and their
    // subtrees are never hit.
    if (m_model.hidden || m_model.opacity <= 0) {
        return nullptr;
    }
    const auto inverse = transformToSuperlayer().inverted();
    if (!inverse) {
        return nullptr;
    }
    const auto local = inverse->apply(point);
    if (!local) {
        return nullptr;
    }
    const bool inside = containsPoint(*local);
    // With masksToBounds, points outside skip the sublayers as well. Otherwise sublayers can be
    // hit outside this layer's bounds.
    if (m_masksToBounds && !inside) {
        return nullptr;
    }
    std::vector<std::shared_ptr<Layer>> ordered = m_sublayers;
    // The stable sort keeps list order among equal zPositions, and scanning in reverse tries the
    // topmost first: highest z, then the later sibling.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if (auto hit = (*it)->hitTest(*local)) {
            return hit;
        }
    }
    // Reached when no sublayer was hit: this layer is the result only if the point lies inside it.
    return inside ? shared_from_this() : nullptr;
}

} // namespace kit
