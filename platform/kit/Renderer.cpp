#include "platform/kit/Renderer.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/CairoSupport.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/imaging/HomographySampler.h"
#include "platform/kit/FadeMemory.h"
#include "platform/kit/GradientLayer.h"
#include "platform/kit/ShapeLayer.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kit {

namespace {

constexpr const char* kRendererLog = "kit.render";
/// Largest side of an offscreen picture (perspective warps, rasterisation, path shadows).
constexpr int kMaxOffscreenSide = 4096;
constexpr double kAffineEpsilon = 1e-12;

struct Pass {
    Pass(gfx::Canvas& target, double time) : canvas(target), now(time) {}

    gfx::Canvas& canvas;
    double now;
    // A partial redraw (top-level pass only): the device area being repainted; layers that
    // the last collectDamage found outside it are passed by.
    std::optional<gfx::Rect> damage;
    // Drawing ahead for a fade (Renderer::prepareFade): only the alpha shadows are drawn (into
    // their caches), under the transforms and clips a frame draws them with.
    bool shadowsOnly = false;
    // The layer whose group is kept for a fade that has not started yet.
    const Layer* fadeTarget = nullptr;
    // Drawing a fade's group ahead in bands of rows: once this clock reading is reached, no
    // further band is begun (none: the whole group at once).
    std::optional<double> fadeDeadline;
};

// Rows of device pixels a group drawn ahead in bands is drawn by at a time.
constexpr int kFadeBandRows = 96;

void drawLocal(Pass& pass, Layer& layer, const LayerProperties& p);
void drawSublayer(Pass& pass, Layer& layer);

std::vector<std::shared_ptr<Layer>> sortedSublayers(const Layer& layer) {
    std::vector<std::shared_ptr<Layer>> ordered = layer.sublayers();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    return ordered;
}

bool isVisible(const LayerProperties& p) {
    return !p.hidden && p.opacity > 0;
}

bool hasAlphaShadow(const Layer& layer, const LayerProperties& p) {
    return p.shadowOpacity > 0 && p.shadowColor.alpha > 0 && !layer.masksToBounds() &&
           !layer.shadowPath();
}

bool hasPathShadow(const Layer& layer, const LayerProperties& p) {
    return p.shadowOpacity > 0 && p.shadowColor.alpha > 0 && !layer.masksToBounds() &&
           layer.shadowPath().has_value() && !layer.shadowPath()->isEmpty();
}

bool hasBorder(const LayerProperties& p) {
    return p.borderWidth > 0 && p.borderColor.alpha > 0;
}

/// True when the layer draws nothing of its own (only its sublayers).
bool isPureContainer(Layer& layer, const LayerProperties& p) {
    return !layer.masksToBounds() && !layer.mask() && !layer.shouldRasterize() && p.opacity >= 1 &&
           p.backgroundColor.alpha <= 0 && layer.contents().isNull() && layer.backing().isNull() &&
           !layer.hasVectorContent(p) && !hasBorder(p) &&
           !(p.shadowOpacity > 0 && p.shadowColor.alpha > 0);
}

bool drawsSomething(Layer& layer, const LayerProperties& p) {
    return !layer.sublayers().empty() || !isPureContainer(layer, p) || layer.mask();
}

void appendPath(cairo_t* cr, const gfx::Path& path) {
    for (const auto& element : path.elements()) {
        switch (element.type) {
        case gfx::Path::ElementType::MoveTo:
            cairo_move_to(cr, element.points[0].x, element.points[0].y);
            break;
        case gfx::Path::ElementType::LineTo:
            cairo_line_to(cr, element.points[0].x, element.points[0].y);
            break;
        case gfx::Path::ElementType::CurveTo:
            cairo_curve_to(cr, element.points[0].x, element.points[0].y, element.points[1].x,
                           element.points[1].y, element.points[2].x, element.points[2].y);
            break;
        case gfx::Path::ElementType::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

gfx::Rect deviceClip(cairo_t* cr) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    return {x1, y1, x2 - x1, y2 - y1};
}

/// True when the clip is one device rectangle at most (no shape, nothing cut at an angle).
bool clipIsOneRectangle(cairo_t* cr) {
    cairo_save(cr);
    cairo_identity_matrix(cr); // the list is in user space: ask for device pixels
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    const bool rectangular = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles <= 1;
    cairo_rectangle_list_destroy(clips);
    return rectangular;
}

/// The shadow of `shadowPath` (layer space), blurred, under what comes next.
void drawPathShadow(Pass& pass, const Layer& layer, const LayerProperties& p) {
    const gfx::AffineTransform base = pass.canvas.baseTransform();
    const gfx::Path devicePath = layer.shadowPath()->transformed(pass.canvas.currentTransform());
    const gfx::Rect shape = devicePath.bounds();
    if (shape.isNull()) {
        return;
    }
    const gfx::Size offset = base.apply(p.shadowOffset);
    const double sigma = p.shadowRadius * std::sqrt(std::abs(base.determinant()));
    const gfx::Color c = p.shadowColor.clamped();
    gfx::castShadow(
        pass.canvas.cairo(), sigma, offset,
        c.withAlpha(c.alpha * p.shadowOpacity * p.opacity * pass.canvas.alpha()),
        [&devicePath](cairo_t* mask) {
            appendPath(mask, devicePath);
            cairo_set_source_rgba(mask, 0, 0, 0, 1);
            cairo_fill(mask);
        },
        shape);
}

/// A mask that is one opaque fill of a shape layer (no stroke, nothing else drawn, fully
/// opaque, placed by an affine map) keeps exactly the inside of its path: the layer is clipped
/// to that path instead of being drawn into a group of its own and cut by a second one. Two
/// full-size offscreen pictures less on every frame of a masked layer (the crop screen's blurred
/// surround is one); the pixels differ at most along the path's anti-aliased edge.
struct ClipMask {
    gfx::Path path;
    gfx::FillRule rule = gfx::FillRule::NonZero;
    gfx::AffineTransform toLayer;
};

std::optional<ClipMask> clipMaskOf(const Layer& mask, double now) {
    const auto* shape = dynamic_cast<const ShapeLayer*>(&mask);
    if (shape == nullptr || mask.mask() || !mask.sublayers().empty() || mask.shouldRasterize() ||
        mask.masksToBounds()) {
        return std::nullopt;
    }
    const LayerProperties p = mask.presentationAt(now);
    const bool stroked = p.strokeColor.alpha > 0 && p.lineWidth > 0;
    if (p.hidden || p.opacity < 1 || p.fillColor.alpha < 1 || stroked || p.path.isEmpty() ||
        p.backgroundColor.alpha > 0 || !mask.contents().isNull() || !mask.backing().isNull() ||
        hasBorder(p) || (p.shadowOpacity > 0 && p.shadowColor.alpha > 0)) {
        return std::nullopt;
    }
    const auto affine = p.transformToSuperlayer().toAffine(kAffineEpsilon);
    if (!affine || !affine->isFinite()) {
        return std::nullopt;
    }
    return ClipMask{p.path, shape->fillRule(), *affine};
}

void applyMask(Pass& pass, Layer& mask) {
    cairo_t* cr = pass.canvas.cairo();
    cairo_push_group(cr);
    drawSublayer(pass, mask);
    cairo_pattern_t* pattern = cairo_pop_group(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

gfx::Size contentPointSize(const Layer& layer, const gfx::Image& image) {
    if (layer.contentsScale() > 0) {
        return {image.uprightPixelWidth() / layer.contentsScale(),
                image.uprightPixelHeight() / layer.contentsScale()};
    }
    return image.size();
}

void drawBody(Pass& pass, Layer& layer, const LayerProperties& p) {
    gfx::Canvas& canvas = pass.canvas;
    const gfx::Rect bounds = p.bounds.standardized();
    const double radius = std::min(p.cornerRadius, std::min(bounds.width(), bounds.height()) / 2);
    const bool own = !pass.shadowsOnly;
    if (own && p.backgroundColor.alpha > 0 && !bounds.isEmpty()) {
        canvas.setFillColor(p.backgroundColor);
        if (radius > 0) {
            canvas.fill(gfx::Path::roundedRect(bounds, radius));
        } else {
            canvas.fillRect(bounds);
        }
    }
    canvas.save();
    if (layer.masksToBounds()) {
        if (radius > 0) {
            canvas.clipToPath(gfx::Path::roundedRect(bounds, radius));
        } else {
            canvas.clipToRect(bounds);
        }
    }
    if (own && !layer.contents().isNull()) {
        canvas.drawImage(layer.contents(),
                         rectForGravity(layer.contentsGravity(),
                                        contentPointSize(layer, layer.contents()), bounds));
    }
    if (own && !layer.backing().isNull()) {
        canvas.drawImage(layer.backing(),
                         rectForGravity(layer.contentsGravity(), layer.backing().size(), bounds));
    }
    if (own && layer.hasVectorContent(p)) {
        canvas.save();
        layer.drawVectorContent(canvas, p);
        canvas.restore();
    }
    for (const auto& sublayer : sortedSublayers(layer)) {
        drawSublayer(pass, *sublayer);
    }
    canvas.restore();
    if (own && hasBorder(p) && !bounds.isEmpty()) {
        const double w = p.borderWidth;
        canvas.save();
        if (w * 2 >= std::min(bounds.width(), bounds.height())) {
            canvas.setFillColor(p.borderColor);
            if (radius > 0) {
                canvas.fill(gfx::Path::roundedRect(bounds, radius));
            } else {
                canvas.fillRect(bounds);
            }
        } else {
            canvas.setStrokeColor(p.borderColor);
            canvas.setLineWidth(w);
            const gfx::Rect inner = bounds.insetBy(w / 2, w / 2);
            if (radius > 0) {
                canvas.stroke(gfx::Path::roundedRect(inner, std::max(0.0, radius - w / 2)));
            } else {
                canvas.strokeRect(inner);
            }
        }
        canvas.restore();
    }
}

/// The device-pixel box that `layer` (whose space maps to device pixels by `toDevice`) and
/// its visible sublayers can touch, shadows included; nullopt when it cannot be bounded (a
/// perspective sublayer, drawing of unknown reach, non-finite geometry).
std::optional<gfx::Rect> deviceReach(const Layer& layer, const LayerProperties& p,
                                     const gfx::AffineTransform& toDevice,
                                     const gfx::AffineTransform& base, double now) {
    const gfx::Rect bounds = p.bounds.standardized();
    // A layer that draws nothing of its own (a full-window overlay holding a small box) reaches
    // only as far as its sublayers: counting its bounds made every change in it repaint the
    // whole window.
    const bool ownArea = layer.masksToBounds() || p.backgroundColor.alpha > 0 || hasBorder(p) ||
                         !layer.contents().isNull() || !layer.backing().isNull();
    gfx::Rect local = ownArea ? bounds : gfx::Rect::null();
    if (layer.hasVectorContent(p)) {
        local = local.unionWith(bounds);
        if (dynamic_cast<const ShapeLayer*>(&layer) != nullptr) {
            const double margin = p.strokeColor.alpha > 0 ? p.lineWidth * 2 + 1 : 1;
            local = local.unionWith(p.path.bounds().insetBy(-margin, -margin));
        } else if (dynamic_cast<const GradientLayer*>(&layer) == nullptr) {
            return std::nullopt;
        }
    }
    if (!layer.masksToBounds()) {
        if (!layer.contents().isNull()) {
            local = local.unionWith(rectForGravity(
                layer.contentsGravity(), contentPointSize(layer, layer.contents()), bounds));
        }
        if (!layer.backing().isNull()) {
            local = local.unionWith(
                rectForGravity(layer.contentsGravity(), layer.backing().size(), bounds));
        }
    }
    if (layer.shouldRasterize()) {
        local = local.unionWith(Renderer::visualExtent(layer, p).integral());
    }
    if (!local.isNull() && !local.isFinite()) {
        return std::nullopt;
    }
    gfx::Rect reach = toDevice.apply(local);
    if (!layer.masksToBounds()) {
        for (const auto& sublayer : layer.sublayers()) {
            const LayerProperties sp = sublayer->presentationAt(now);
            if (!isVisible(sp)) {
                continue;
            }
            const auto affine = sp.transformToSuperlayer().toAffine(kAffineEpsilon);
            if (!affine) {
                return std::nullopt;
            }
            const auto sub = deviceReach(*sublayer, sp, affine->concatenating(toDevice), base, now);
            if (!sub) {
                return std::nullopt;
            }
            reach = reach.unionWith(*sub);
        }
    }
    if (p.shadowOpacity > 0 && p.shadowColor.alpha > 0 && !layer.masksToBounds()) {
        const gfx::Size offset = base.apply(p.shadowOffset);
        const double sigma = p.shadowRadius * std::sqrt(std::abs(base.determinant()));
        const double pad = gfx::shadowReach(sigma) + 2;
        gfx::Rect shape = reach;
        if (layer.shadowPath()) {
            shape = layer.shadowPath()->transformed(toDevice).bounds();
        }
        if (!shape.isNull()) {
            reach =
                reach.unionWith(shape.offsetBy(offset.width, offset.height).insetBy(-pad, -pad));
        }
    }
    if (!reach.isNull() && !reach.isFinite()) {
        return std::nullopt;
    }
    return reach; // null: nothing is drawn
}

/// Narrows the clip to the device box the layer can touch, so that its transparency group and
/// shadow scratch surfaces cover that box rather than the whole target. Pixels do not change:
/// nothing the layer draws falls outside the box.
void clipToReach(Pass& pass, const Layer& layer, const LayerProperties& p) {
    const gfx::AffineTransform toDevice = pass.canvas.currentTransform();
    const auto reach = deviceReach(layer, p, toDevice, pass.canvas.baseTransform(), pass.now);
    if (!reach || reach->isNull()) {
        return; // unbounded, or nothing is drawn
    }
    const gfx::Rect box = reach->insetBy(-Renderer::kGroupMargin, -Renderer::kGroupMargin).integral();
    cairo_t* cr = pass.canvas.cairo();
    cairo_path_t* path = cairo_copy_path(cr); // a path being built stays as it was
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &saved);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

/// How many separate drawing steps the layer makes (2 meaning "two or more"): with at most
/// one, nothing overlaps inside the layer and its opacity can be applied while drawing instead
/// of through a transparency group.
int drawingElements(const Layer& layer, const LayerProperties& p) {
    int count = 0;
    if (p.backgroundColor.alpha > 0) {
        ++count;
    }
    if (!layer.contents().isNull()) {
        ++count;
    }
    if (!layer.backing().isNull()) {
        ++count;
    }
    if (layer.hasVectorContent(p)) {
        count += dynamic_cast<const GradientLayer*>(&layer) != nullptr ? 1 : 2;
    }
    if (!layer.sublayers().empty()) {
        count += 2;
    }
    if (hasBorder(p)) {
        ++count;
    }
    return count;
}

/// True when something in the layer's subtree (masks included) changes from frame to frame
/// without its stamps moving: a running animation. Kept animations at rest do not count.
bool animatesInSubtree(const Layer& layer) {
    if (layer.hasRunningAnimations() || (layer.mask() && animatesInSubtree(*layer.mask()))) {
        return true;
    }
    return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sublayer) { return animatesInSubtree(*sublayer); });
}

/// Paints premultiplied pixels (rows of box.width words) at the device box `box`, over.
void paintDevicePixels(cairo_t* cr, std::vector<std::uint32_t>& pixels, const gfx::Rect& box) {
    const int width = static_cast<int>(box.width());
    const int height = static_cast<int>(box.height());
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, source, box.origin.x, box.origin.y);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

/// Paints the cached picture at `alpha` over its blurred shadow (blurring it first when the
/// cache has no shadow yet), as one group into the device area `area`. The group's pixels are
/// kept: while picture, colour, alpha and offset stay, the next frame paints them again.
void paintWithShadow(cairo_t* cr, const LayerProperties& p, Layer::ShadowCache& cache,
                     const gfx::Rect& area, gfx::Size offset, double alpha) {
    const gfx::Color c = p.shadowColor.withAlpha(p.shadowColor.alpha * p.shadowOpacity).clamped();
    const gfx::Rect box =
        area.unionWith(area.offsetBy(offset.width, offset.height)).insetBy(-1, -1).integral();
    if (!cache.shadow.isEmpty() && cache.composedBox == box && cache.composedColor == c &&
        cache.composedAlpha == alpha && cache.composedOffset == offset) {
        paintDevicePixels(cr, cache.composed, box);
        return;
    }
    const int width = cache.width;
    const int height = cache.height;
    // Only read: cairo takes a writable pointer for any surface over outside pixels.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(
            const_cast<std::uint32_t*>(cache.picture.pixels()->row(0))),
        CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_t* shape = source;
    if (alpha < 1) {
        shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* s = cairo_create(shape);
        cairo_set_source_surface(s, source, 0, 0);
        cairo_paint_with_alpha(s, alpha);
        cairo_destroy(s);
        cairo_surface_flush(shape);
    }
    if (cache.shadow.isEmpty()) {
        cache.shadow = gfx::ShadowMask::make(area, cache.sigma, [shape, &area](cairo_t* mask) {
            cairo_set_source_surface(mask, shape, area.origin.x, area.origin.y);
            cairo_paint(mask);
        });
    }
    // The group, composed in device pixels over the box the shadow and the picture cover.
    const int boxWidth = static_cast<int>(box.width());
    const int boxHeight = static_cast<int>(box.height());
    cache.composed.assign(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(boxHeight),
                          0);
    cairo_surface_t* group =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(cache.composed.data()),
                                            CAIRO_FORMAT_ARGB32, boxWidth, boxHeight, boxWidth * 4);
    cairo_surface_set_device_offset(group, -box.origin.x, -box.origin.y);
    cairo_t* g = cairo_create(group);
    cache.shadow.cast(g, offset, c);
    cairo_set_source_surface(g, shape, area.origin.x, area.origin.y);
    cairo_paint(g);
    cairo_destroy(g);
    cairo_surface_flush(group);
    cairo_surface_destroy(group);
    cache.composedBox = box;
    cache.composedColor = c;
    cache.composedAlpha = alpha;
    cache.composedOffset = offset;
    paintDevicePixels(cr, cache.composed, box);
    if (shape != source) {
        cairo_surface_destroy(shape);
    }
    cairo_surface_destroy(source);
}

/// Draws the layer as one group with its alpha shadow, as Canvas::setShadow around a
/// transparency layer would, but keeps the blurred shadow in the layer's shadow cache and only
/// blurs again when the group's pixels, its opacity or the blur change. Returns false (having
/// drawn nothing) when the canvas state is one it does not reproduce; the caller then takes
/// the canvas's own shadow path.
bool drawWithCachedShadow(Pass& pass, Layer& layer, const LayerProperties& p) {
    gfx::Canvas& canvas = pass.canvas;
    const gfx::AffineTransform base = canvas.baseTransform();
    if (canvas.blendMode() != gfx::BlendMode::Normal ||
        canvas.interpolationQuality() != gfx::InterpolationQuality::Default || base.b != 0 ||
        base.c != 0 || !(base.a > 0) || base.a != base.d) {
        return false;
    }
    cairo_t* cr = canvas.cairo();
    const bool rectangular = clipIsOneRectangle(cr);
    if (!rectangular) {
        return false; // the group would be clipped by a shape this path does not repeat
    }
    const gfx::Rect visible = deviceClip(cr);
    if (visible.isNull() || !(visible.width() > 0 && visible.height() > 0)) {
        return true; // nothing is visible
    }
    const gfx::Size offset = base.apply(p.shadowOffset);
    const double sigma = p.shadowRadius * std::sqrt(std::abs(base.determinant()));
    const double pad = gfx::shadowReach(sigma) + 2;
    const gfx::Rect area =
        visible.unionWith(visible.offsetBy(-offset.width, -offset.height).insetBy(-pad, -pad))
            .integral();
    if (!area.isFinite() || area.width() > kMaxOffscreenSide || area.height() > kMaxOffscreenSide) {
        return false;
    }
    const int width = static_cast<int>(area.width());
    const int height = static_cast<int>(area.height());
    if (width <= 0 || height <= 0) {
        return true;
    }
    const double alpha = canvas.alpha() * p.opacity;
    const gfx::AffineTransform toDevice = canvas.currentTransform();
    auto& cache = layer.shadowCache();
    Renderer::displayTree(layer); // backings first: they bump the stamp when redrawn
    if (!animatesInSubtree(layer) && cache.stamp == layer.subtreeStamp() && cache.width == width &&
        cache.height == height && cache.alpha == alpha && cache.sigma == sigma &&
        cache.transform == toDevice && cache.area == area && cache.visible == visible) {
        paintWithShadow(cr, p, cache, area, offset, alpha);
        return true;
    }
    // The group, drawn in device pixels over `area` and clipped to what is visible.
    gfx::BitmapContext bitmap(width, height, gfx::Opacity::Translucent, base.a);
    if (!bitmap.isValid()) {
        return false;
    }
    {
        cairo_t* b = bitmap.canvas().cairo();
        cairo_save(b);
        cairo_identity_matrix(b);
        cairo_rectangle(b, visible.origin.x - area.origin.x, visible.origin.y - area.origin.y,
                        visible.width(), visible.height());
        cairo_restore(b);
        cairo_clip(b);
        const gfx::AffineTransform toBitmap =
            canvas.currentTransform()
                .concatenating(
                    gfx::AffineTransform::makeTranslation(-area.origin.x, -area.origin.y))
                .concatenating(gfx::AffineTransform::makeScale(1 / base.a, 1 / base.a));
        bitmap.canvas().concat(toBitmap);
        Pass inner(bitmap.canvas(), pass.now);
        drawBody(inner, layer, p);
        if (layer.mask()) {
            applyMask(inner, *layer.mask());
        }
        cairo_surface_flush(cairo_get_target(b));
    }
    const gfx::Image picture = bitmap.takeImage(base.a);
    if (picture.isNull() || picture.pixels() == nullptr) {
        return false;
    }
    const gfx::PixelBuffer& pixels = *picture.pixels();
    // The blurred mask lies where it was made: a layer moved by whole pixels draws the same
    // picture, yet its shadow kept the old place.
    bool same = !cache.picture.isNull() && cache.width == width && cache.height == height &&
                cache.alpha == alpha && cache.sigma == sigma && cache.area == area;
    for (int y = 0; same && y < height; ++y) {
        same = std::equal(pixels.row(y), pixels.row(y) + width, cache.picture.pixels()->row(y));
    }
    if (!same) {
        cache.picture = picture; // kept as drawn, not copied
        cache.width = width;
        cache.height = height;
        cache.alpha = alpha;
        cache.sigma = sigma;
        cache.shadow = {}; // the shadow is blurred again below
    }
    cache.stamp = layer.subtreeStamp();
    cache.transform = toDevice;
    cache.area = area;
    cache.visible = visible;
    paintWithShadow(cr, p, cache, area, offset, alpha);
    return true;
}

/// Largest device box (pixels) kept by the device cache.
constexpr double kMaxDeviceCachePixels = 512.0 * 512.0;

/// Draws a layer that draws one translucent thing (a background, contents or a backing) and
/// has no sublayers through its device cache: the drawing composited onto nothing at its
/// device place, painted over the target. Painting that over the target gives the same pixels
/// as drawing there (one source-in-coverage term over the target either way), and it is redone
/// only when the layer, its place on the device or its alpha change. Returns false (having
/// drawn nothing) when the layer or the canvas state is not one this covers.
bool drawWithDeviceCache(Pass& pass, Layer& layer, const LayerProperties& p) {
    gfx::Canvas& canvas = pass.canvas;
    if (!layer.sublayers().empty() || layer.masksToBounds() || layer.mask() ||
        layer.hasVectorContent(p) || hasBorder(p) || drawingElements(layer, p) != 1 ||
        canvas.blendMode() != gfx::BlendMode::Normal ||
        canvas.interpolationQuality() != gfx::InterpolationQuality::Default) {
        return false;
    }
    const gfx::Rect bounds = p.bounds.standardized();
    gfx::Rect local = bounds;
    if (!layer.contents().isNull()) {
        local = rectForGravity(layer.contentsGravity(), contentPointSize(layer, layer.contents()),
                               bounds);
    } else if (!layer.backing().isNull()) {
        local = rectForGravity(layer.contentsGravity(), layer.backing().size(), bounds);
    }
    const gfx::AffineTransform toDevice = canvas.currentTransform();
    if (local.isEmpty() || !local.isFinite() || !toDevice.isFinite()) {
        return false;
    }
    const gfx::Rect box = toDevice.apply(local.standardized()).insetBy(-2, -2).integral();
    if (!box.isFinite() || box.width() * box.height() > kMaxDeviceCachePixels) {
        return false;
    }
    cairo_t* cr = canvas.cairo();
    const bool rectangular = clipIsOneRectangle(cr);
    if (!rectangular || !deviceClip(cr).contains(box)) {
        return false; // cut by the clip: drawn directly
    }
    const double alpha = canvas.alpha() * p.opacity;
    // An opaque source drawn at full alpha is blended into the target by interpolation in
    // one step, which rounds otherwise than coverage-then-over: such layers are drawn directly.
    const gfx::Image& picture = !layer.contents().isNull() ? layer.contents() : layer.backing();
    const bool opaqueSource = picture.isNull() ? p.backgroundColor.alpha * alpha >= 1
                                               : alpha >= 1 && picture.pixels() != nullptr &&
                                                     picture.pixels()->isOpaque();
    if (opaqueSource) {
        return false;
    }
    const gfx::AffineTransform base = canvas.baseTransform();
    auto& cache = layer.deviceCache();
    if (!(cache.box == box) || cache.stamp != layer.ownStamp() || !(cache.transform == toDevice) ||
        !(cache.base == base) || cache.alpha != alpha) {
        // A layer that changes from frame to frame (moving, animating, redrawn) is drawn
        // directly; the picture is kept once it stayed the same for two frames.
        cache.pixels = {};
        cache.box = box;
        cache.stamp = layer.ownStamp();
        cache.transform = toDevice;
        cache.base = base;
        cache.alpha = alpha;
        cache.filled = false;
        return false;
    }
    if (!cache.filled) {
        const int width = static_cast<int>(box.width());
        const int height = static_cast<int>(box.height());
        cache.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(cache.pixels.data()), CAIRO_FORMAT_ARGB32, width,
            height, width * 4);
        cairo_surface_set_device_offset(surface, -box.origin.x, -box.origin.y);
        {
            cairo_t* c = cairo_create(surface);
            const cairo_matrix_t baseMatrix = gfx::toCairoMatrix(base);
            cairo_set_matrix(c, &baseMatrix);
            gfx::Canvas cacheCanvas(c);
            cairo_destroy(c); // the canvas holds its own reference
            const auto toBase = base.inverted();
            if (!toBase) {
                cairo_surface_destroy(surface);
                cache = {};
                return false;
            }
            cacheCanvas.concat(toDevice.concatenating(*toBase));
            cacheCanvas.setAlpha(alpha);
            Pass inner(cacheCanvas, pass.now);
            drawBody(inner, layer, p);
        }
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        cache.filled = true;
    }
    paintDevicePixels(cr, cache.pixels, box);
    return true;
}

