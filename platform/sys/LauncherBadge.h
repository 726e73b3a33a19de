#pragma once

// The application icon's count on the desktop's launcher (dock, task bar): the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus, for the application's
// desktop entry ("application://tessivane.desktop"), with "count" and "count-visible".
// Launchers that do not listen ignore it.
//
// setCount sends from a worker queue (connecting to the bus may take a moment and the main
// thread never waits for it). Without a session bus, the first attempt logs one line and later
// counts are dropped silently. Thread-safe.

#include <cstdint>
#include <string>

namespace sys {

class LauncherBadge {
public:
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/tessivane";

    LauncherBadge() = delete;

    /// Shows `count` on the icon of `desktopId` ("tessivane.desktop"); 0 hides it.
    static void setCount(const std::string& desktopId, std::int64_t count);
    /// The same, on the calling thread; false when no session bus answered (logged once).
    static bool sendNow(const std::string& desktopId, std::int64_t count);
};

} // namespace sys
