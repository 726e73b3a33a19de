/*
 * Implements the responder base class. First-responder changes go through the window that
 * responderWindow returns. Each input handler that a subclass does not override passes its event
 * unchanged to nextResponder. An event therefore climbs the chain until an override stops it or
 * the chain ends in null.
 */
#include "platform/kit/Responder.h"

#include "platform/base/MainThread.h"
#include "platform/kit/Window.h"

namespace kit {

bool Responder::becomeFirstResponder() {
    TSN_ASSERT_MAIN_THREAD();
    if (!canBecomeFirstResponder()) {
        return false;
    }
    // The window makes the switch, and makeFirstResponder is given shared_from_this, so the
    // responder must already be owned by a shared_ptr when this runs.
    const auto window = responderWindow();
    if (!window) {
        return false;
    }
    return window->makeFirstResponder(shared_from_this());
}

bool Responder::resignFirstResponder() {
    TSN_ASSERT_MAIN_THREAD();
    const auto window = responderWindow();
    // Not being the first responder, or having no window, counts as success: there is nothing to
    // give up, and canResignFirstResponder is not asked.
    if (!window || window->firstResponder().get() != this) {
        return true;
    }
    if (!canResignFirstResponder()) {
        return false;
    }
    window->clearFirstResponder(this);
    return true;
}

bool Responder::isFirstResponder() const {
    const auto window = responderWindow();
    return window && window->firstResponder().get() == this;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    // Forwarding ends quietly when nextResponder returns null, which is the default, so an event
    // nobody handles is dropped at the end of the chain.
    if (const auto next = nextResponder()) {
        next->touchesBegan(touches, event);
    }
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (const auto next = nextResponder()) {
        next->touchesMoved(touches, event);
    }
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (const auto next = nextResponder()) {
        next->touchesEnded(touches, event);
    }
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (const auto next = nextResponder()) {
        next->touchesCancelled(touches, event);
    }
}

void Responder::keyDown(const KeyEvent& event) {
    if (const auto next = nextResponder()) {
        next->keyDown(event);
    }
}

void Responder::keyUp(const KeyEvent& event) {
    if (const auto next = nextResponder()) {
        next->keyUp(event);
    }
}

void Responder::insertText(const std::string& text) {
    if (const auto next = nextResponder()) {
        next->insertText(text);
    }
}

} // namespace kit
