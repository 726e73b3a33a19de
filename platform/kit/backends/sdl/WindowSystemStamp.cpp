// Compiled on its own (not in the library's unity batch): SDL_syswm.h brings in Xlib, whose
// macros (None, Status, True, ...) must not reach other sources.

#include "platform/kit/backends/sdl/WindowSystemStamp.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace kit {

// Each case reads the time from the union member that matches the event's type, since the time
// field sits in a different member for buttons, motion, crossing and keys.
WindowSystemStamp windowSystemStamp(const SDL_SysWMmsg* message) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // A null message, or one from a window system other than X11, falls through to the empty
    // stamp.
    if (message && message->subsystem == SDL_SYSWM_X11) {
        const XEvent& event = message->msg.x11.event;
        switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
            // The cast keeps the low 32 bits of the X Time value, so the stamp wraps as the
            // field's comment says.
            return {StampedInput::Pointer, static_cast<std::uint32_t>(event.xbutton.time)};
        case MotionNotify:
            return {StampedInput::Pointer, static_cast<std::uint32_t>(event.xmotion.time)};
        case EnterNotify:
        case LeaveNotify:
            return {StampedInput::Pointer, static_cast<std::uint32_t>(event.xcrossing.time)};
        case KeyPress:
        case KeyRelease:
            return {StampedInput::Key, static_cast<std::uint32_t>(event.xkey.time)};
        default:
            break;
        }
    }
#else
    // Without X11 support every message yields input None.
    static_cast<void>(message);
#endif
    return {};
}

void pushX11StampForTesting(StampedInput input, std::uint32_t ms) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMmsg message;
    // Zeroing the message first leaves every field the event kind does not set at zero.
    SDL_zero(message);
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    XEvent& event = message.msg.x11.event;
    if (input == StampedInput::Key) {
        event.type = KeyPress;
        event.xkey.time = ms;
    } else if (input == StampedInput::Pointer) {
        event.type = ButtonPress;
        event.xbutton.time = ms;
    } else {
        // Input None becomes an Expose event, which windowSystemStamp maps back to input None, so
        // tests can push an event with no stamp.
        event.type = Expose;
    }
    SDL_Event wrapper;
    SDL_zero(wrapper);
    wrapper.type = SDL_SYSWMEVENT;
    wrapper.syswm.msg = &message; // SDL copies the message into its queue
    SDL_PushEvent(&wrapper);
#else
    static_cast<void>(input);
    static_cast<void>(ms);
#endif
}

} // namespace kit