/// True when something below the layer (its sublayers, its mask) animates.
bool animatesBelow(const Layer& layer) {
    return (layer.mask() && animatesInSubtree(*layer.mask())) ||
           std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sublayer) { return animatesInSubtree(*sublayer); });
}

/// True when the presentation `p` of the layer is its model apart from the opacity, and nothing
/// below it or in its mask animates: what it draws, bar its opacity, is its model's picture.
bool restsButForOpacity(const Layer& layer, const LayerProperties& p) {
    if (animatesBelow(layer)) {
        return false;
    }
    LayerProperties still = p;
    still.opacity = layer.model().opacity;
    return still == layer.model();
}

/// True when the layer's picture changes from frame to frame only through its own opacity:
/// an animation runs on it, nothing below it or in its mask animates, and its presentation is
/// its model apart from the opacity (a fade).
bool onlyOpacityAnimates(const Layer& layer, const LayerProperties& p) {
    return layer.hasRunningAnimations() && restsButForOpacity(layer, p);
}

/// What a transparency group drawn now would be made over: the device box of its surface (the
/// clip, one pixel-aligned rectangle) and the canvas state it depends on. Nothing when the
/// canvas state is one the fade cache does not reproduce.
std::optional<Layer::FadeCache> fadeKeyOf(gfx::Canvas& canvas, const Layer& layer) {
    if (canvas.blendMode() != gfx::BlendMode::Normal || canvas.shadow() ||
        canvas.interpolationQuality() != gfx::InterpolationQuality::Default) {
        return std::nullopt;
    }
    cairo_t* cr = canvas.cairo();
    const bool rectangular = clipIsOneRectangle(cr);
    const gfx::Rect box = deviceClip(cr);
    if (!rectangular || box.isEmpty() || !box.isFinite() || !(box == box.integral())) {
        return std::nullopt; // a group under a shaped or fractional clip
    }
    Layer::FadeCache key;
    key.box = box;
    key.stamp = layer.contentStamp();
    key.transform = canvas.currentTransform();
    key.base = canvas.baseTransform();
    double x = 0, y = 0;
    cairo_surface_get_device_offset(cairo_get_group_target(cr), &x, &y);
    key.targetOffset = {x, y};
    return key;
}

