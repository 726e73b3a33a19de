/*
 * Sends the launcher count as a broadcast D-Bus signal. setCount only queues sendNow on the global
 * dispatch queue, so callers never block on the bus. sendNow connects, emits one "Update" signal
 * and flushes, and it logs "no session bus" once for the process through a shared flag.
 */
#include "platform/sys/LauncherBadge.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/SessionBus.h"

#include <gio/gio.h>

#include <atomic>

namespace sys {

namespace {

constexpr const char* kLauncherBadgeLog = "sys.launcher";
std::atomic<bool> gLauncherBadgeNoBusLogged{false};

} // namespace

void LauncherBadge::setCount(const std::string& desktopId, std::int64_t count) {
    // desktopId is captured by value, so the caller's string may be gone before the queued send
    // runs.
    base::DispatchQueue::global().async([desktopId, count] { sendNow(desktopId, count); });
}

bool LauncherBadge::sendNow(const std::string& desktopId, std::int64_t count) {
    // With no bus known, GDBus would fork dbus-launch to start one (at every launch, as the
    // count is reset then): a launcher that listens runs on a bus that is already there.
    if (!base::sessionBusIsKnown()) {
        if (!gLauncherBadgeNoBusLogged.exchange(true)) {
            base::Log::info(kLauncherBadgeLog, "no session bus, the icon count is not shown");
        }
        return false;
    }
    GError* error = nullptr;
    // The returned connection carries a reference, which the g_object_unref at the end of the
    // function gives back.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (!gLauncherBadgeNoBusLogged.exchange(true)) {
            base::Log::info(kLauncherBadgeLog,
                            std::string("no session bus, the icon count is not shown: ") +
                                (error ? error->message : "unknown error"));
        }
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    // A zero or negative count hides the badge.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    const std::string uri = "application://" + desktopId;
    const bool sent =
        g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kInterface, "Update",
                                      g_variant_new("(sa{sv})", uri.c_str(), &properties), &error);
    if (!sent) {
        base::Log::warning(kLauncherBadgeLog, std::string("the icon count was not sent: ") +
                                                  (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    // The flush ensures the queued signal is written before the connection reference is dropped.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return sent;
}

} // namespace sys
