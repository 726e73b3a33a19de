/*
 * Blends, adds, subtracts and measures the distance between animatable values, and computes an
 * animation's timing and its life on a layer. Each value operation first checks that both variants
 * hold the same kind, then picks the arithmetic for that kind; unlike kinds fall back to one
 * operand. Timing starts from beginTime plus beginOffset until the animation is attached, and from
 * the start resolved in didAttach after that; cycleProgress maps a clock time to progress within
 * one cycle. Attaching joins the current transaction's completion group, and stopping or
 * destruction leaves it, so each attachment joins at most one group and leaves it once.
 */
#include "platform/kit/Animation.h"

#include "platform/base/RunLoop.h"
#include "platform/kit/AnimationEngine.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// Gives null when the variant holds another kind. Callers dereference the result for `b` only
// after checking that both indexes match.
template <class T> const T* as(const AnimatableValue& value) {
    return std::get_if<T>(&value);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

gfx::Point lerp(gfx::Point a, gfx::Point b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
}

gfx::Size lerp(gfx::Size a, gfx::Size b, double t) {
    return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

gfx::Color lerp(const gfx::Color& a, const gfx::Color& b, double t) {
    return {lerp(a.red, b.red, t), lerp(a.green, b.green, t), lerp(a.blue, b.blue, t),
            lerp(a.alpha, b.alpha, t)};
}

/// The shorter way from angle a to angle b.
double angleDelta(double a, double b) {
    // std::remainder gives a result in [-π, π]: for a = 0.1 and b = 2π − 0.1 it gives −0.2 rather
    // than 2π − 0.2. Non-finite input (an infinite or NaN angle) gives NaN, which becomes 0 so the
    // rotation stays at `a`.
    double d = std::remainder(b - a, 2 * M_PI);
    if (!std::isfinite(d)) {
        d = 0;
    }
    return d;
}

// Both matrices are split into scale, rotation and translation and blended part by part, the
// rotation along the shorter arc. The entries m14, m24 and m44 are not part of that decomposition,
// so they are blended directly and passed to compose.
gfx::Transform3D lerp(const gfx::Transform3D& a, const gfx::Transform3D& b, double t) {
    const TransformParts pa = TransformParts::decompose(a);
    const TransformParts pb = TransformParts::decompose(b);
    TransformParts p;
    p.scaleX = lerp(pa.scaleX, pb.scaleX, t);
    p.scaleY = lerp(pa.scaleY, pb.scaleY, t);
    p.rotation = pa.rotation + angleDelta(pa.rotation, pb.rotation) * t;
    p.translationX = lerp(pa.translationX, pb.translationX, t);
    p.translationY = lerp(pa.translationY, pb.translationY, t);
    gfx::Transform3D keep;
    keep.m14 = lerp(a.m14, b.m14, t);
    keep.m24 = lerp(a.m24, b.m24, t);
    keep.m44 = lerp(a.m44, b.m44, t);
    return p.compose(keep);
}

// Compares only the count and order of element types, not their points, so a square and a
// differently placed square match.
bool sameStructure(const gfx::Path& a, const gfx::Path& b) {
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    if (ea.size() != eb.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ea.size(); ++i) {
        if (ea[i].type != eb[i].type) {
            return false;
        }
    }
    return true;
}

// When the structures differ, the result jumps from `a` to `b` at t = 0.5. Otherwise each point is
// blended, and each case reads exactly the points its element type carries (one for moves and
// lines, three for curves).
gfx::Path lerp(const gfx::Path& a, const gfx::Path& b, double t) {
    if (!sameStructure(a, b)) {
        return t < 0.5 ? a : b;
    }
    gfx::Path out;
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    for (std::size_t i = 0; i < ea.size(); ++i) {
        const auto& pa = ea[i].points;
        const auto& pb = eb[i].points;
        switch (ea[i].type) {
        case gfx::Path::ElementType::MoveTo:
            out.moveTo(lerp(pa[0], pb[0], t));
            break;
        case gfx::Path::ElementType::LineTo:
            out.lineTo(lerp(pa[0], pb[0], t));
            break;
        case gfx::Path::ElementType::CurveTo:
            out.curveTo(lerp(pa[0], pb[0], t), lerp(pa[1], pb[1], t), lerp(pa[2], pb[2], t));
            break;
        case gfx::Path::ElementType::Close:
            out.closePath();
            break;
        }
    }
    return out;
}

// Lists of different lengths switch whole at t = 0.5. Otherwise each element is blended by the
// lerp overload for T.
template <class T>
std::vector<T> lerpVector(const std::vector<T>& a, const std::vector<T>& b, double t) {
    if (a.size() != b.size()) {
        return t < 0.5 ? a : b;
    }
    std::vector<T> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        out.push_back(lerp(a[i], b[i], t));
    }
    return out;
}

} // namespace

