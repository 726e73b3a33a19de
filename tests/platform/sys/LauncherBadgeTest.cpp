// The launcher count without a session bus: nothing is started to find one.

#include "platform/sys/LauncherBadge.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(LauncherBadge, WithNoSessionBusKnownNoBusLauncherIsRun) {
    // A dbus-launch of our own, first on the search path: it leaves a mark when run.
    testsupport::TempDir dir;
    const std::filesystem::path mark = dir / "ran";
    const std::filesystem::path launcher = dir / "dbus-launch";
    {
        std::ofstream script(launcher);
        script << "#!/bin/sh\ntouch '" << mark.string() << "'\nexit 1\n";
    }
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    testsupport::ScopedEnvironment environment;
    environment.unset("DBUS_SESSION_BUS_ADDRESS")
        .unset("XDG_RUNTIME_DIR")
        .set("DISPLAY", ":99")
        .set("PATH", dir.path().string() + (path ? ":" + std::string(path) : std::string()));

    EXPECT_FALSE(sys::LauncherBadge::sendNow("tessivane.desktop", 0));
    EXPECT_FALSE(std::filesystem::exists(mark)) << "a bus launcher was run";
}

} // namespace