/// Whether two fade keys stand for the same picture, box aside: the same subtree drawn at the
/// same place onto the same target.
bool sameFadeDrawing(const Layer::FadeCache& a, const Layer::FadeCache& b) {
    return a.stamp == b.stamp && a.transform == b.transform && a.base == b.base &&
           a.targetOffset == b.targetOffset;
}

bool sameFadeKey(const Layer::FadeCache& a, const Layer::FadeCache& b) {
    return a.box == b.box && sameFadeDrawing(a, b);
}

/// Lets go of a fade's picture, keeping its memory for the next fade.
void releaseFade(Layer::FadeCache& cache) {
    FadeMemory::keep(cache.pixels);
    cache = {};
}

/// Sizes the fade cache's pixels for the group box of `key`, cleared, its pages taken. Memory
/// had before is reused: the cache's own when it holds the picture, else a block kept from an
/// earlier fade or made ready for this one (FadeMemory), whatever it showed before.
void clearFadePixels(Layer::FadeCache& cache, const Layer::FadeCache& key) {
    const std::size_t count =
        static_cast<std::size_t>(key.box.width()) * static_cast<std::size_t>(key.box.height());
    if (cache.pixels.capacity() < count) {
        FadeMemory::Pixels kept = FadeMemory::take(count);
        if (!kept.empty()) {
            FadeMemory::keep(cache.pixels);
            cache.pixels = std::move(kept);
        }
    }
    const bool fresh = cache.pixels.capacity() < count;
    cache.pixels.assign(count, 0); // cleared whole: no earlier picture shows through
    if (fresh) {
        // New memory may be zero pages not yet taken (the zeroing can be left out of a fresh
        // allocation): write one word of each page, so that drawing does not take them.
        volatile std::uint32_t* words = cache.pixels.data();
        for (std::size_t i = 0; i < count; i += 1024) {
            words[i] = 0;
        }
    }
}

