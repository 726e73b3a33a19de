/*
 * A horizontal carousel that positions item views around a fractional scroll offset counted in
 * items: offset 2.0 centres item 2, and 2.5 sits halfway between items 2 and 3. Pans, taps, wheel
 * notches and programmatic scrolls all change `m_offset`, then go through `didScroll`, which calls
 * `placeItems` to position, fade and recycle views and tells the delegate when the rounded current
 * index changes. Animated scrolls store a `Motion` that a repeating frame timer advances with an
 * ease-out curve. The wheel uses a one-shot timer to settle on an item once notches stop. The data
 * source supplies the count and the views, and is handed views from a reuse pool.
 */
#include "promotion/wall/KGCarouselView.h"

#include "platform/base/Clock.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>

namespace {

// Cubic ease-out on t clamped to [0, 1]: at t = 0.5, u = 0.5 and the result is 1 - 0.125 = 0.875,
// so most of the travel happens early.
double kgCarouselEaseOut(double t) {
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

} // namespace

// The gesture handlers hold only a weak pointer, so they keep no strong reference to the carousel,
// and a gesture arriving after it is gone does nothing.
std::shared_ptr<KGCarouselView> KGCarouselView::make(const gfx::Rect& frame) {
    auto carousel = std::make_shared<KGCarouselView>(frame);
    const std::weak_ptr<KGCarouselView> weak = carousel;
    carousel->addGestureRecognizer(
        std::make_shared<kit::PanGestureRecognizer>([weak](kit::GestureRecognizer& recognizer) {
            if (const auto self = weak.lock()) {
                self->onPan(recognizer);
            }
        }));
    carousel->addGestureRecognizer(
        std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& recognizer) {
            if (const auto self = weak.lock()) {
                self->onTap(recognizer);
            }
        }));
    return carousel;
}

KGCarouselView::KGCarouselView(const gfx::Rect& frame) : kit::View(frame) {}

// Both timers' callbacks hold only weak pointers. Invalidating them here stops any further firing
// once the view is being destroyed.
KGCarouselView::~KGCarouselView() {
    for (const auto& timer : {m_frameTimer, m_wheelTimer}) {
        if (timer) {
            timer->invalidate();
        }
    }
}

// The delegate may override each option; without a delegate, the default passed in is the answer.
double KGCarouselView::option(KGCarouselOption which, double value) {
    const auto delegate = m_delegate.lock();
    return delegate ? delegate->carouselValueForOption(*this, which, value) : value;
}

// A single item never wraps, even with wrapping enabled.
bool KGCarouselView::wraps() {
    return option(KGCarouselOption::Wrap, wrapEnabled ? 1 : 0) != 0 && m_count > 1;
}

// Falls back from the delegate's width to the width of the lowest-indexed view on screen, then to
// the carousel's own width. The result is always at least 1 point.
double KGCarouselView::itemWidth() {
    const auto delegate = m_delegate.lock();
    double width = delegate ? delegate->carouselItemWidth(*this) : 0;
    if (width <= 0 && !m_itemViews.empty()) {
        width = m_itemViews.begin()->second->bounds().size.width;
    }
    return width > 0 ? width : std::max(1.0, bounds().size.width);
}

double KGCarouselView::itemStep() {
    return itemWidth() * option(KGCarouselOption::Spacing, 1);
}

// Without wrapping, the offset stays within [0, count - 1]. With wrapping, any value is kept,
// because positions are later reduced modulo the count.
double KGCarouselView::clampedOffset(double offset) {
    if (m_count == 0) {
        return 0;
    }
    return wraps() ? offset : std::clamp(offset, 0.0, static_cast<double>(m_count - 1));
}

// Reduces the offset into [0, count): with count 5 and offset -1.25, floor(-0.25) is -1, giving
// -1.25 + 5 = 3.75.
double KGCarouselView::wrappedOffset(double offset) const {
    if (m_count == 0) {
        return 0;
    }
    const double count = m_count;
    return offset - std::floor(offset / count) * count;
}

// The item's distance from the centre in items. When wrapping, it takes the shorter way round:
// with count 5, index 0 and offset 4.2, the raw -4.2 loses round(-0.84) * 5 = -5, giving 0.8, one
// step right of centre less a fifth.
double KGCarouselView::relativePosition(int index, double offset) {
    double relative = index - offset;
    if (wraps()) {
        const double count = m_count;
        relative -= std::round(relative / count) * count;
    }
    return relative;
}

