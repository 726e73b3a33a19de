/*
 * Describes the operating system for people: fromOsRelease parses NAME and VERSION_ID out of
 * os-release text, and nameAndVersion tries the two os-release files in turn before falling back
 * to uname. Both results go through one filter that drops control characters and caps the length.
 */
#include "platform/sys/OperatingSystem.h"

#include "platform/base/Files.h"

#include <sys/utsname.h>

namespace sys {

namespace {

/// The value of one os-release line: shell-style quotes and backslash escapes undone.
std::string operatingSystemValue(std::string_view raw) {
    std::string value;
    char quote = 0;
    // An opening quote is dropped and remembered until the same quote closes it, and a backslash
    // copies the next character literally except inside single quotes. For example `"Debian
    // \"x\""` gives `Debian "x"`, while a trailing lone backslash is kept.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
            value.push_back(raw[++i]);
        } else {
            value.push_back(c);
        }
    }
    return value;
}

std::string operatingSystemPrintable(std::string text) {
    std::string clean;
    for (const char c : text) {
        // Only bytes below 0x20 and DEL are dropped, so bytes of UTF-8 names are kept.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            clean.push_back(c);
        }
    }
    if (clean.size() > OperatingSystem::kMaxLength) {
        clean.resize(OperatingSystem::kMaxLength);
    }
    return clean;
}

} // namespace

std::string OperatingSystem::fromOsRelease(std::string_view text) {
    std::string name;
    std::string version;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto line = text.substr(start, end - start);
        start = end + 1;
        const auto equals = line.find('=');
        // Lines without '=' are skipped, and keys must match exactly, so lines such as "#NAME=…"
        // or " NAME=…" are ignored.
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto key = line.substr(0, equals);
        // A later NAME or VERSION_ID line overrides an earlier one.
        if (key == "NAME") {
            name = operatingSystemValue(line.substr(equals + 1));
        } else if (key == "VERSION_ID") {
            version = operatingSystemValue(line.substr(equals + 1));
        }
    }
    // Returning empty makes nameAndVersion try the next file.
    if (name.empty()) {
        return {};
    }
    return operatingSystemPrintable(version.empty() ? name : name + " " + version);
}

std::string OperatingSystem::nameAndVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        // Each file read is capped at 64 KiB.
        if (const auto bytes = base::Files::readFile(path, 64 * 1024)) {
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()),
                                        bytes->size());
            if (auto described = fromOsRelease(text); !described.empty()) {
                return described;
            }
        }
    }
    utsname kernel{};
    if (::uname(&kernel) == 0) {
        // The kernel's name and release are used, e.g. "Linux 6.1.0".
        return operatingSystemPrintable(std::string(kernel.sysname) + " " + kernel.release);
    }
    return "Linux";
}

} // namespace sys