/// Draws the layer's transparency group into its fade cache under `key`: a surface over the
/// group's device box, drawn with the canvas's transform, as the canvas's own group is drawn.
///
/// With a deadline in the pass, the group is drawn in bands of rows (each clipped to its rows,
/// which gives there the pixels of drawing it whole), until the deadline is passed; the next
/// call for the same key goes on from the first row not drawn. The picture is kept (its box
/// set) once its last row is drawn.
void drawFadeGroup(Pass& pass, Layer& layer, const LayerProperties& p, const Layer::FadeCache& key,
                   const std::optional<ClipMask>& clipMask) {
    auto& cache = layer.fadeCache();
    const bool resumes = cache.box.isNull() && cache.rowsDrawn > 0 &&
                         cache.pendingBox == key.box && sameFadeDrawing(cache, key);
    if (!resumes) {
        clearFadePixels(cache, key);
        cache.rowsDrawn = 0;
    }
    cache.box = gfx::Rect::null(); // not a picture until drawn
    cache.pendingBox = key.box;
    cache.stamp = key.stamp;
    cache.transform = key.transform;
    cache.base = key.base;
    cache.targetOffset = key.targetOffset;
    const int width = static_cast<int>(key.box.width());
    const int height = static_cast<int>(key.box.height());
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(cache.pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_set_device_offset(surface, -key.box.origin.x, -key.box.origin.y);
    int row = cache.rowsDrawn;
    {
        cairo_t* g = cairo_create(surface);
        const cairo_matrix_t baseMatrix = gfx::toCairoMatrix(key.base);
        cairo_set_matrix(g, &baseMatrix);
        gfx::Canvas groupCanvas(g);
        cairo_destroy(g); // the canvas holds its own reference
        cairo_matrix_t current;
        cairo_get_matrix(pass.canvas.cairo(), &current);
        const bool banded = pass.fadeDeadline.has_value();
        while (row < height) {
            const int end = banded ? std::min(height, row + kFadeBandRows) : height;
            cairo_t* gc = groupCanvas.cairo();
            groupCanvas.save();
            if (row > 0 || end < height) {
                cairo_identity_matrix(gc); // device space (the surface's offset applies)
                cairo_rectangle(gc, key.box.origin.x, key.box.origin.y + row, width, end - row);
                cairo_clip(gc);
            }
            cairo_set_matrix(gc, &current);
            if (clipMask) {
                groupCanvas.clipToPath(clipMask->path.transformed(clipMask->toLayer),
                                       clipMask->rule);
            }
            Pass inner(groupCanvas, pass.now);
            drawBody(inner, layer, p);
            groupCanvas.restore();
            row = end;
            if (banded && base::Clock::currentTime() >= *pass.fadeDeadline) {
                break;
            }
        }
    }
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    cache.rowsDrawn = row;
    if (row == height) {
        cache.box = key.box;
        cache.pendingBox = gfx::Rect::null();
        cache.rowsDrawn = 0;
    }
}

/// Paints the kept group at `alpha`, as closing the transparency group paints it.
void paintFadeGroup(cairo_t* cr, Layer::FadeCache& cache, double alpha) {
    const int width = static_cast<int>(cache.box.width());
    const int height = static_cast<int>(cache.box.height());
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(cache.pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, source, cache.box.origin.x, cache.box.origin.y);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

/// True when the layer's own background is opaque and covers the device box `box` whole:
/// square corners, no mask to cut it, laid square on the device at whole pixels. Every pixel
/// of the box then starts from that colour whatever lay below it, so the layer's group composed
/// onto nothing and painted at full alpha gives, bit for bit, the pixels of drawing the layer
/// directly (the same steps, composited over the same start, as the layers draw). Where the
/// group's pixels only add up to opaque, the two round otherwise.
bool backgroundCovers(const Layer& layer, const LayerProperties& p,
                      const gfx::AffineTransform& toDevice, const gfx::Rect& box) {
    const gfx::Rect bounds = p.bounds.standardized();
    if (p.backgroundColor.clamped().alpha < 1 || p.cornerRadius > 0 || layer.mask() ||
        bounds.isEmpty() || toDevice.b != 0 || toDevice.c != 0) {
        return false;
    }
    const gfx::Rect device = toDevice.apply(bounds).standardized();
    return device.isFinite() && device == device.integral() && device.contains(box);
}

/// True when the layer, drawn now at full alpha, is what its kept fade group shows: it is at
/// rest (its presentation is its model apart from the opacity, nothing below it animates) and
/// would be drawn in several steps.
bool keepsFadeAtFullAlpha(const gfx::Canvas& canvas, const Layer& layer, const LayerProperties& p) {
    return p.opacity >= 1 && canvas.alpha() >= 1 && drawingElements(layer, p) > 1 &&
           !layer.hasRunningAnimations() && restsButForOpacity(layer, p);
}

/// Everything the layer shows, in its own space, without the rasterisation cache.
void drawLocalDirect(Pass& pass, Layer& layer, const LayerProperties& p) {
    if (!drawsSomething(layer, p)) {
        return;
    }
    gfx::Canvas& canvas = pass.canvas;
    const bool alphaShadow = hasAlphaShadow(layer, p);
    const std::optional<ClipMask> clipMask =
        layer.mask() && !alphaShadow ? clipMaskOf(*layer.mask(), pass.now) : std::nullopt;
    const bool maskGroup = layer.mask() && !clipMask;
    const bool group = alphaShadow || maskGroup || (p.opacity < 1 && drawingElements(layer, p) > 1);
    canvas.save();
    if (group || hasPathShadow(layer, p)) {
        clipToReach(pass, layer, p);
    }
    if (pass.shadowsOnly) {
        if (alphaShadow) {
            drawWithCachedShadow(pass, layer, p);
        } else {
            canvas.setAlpha(group ? 1 : canvas.alpha() * p.opacity); // as drawn in the frame
            if (clipMask) {
                canvas.clipToPath(clipMask->path.transformed(clipMask->toLayer), clipMask->rule);
            }
            drawBody(pass, layer, p);
        }
        canvas.restore();
        return;
    }
    if (hasPathShadow(layer, p)) {
        drawPathShadow(pass, layer, p);
    }
    if (alphaShadow && drawWithCachedShadow(pass, layer, p)) {
        canvas.restore();
        return;
    }
    if (!group && !hasPathShadow(layer, p) && drawWithDeviceCache(pass, layer, p)) {
        canvas.restore();
        return;
    }
    // A plain group of a fading layer: its pixels are kept while only the opacity changes.
    std::optional<Layer::FadeCache> fadeKey;
    if (group && !alphaShadow && !maskGroup &&
        (pass.fadeTarget == &layer || onlyOpacityAnimates(layer, p))) {
        fadeKey = fadeKeyOf(canvas, layer);
    }
    auto& fade = layer.fadeCache();
    if (fadeKey) {
        if (fade.box.isNull() || !sameFadeKey(fade, *fadeKey)) {
            drawFadeGroup(pass, layer, p, *fadeKey, clipMask);
        }
        if (pass.fadeTarget != &layer) { // drawn ahead: kept, not painted
            paintFadeGroup(canvas.cairo(), fade, canvas.alpha() * p.opacity);
        }
        canvas.restore();
        return;
    }
    if (!fade.box.isNull() && !group && !pass.shadowsOnly &&
        keepsFadeAtFullAlpha(canvas, layer, p)) {
        // The fade is over and nothing changed since: the kept group, painted whole, is the
        // layer as drawn directly (its background starts every pixel afresh).
        canvas.save();
        clipToReach(pass, layer, p);
        const auto key = fadeKeyOf(canvas, layer);
        if (key && sameFadeKey(fade, *key) &&
            backgroundCovers(layer, p, canvas.currentTransform(), key->box)) {
            paintFadeGroup(canvas.cairo(), fade, 1);
            canvas.restore();
            canvas.restore();
            return;
        }
        canvas.restore();
    }
    if (!fade.pixels.empty()) {
        releaseFade(fade); // the fade is over or the layer changes otherwise
    }
    if (!group) {
        canvas.setAlpha(canvas.alpha() * p.opacity); // one element: fading it alone is the same
    } else {
        canvas.setAlpha(canvas.alpha() * p.opacity);
        if (alphaShadow) {
            canvas.setShadow(p.shadowOffset, 2 * p.shadowRadius,
                             p.shadowColor.withAlpha(p.shadowColor.alpha * p.shadowOpacity));
        }
        canvas.beginTransparencyLayer();
    }
    if (clipMask) {
        canvas.clipToPath(clipMask->path.transformed(clipMask->toLayer), clipMask->rule);
    }
    drawBody(pass, layer, p);
    if (maskGroup) {
        applyMask(pass, *layer.mask());
    }
    if (group) {
        canvas.endTransparencyLayer();
    }
    canvas.restore();
}

void drawRasterized(Pass& pass, Layer& layer, const LayerProperties& p) {
    Renderer::displayTree(layer);
    const gfx::Rect extent = Renderer::visualExtent(layer, p).integral();
    if (extent.isEmpty() || !extent.isFinite()) {
        return;
    }
    auto& cache = layer.rasterCache();
    const double scale = layer.rasterizationScale();
    if (cache.image.isNull() || cache.stamp != layer.subtreeStamp() || cache.scale != scale ||
        !(cache.extent == extent)) {
        const int width = static_cast<int>(std::ceil(extent.width() * scale));
        const int height = static_cast<int>(std::ceil(extent.height() * scale));
        if (width > kMaxOffscreenSide || height > kMaxOffscreenSide) {
            drawLocalDirect(pass, layer, p);
            return;
        }
        gfx::BitmapContext bitmap(width, height, gfx::Opacity::Translucent, scale);
        if (!bitmap.isValid()) {
            drawLocalDirect(pass, layer, p);
            return;
        }
        bitmap.canvas().translate(-extent.origin.x, -extent.origin.y);
        Pass inner(bitmap.canvas(), pass.now);
        drawLocalDirect(inner, layer, p);
        cache.image = bitmap.takeImage(scale);
        cache.extent = extent;
        cache.scale = scale;
        cache.stamp = layer.subtreeStamp();
    }
    pass.canvas.drawImage(cache.image, cache.extent);
}

void drawLocal(Pass& pass, Layer& layer, const LayerProperties& p) {
    layer.displayIfNeeded();
    if (layer.shouldRasterize() && pass.shadowsOnly) {
        return; // its shadows are drawn into its own picture, with it
    }
    if (layer.shouldRasterize()) {
        drawRasterized(pass, layer, p);
    } else {
        drawLocalDirect(pass, layer, p);
    }
}

// --- Perspective ---------------------------------------------------------------------------

/// Paints `source` (drawn at `scale` pixels per point over `extent` of the layer's space)
/// through `toDevice` (layer space to device pixels) into the device area `area`.
void warpInto(cairo_t* cr, const gfx::PixelBuffer& source, const gfx::Rect& extent, double scale,
              const gfx::Transform3D& toDevice, const gfx::Rect& area) {
    const auto inverse = toDevice.inverted();
    if (!inverse) {
        return;
    }
    const int width = static_cast<int>(area.width());
    const int height = static_cast<int>(area.height());
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return;
    }
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    // Device pixel -> layer point -> pixel of the offscreen picture, sampled by the imaging
    // sampler (double-precision map, prefiltered where it shrinks, parallel rows).
    const gfx::Transform3D map =
        gfx::Transform3D::makeTranslation(area.origin.x, area.origin.y)
            .concatenating(*inverse)
            .concatenating(gfx::Transform3D::makeTranslation(-extent.origin.x, -extent.origin.y))
            .concatenating(gfx::Transform3D::makeScale(scale, scale));
    const imaging::Homography homography{map.m11, map.m21, map.m41, map.m12, map.m22,
                                         map.m42, map.m14, map.m24, map.m44};
    imaging::HomographySampler::sampleWords(source.words(), source.width(), source.height(),
                                            reinterpret_cast<std::uint32_t*>(data), width, height,
                                            static_cast<std::size_t>(stride) / 4, homography);
    cairo_surface_mark_dirty(out);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, out, area.origin.x, area.origin.y);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(out);
}