// Rounds the wrapped offset. With count 5, offset 4.6 rounds to 5, and % 5 turns it back to item
// 0. With no items, the result is -1.
int KGCarouselView::currentItemIndex() const {
    if (m_count == 0) {
        return -1;
    }
    const auto index = static_cast<int>(std::lround(wrappedOffset(m_offset))) % m_count;
    return std::clamp(index, 0, m_count - 1);
}

// Every shown view goes to the reuse pool. A negative count from the source counts as 0.
// `m_lastIndex` is reset directly, so a reload alone never reports an index change.
void KGCarouselView::reloadData() {
    for (auto& [index, view] : m_itemViews) {
        view->removeFromSuperview();
        m_reusePool.push_back(view);
    }
    m_itemViews.clear();
    const auto source = m_dataSource.lock();
    m_count = source ? std::max(0, source->numberOfItemsInCarousel(*this)) : 0;
    m_offset = clampedOffset(m_offset);
    m_lastIndex = currentItemIndex();
    placeItems();
}

// Cancels a running motion first; otherwise the next frame would overwrite the offset just set.
void KGCarouselView::setScrollOffset(double offset) {
    endMotion();
    m_offset = clampedOffset(offset);
    didScroll();
}

void KGCarouselView::scrollToItemAtIndex(int index, bool animated) {
    if (m_count == 0) {
        return;
    }
    index = std::clamp(index, 0, m_count - 1);
    double target = index;
    if (wraps()) {
        // The target may lie outside [0, count): with count 5, moving from offset 4.0 to item 0
        // targets 5.0, one step forward instead of four back. `step` wraps it when the motion
        // ends.
        target = m_offset + relativePosition(index, m_offset);
    }
    if (!animated) {
        setScrollOffset(target);
        return;
    }
    startMotion(target, kScrollDuration);
}

void KGCarouselView::insertItemAtIndex(int index, bool animated) {
    // The current index is read before the count changes, so it still describes the old layout.
    // The clamp to m_count allows appending after the last item.
    const int current = currentItemIndex();
    index = std::clamp(index, 0, m_count);
    // The views keep their items: those at and after the new one move up an index.
    std::map<int, std::shared_ptr<kit::View>> moved;
    for (auto& [at, view] : m_itemViews) {
        moved.emplace(at >= index ? at + 1 : at, std::move(view));
    }
    m_itemViews = std::move(moved);
    ++m_count;
    // The centred item stays centred when an item comes in before it.
    if (current >= 0 && index <= current) {
        // With current item 2 and an insert at index 1, the offset goes from 2 to 3, and the same
        // view stays at the centre.
        m_offset += 1;
    }
    m_offset = clampedOffset(m_offset);
    m_lastIndex = currentItemIndex();
    if (!animated) {
        placeItems();
        return;
    }
    // The others make room for it, then it fades in where it belongs.
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    // `placeItems` creates the new item's view without animation, so it starts at its final place.
    // The existing views animate to their new centres.
    kit::ViewAnimation::animate(kItemChangeDuration, 0, options, [this] { placeItems(); });
    if (const auto view = itemViewAtIndex(index)) {
        const double alpha = view->alpha();
        kit::ViewAnimation::performWithoutAnimation([&] { view->setAlpha(0); });
        // The new view is set transparent at once. It then fades back to its own alpha after a
        // delay of change minus fade duration, so the fade ends together with the move.
        kit::ViewAnimation::animate(kItemFadeDuration, kItemChangeDuration - kItemFadeDuration,
                                    options, [&] { view->setAlpha(alpha); });
    }
}

void KGCarouselView::removeItemAtIndex(int index, bool animated) {
    if (index < 0 || index >= m_count) {
        return;
    }
    // Only a removal before the current item shifts the offset. Removing the current item itself
    // leaves the offset, so the following item slides into the centre, or the clamp picks the new
    // last one.
    const int current = currentItemIndex();
    std::shared_ptr<kit::View> leaving;
    std::map<int, std::shared_ptr<kit::View>> moved;
    for (auto& [at, view] : m_itemViews) {
        if (at == index) {
            leaving = std::move(view);
        } else {
            moved.emplace(at > index ? at - 1 : at, std::move(view));
        }
    }
    m_itemViews = std::move(moved);
    --m_count;
    if (current >= 0 && index < current) {
        m_offset -= 1;
    }
    m_offset = clampedOffset(m_offset);
    m_lastIndex = currentItemIndex();
    if (!animated) {
        if (leaving) {
            leaving->removeFromSuperview();
            m_reusePool.push_back(std::move(leaving));
        }
        placeItems();
        return;
    }
    // It fades out where it was, then the others close the gap.
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    if (leaving) {
        const std::weak_ptr<KGCarouselView> weak =
            std::static_pointer_cast<KGCarouselView>(sharedView());
        kit::ViewAnimation::animate(kItemFadeDuration, 0, options,
                                    [&] { leaving->setAlpha(0); },
                                    [weak, leaving](bool) {
                                        leaving->removeFromSuperview();
                                        if (const auto self = weak.lock()) {
                                            self->m_reusePool.push_back(leaving);
                                        }
                                    });
    }
    kit::ViewAnimation::animate(kItemChangeDuration, 0, options, [this] { placeItems(); });
}

