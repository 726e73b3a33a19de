#pragma once

// The operating system the application runs on, as a person would name it in a support mail
// ("Debian GNU/Linux 12"): NAME and VERSION_ID of os-release(5) (/etc/os-release, else
// /usr/lib/os-release), else the kernel's name and release. Any thread.

#include <string>
#include <string_view>

namespace sys {

class OperatingSystem {
public:
    /// Name and version, e.g. "Debian GNU/Linux 12"; never empty.
    static std::string nameAndVersion();
    /// "NAME VERSION_ID" of an os-release text (quotes and escapes undone, control characters
    /// dropped, at most kMaxLength bytes); empty when it has no NAME.
    static std::string fromOsRelease(std::string_view text);

    static constexpr std::size_t kMaxLength = 120;
};

} // namespace sys
