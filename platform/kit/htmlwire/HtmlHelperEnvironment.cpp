/*
 * Filters the application's environment down to the entries whose names are in a fixed list of
 * home, locale, XDG and fontconfig variables (plus sanitizer options in sanitized builds), keeping
 * each whole "NAME=value" string in its original order.
 */
#include "platform/kit/htmlwire/HtmlHelperEnvironment.h"

#include "platform/kit/htmlwire/HtmlSanitizer.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kit {

std::vector<std::string> htmlHelperEnvironment(const std::vector<std::string>& appEnvironment) {
    static constexpr std::string_view kKept[] = {
        "HOME",
        "LANG",
        "LANGUAGE",
        "LC_ALL",
        "LC_CTYPE",
        "PANGO_LANGUAGE",
        "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME",
        "XDG_DATA_HOME",
        "FONTCONFIG_FILE",
        "FONTCONFIG_PATH",
        "FONTCONFIG_SYSROOT",
#ifdef TSN_HTML_SANITIZED
        // The tests' options for the sanitizers (suppressions, how reports end a process).
        "ASAN_OPTIONS",
        "UBSAN_OPTIONS",
        "LSAN_OPTIONS",
        "TSAN_OPTIONS",
#endif
    };
    std::vector<std::string> kept;
    for (const std::string& variable : appEnvironment) {
        const std::string_view name = std::string_view(variable).substr(0, variable.find('='));
        // An entry without '=' makes find return npos, so name spans the whole string and the size
        // test skips it; "LANG=C" gives name "LANG", 4 < 6, so it is kept.
        if (name.size() < variable.size() &&
            std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) {
            kept.push_back(variable);
        }
    }
    return kept;
}

} // namespace kit