void KGCarouselView::startMotion(double to, double duration) {
    // A motion always starts from the current offset, so retargeting mid-flight continues from
    // where the row is. The minimum duration keeps the division in `step` finite.
    m_motion = Motion{m_offset, to, base::Clock::currentTime(), std::max(duration, 1e-3)};
    // One frame timer serves all motions: a new motion only replaces `m_motion`.
    if (!m_frameTimer) {
        const std::weak_ptr<KGCarouselView> weak =
            std::static_pointer_cast<KGCarouselView>(sharedView());
        m_frameTimer = base::Timer::scheduled(kit::AnimationEngine::kFrameInterval,
                                              base::TimerRepeat::Repeating, [weak](base::Timer&) {
                                                  if (const auto self = weak.lock()) {
                                                      self->step();
                                                  }
                                              });
    }
}

void KGCarouselView::endMotion() {
    m_motion.reset();
    if (m_frameTimer) {
        m_frameTimer->invalidate();
        m_frameTimer.reset();
    }
}

void KGCarouselView::step() {
    if (!m_motion) {
        return;
    }
    const double t = (base::Clock::currentTime() - m_motion->start) / m_motion->duration;
    m_offset = m_motion->from + (m_motion->to - m_motion->from) * kgCarouselEaseOut(t);
    // On the last frame the offset lands exactly on the target and, when wrapping, is brought back
    // into [0, count). `didScroll` still runs afterwards, so the final position is placed and
    // reported.
    if (t >= 1) {
        m_offset = m_motion->to;
        if (wraps()) {
            m_offset = wrappedOffset(m_offset);
        }
        endMotion();
    }
    didScroll();
}

void KGCarouselView::didScroll() {
    placeItems();
    const auto delegate = m_delegate.lock();
    if (delegate) {
        delegate->carouselDidScroll(*this);
    }
    const int index = currentItemIndex();
    // The delegate hears every scroll, but the index change only when the rounded item differs
    // from the one last reported.
    if (index != m_lastIndex) {
        m_lastIndex = index;
        if (delegate) {
            delegate->carouselCurrentItemIndexDidChange(*this);
        }
    }
}

// Shifts every item centre by this point without changing which item is current.
void KGCarouselView::setContentOffset(gfx::Point offset) {
    m_contentOffset = offset;
    placeItems();
}

void KGCarouselView::layoutSubviews() {
    kit::View::layoutSubviews();
    placeItems();
}

