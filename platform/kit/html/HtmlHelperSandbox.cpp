// STUB (see HtmlHelperSandbox.h): replaced by the confinement module.

#include "platform/kit/html/HtmlHelperSandbox.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace kit {

// An empty failure gives plain "not confined"; otherwise the failure follows a colon, as in "not
// confined: " followed by the failure text.
std::string HtmlConfinement::describe() const {
    return failure.empty() ? "not confined" : "not confined: " + failure;
}

// Returns fork()'s result: 0 in the child, the child's pid in the parent, or -1 with errno set,
// which the launcher reads at once for its not-started answer.
pid_t forkHtmlHelperChild(HtmlConfinement& confinement) {
    static_cast<void>(confinement);
    return fork();
}

// Descriptors are listed first and closed after closedir, so the directory stream is not changed
// while it is read. Names starting with '.' and the stream's own descriptor are skipped. The
// result is always true.
bool confineHtmlHelper(std::span<const int> keepFds, HtmlConfinement& confinement) {
    static_cast<void>(confinement);
    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(fds) &&
                std::find(keepFds.begin(), keepFds.end(), fd) == keepFds.end()) {
                open.push_back(fd);
            }
        }
        closedir(fds);
    }
    for (const int fd : open) {
        close(fd);
    }
    return true;
}

// Keeps each "NAME=value" entry whose start matches a listed prefix, in the input's order; the '='
// in each prefix keeps "LANGUAGE=de" out while "LANG=de_DE.UTF-8" stays.
std::vector<std::string> htmlHelperEnvironment(const std::vector<std::string>& appEnvironment) {
    // What the text system and the sanitizers read.
    static constexpr std::string_view kKept[] = {"HOME=",
                                                 "LANG=",
                                                 "LC_ALL=",
                                                 "FONTCONFIG_FILE=",
                                                 "FONTCONFIG_PATH=",
                                                 "XDG_DATA_DIRS=",
                                                 "XDG_CACHE_HOME=",
                                                 "ASAN_OPTIONS=",
                                                 "UBSAN_OPTIONS=",
                                                 "LSAN_OPTIONS=",
                                                 "TSAN_OPTIONS="};
    std::vector<std::string> kept;
    for (const auto& variable : appEnvironment) {
        if (std::any_of(std::begin(kKept), std::end(kKept), [&variable](std::string_view name) {
                return variable.starts_with(name);
            })) {
            kept.push_back(variable);
        }
    }
    return kept;
}

} // namespace kit
