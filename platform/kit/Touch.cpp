/*
 * Tracks one touch point in window coordinates. moveTo shifts the current location into the
 * previous one. The accessors convert either point into a view's coordinates through the touch's
 * window while that window still exists.
 */
#include "platform/kit/Touch.h"

#include "platform/kit/View.h"
#include "platform/kit/Window.h"

namespace kit {

// Previous starts equal to the current location, so the first movement delta is zero.
Touch::Touch(std::uint64_t identifier, gfx::Point locationInWindow, double timestamp)
    : m_identifier(identifier), m_location(locationInWindow), m_previous(locationInWindow),
      m_timestamp(timestamp) {}

void Touch::moveTo(gfx::Point locationInWindow, double timestamp) {
    m_previous = m_location;
    m_location = locationInWindow;
    m_timestamp = timestamp;
}

gfx::Point Touch::convert(gfx::Point inWindow, const View* view) const {
    if (view == nullptr) {
        return inWindow;
    }
    // The window is held weakly; once it is gone, nullptr is passed to the conversion instead.
    const auto window = m_window.lock();
    if (window) {
        return view->convertPointFrom(inWindow, window.get());
    }
    return view->convertPointFrom(inWindow, nullptr);
}

gfx::Point Touch::locationInView(const View* view) const {
    return convert(m_location, view);
}

gfx::Point Touch::previousLocationInView(const View* view) const {
    return convert(m_previous, view);
}

} // namespace kit
