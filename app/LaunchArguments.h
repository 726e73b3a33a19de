#pragma once

// The command line of tessivane:
//
//     tessivane [--device NAME] [--allow-loopback-http] [FILE]
//     tessivane --version
//
// --device picks the device profile the window shows (default: the 667-point phone); FILE is
// opened at launch as if another application had handed it over (a path becomes a file URL;
// a URL is taken as it is).

#include "platform/kit/DeviceProfile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LaunchArguments {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    Action action = Action::Run;
    kit::DeviceProfile profile = kit::DeviceProfile::defaultProfile();
    /// The URL to open at launch.
    std::optional<std::string> launchURL;
    /// Plain http to this machine's loopback addresses is allowed (for trying the local test
    /// services of scripts/); everything else is fetched over https only, as always.
    bool allowLoopbackHttp = false;
    /// Why the command line was refused (Action::Fail).
    std::string error;

    /// The arguments after the program name.
    static LaunchArguments parse(const std::vector<std::string>& arguments);
    static std::string usage(std::string_view program);
    /// "file://" and the absolute, normalised path, percent-encoded.
    static std::string fileURL(std::string_view path);
    /// The names --device accepts, comma separated.
    static std::string deviceNames();
};
