#pragma once

#include <string_view>

// Names of the application life-cycle notifications, posted on the default NotificationCenter
// by the application object (on the main thread). The object is the application; user info is
// empty unless noted.

namespace base {

inline constexpr std::string_view kApplicationDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunching";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForeground";
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackground";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActive";
inline constexpr std::string_view kApplicationWillResignActiveNotification =
    "ApplicationWillResignActive";
inline constexpr std::string_view kApplicationWillTerminateNotification =
    "ApplicationWillTerminate";
inline constexpr std::string_view kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarning";

} // namespace base
