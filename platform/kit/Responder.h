#pragma once

// The base of views and view controllers: the responder chain (a view's next responder is its
// controller when it is a controller's root view, else its superview; a controller's is its
// view's superview), touch handlers that forward along it by default, and the first responder
// that the window tracks.

#include "platform/kit/Event.h"

#include <memory>
#include <vector>

namespace kit {

class Window;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder : public std::enable_shared_from_this<Responder> {
public:
    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    // First responder.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    /// Becomes the first responder of its window: false when it cannot, has no window, or the
    /// current first responder refuses to resign.
    virtual bool becomeFirstResponder();
    /// Stops being the first responder (true when it was not one).
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Touches: the defaults pass them to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Keys from the hardware keyboard, sent to the first responder; the default passes them on.
    virtual void keyDown(const KeyEvent& event);
    virtual void keyUp(const KeyEvent& event);
    /// Committed text input (IME), sent to the first responder; the default passes it on.
    virtual void insertText(const std::string& text);
    /// The input method's composition in progress (marked text), sent to the first responder
    /// each time it changes: shown provisionally, `cursor` counted in characters of `text`.
    /// The default ignores it.
    virtual void setMarkedText(const std::string& text, int cursor) {
        static_cast<void>(text);
        static_cast<void>(cursor);
    }
    /// The composition ended or was cancelled: the marked text goes away (committed text comes
    /// through insertText). The default ignores it.
    virtual void unmarkText() {}

protected:
    /// The window whose first responder this would be.
    virtual std::shared_ptr<Window> responderWindow() const { return nullptr; }
};

} // namespace kit
