// The window system's start without a session bus: libdbus (which SDL opens the session bus
// with) must not fork a bus launcher.

#include "platform/kit/backends/sdl/SessionBus.h"

#include "platform/base/SessionBus.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <string>

namespace {

std::atomic<int> g_sessionBusTestForks{0};

void countSessionBusTestFork() {
    ++g_sessionBusTestForks;
}

/// libdbus's session-bus connection, as SDL makes it; false when it cannot connect.
bool connectToTheSessionBus(void* library) {
    using ErrorInit = void (*)(void*);
    using GetPrivate = void* (*)(int, void*);
    using Close = void (*)(void*);
    const auto errorInit = reinterpret_cast<ErrorInit>(dlsym(library, "dbus_error_init"));
    const auto errorFree = reinterpret_cast<ErrorInit>(dlsym(library, "dbus_error_free"));
    const auto getPrivate = reinterpret_cast<GetPrivate>(dlsym(library, "dbus_bus_get_private"));
    const auto close = reinterpret_cast<Close>(dlsym(library, "dbus_connection_close"));
    const auto unref = reinterpret_cast<Close>(dlsym(library, "dbus_connection_unref"));
    if (!errorInit || !errorFree || !getPrivate || !close || !unref) {
        ADD_FAILURE() << "libdbus lacks its connection functions";
        return false;
    }
    alignas(16) unsigned char error[64] = {}; // a DBusError is smaller
    errorInit(error);
    void* connection = getPrivate(0 /* DBUS_BUS_SESSION */, error);
    errorFree(error);
    if (connection) {
        close(connection);
        unref(connection);
    }
    return connection != nullptr;
}

TEST(SessionBus, WithNoBusKnownConnectingFailsWithoutAForkAndTheEnvironmentIsKept) {
    void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        GTEST_SKIP() << "libdbus is not installed";
    }
    static const int registered = pthread_atfork(countSessionBusTestFork, nullptr, nullptr);
    ASSERT_EQ(registered, 0);
    testsupport::ScopedEnvironment environment;
    // libdbus starts a bus only for an X display, as under Xvfb.
    environment.unset("DBUS_SESSION_BUS_ADDRESS").unset("XDG_RUNTIME_DIR").set("DISPLAY", ":99");
    ASSERT_FALSE(base::sessionBusIsKnown());

    const int before = g_sessionBusTestForks;
    const bool connected =
        kit::withoutBusAutolaunch([library] { return connectToTheSessionBus(library); });
    EXPECT_FALSE(connected);
    EXPECT_EQ(g_sessionBusTestForks, before) << "libdbus started a process to find a bus";
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

TEST(SessionBus, AKnownBusIsLeftAsItIs) {
    testsupport::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ASSERT_TRUE(base::sessionBusIsKnown());
    std::string seen;
    EXPECT_TRUE(kit::withoutBusAutolaunch([&] {
        seen = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return true;
    }));
    EXPECT_EQ(seen, "unix:path=/nonexistent/bus");
    // An empty address counts as none, and stays empty afterwards.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "").unset("XDG_RUNTIME_DIR");
    EXPECT_FALSE(base::sessionBusIsKnown());
    EXPECT_FALSE(kit::withoutBusAutolaunch([] { return false; }));
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "");
}

} // namespace
