#pragma once

// The desktop session's message bus, as the window system's start sees it.
//
// SDL opens the session bus while its video system starts (for input methods and the screen
// saver). When no bus is known (base::sessionBusIsKnown: under Xvfb, over ssh, in a bare
// session), libdbus would fork dbus-launch to
// start one: a process and a bus daemon on every start, or a fork that fails when dbus-launch is
// not installed. The window needs no bus, so its start runs without that fallback.

#include <functional>

namespace kit {

/// Runs `start` (which may open the session bus) so that, when no bus is known, libdbus fails
/// to connect at once instead of starting a bus; returns what `start` returned. The
/// environment is as before afterwards. Call it before other threads read the environment:
/// setenv while another thread runs getenv is a data race. The window backend is made first
/// thing in main, while the process has one thread (no pool worker, logger or watcher exists
/// yet, and SDL's video start makes none), so nothing reads the environment meanwhile.
bool withoutBusAutolaunch(const std::function<bool()>& start);

} // namespace kit
