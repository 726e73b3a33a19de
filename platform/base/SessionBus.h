#pragma once

// Whether the desktop session's message bus is known, without connecting to it.
//
// With no bus known, both libdbus and GLib's GDBus fall back to starting one through
// dbus-launch: a fork (and, where it is installed, a bus daemon) from a process that maps a
// hundred megabytes, under Xvfb, over ssh or in a bare session. Code that only wants a bus
// that is already there asks this first.

namespace base {

/// True when DBUS_SESSION_BUS_ADDRESS is set and not empty, or the user's runtime folder
/// ($XDG_RUNTIME_DIR) holds the bus socket "bus": the places libdbus and GDBus look before
/// they fall back to starting a bus.
bool sessionBusIsKnown();

} // namespace base
