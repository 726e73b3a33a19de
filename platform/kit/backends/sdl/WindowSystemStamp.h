#pragma once

// The input times the window system puts on its own events. SDL hands on the raw event
// (SDL_SYSWMEVENT, when enabled) just before the events it translates from it; the backend
// takes the stamp from there. On X11 that holds for the core pointer and key events (buttons,
// wheel, motion, crossing, keys); touches arrive through XInput2, whose raw event comes after
// its translation and is not read here. Other window systems give no stamps.

#include <cstdint>

struct SDL_SysWMmsg;

namespace kit {

/// Which kind of input a stamped window-system event carries.
enum class StampedInput : std::uint8_t { None, Pointer, Key };

struct WindowSystemStamp {
    StampedInput input = StampedInput::None;
    /// Milliseconds on the window system's clock (32 bits, wrapping).
    std::uint32_t ms = 0;
};

/// The stamp of a raw window-system event; input None for events that carry no input time and
/// for window systems without stamps.
WindowSystemStamp windowSystemStamp(const SDL_SysWMmsg* message);

/// Pushes onto SDL's queue a raw X11 event of the given kind stamped `ms`, as SDL would hand
/// it on; for tests of the backend without a display (enable SDL_SYSWMEVENT first).
void pushX11StampForTesting(StampedInput input, std::uint32_t ms);

} // namespace kit
