/*
 * Implements Canvas over a Cairo context: transforms, path building, line style, painting,
 * clipping and transparency layers. Canvas keeps its own state in m_state (alpha, fill and stroke
 * colours, blend mode, shadow, interpolation and a degenerate flag). save() pushes that state onto
 * m_saved together with cairo_save, and each Layer pairs a saved state and save depth with a
 * cairo_push_group. Each painting call packages a draw function, which paints the shape, and a
 * cover function, which paints only its coverage. perform then either draws directly, routes
 * through performBounded for operators that Cairo leaves unbounded, or casts a shadow first. Fills
 * and strokes consume the current path even when nothing is drawn. Invalid input is dropped, and
 * only the first instance per canvas is logged.
 */
#include "platform/gfx/Canvas.h"

#include "platform/base/Log.h"
#include "platform/gfx/CairoSupport.h"
#include "platform/gfx/SoftShadow.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace gfx {

namespace {

// Log channel for the one-time invalid-input warning.
constexpr const char* kCanvasLog = "gfx.canvas";

// PlusLighter becomes Cairo's additive operator and Copy becomes SOURCE; any value outside the
// enumeration falls back to OVER.
cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::Xor:
        return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

/// Cairo lets these operators change the destination outside the shape drawn.
bool isUnbounded(cairo_operator_t op) {
    // perform sends these operators through performBounded, so pixels outside the shape keep their
    // old value.
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP;
}

double clamp01(double v) {
    // NaN fails both comparisons and becomes 0; for example 1.7 gives 1 and -0.2 gives 0.
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

void setSourceColor(cairo_t* c, const Color& color, double alpha) {
    const Color k = color.clamped();
    // The canvas alpha multiplies the colour's own alpha: a colour at 0.5 drawn with alpha 0.4
    // lands at 0.2.
    cairo_set_source_rgba(c, k.red, k.green, k.blue, k.alpha * alpha);
}

cairo_fill_rule_t cairoFillRule(FillRule rule) {
    return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

using PathHandle = std::shared_ptr<cairo_path_t>;

PathHandle copyPath(cairo_t* cr) {
    // Shared so that the draw and cover lambdas, which perform may copy, use one path copy that
    // cairo_path_destroy frees exactly once.
    return PathHandle(cairo_copy_path(cr), cairo_path_destroy);
}

void appendPath(cairo_t* c, const PathHandle& path) {
    // Clears first; a copy that failed leaves the path empty, so the following fill or stroke
    // paints nothing.
    cairo_new_path(c);
    if (path && path->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(c, path.get());
    }
}

using SurfaceHandle = std::shared_ptr<cairo_surface_t>;

SurfaceHandle adoptSurface(cairo_surface_t* surface) {
    // Tolerates null, so a failed surface creation still gives a handle that simply tests false.
    return SurfaceHandle(surface, [](cairo_surface_t* s) {
        if (s != nullptr) {
            cairo_surface_destroy(s);
        }
    });
}

/// Copies what the stroke and fill look like from one context to another.
void copyStyle(cairo_t* from, cairo_t* to) {
    // Lets the shadow mask stroke or fill exactly the outline the canvas will, with the same
    // width, joins, dashes and rule.
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    cairo_set_tolerance(to, cairo_get_tolerance(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    // The dash is copied only when one is set; with none, the target keeps its own.
    const int count = cairo_get_dash_count(from);
    if (count > 0) {
        std::vector<double> dashes(static_cast<std::size_t>(count));
        double offset = 0;
        cairo_get_dash(from, dashes.data(), &offset);
        cairo_set_dash(to, dashes.data(), count, offset);
    }
}

/// Four corners, as a closed path in the current user space of `c`.
void addPolygon(cairo_t* c, const Point (&p)[4]) {
    cairo_move_to(c, p[0].x, p[0].y);
    for (int i = 1; i < 4; ++i) {
        cairo_line_to(c, p[i].x, p[i].y);
    }
    cairo_close_path(c);
}

} // namespace

// Takes its own reference to cr. m_base keeps the matrix as it is at construction, such as a
// bitmap context's user scale, and shadows measure their offset and blur in that space.
Canvas::Canvas(cairo_t* cr) : m_cr(cairo_reference(cr)) {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    m_base = fromCairoMatrix(m);
    cairo_set_line_width(m_cr, 1.0);
}

Canvas::~Canvas() {
    // Leave the context balanced for whoever else holds it.
    while (!m_layers.empty()) {
        // Layers are ended first because ending one also closes the saves opened inside it and
        // puts back the state from before it.
        endTransparencyLayer();
    }
    while (!m_saved.empty()) {
        restore();
    }
    // Drops the reference taken in the constructor; the creator still holds its own.
    cairo_destroy(m_cr);
}

void Canvas::warnInvalid(const char* what) {
    // m_warned is never reset, so each canvas logs only its first invalid input.
    if (!m_warned) {
        m_warned = true;
        base::Log::warning(kCanvasLog, std::string("ignored invalid drawing input: ") + what);
    }
}

bool Canvas::skipDrawing() const {
    // Painting is skipped under a collapsed transform or once the Cairo context has an error
    // status.
    return m_state.degenerate || cairo_status(m_cr) != CAIRO_STATUS_SUCCESS;
}

// --- State ---------------------------------------------------------------------------------

void Canvas::save() {
    // Canvas state and Cairo state are pushed as a pair; restore() pops both, so they must stay
    // matched.
    m_saved.push_back(m_state);
    cairo_save(m_cr);
}

void Canvas::restore() {
    // A restore cannot reach below the depth saved when the innermost layer began. For example,
    // two saves, a begin layer at depth 2 and then a restore only warns, leaving the group push
    // balanced.
    const std::size_t floor = m_layers.empty() ? 0 : m_layers.back().saveDepth;
    if (m_saved.size() <= floor) {
        warnInvalid("restore without save");
        return;
    }
    m_state = m_saved.back();
    m_saved.pop_back();
    cairo_restore(m_cr);
}

// --- Transform -----------------------------------------------------------------------------

void Canvas::applyTransform(const AffineTransform& t) {
    // Once degenerate, further transforms are ignored until a restore brings back the earlier
    // state.
    if (m_state.degenerate) {
        return;
    }
    if (!t.isFinite()) {
        warnInvalid("non-finite transform");
        return;
    }
    cairo_matrix_t current;
    cairo_get_matrix(m_cr, &current);
    // t comes before the current matrix, so it acts in user space: under scale 2, translate(10, 0)
    // moves drawing 20 pixels.
    const AffineTransform combined = t.concatenating(fromCairoMatrix(current));
    cairo_matrix_t next = toCairoMatrix(combined);
    // Checks invertibility on a copy before handing the matrix to Cairo. scale(0, 1) gives
    // determinant 0 and marks the state degenerate instead of ever being set.
    cairo_matrix_t probe = next;
    if (!combined.isFinite() || cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS ||
        !fromCairoMatrix(probe).isFinite()) {
        // The plane collapses: like the phone, draw nothing until the state is restored.
        m_state.degenerate = true;
        return;
    }
    cairo_set_matrix(m_cr, &next);
}

void Canvas::translate(double dx, double dy) {
    applyTransform(AffineTransform::makeTranslation(dx, dy));
}

void Canvas::scale(double sx, double sy) {
    applyTransform(AffineTransform::makeScale(sx, sy));
}

void Canvas::rotate(double angle) {
    // Checked here because a non-finite angle would otherwise reach makeRotation.
    if (!std::isfinite(angle)) {
        warnInvalid("non-finite angle");
        return;
    }
    applyTransform(AffineTransform::makeRotation(angle));
}

void Canvas::concat(const AffineTransform& t) {
    applyTransform(t);
}

AffineTransform Canvas::currentTransform() const {
    // Includes the base matrix, so under a user scale of 2 the identity user space reads as scale
    // 2.
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    return fromCairoMatrix(m);
}

// --- Path ----------------------------------------------------------------------------------

void Canvas::beginPath() {
    cairo_new_path(m_cr);
}

void Canvas::moveTo(Point p) {
    // Non-finite points are dropped with a warning, and finite ones are dropped silently while
    // degenerate.
    if (!p.isFinite()) {
        warnInvalid("non-finite point");
        return;
    }
    if (!m_state.degenerate) {
        cairo_move_to(m_cr, p.x, p.y);
    }
}

void Canvas::lineTo(Point p) {
    if (!p.isFinite()) {
        warnInvalid("non-finite point");
        return;
    }
    if (m_state.degenerate) {
        return;
    }
    // A line with no current point starts its subpath at p, so it adds only a zero-length segment.
    if (!cairo_has_current_point(m_cr)) {
        cairo_move_to(m_cr, p.x, p.y);
    }
    cairo_line_to(m_cr, p.x, p.y);
}

void Canvas::curveTo(Point c1, Point c2, Point end) {
    if (!c1.isFinite() || !c2.isFinite() || !end.isFinite()) {
        warnInvalid("non-finite point");
        return;
    }
    if (!m_state.degenerate) {
        cairo_curve_to(m_cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    }
}

void Canvas::quadTo(Point control, Point end) {
    if (!control.isFinite() || !end.isFinite()) {
        warnInvalid("non-finite point");
        return;
    }
    if (m_state.degenerate) {
        return;
    }
    // Turns the quadratic into a cubic whose controls lie two thirds of the way towards the
    // control point. Start (0,0), control (3,0) and end (3,3) give c1 (2,0) and c2 (3,1). With no
    // current point, start is taken to be the control point.
    const Point start = currentPoint().value_or(control);
    curveTo(start + (control - start) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
}

void Canvas::arc(Point center, double radius, double startAngle, double endAngle,
                 ArcDirection direction) {
    if (!center.isFinite() || !std::isfinite(radius) || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle)) {
        warnInvalid("non-finite arc");
        return;
    }
    if (m_state.degenerate) {
        return;
    }
    // Cairo's positive arc runs towards increasing angles, which with y down is clockwise on
    // screen. A negative radius is drawn with its absolute value.
    const double end = normalizedArcEnd(startAngle, endAngle, direction);
    if (direction == ArcDirection::Clockwise) {
        cairo_arc(m_cr, center.x, center.y, std::abs(radius), startAngle, end);
    } else {
        cairo_arc_negative(m_cr, center.x, center.y, std::abs(radius), startAngle, end);
    }
}

void Canvas::addRect(const Rect& r) {
    // Rectangles, rounded rectangles and ellipses are all built as Path elements and go through
    // addPath.
    addPath(Path::rect(r));
}

void Canvas::addRoundedRect(const Rect& r, double cornerRadius) {
    addPath(Path::roundedRect(r, cornerRadius));
}

void Canvas::addEllipse(const Rect& r) {
    addPath(Path::ellipse(r));
}

void Canvas::addPath(const Path& path) {
    if (m_state.degenerate) {
        return;
    }
    // Elements are replayed into Cairo one by one in the current user space; nothing is replayed
    // while the state is degenerate.
    for (const Path::Element& e : path.elements()) {
        switch (e.type) {
        case Path::ElementType::MoveTo:
            cairo_move_to(m_cr, e.points[0].x, e.points[0].y);
            break;
        case Path::ElementType::LineTo:
            cairo_line_to(m_cr, e.points[0].x, e.points[0].y);
            break;
        case Path::ElementType::CurveTo:
            cairo_curve_to(m_cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                           e.points[2].x, e.points[2].y);
            break;
        case Path::ElementType::Close:
            cairo_close_path(m_cr);
            break;
        }
    }
}

void Canvas::closePath() {
    cairo_close_path(m_cr);
}

bool Canvas::isPathEmpty() const {
    // Copies the whole path just to count its data; a failed copy also counts as empty.
    const PathHandle path = copyPath(m_cr);
    return !path || path->num_data == 0;
}

std::optional<Point> Canvas::currentPoint() const {
    if (!cairo_has_current_point(m_cr)) {
        return std::nullopt;
    }
    double x = 0, y = 0;
    cairo_get_current_point(m_cr, &x, &y);
    return Point(x, y);
}

bool Canvas::pathContains(Point p, FillRule rule) const {
    if (!p.isFinite()) {
        return false;
    }
    // The requested rule is set only for this test and the previous one put back, so later fills
    // are unaffected; the point is in user space.
    const cairo_fill_rule_t previous = cairo_get_fill_rule(m_cr);
    cairo_set_fill_rule(m_cr, cairoFillRule(rule));
    const bool inside = cairo_in_fill(m_cr, p.x, p.y) != 0;
    cairo_set_fill_rule(m_cr, previous);
    return inside;
}

// --- Style ---------------------------------------------------------------------------------

void Canvas::setLineWidth(double width) {
    if (!std::isfinite(width)) {
        warnInvalid("non-finite line width");
        return;
    }
    // A negative width is clamped to 0.
    cairo_set_line_width(m_cr, std::max(width, 0.0));
}

double Canvas::lineWidth() const {
    return cairo_get_line_width(m_cr);
}

void Canvas::setLineCap(LineCap cap) {
    switch (cap) {
    case LineCap::Butt:
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
        break;
    case LineCap::Round:
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        break;
    case LineCap::Square:
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
        break;
    }
}

void Canvas::setLineJoin(LineJoin join) {
    switch (join) {
    case LineJoin::Miter:
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        break;
    case LineJoin::Round:
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
        break;
    case LineJoin::Bevel:
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL);
        break;
    }
}

void Canvas::setMiterLimit(double limit) {
    if (!std::isfinite(limit)) {
        warnInvalid("non-finite miter limit");
        return;
    }
    // Limits below 1 are raised to 1.
    cairo_set_miter_limit(m_cr, std::max(limit, 1.0));
}

void Canvas::setLineDash(double phase, const std::vector<double>& lengths) {
    bool valid = std::isfinite(phase) && !lengths.empty();
    bool anyPositive = false;
    for (double v : lengths) {
        valid = valid && std::isfinite(v) && v >= 0;
        anyPositive = anyPositive || v > 0;
    }
    // An empty list turns dashing off silently. Non-finite or negative lengths, or all zeros such
    // as {0, 0}, turn it off and log a warning.
    if (!valid || !anyPositive) {
        if (!lengths.empty()) {
            warnInvalid("dash pattern");
        }
        cairo_set_dash(m_cr, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(m_cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Canvas::setAlpha(double alpha) {
    if (!std::isfinite(alpha)) {
        warnInvalid("non-finite alpha");
        return;
    }
    // Alpha lives in Canvas state, not in Cairo, and each drawing multiplies it in when it is
    // built.
    m_state.alpha = clamp01(alpha);
}

void Canvas::setShadow(Size offset, double blur, const Color& color) {
    if (!offset.isFinite() || !std::isfinite(blur)) {
        warnInvalid("non-finite shadow");
        m_state.shadow.reset();
        return;
    }
    // A colour with zero or NaN alpha removes the shadow instead of storing an invisible one.
    if (!(color.alpha > 0)) {
        m_state.shadow.reset();
        return;
    }
    // A negative blur is stored as 0.
    m_state.shadow = Shadow{offset, std::max(blur, 0.0), color.clamped()};
}

void Canvas::setShadow(Size offset, double blur) {
    // Keeps the colour a default Shadow has.
    setShadow(offset, blur, Shadow().color);
}

void Canvas::setAntialias(Antialias antialias) {
    // Only Off turns anti-aliasing off; On gives Cairo's default.
    cairo_set_antialias(m_cr, antialias == Antialias::On ? CAIRO_ANTIALIAS_DEFAULT
                                                         : CAIRO_ANTIALIAS_NONE);
}

// --- Compositing ---------------------------------------------------------------------------

void Canvas::perform(const DrawFunction& draw, const DrawFunction& cover) {
    if (skipDrawing()) {
        return;
    }
    // With a shadow set, performWithShadow also handles the blend mode, so the bounded path is not
    // taken.
    if (m_state.shadow) {
        performWithShadow(draw, *m_state.shadow);
        return;
    }
    const cairo_operator_t op = cairoOperator(m_state.blend);
    if (isUnbounded(op)) {
        performBounded(draw, cover);
        return;
    }
    // The operator is set only for this drawing; the save and restore keep it from leaking into
    // later calls.
    cairo_save(m_cr);
    cairo_set_operator(m_cr, op);
    draw(m_cr);
    cairo_restore(m_cr);
}

void Canvas::performBounded(const DrawFunction& draw, const DrawFunction& cover) {
    // result = cover·(source OP destination) + (1 - cover)·destination: compute "source OP
    // destination" on a copy of the destination, then put it back through the shape's coverage.
    const cairo_operator_t op = cairoOperator(m_state.blend);
    // The surface currently drawn into; inside a transparency layer it is the layer's group
    // surface.
    cairo_surface_t* target = cairo_get_group_target(m_cr);
    cairo_save(m_cr);
    cairo_push_group(m_cr);
    cairo_save(m_cr);
    // Identity matrix, so the copy of the destination lines up pixel for pixel whatever the user
    // transform is.
    cairo_identity_matrix(m_cr);
    cairo_set_source_surface(m_cr, target, 0, 0);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    cairo_set_operator(m_cr, op);
    draw(m_cr);
    cairo_pattern_t* result = cairo_pop_group(m_cr);

    // An alpha-only group where cover draws in opaque black, so the mask holds nothing but the
    // shape's coverage.
    cairo_push_group_with_content(m_cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(m_cr, 0, 0, 0, 1);
    cover(m_cr);
    cairo_pattern_t* mask = cairo_pop_group(m_cr);

    cairo_set_source(m_cr, result);
    // SOURCE through the mask blends result and destination by coverage: where coverage is 0.25, a
    // pixel gets a quarter of the blended value and three quarters of its old value.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_mask(m_cr, mask);
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(result);
    cairo_restore(m_cr);
}

void Canvas::performWithShadow(const DrawFunction& draw, const Shadow& shadow) {
    // Device-space offset and blur: the shadow lives in the base space.
    const Size offset = m_base.apply(shadow.offset);
    // The blur is halved and scaled by the square root of the base area scale. With userScale 2
    // the determinant is 4, so a blur of 6 becomes a sigma of 6.
    const double sigma = shadow.blur * std::sqrt(std::abs(m_base.determinant())) / 2;
    cairo_matrix_t userToDevice;
    cairo_get_matrix(m_cr, &userToDevice);
    // The mask context gets the current user-to-device matrix and line style, so the shadow's
    // shape matches what draw paints. It captures by reference and is used only during this call.
    const ShadowMaskDrawing drawMask = [&](cairo_t* mask) {
        cairo_set_matrix(mask, &userToDevice);
        copyStyle(m_cr, mask);
        draw(mask);
    };
    const cairo_operator_t op = cairoOperator(m_state.blend);
    if (op == CAIRO_OPERATOR_OVER) {
        // Over is associative: the shadow and then the shape over the destination give what
        // the two composited as one group and put over it give.
        castShadow(m_cr, sigma, offset, shadow.color, drawMask);
        cairo_save(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        draw(m_cr);
        cairo_restore(m_cr);
        return;
    }
    // Other blend modes apply to shape and shadow together.
    cairo_save(m_cr);
    // Shadow and shape are composited together in one group, and the group is then painted once
    // with the blend operator.
    cairo_push_group(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    castShadow(m_cr, sigma, offset, shadow.color, drawMask);
    draw(m_cr);
    cairo_pop_group_to_source(m_cr);
    cairo_set_operator(m_cr, op);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void Canvas::drawShapeKeepingPath(const std::function<void()>& buildAndDraw) {
    // The caller's path is saved and put back, so fill(Path) and similar calls leave it untouched;
    // whatever buildAndDraw leaves is discarded by appendPath.
    const PathHandle saved = copyPath(m_cr);
    cairo_new_path(m_cr);
    buildAndDraw();
    appendPath(m_cr, saved);
}

// --- Painting ------------------------------------------------------------------------------

void Canvas::fillCurrentPath(FillRule rule) {
    const PathHandle path = copyPath(m_cr);
    // The path is cleared before perform, so it is consumed even when skipDrawing makes perform
    // return at once.
    cairo_new_path(m_cr);
    const Color color = m_state.fill;
    const double alpha = m_state.alpha;
    const cairo_fill_rule_t cairoRule = cairoFillRule(rule);
    // Colour and alpha are captured by value, so later state changes do not alter this drawing.
    perform(
        [path, color, alpha, cairoRule](cairo_t* c) {
            cairo_save(c);
            appendPath(c, path);
            cairo_set_fill_rule(c, cairoRule);
            setSourceColor(c, color, alpha);
            cairo_fill(c);
            cairo_restore(c);
        },
        [path, cairoRule](cairo_t* c) {
            cairo_save(c);
            appendPath(c, path);
            cairo_set_fill_rule(c, cairoRule);
            cairo_fill(c);
            cairo_restore(c);
        });
}

void Canvas::strokeCurrentPath() {
    const PathHandle path = copyPath(m_cr);
    cairo_new_path(m_cr);
    const Color color = m_state.stroke;
    const double alpha = m_state.alpha;
    perform(
        [path, color, alpha](cairo_t* c) {
            cairo_save(c);
            appendPath(c, path);
            setSourceColor(c, color, alpha);
            cairo_stroke(c);
            cairo_restore(c);
        },
        [path](cairo_t* c) {
            cairo_save(c);
            appendPath(c, path);
            cairo_stroke(c);
            cairo_restore(c);
        });
}

void Canvas::fillPath(FillRule rule) {
    fillCurrentPath(rule);
}

void Canvas::strokePath() {
    strokeCurrentPath();
}

void Canvas::fillAndStrokePath(FillRule rule) {
    const PathHandle path = copyPath(m_cr);
    // The copy is taken because filling clears the path; it is appended again for the stroke,
    // which consumes it too.
    fillCurrentPath(rule);
    appendPath(m_cr, path);
    strokeCurrentPath();
}

void Canvas::fill(const Path& path, FillRule rule) {
    drawShapeKeepingPath([&] {
        addPath(path);
        fillCurrentPath(rule);
    });
}

void Canvas::stroke(const Path& path) {
    drawShapeKeepingPath([&] {
        addPath(path);
        strokeCurrentPath();
    });
}

void Canvas::fillRect(const Rect& r) {
    fill(Path::rect(r));
}

void Canvas::strokeRect(const Rect& r) {
    stroke(Path::rect(r));
}

void Canvas::fillEllipse(const Rect& r) {
    fill(Path::ellipse(r));
}

void Canvas::strokeEllipse(const Rect& r) {
    stroke(Path::ellipse(r));
}

void Canvas::clearRect(const Rect& r) {
    // Clearing ignores blend mode, alpha and shadow, and sets the rectangle to transparent through
    // the CLEAR operator.
    if (skipDrawing() || r.isNull() || !r.isFinite()) {
        return;
    }
    drawShapeKeepingPath([&] {
        cairo_save(m_cr);
        addPath(Path::rect(r));
        cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    });
}

void Canvas::drawLinearGradient(const Gradient& gradient, Point start, Point end,
                                GradientExtend extend) {
    // Nothing is drawn with no colours, a non-finite end point, or start and end at the same
    // place.
    if (gradient.colors.empty() || !start.isFinite() || !end.isFinite()) {
        return;
    }
    const double length = distance(start, end);
    if (!(length > 0)) {
        return;
    }
    const double alpha = m_state.alpha;
    const std::size_t count = gradient.colors.size();
    std::vector<std::pair<double, Color>> stops;
    for (std::size_t i = 0; i < count; ++i) {
        // Without usable locations the stops are spread evenly, so three colours sit at 0, 0.5 and
        // 1. Locations count only when there is one per colour, and each finite one is clamped to
        // 0...1.
        double location = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
        if (gradient.locations.size() == count && std::isfinite(gradient.locations[i])) {
            location = clamp01(gradient.locations[i]);
        }
        stops.emplace_back(location, gradient.colors[i].clamped());
    }
    // extend is treated as bit flags; each flag allows painting past one end.
    const bool before =
        (static_cast<int>(extend) & static_cast<int>(GradientExtend::BeforeStart)) != 0;
    const bool after = (static_cast<int>(extend) & static_cast<int>(GradientExtend::AfterEnd)) != 0;
    const Point dir = (end - start) / length;
    const Point normal(-dir.y, dir.x);
    auto draw = [stops, alpha, start, end, dir, normal, before, after](cairo_t* c) {
        cairo_save(c);
        // Keep out of the sides that must not be painted: a half-plane ending at start or end.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(c, &x1, &y1, &x2, &y2);
        const Point centre((x1 + x2) / 2, (y1 + y2) / 2);
        // Large enough that each clipping polygon covers the whole clip region, wherever start and
        // end lie relative to it.
        const double reach =
            std::hypot(x2 - x1, y2 - y1) + distance(centre, start) + distance(centre, end) + 1;
        // Without BeforeStart, drawing is clipped to the half-plane from start towards end, so the
        // padded first colour does not show behind start.
        if (!before) {
            const Point p[4] = {start + normal * reach, start - normal * reach,
                                start - normal * reach + dir * (2 * reach),
                                start + normal * reach + dir * (2 * reach)};
            addPolygon(c, p);
            cairo_clip(c);
        }
        if (!after) {
            const Point p[4] = {end + normal * reach, end - normal * reach,
                                end - normal * reach - dir * (2 * reach),
                                end + normal * reach - dir * (2 * reach)};
            addPolygon(c, p);
            cairo_clip(c);
        }
        cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
        for (const auto& [location, color] : stops) {
            cairo_pattern_add_color_stop_rgba(pattern, location, color.red, color.green, color.blue,
                                              color.alpha * alpha);
        }
        // PAD continues the end colours past both ends; the clips above remove the sides that were
        // not asked for.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(c, pattern);
        cairo_paint(c);
        cairo_pattern_destroy(pattern);
        cairo_restore(c);
    };
    // A gradient fills the whole clip, so its cover is a plain paint.
    perform(draw, [](cairo_t* c) { cairo_paint(c); });
}

void Canvas::drawImageSurface(cairo_surface_t* surface, int width, int height,
                              Orientation orientation, const Rect& rect, bool asMask) {
    // Owned from here on, whether or not anything is drawn: an early return must still drop it.
    const SurfaceHandle source = adoptSurface(surface);
    // The handle frees the surface on these early returns too.
    if (!source || rect.isNull() || !rect.isFinite() || rect.isEmpty()) {
        return;
    }
    const bool swapped = swapsWidthAndHeight(orientation);
    // For orientations that swap width and height, a stored 200 x 100 image is 100 x 200 upright,
    // so a 50 x 100 rect scales it by 0.5 in both directions.
    const double uprightW = swapped ? height : width;
    const double uprightH = swapped ? width : height;
    // Stored pixels -> upright pixels -> the rectangle (a negative size flips).
    const AffineTransform place =
        orientationTransform(orientation, width, height)
            .concatenating(
                AffineTransform::makeScale(rect.size.width / uprightW, rect.size.height / uprightH))
            .concatenating(AffineTransform::makeTranslation(rect.origin.x, rect.origin.y));
    const cairo_filter_t filter = cairoFilter(m_state.interpolation);
    const double alpha = m_state.alpha;
    const Color tint = m_state.fill;
    // The stored-pixel rectangle mapped through place; it clips the drawing and is also the cover
    // shape.
    const auto placeShape = [place, width, height](cairo_t* c) {
        const cairo_matrix_t m = toCairoMatrix(place);
        cairo_transform(c, &m);
        cairo_new_path(c);
        cairo_rectangle(c, 0, 0, width, height);
    };
    auto draw = [source, placeShape, filter, alpha, asMask, tint](cairo_t* c) {
        cairo_save(c);
        placeShape(c);
        cairo_clip(c);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source.get());
        cairo_pattern_set_filter(pattern, filter);
        // PAD keeps filtered samples at the border from fading into transparency; the clip stops
        // it at the rectangle.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // As a mask, the image's alpha gates the fill colour at the canvas alpha; otherwise the
        // image itself is painted at that alpha.
        if (asMask) {
            setSourceColor(c, tint, alpha);
            cairo_mask(c, pattern);
        } else {
            cairo_set_source(c, pattern);
            cairo_paint_with_alpha(c, alpha);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(c);
    };
    auto cover = [placeShape](cairo_t* c) {
        cairo_save(c);
        placeShape(c);
        cairo_fill(c);
        cairo_restore(c);
    };
    perform(draw, cover);
}

void Canvas::drawImage(const Image& image, const Rect& rect) {
    if (image.isNull() || skipDrawing()) {
        return;
    }
    // drawImageSurface takes over the new surface and releases it.
    drawImageSurface(image.createCairoSurface(), image.pixelWidth(), image.pixelHeight(),
                     image.orientation(), rect, false);
}

void Canvas::drawImage(const Image& image, Point origin) {
    drawImage(image, Rect(origin, image.size()));
}

void Canvas::fillMaskedByImage(const Image& image, const Rect& rect) {
    if (image.isNull() || skipDrawing()) {
        return;
    }
    drawImageSurface(image.createCairoSurface(), image.pixelWidth(), image.pixelHeight(),
                     image.orientation(), rect, true);
}

void Canvas::drawRGBA8(std::span<const std::uint8_t> rgba, int width, int height,
                       std::size_t stride, AlphaMode mode, const Rect& rect) {
    if (skipDrawing()) {
        return;
    }
    // Bad sizes or data give a null image, which is logged once and draws nothing.
    const Image image = Image::fromRGBA8(rgba, width, height, stride, mode);
    if (image.isNull()) {
        warnInvalid("raw bitmap");
        return;
    }
    drawImage(image, rect);
}

void Canvas::drawCustom(const std::function<void(cairo_t*)>& draw) {
    if (!draw) {
        return;
    }
    const double alpha = m_state.alpha;
    auto composite = [draw, alpha](cairo_t* c) {
        // At full alpha the drawing goes straight onto the context; below it, the drawing is
        // grouped and painted with the alpha, so overlapping parts inside it do not double up.
        if (alpha >= 1) {
            cairo_save(c);
            cairo_set_operator(c, CAIRO_OPERATOR_OVER);
            draw(c);
            cairo_restore(c);
            return;
        }
        cairo_push_group(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        draw(c);
        cairo_pop_group_to_source(c);
        cairo_paint_with_alpha(c, alpha);
    };
    // Normal blending without a shadow draws directly, skipping perform.
    if (cairoOperator(m_state.blend) == CAIRO_OPERATOR_OVER && !m_state.shadow) {
        if (!skipDrawing()) {
            composite(m_cr);
        }
        return;
    }
    // Other blend modes apply to the custom drawing as a whole.
    auto grouped = [draw, alpha](cairo_t* c) {
        cairo_push_group(c);
        cairo_save(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        draw(c);
        cairo_restore(c);
        cairo_pop_group_to_source(c);
        cairo_paint_with_alpha(c, alpha);
    };
    perform(grouped, grouped);
}

// --- Clipping ------------------------------------------------------------------------------

void Canvas::clip(FillRule rule) {
    // While degenerate the path is discarded and the clip is left alone.
    if (m_state.degenerate) {
        cairo_new_path(m_cr);
        return;
    }
    const cairo_fill_rule_t previous = cairo_get_fill_rule(m_cr);
    cairo_set_fill_rule(m_cr, cairoFillRule(rule));
    // cairo_clip also consumes the path; the fill rule is put back afterwards.
    cairo_clip(m_cr);
    cairo_set_fill_rule(m_cr, previous);
}

void Canvas::clipToRect(const Rect& r) {
    if (r.isNull() || !r.isFinite()) {
        // Clipping to nothing leaves nothing visible.
        drawShapeKeepingPath([&] { clip(); });
        return;
    }
    clipToPath(Path::rect(r));
}

void Canvas::clipToPath(const Path& path, FillRule rule) {
    drawShapeKeepingPath([&] {
        addPath(path);
        clip(rule);
    });
}

Rect Canvas::clipBoundingBox() const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Extents of the clip in current user space, as an origin and size.
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

// --- Layers --------------------------------------------------------------------------------

void Canvas::beginTransparencyLayer() {
    // Drawing inside the layer uses full alpha, normal blending and no shadow; the saved values
    // apply when the layer is composited at its end.
    m_layers.push_back(Layer{m_state, m_saved.size()});
    m_state.alpha = 1;
    m_state.blend = BlendMode::Normal;
    m_state.shadow.reset();
    cairo_push_group(m_cr);
}

void Canvas::endTransparencyLayer() {
    if (m_layers.empty()) {
        warnInvalid("transparency layer end without begin");
        return;
    }
    // Close saves left open inside the layer.
    while (m_saved.size() > m_layers.back().saveDepth) {
        m_state = m_saved.back();
        m_saved.pop_back();
        cairo_restore(m_cr);
    }
    // The group is popped before the outer state comes back, and perform then composites it with
    // the outer alpha, blend mode and shadow.
    cairo_pattern_t* picture = cairo_pop_group(m_cr);
    m_state = m_layers.back().state;
    m_layers.pop_back();
    const std::shared_ptr<cairo_pattern_t> layer(picture, cairo_pattern_destroy);
    const double alpha = m_state.alpha;
    auto draw = [layer, alpha](cairo_t* c) {
        cairo_save(c);
        cairo_set_source(c, layer.get());
        cairo_paint_with_alpha(c, alpha);
        cairo_restore(c);
    };
    // The cover is the layer painted at full alpha, so its coverage is the layer's own alpha.
    perform(draw, [layer](cairo_t* c) {
        cairo_save(c);
        cairo_set_source(c, layer.get());
        cairo_paint(c);
        cairo_restore(c);
    });
}

} // namespace gfx