void drawWarped(Pass& pass, Layer& layer, const LayerProperties& p,
                const gfx::Transform3D& toDevice);

/// Draws `layer` whose space maps to device pixels by `toDevice`.
void drawThrough(Pass& pass, Layer& layer, const LayerProperties& p,
                 const gfx::Transform3D& toDevice) {
    if (const auto affine = toDevice.toAffine(kAffineEpsilon)) {
        const auto deviceToUser = pass.canvas.currentTransform().inverted();
        if (!deviceToUser || !(std::abs(affine->determinant()) > 0)) {
            return;
        }
        pass.canvas.save();
        pass.canvas.concat(affine->concatenating(*deviceToUser));
        drawLocal(pass, layer, p);
        pass.canvas.restore();
        return;
    }
    drawWarped(pass, layer, p, toDevice);
}

void drawWarped(Pass& pass, Layer& layer, const LayerProperties& p,
                const gfx::Transform3D& toDevice) {
    if (pass.shadowsOnly) {
        return; // drawn through a picture of its own
    }
    layer.displayIfNeeded();
    if (isPureContainer(layer, p)) {
        for (const auto& sublayer : sortedSublayers(layer)) {
            const LayerProperties sp = sublayer->presentationAt(pass.now);
            if (!isVisible(sp)) {
                continue;
            }
            drawThrough(pass, *sublayer, sp, sp.transformToSuperlayer().concatenating(toDevice));
        }
        return;
    }
    const gfx::Rect extent = Renderer::visualExtent(layer, p).integral();
    if (extent.isEmpty() || !extent.isFinite()) {
        return;
    }
    const auto deviceBox = toDevice.apply(extent);
    if (!deviceBox) {
        base::Log::debug(kRendererLog, "perspective layer partly behind the eye; not drawn");
        return;
    }
    cairo_t* cr = pass.canvas.cairo();
    const gfx::Rect area = deviceBox->intersection(deviceClip(cr)).integral();
    if (area.isNull() || area.isEmpty()) {
        return;
    }
    double scale =
        std::max(deviceBox->width() / extent.width(), deviceBox->height() / extent.height());
    scale = std::clamp(scale, 0.01, 8.0);
    const double longest = std::max(extent.width(), extent.height()) * scale;
    if (longest > kMaxOffscreenSide) {
        scale *= kMaxOffscreenSide / longest;
    }
    const int width = std::max(1, static_cast<int>(std::ceil(extent.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(extent.height() * scale)));
    gfx::BitmapContext bitmap(width, height, gfx::Opacity::Translucent, scale);
    if (!bitmap.isValid()) {
        return;
    }
    bitmap.canvas().translate(-extent.origin.x, -extent.origin.y);
    Pass inner(bitmap.canvas(), pass.now);
    drawLocal(inner, layer, p);
    const gfx::Image picture = bitmap.takeImage(scale);
    if (picture.isNull() || picture.pixels() == nullptr) {
        return;
    }
    const double alpha = pass.canvas.alpha();
    const gfx::PixelBuffer& pixels = *picture.pixels();
    pass.canvas.drawCustom([&](cairo_t* c) {
        if (alpha < 1) {
            cairo_push_group(c);
            warpInto(c, pixels, extent, scale, toDevice, area);
            cairo_pop_group_to_source(c);
            cairo_paint_with_alpha(c, alpha);
        } else {
            warpInto(c, pixels, extent, scale, toDevice, area);
        }
    });
}

/// True when the last collectDamage found the layer (with its sublayers) outside `damage`.
bool liesOutside(const Layer& layer, const gfx::Rect& damage) {
    const auto& record = layer.damageRecord();
    return !layer.hasRunningAnimations() && record.seen == layer.subtreeStamp() &&
           !record.reach.isNull() && !record.reach.intersects(damage);
}

void drawSublayer(Pass& pass, Layer& layer) {
    if (pass.damage && liesOutside(layer, *pass.damage)) {
        return; // left as it is
    }
    const LayerProperties p = layer.presentationAt(pass.now);
    if (!isVisible(p)) {
        return;
    }
    const gfx::Transform3D toParent = p.transformToSuperlayer();
    if (const auto affine = toParent.toAffine(kAffineEpsilon)) {
        if (!affine->isFinite() || !(std::abs(affine->determinant()) > 0)) {
            return; // collapsed to a line or a point: nothing to see
        }
        pass.canvas.save();
        pass.canvas.concat(*affine);
        drawLocal(pass, layer, p);
        pass.canvas.restore();
        return;
    }
    const gfx::Transform3D toDevice =
        toParent.concatenating(gfx::Transform3D::fromAffine(pass.canvas.currentTransform()));
    drawWarped(pass, layer, p, toDevice);
}

// --- Damage ------------------------------------------------------------------------------

struct DamageWalk {
    double now;
    gfx::AffineTransform base;
    gfx::Rect damage = gfx::Rect::null();
};

/// Whether something the layer's own drawing depends on changed since the record was made.
bool changedSince(const Layer& layer, const LayerProperties& p, std::uint64_t seen) {
    if (layer.ownStamp() > seen || layer.hasRunningAnimations()) {
        return true;
    }
    if (const auto& mask = layer.mask()) {
        if (mask->subtreeStamp() > seen || animatesInSubtree(*mask)) {
            return true;
        }
    }
    // A shadow drawn from the layer's alpha follows every change below it; so does a
    // rasterised picture.
    const bool dependsOnSubtree =
        (p.shadowOpacity > 0 && p.shadowColor.alpha > 0 && !layer.shadowPath()) ||
        layer.shouldRasterize();
    return dependsOnSubtree && (layer.subtreeStamp() > seen || animatesInSubtree(layer));
}

/// Adds what changed in `layer`'s subtree to the damage and brings the records up to date.
/// Returns the device box the subtree covers now (null: nothing).
gfx::Rect walkDamage(DamageWalk& walk, Layer& layer, const gfx::Transform3D& parentToDevice,
                     bool forced, bool shown) {
    auto& record = layer.damageRecord();
    LayerProperties animated;
    const LayerProperties* p = &layer.model();
    if (layer.hasAnimations()) {
        animated = layer.presentationAt(walk.now);
        p = &animated;
    }
    walk.damage = walk.damage.unionWith(record.vacated);
    record.vacated = gfx::Rect::null();
    const bool changed = forced || changedSince(layer, *p, record.seen);
    const bool visible = shown && isVisible(*p);
    const gfx::Transform3D toDevice = p->transformToSuperlayer().concatenating(parentToDevice);
    gfx::Rect reach = record.reach;
    if (changed) {
        walk.damage = walk.damage.unionWith(record.reach);
        reach = gfx::Rect::null();
        if (visible) {
            const auto affine = toDevice.toAffine(kAffineEpsilon);
            const auto box =
                affine ? deviceReach(layer, *p, *affine, walk.base, walk.now) : std::nullopt;
            reach = box ? box->insetBy(-2, -2).integral() : Renderer::kEverywhere;
        }
        walk.damage = walk.damage.unionWith(reach);
    }
    for (const auto& sublayer : layer.sublayers()) {
        const gfx::Rect below = walkDamage(walk, *sublayer, toDevice, changed, visible);
        if (!changed && visible) {
            reach = reach.unionWith(below); // a box that holds everything is enough
        }
    }
    record.reach = visible ? reach : gfx::Rect::null();
    record.seen = layer.subtreeStamp();
    return record.reach;
}

/// True when the layer's own drawing is only device-aligned rectangles and pictures, which
/// come out the same whatever the size of the surface they are drawn into.
bool drawsAlignedBoxes(const Layer& layer, const LayerProperties& p,
                       const gfx::AffineTransform& toDevice) {
    return toDevice.b == 0 && toDevice.c == 0 && p.cornerRadius <= 0 && !hasBorder(p) &&
           !(p.shadowOpacity > 0 && p.shadowColor.alpha > 0) && !layer.mask() &&
           !layer.shouldRasterize() && !layer.hasVectorContent(p) &&
           !(p.opacity < 1 && drawingElements(layer, p) > 1);
}

/// The device box that a partial drawing of `damage` draws into: every layer drawn there
/// whose drawing depends on the surface's extents (slanted or curved outlines, groups,
/// shadows) has to fit in it as it fits in the full frame.
void collectDrawnBox(Layer& layer, const gfx::Transform3D& parentToDevice, const gfx::Rect& damage,
                     double now, gfx::Rect& box) {
    if (liesOutside(layer, damage)) {
        return;
    }
    const auto& record = layer.damageRecord();
    LayerProperties animated;
    const LayerProperties* p = &layer.model();
    if (layer.hasAnimations()) {
        animated = layer.presentationAt(now);
        p = &animated;
    }
    if (!isVisible(*p)) {
        return;
    }
    const gfx::Transform3D toDevice = p->transformToSuperlayer().concatenating(parentToDevice);
    if (record.reach.isNull() && record.seen == layer.subtreeStamp() &&
        !layer.hasRunningAnimations()) {
        return; // the last walk found that it draws nothing
    }
    const auto affine = toDevice.toAffine(kAffineEpsilon);
    if (!affine || !drawsAlignedBoxes(layer, *p, *affine)) {
        box = box.unionWith(record.reach.isNull() ? Renderer::kEverywhere : record.reach);
        return;
    }
    for (const auto& sublayer : layer.sublayers()) {
        collectDrawnBox(*sublayer, toDevice, damage, now, box);
    }
}

} // namespace

