/*
 * Tracks the centroid of the active touches, counting at most maximumNumberOfTouches of them, in
 * window coordinates. It compares the centroid with an origin that stands for where the pan
 * started, and translation is centroid minus origin. When fingers are added or lifted, rebase
 * moves the origin by the same jump as the centroid, so the translation stays continuous. The
 * first touch, every move and every end feed the centroid to the velocity tracker with the event's
 * time. reset clears the start, so the next first touch begins afresh.
 */
#include "platform/kit/PanGestureRecognizer.h"

#include "platform/kit/View.h"

#include <algorithm>

namespace kit {

namespace {

// Converting from a nullptr view means converting from the window, so a null target leaves the
// point in window coordinates.
gfx::Point toView(gfx::Point inWindow, const View* view) {
    return view ? view->convertPointFrom(inWindow, nullptr) : inWindow;
}

} // namespace

gfx::Point PanGestureRecognizer::centroid() const {
    const auto active = activeTouches();
    const std::size_t count = std::min(active.size(), m_maximumTouches);
    if (count == 0) {
        // With no touches down, the last known centroid stands, so the translation keeps its
        // value.
        return m_centroid;
    }
    gfx::Point sum;
    for (std::size_t i = 0; i < count; ++i) {
        sum = sum + active[i]->locationInWindow();
    }
    return sum / static_cast<double>(count);
}

void PanGestureRecognizer::rebase() {
    const gfx::Point next = centroid();
    // Example: the centroid is (100,100) and the origin (80,100), so the translation is 20. A
    // second finger moves the centroid to (150,100), the origin becomes (130,100), and the
    // translation is still 20.
    m_origin = m_origin + (next - m_centroid);
    m_centroid = next;
}

gfx::Point PanGestureRecognizer::translationInView(const View* view) const {
    return toView(m_centroid, view) - toView(m_origin, view);
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view) {
    if (!view) {
        // This solves translation = centroid - origin for the origin.
        m_origin = m_centroid - translation;
        return;
    }
    // The origin is solved in the view's coordinates and then stored back in window coordinates.
    m_origin = view->convertPointTo(toView(m_centroid, view) - translation, nullptr);
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const {
    const gfx::Point velocity = m_velocity.velocity();
    // Velocity is a vector, so it is converted as the difference of two converted points. The
    // view's offset cancels out, and only its scale and rotation apply.
    return toView(m_centroid + velocity, view) - toView(m_centroid, view);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    if (!m_started) {
        m_started = true;
        m_centroid = centroid();
        m_origin = m_centroid;
        m_velocity.clear();
        m_velocity.add(inputTime(event), m_centroid);
    } else {
        rebase();
    }
    // Too many fingers before the pan begins make it fail. Once it has begun, extra fingers only
    // rebase.
    if (state() == GestureState::Possible && activeTouches().size() > m_maximumTouches) {
        setState(GestureState::Failed);
    }
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    m_centroid = centroid();
    m_velocity.add(inputTime(event), m_centroid);
    if (state() == GestureState::Possible) {
        if (activeTouches().size() >= m_minimumTouches &&
            gfx::distance(m_centroid, m_origin) >= kHysteresis) {
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    // Where the lifting finger let go still counts for the translation and the velocity.
    const TouchSet& all = this->touches();
    const std::size_t count = std::min(all.size(), m_maximumTouches);
    if (count > 0) {
        gfx::Point sum;
        for (std::size_t i = 0; i < count; ++i) {
            sum = sum + all[i]->locationInWindow();
        }
        m_centroid = sum / static_cast<double>(count);
        m_velocity.add(inputTime(event), m_centroid);
    }
    const auto remaining = activeTouches().size();
    // Enough fingers remain, so the pan goes on, with the origin shifted so the translation does
    // not jump.
    if (remaining > 0 && remaining >= m_minimumTouches) {
        rebase();
        return;
    }
    endOrFail();
}

void PanGestureRecognizer::reset() {
    // m_velocity is not cleared here; the next first touch clears it.
    m_started = false;
    m_origin = {};
    m_centroid = {};
}

} // namespace kit
