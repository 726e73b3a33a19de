#pragma once

// Helpers around the in-app messages client's integration: the reset link
// (<scheme>://nq3g/.../reset) and a check, at the end of launch, that the application declares a
// URL scheme for the client (one beginning with "nq"). Nothing in the application calls them.
// Main thread.

#include <string>

namespace base {
class InfoValues;
}
class NQ3Notecast;

class NQ3IntegrationAssistant {
public:
    static constexpr const char* kMissingSchemeText = "Set Notecast3G URL scheme in Info.plist!";

    /// True (and the reset flag set) for a URL whose host is "nq3g" and whose last path
    /// component is "reset".
    static bool handleURL(const std::string& url);
    /// The same for `client` (the application's by default).
    static bool handleURL(const std::string& url, NQ3Notecast& client);
    /// Whether `url` is the reset link (handleURL's test, without setting anything).
    static bool isResetURL(const std::string& url);
    static void setResetFlag();
    /// Once: at the application's did-finish-launching notification, checkURLScheme; a missing
    /// scheme is reported with kMissingSchemeText.
    static void scheduleURLSchemeCheck();
    static bool checkURLScheme();
    /// Whether `info` declares a URL scheme beginning with "nq".
    static bool checkURLScheme(const base::InfoValues& info);
};