const gfx::Rect Renderer::kEverywhere{-1e7, -1e7, 2e7, 2e7};

gfx::Rect Renderer::collectDamage(Layer& root, const gfx::Canvas& canvas) {
    DamageWalk walk{base::Clock::currentTime(), canvas.baseTransform()};
    walkDamage(walk, root, gfx::Transform3D::fromAffine(canvas.currentTransform()), false, true);
    return walk.damage.isNull() ? walk.damage : walk.damage.integral();
}

void Renderer::fillDeviceArea(gfx::Canvas& canvas, const gfx::Rect& area, const gfx::Color& color) {
    cairo_t* cr = canvas.cairo();
    const gfx::Color c = color.clamped();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_fill(cr);
    cairo_restore(cr);
}

bool Renderer::renderArea(const std::vector<Layer*>& layers, gfx::Canvas& canvas,
                          const gfx::Rect& area, const gfx::Color& background) {
    cairo_t* cr = canvas.cairo();
    cairo_surface_t* target = cairo_get_target(cr);
    const gfx::Rect whole = deviceClip(cr);
    const gfx::Rect damage = area.intersection(whole).integral().intersection(whole);
    if (damage.isNull() || damage.isEmpty()) {
        return true;
    }
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || !damage.isFinite()) {
        return false;
    }
    // The area is drawn into a scratch surface, then copied. A clip or a surface that ended at
    // the area's edge would change the antialiasing of the slanted and curved outlines
    // crossing it (the rasteriser cuts them there and may take another path), and the
    // pictures that shadows and groups are made of, so the scratch surface holds every such
    // layer that reaches into the area whole (with its shadow), as the frame does. Clips and
    // group extents then come out as in the frame, and so do the pixels.
    const double now = base::Clock::currentTime();
    gfx::Rect drawnBox = damage;
    for (Layer* layer : layers) {
        collectDrawnBox(*layer, gfx::Transform3D::fromAffine(canvas.currentTransform()), damage,
                        now, drawnBox);
    }
    const gfx::Rect drawn = drawnBox.intersection(whole).integral();
    if (drawn == whole) {
        // Everything: drawn in place, no scratch surface needed.
        fillDeviceArea(canvas, whole, background);
        Pass pass(canvas, now);
        for (Layer* layer : layers) {
            drawSublayer(pass, *layer);
        }
        return true;
    }
    const cairo_format_t format = cairo_image_surface_get_format(target);
    const int targetStride = cairo_image_surface_get_stride(target);
    unsigned char* targetData = cairo_image_surface_get_data(target);
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    const int x = static_cast<int>(damage.origin.x + offsetX);
    const int y = static_cast<int>(damage.origin.y + offsetY);
    const int width = static_cast<int>(damage.size.width);
    const int height = static_cast<int>(damage.size.height);
    const int drawnWidth = static_cast<int>(drawn.size.width);
    const int drawnHeight = static_cast<int>(drawn.size.height);
    if (targetData == nullptr || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) ||
        x < 0 || y < 0 || x + width > cairo_image_surface_get_width(target) ||
        y + height > cairo_image_surface_get_height(target)) {
        return false;
    }
    thread_local std::vector<std::uint32_t> scratch;
    scratch.resize(static_cast<std::size_t>(drawnWidth) * static_cast<std::size_t>(drawnHeight));
    cairo_surface_t* part =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch.data()),
                                            format, drawnWidth, drawnHeight, drawnWidth * 4);
    cairo_surface_set_device_offset(part, -drawn.origin.x, -drawn.origin.y);
    {
        cairo_t* partCr = cairo_create(part);
        const gfx::AffineTransform base = canvas.baseTransform();
        const cairo_matrix_t baseMatrix = gfx::toCairoMatrix(base);
        cairo_set_matrix(partCr, &baseMatrix);
        gfx::Canvas partCanvas(partCr);
        cairo_destroy(partCr); // the canvas holds its own reference
        fillDeviceArea(partCanvas, drawn, background);
        if (const auto toBase = base.inverted()) {
            partCanvas.concat(canvas.currentTransform().concatenating(*toBase));
        }
        Pass pass(partCanvas, now);
        pass.damage = damage;
        for (Layer* layer : layers) {
            drawSublayer(pass, *layer);
        }
    }
    cairo_surface_flush(part);
    cairo_surface_destroy(part);
    cairo_surface_flush(target);
    const int left = static_cast<int>(damage.origin.x - drawn.origin.x);
    const int top = static_cast<int>(damage.origin.y - drawn.origin.y);
    for (int row = 0; row < height; ++row) {
        std::memcpy(targetData + static_cast<std::ptrdiff_t>(y + row) * targetStride +
                        static_cast<std::ptrdiff_t>(x) * 4,
                    scratch.data() + static_cast<std::ptrdiff_t>(top + row) * drawnWidth + left,
                    static_cast<std::size_t>(width) * 4);
    }
    cairo_surface_mark_dirty_rectangle(target, x, y, width, height);
    return true;
}

