#pragma once

// The desktop's double-click time, as GNOME and GTK keep it: the GSettings key "double-click"
// (milliseconds) of org.gnome.desktop.peripherals.mouse. SDL only has a hint of its own for it
// and does not read the desktop's.
//
// The settings are read only when the session bus is known (base::sessionBusIsKnown): the
// settings store connects to it to watch for changes, and with no bus GLib would start one
// through dbus-launch. A desktop without the schema (not GNOME, or its settings not installed)
// or a value that is not a positive number gives nothing. Read once, on the main thread, after
// the window system started: the settings store starts threads of its own.

#include <optional>

namespace kit {

/// The desktop's double-click time in seconds, or nothing when it cannot be read.
std::optional<double> readDesktopDoubleClickInterval();

} // namespace kit