void KGCarouselView::placeItems() {
    const auto size = bounds().size;
    const double step = itemStep();
    const double width = itemWidth();
    // Items whose centre lies within half the view and one item of the centre are shown.
    const double reach = size.width / 2 + width;
    // Items further right than FadeMax or further left than FadeMin lose alpha linearly over
    // FadeRange, down to FadeMinAlpha. With FadeMax 0, range 1, minimum 0.4 and relative 0.5,
    // alpha is 1 - 0.5 * 0.6 = 0.7.
    const double fadeMin = option(KGCarouselOption::FadeMin, 0);
    const double fadeMax = option(KGCarouselOption::FadeMax, 0);
    const double fadeRange = std::max(1e-6, option(KGCarouselOption::FadeRange, 1));
    const double fadeMinAlpha = option(KGCarouselOption::FadeMinAlpha, 0);
    // By default, as many items as steps fit in the width, plus 2.
    const int defaultVisible = static_cast<int>(std::ceil(size.width / std::max(step, 1.0))) + 2;
    const int maxVisible = static_cast<int>(option(KGCarouselOption::VisibleItems, defaultVisible));
    std::map<int, double> visible;
    for (int index = 0; index < m_count; ++index) {
        const double relative = relativePosition(index, m_offset);
        if (std::abs(relative * step) < reach) {
            visible.emplace(index, relative);
        }
    }
    // Drops the items farthest from the centre until at most `maxVisible` remain, and never fewer
    // than one.
    while (static_cast<int>(visible.size()) > std::max(1, maxVisible)) {
        const auto farthest =
            std::max_element(visible.begin(), visible.end(), [](auto& a, auto& b) {
                return std::abs(a.second) < std::abs(b.second);
            });
        visible.erase(farthest);
    }
    // Views of items no longer shown go to the reuse pool, where `placeItems` and the data source
    // can pick them up again.
    for (auto it = m_itemViews.begin(); it != m_itemViews.end();) {
        if (!visible.contains(it->first)) {
            it->second->removeFromSuperview();
            m_reusePool.push_back(it->second);
            it = m_itemViews.erase(it);
        } else {
            ++it;
        }
    }
    const auto source = m_dataSource.lock();
    for (const auto& [index, relative] : visible) {
        // Creates an empty entry for a newly shown index. `place` captures this map slot by
        // reference, so it also works after the view is filled in below.
        auto& view = m_itemViews[index];
        double alpha = 1;
        if (relative > fadeMax) {
            alpha = 1 - (relative - fadeMax) / fadeRange * (1 - fadeMinAlpha);
        } else if (relative < fadeMin) {
            alpha = 1 - (fadeMin - relative) / fadeRange * (1 - fadeMinAlpha);
        }
        const auto place = [&, relative = relative] {
            view->setCenter(gfx::Point(size.width / 2 + relative * step + m_contentOffset.x,
                                       size.height / 2 + m_contentOffset.y));
            view->setAlpha(std::clamp(alpha, fadeMinAlpha, 1.0));
        };
        if (view) {
            place();
            continue;
        }
        // A view that comes in is made and starts where it belongs, even inside an animation.
        kit::ViewAnimation::performWithoutAnimation([&, index = index] {
            std::shared_ptr<kit::View> reusing;
            if (!m_reusePool.empty()) {
                reusing = m_reusePool.back();
                m_reusePool.pop_back();
            }
            // The data source may take the reused view or ignore it. Without a view from it, a
            // blank view stands in. Item views take no touches, so taps reach the carousel's
            // recognizer, which hit-tests frames itself.
            view = source ? source->carouselViewForItemAtIndex(*this, index, reusing) : nullptr;
            if (!view) {
                view = kit::View::make();
            }
            view->setUserInteractionEnabled(false);
            addSubview(view);
            place();
        });
    }
}

// Only repositions the views; the data source is not asked again.
void KGCarouselView::refreshContainerViewForItemAtIndex(int index) {
    if (m_itemViews.contains(index)) {
        placeItems();
    }
}

// In ascending index order, not in screen order.
std::vector<std::shared_ptr<kit::View>> KGCarouselView::visibleItemViews() const {
    std::vector<std::shared_ptr<kit::View>> views;
    for (const auto& [index, view] : m_itemViews) {
        views.push_back(view);
    }
    return views;
}

std::vector<int> KGCarouselView::indexesForVisibleItems() const {
    std::vector<int> indexes;
    for (const auto& [index, view] : m_itemViews) {
        indexes.push_back(index);
    }
    return indexes;
}

// Returns -1 when the view is not among the items currently shown.
int KGCarouselView::indexOfItemView(const kit::View& view) const {
    for (const auto& [index, item] : m_itemViews) {
        if (item.get() == &view) {
            return index;
        }
    }
    return -1;
}

std::shared_ptr<kit::View> KGCarouselView::itemViewAtIndex(int index) const {
    const auto found = m_itemViews.find(index);
    return found == m_itemViews.end() ? nullptr : found->second;
}