// For example, doubles 10 and 20 at t = 0.5 give 15. Since both indexes are equal, the `to`
// pointer taken inside the visitor is never null. Bools switch at 0.5, rects blend origin and
// size, colour and number lists blend elementwise, and the remaining kinds use the lerp overloads
// above.
AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t) {
    if (a.index() != b.index()) {
        return t < 0.5 ? a : b;
    }
    return std::visit(
        [&](const auto& from) -> AnimatableValue {
            using T = std::decay_t<decltype(from)>;
            const T& to = *as<T>(b);
            if constexpr (std::is_same_v<T, bool>) {
                return t < 0.5 ? from : to;
            } else if constexpr (std::is_same_v<T, gfx::Rect>) {
                return gfx::Rect(lerp(from.origin, to.origin, t), lerp(from.size, to.size, t));
            } else if constexpr (std::is_same_v<T, std::vector<gfx::Color>> ||
                                 std::is_same_v<T, std::vector<double>>) {
                return lerpVector(from, to, t);
            } else {
                return lerp(from, to, t);
            }
        },
        a);
}

// Transforms combine by concatenation rather than addition. Bools, paths and lists give `b`, as do
// unlike kinds.
AnimatableValue addValues(const AnimatableValue& a, const AnimatableValue& b) {
    if (a.index() != b.index()) {
        return b;
    }
    if (const auto* x = as<double>(a)) {
        return *x + *as<double>(b);
    }
    if (const auto* x = as<gfx::Point>(a)) {
        const auto& y = *as<gfx::Point>(b);
        return gfx::Point{x->x + y.x, x->y + y.y};
    }
    if (const auto* x = as<gfx::Size>(a)) {
        const auto& y = *as<gfx::Size>(b);
        return gfx::Size{x->width + y.width, x->height + y.height};
    }
    if (const auto* x = as<gfx::Rect>(a)) {
        const auto& y = *as<gfx::Rect>(b);
        return gfx::Rect{x->origin.x + y.origin.x, x->origin.y + y.origin.y,
                         x->size.width + y.size.width, x->size.height + y.size.height};
    }
    if (const auto* x = as<gfx::Color>(a)) {
        const auto& y = *as<gfx::Color>(b);
        return gfx::Color{x->red + y.red, x->green + y.green, x->blue + y.blue, x->alpha + y.alpha};
    }
    if (const auto* x = as<gfx::Transform3D>(a)) {
        return x->concatenating(*as<gfx::Transform3D>(b));
    }
    return b;
}

// For example, 10 minus 4 gives 6, and addValues(4, 6) gives 10 back. A transform whose `b` cannot
// be inverted, or any kind without subtraction, gives `a` unchanged.
AnimatableValue subtractValues(const AnimatableValue& a, const AnimatableValue& b) {
    if (a.index() != b.index()) {
        return a;
    }
    if (const auto* x = as<double>(a)) {
        return *x - *as<double>(b);
    }
    if (const auto* x = as<gfx::Point>(a)) {
        const auto& y = *as<gfx::Point>(b);
        return gfx::Point{x->x - y.x, x->y - y.y};
    }
    if (const auto* x = as<gfx::Size>(a)) {
        const auto& y = *as<gfx::Size>(b);
        return gfx::Size{x->width - y.width, x->height - y.height};
    }
    if (const auto* x = as<gfx::Rect>(a)) {
        const auto& y = *as<gfx::Rect>(b);
        return gfx::Rect{x->origin.x - y.origin.x, x->origin.y - y.origin.y,
                         x->size.width - y.size.width, x->size.height - y.size.height};
    }
    if (const auto* x = as<gfx::Color>(a)) {
        const auto& y = *as<gfx::Color>(b);
        return gfx::Color{x->red - y.red, x->green - y.green, x->blue - y.blue, x->alpha - y.alpha};
    }
    if (const auto* x = as<gfx::Transform3D>(a)) {
        // d with b * d == a: d = inverse(b) * a.
        if (const auto inverse = as<gfx::Transform3D>(b)->inverted()) {
            return inverse->concatenating(*x);
        }
    }
    return a;
}

// Each kind is treated as a vector of its components and its Euclidean length is taken. For
// example, points (0, 0) and (3, 4) give 5. A rect's origin and size offsets form one
// four-component length. Transforms, paths, lists and bools give 0.
double distanceBetween(const AnimatableValue& a, const AnimatableValue& b) {
    if (a.index() != b.index()) {
        return 0;
    }
    if (const auto* x = as<double>(a)) {
        return std::abs(*x - *as<double>(b));
    }
    if (const auto* x = as<gfx::Point>(a)) {
        const auto& y = *as<gfx::Point>(b);
        return std::hypot(x->x - y.x, x->y - y.y);
    }
    if (const auto* x = as<gfx::Size>(a)) {
        const auto& y = *as<gfx::Size>(b);
        return std::hypot(x->width - y.width, x->height - y.height);
    }
    if (const auto* x = as<gfx::Rect>(a)) {
        const auto& y = *as<gfx::Rect>(b);
        return std::hypot(std::hypot(x->origin.x - y.origin.x, x->origin.y - y.origin.y),
                          std::hypot(x->size.width - y.size.width, x->size.height - y.size.height));
    }
    if (const auto* x = as<gfx::Color>(a)) {
        const auto& y = *as<gfx::Color>(b);
        return std::hypot(std::hypot(x->red - y.red, x->green - y.green),
                          std::hypot(x->blue - y.blue, x->alpha - y.alpha));
    }
    return 0;
}

