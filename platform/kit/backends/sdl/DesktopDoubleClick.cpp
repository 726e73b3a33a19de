/*
 * Reads the GNOME mouse schema's double-click setting through GSettings. Before opening anything,
 * it checks each condition under which GSettings would abort: the session bus, the schema, its
 * path, the key and the key's 32-bit integer type. Only when all of these pass is a settings
 * object opened and the value read in milliseconds, then turned into seconds.
 */
#include "platform/kit/backends/sdl/DesktopDoubleClick.h"

#include "platform/base/Log.h"
#include "platform/base/SessionBus.h"

#include <gio/gio.h>

#include <string>

namespace kit {

namespace {

constexpr const char* kDesktopDoubleClickLog = "kit.sdl";
constexpr const char* kDesktopMouseSchema = "org.gnome.desktop.peripherals.mouse";
constexpr const char* kDesktopDoubleClickKey = "double-click";

} // namespace

std::optional<double> readDesktopDoubleClickInterval() {
    if (!base::sessionBusIsKnown()) {
        return std::nullopt;
    }
    // GSettings aborts the process on a schema or key it does not know: look both up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return std::nullopt;
    }
    // TRUE also searches parent schema sources. The schema reference found here is released at the
    // end on every later path.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kDesktopMouseSchema, TRUE);
    if (!schema) {
        return std::nullopt;
    }
    bool usable = false;
    // A schema without a path of its own would abort as well.
    if (g_settings_schema_get_path(schema) &&
        g_settings_schema_has_key(schema, kDesktopDoubleClickKey)) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kDesktopDoubleClickKey);
        usable =
            g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_INT32);
        g_settings_schema_key_unref(key);
    }
    std::optional<double> interval;
    if (usable) {
        // The type check above is what makes g_settings_get_int valid for this key.
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        const gint milliseconds = g_settings_get_int(settings, kDesktopDoubleClickKey);
        g_object_unref(settings);
        if (milliseconds > 0) {
            // 400 ms gives 0.4 s; zero or negative values are logged and give nothing.
            interval = milliseconds / 1000.0;
        } else {
            base::Log::warning(kDesktopDoubleClickLog,
                               "ignored the desktop's double-click time of " +
                                   std::to_string(milliseconds) + " ms");
        }
    }
    g_settings_schema_unref(schema);
    return interval;
}

} // namespace kit