void KGCarouselView::onPan(kit::GestureRecognizer& recognizer) {
    auto& pan = static_cast<kit::PanGestureRecognizer&>(recognizer);
    const double step = itemStep();
    switch (pan.state()) {
    case kit::GestureState::Began:
        // A drag stops any running motion, and the offset then follows the finger from where it
        // was grabbed.
        endMotion();
        m_dragging = true;
        m_dragStartOffset = m_offset;
        break;
    case kit::GestureState::Changed: {
        const double translation = pan.translationInView(this).x;
        double factor = 1;
        // Beyond either end the drag meets resistance. Halfway into `bounceDistance`, factor is
        // 0.5, and it reaches 0 at the full distance, where the clamp below holds it.
        if (!wraps() && bounceDistance > 0) {
            factor = 1 - std::min(std::abs(m_offset - clampedOffset(m_offset)), bounceDistance) /
                             bounceDistance;
        }
        // Dragging right (positive translation) lowers the offset, bringing earlier items to the
        // centre.
        m_offset = m_dragStartOffset -
                   translation * factor * option(KGCarouselOption::OffsetMultiplier, 1) / step;
        if (!wraps()) {
            m_offset =
                std::clamp(m_offset, -bounceDistance, std::max(0, m_count - 1) + bounceDistance);
        }
        didScroll();
        break;
    }
    case kit::GestureState::Ended:
    case kit::GestureState::Cancelled: {
        m_dragging = false;
        const double translation = pan.translationInView(this).x;
        const double velocity = pan.velocityInView(this).x;
        double target = std::round(m_offset);
        // Paging moves exactly one item from the rounded start. Flick speed decides first, then
        // drag length, and the move goes against the finger's direction. Below both thresholds,
        // the row rounds to the nearest item.
        if (pagingEnabled) {
            const double start = std::round(m_dragStartOffset);
            const double direction = std::abs(velocity) >= kPageFlickSpeed      ? -velocity
                                     : std::abs(translation) >= kPageDragPoints ? -translation
                                                                                : 0;
            target = direction > 0 ? start + 1 : direction < 0 ? start - 1 : target;
        } else if (decelerationRate > 0) {
            // Momentum: the release speed decays away over about a second.
            const double speed = -velocity * scrollSpeed / step;
            const double travel = speed * decelerationRate;
            target = m_offset + travel;
            if (stopAtItemBoundary) {
                target = std::round(target);
            }
        }
        // Clamping here also pulls a bounced offset back to the first or last item.
        startMotion(clampedOffset(target), kScrollDuration);
        break;
    }
    default:
        break;
    }
}

void KGCarouselView::onTap(kit::GestureRecognizer& recognizer) {
    if (recognizer.state() != kit::GestureState::Ended) {
        return;
    }
    const auto point = recognizer.locationInView(this);
    // Front-most first: the centred item lies over its neighbours.
    std::vector<std::pair<double, int>> hits;
    for (const auto& [index, view] : m_itemViews) {
        if (view->frame().contains(point)) {
            hits.emplace_back(std::abs(relativePosition(index, m_offset)), index);
        }
    }
    if (hits.empty()) {
        return;
    }
    const int index = std::min_element(hits.begin(), hits.end())->second;
    // While the row moves to another item, which one is current is still changing: a tap only
    // scrolls, to the item it hit.
    const bool moving = isMoving();
    // Tapping a neighbour while centring is enabled scrolls to it. The selection is still reported
    // when the row is at rest.
    if (centerItemWhenSelected && (moving || index != currentItemIndex())) {
        scrollToItemAtIndex(index, true);
    }
    if (moving) {
        return;
    }
    if (const auto delegate = m_delegate.lock()) {
        delegate->carouselDidSelectItemAtIndex(*this, index);
    }
}

double KGCarouselView::wheelRestTarget() {
    const double start = std::round(m_wheelStartOffset);
    double target = std::round(m_offset);
    // A mouse-wheel notch moves the row less than half a banner: rounding alone would bring it
    // back, so paging turns it into a step the way it went, as a short drag does.
    const double travel = (m_offset - m_wheelStartOffset) * itemStep();
    if (pagingEnabled && target == start && std::abs(travel) >= kPageDragPoints) {
        target = travel > 0 ? start + 1 : start - 1;
    }
    return clampedOffset(target);
}

bool KGCarouselView::scrollWheel(gfx::Point delta) {
    if (m_count == 0) {
        return false;
    }
    // Horizontal wheel movement is used first; vertical movement is used only when there is none.
    // With nothing to scroll, the event is declined.
    const double amount = delta.x != 0 ? delta.x : delta.y;
    if (amount == 0) {
        return false;
    }
    endMotion();
    // The start offset is recorded only at the first notch of a burst. Each later notch restarts
    // the one-shot timer, so settling happens one rest interval after the last notch.
    if (m_wheelTimer) {
        m_wheelTimer->invalidate();
    } else {
        m_wheelStartOffset = m_offset;
    }
    // The wheel amount is in points; dividing by the step turns it into items.
    m_offset = clampedOffset(m_offset + amount / itemStep());
    didScroll();
    const std::weak_ptr<KGCarouselView> weak =
        std::static_pointer_cast<KGCarouselView>(sharedView());
    m_wheelTimer =
        base::Timer::scheduled(kWheelRestInterval, base::TimerRepeat::Once, [weak](base::Timer&) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_wheelTimer.reset();
            // Without paging or stopping at item boundaries, the row stays where the wheel left
            // it.
            if (self->stopAtItemBoundary || self->pagingEnabled) {
                self->startMotion(self->wheelRestTarget(), kScrollDuration / 2);
            }
        });
    return true;
}