gfx::Rect Renderer::visualExtent(const Layer& layer, const LayerProperties& p) {
    gfx::Rect extent = p.bounds.standardized();
    if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
        if (shape->hasVectorContent(p)) {
            const double margin = p.strokeColor.alpha > 0 ? p.lineWidth * 2 + 1 : 1;
            extent = extent.unionWith(p.path.bounds().insetBy(-margin, -margin));
        }
    }
    if (!layer.masksToBounds()) {
        const double now = base::Clock::currentTime();
        for (const auto& sublayer : layer.sublayers()) {
            const LayerProperties sp = sublayer->presentationAt(now);
            if (!isVisible(sp)) {
                continue;
            }
            const auto mapped = sp.transformToSuperlayer().apply(visualExtent(*sublayer, sp));
            if (mapped && mapped->isFinite()) {
                extent = extent.unionWith(*mapped);
            }
        }
    }
    if (p.shadowOpacity > 0 && p.shadowColor.alpha > 0 && !layer.masksToBounds()) {
        const double pad = 3 * p.shadowRadius + 2;
        gfx::Rect shadow = layer.shadowPath() ? layer.shadowPath()->bounds() : extent;
        if (!shadow.isNull()) {
            shadow =
                shadow.offsetBy(p.shadowOffset.width, p.shadowOffset.height).insetBy(-pad, -pad);
            extent = extent.unionWith(shadow);
        }
    }
    return extent;
}