// --- Animation -------------------------------------------------------------------------------

void Animation::setDuration(double seconds) {
    // NaN fails isfinite, so it also selects the default.
    m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultDuration;
}

double Animation::activeDuration() const {
    // A repeat count of 0 counts as one cycle, and fractional counts are kept. For example,
    // duration 2, repeatCount 1.5 and autoreverses give 2 × 1.5 × 2 = 6 seconds. kForever gives an
    // infinite active duration.
    const double cycles = m_repeatCount > 0 ? m_repeatCount : 1;
    return m_duration * cycles * (m_autoreverses ? 2 : 1);
}

double Animation::endTime() const {
    // Before attachment there is no resolved start, so the configured begin time plus offset
    // stands in for it.
    const double start = m_attached ? m_startTime : m_beginTime + m_beginOffset;
    return start + activeDuration();
}

std::optional<double> Animation::cycleProgress(double now) const {
    const double start = m_attached ? m_startTime : m_beginTime + m_beginOffset;
    const double local = now - start;
    const bool fillBackwards = m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both;
    // An animation that is not removed on completion holds its end value exactly as a forwards
    // fill would.
    const bool fillForwards =
        m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both || !m_removedOnCompletion;
    if (local < 0) {
        if (!fillBackwards) {
            return std::nullopt;
        }
        return 0.0;
    }
    const double active = activeDuration();
    const bool ended = local >= active;
    if (ended && !fillForwards) {
        return std::nullopt;
    }
    const double period = m_duration * (m_autoreverses ? 2 : 1);
    // Clamping to the active length makes any time past the end report the final position.
    const double t = std::min(local, active);
    double inPeriod = std::fmod(t, period);
    // For example, duration 1, repeatCount 2 and no autoreverse at local 2.5: t = 2 and fmod gives
    // 0, so inPeriod becomes 1 and p becomes 1. Without this, the filled end would show the start
    // of a cycle.
    if (ended && inPeriod < 1e-12) {
        inPeriod = period; // the end of the last cycle, not the start of the next
    }
    double p = inPeriod / m_duration;
    if (p > 1) {
        // Progress past 1 is the backward half of an autoreversed period. For duration 1 and
        // inPeriod 1.25, p becomes 0.75.
        p = 2 - p;
    }
    return std::clamp(p, 0.0, 1.0);
}

bool Animation::isFinished(double now) const {
    // With an infinite endTime, this is never true.
    return now >= endTime();
}

Animation::~Animation() {
    // A stopped animation has already left its group, so it must not leave it twice.
    if (m_group && !m_stopped) {
        m_group->leave(false);
    }
}

void Animation::didAttach(Layer& layer, const std::string& key, double now) {
    static_cast<void>(layer);
    // Layer is unused here.
    if (m_attached) {
        // Attached a second time (to another layer or key): the first attachment's group
        // is released.
        if (m_group && !m_stopped) {
            m_group->leave(false);
        }
        m_group.reset();
    }
    m_stopped = false;
    m_key = key;
    // Joins whichever completion group the current transaction has, so that the transaction's
    // completion waits for this animation's didStop.
    m_group = Transaction::completionGroup();
    if (m_group) {
        m_group->join();
    }
    AnimationEngine::noteAnimationAttached();
    // A beginTime of 0 means now. Attached at now = 10 with offset 0.5, the start is 10.5; with
    // beginTime 20, it is 20.5.
    m_startTime = (m_beginTime > 0 ? m_beginTime : now) + m_beginOffset;
    m_attached = true;
    // The callback is copied into the posted task, so a delegate replaced before the task runs
    // does not change which callback runs.
    if (m_delegate.didStart) {
        // Told from the run loop, so that the callback never runs inside a property setter.
        base::RunLoop::main().post([callback = m_delegate.didStart] { callback(); });
    }
}

void Animation::didStop(Layer& layer, bool finished) {
    static_cast<void>(layer);
    // Only the first stop acts, so the delegate hears didStop once per attachment.
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    const auto group = std::move(m_group);
    m_group.reset();
    if (m_delegate.didStop) {
        // The callback is called through a copy, so a delegate reset during the call does not
        // destroy the function while it runs.
        const auto callback = m_delegate.didStop;
        callback(finished);
    }
    // Leaving the group comes after the delegate, so didStop runs before the group hears of the
    // end.
    if (group) {
        group->leave(finished);
    }
}

} // namespace kit