void Renderer::renderLayer(Layer& layer, gfx::Canvas& canvas) {
    Pass pass(canvas, base::Clock::currentTime());
    drawSublayer(pass, layer);
}

void Renderer::renderInContext(Layer& layer, gfx::Canvas& canvas) {
    Pass pass(canvas, base::Clock::currentTime());
    LayerProperties p = layer.presentationAt(pass.now);
    if (!(p.opacity > 0)) {
        return;
    }
    drawLocal(pass, layer, p);
}

gfx::Image Renderer::renderToImage(Layer& layer, const gfx::Rect& rect, double scale,
                                   gfx::Opacity opacity) {
    if (!(scale > 0)) {
        scale = gfx::mainScreenScale();
    }
    const gfx::Rect r = rect.standardized();
    const double pw = std::ceil(r.width() * scale - 1e-9);
    const double ph = std::ceil(r.height() * scale - 1e-9);
    if (!(pw >= 1 && ph >= 1) || pw > gfx::kMaxPixelSide || ph > gfx::kMaxPixelSide) {
        return {};
    }
    gfx::BitmapContext bitmap(static_cast<int>(pw), static_cast<int>(ph), opacity, scale);
    if (!bitmap.isValid()) {
        return {};
    }
    bitmap.canvas().translate(-r.origin.x, -r.origin.y);
    renderInContext(layer, bitmap.canvas());
    return bitmap.takeImage(scale);
}

bool Renderer::prepareFade(Layer& layer, const Layer& superlayer, double scale, double budget) {
    const double start = base::Clock::currentTime();
    const double now = start;
    LayerProperties p = layer.presentationAt(now);
    if (!restsButForOpacity(layer, p)) {
        return true; // it changes as it goes: its frames draw it
    }
    p.opacity = 0.5; // drawn as a frame of the fade draws it
    if (p.hidden || !(scale > 0) || hasAlphaShadow(layer, p) || drawingElements(layer, p) <= 1 ||
        layer.shouldRasterize() || (layer.mask() && !clipMaskOf(*layer.mask(), now))) {
        return true; // no plain group of its own to keep
    }
    // The chain of layers the frames draw through, from the root down.
    std::vector<std::shared_ptr<const Layer>> chain{superlayer.shared_from_this()};
    while (const auto up = chain.back()->superlayer()) {
        chain.push_back(up);
    }
    const LayerProperties rootProperties = chain.back()->presentationAt(now);
    const gfx::Rect root = rootProperties.frame();
    const double pw = std::ceil(root.width() * scale - 1e-9);
    const double ph = std::ceil(root.height() * scale - 1e-9);
    if (!(pw >= 1 && ph >= 1) || pw > gfx::kMaxPixelSide || ph > gfx::kMaxPixelSide) {
        return true;
    }
    displayTree(layer);
    // A target of the window's size that only records what is painted on it (the group is
    // kept, not painted; the shadow step paints shadows): a picture of that size would be
    // cleared first, costing about as much as the drawing.
    const cairo_rectangle_t extents{0, 0, pw, ph};
    cairo_surface_t* target = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(target);
    cairo_surface_destroy(target); // the context holds its own reference
    const gfx::AffineTransform base = gfx::AffineTransform::makeScale(scale, scale);
    const cairo_matrix_t baseMatrix = gfx::toCairoMatrix(base);
    cairo_set_matrix(cr, &baseMatrix);
    gfx::Canvas canvas(cr);
    cairo_destroy(cr);
    // The same concatenations the frames make, in the same order: the same transform, bit for
    // bit.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto affine =
            (*it)->presentationAt(now).transformToSuperlayer().toAffine(kAffineEpsilon);
        if (!affine || !affine->isFinite()) {
            return true;
        }
        canvas.concat(*affine);
    }
    const auto own = p.transformToSuperlayer().toAffine(kAffineEpsilon);
    if (!own || !own->isFinite() || !(std::abs(own->determinant()) > 0)) {
        return true;
    }
    canvas.concat(*own);
    auto& cache = layer.fadeCache();
    const gfx::AffineTransform toDevice = canvas.currentTransform();
    if (!cache.box.isNull() && cache.stamp == layer.contentStamp() && cache.transform == toDevice) {
        return true;
    }
    Pass pass(canvas, now);
    pass.fadeTarget = &layer;
    if (cache.shadowsStamp != layer.contentStamp() || !(cache.shadowsTransform == toDevice)) {
        pass.shadowsOnly = true;
        drawLocalDirect(pass, layer, p);
        cache.shadowsStamp = layer.contentStamp();
        cache.shadowsTransform = toDevice;
        pass.shadowsOnly = false;
    }
    pass.fadeDeadline = start + std::max(budget, 0.0);
    drawLocalDirect(pass, layer, p);
    // Done once the picture is whole (or when there was no group to keep after all).
    return !cache.box.isNull() || cache.rowsDrawn == 0;
}

void Renderer::displayTree(Layer& root) {
    if (root.isHidden()) {
        return;
    }
    root.displayIfNeeded();
    if (root.mask()) {
        displayTree(*root.mask());
    }
    for (const auto& sublayer : root.sublayers()) {
        displayTree(*sublayer);
    }
}

} // namespace kit
