#pragma once

// Numeric comparison of version strings ("1.10" is newer than "1.9", "1.0" equals "1").

#include <compare>
#include <string_view>

namespace base {

class Version {
public:
    /// Compares dot-separated versions component by component. Each component's leading
    /// digits compare as a number of any length; missing components count as 0. Text after
    /// the digits marks a pre-release ("1.0b1" < "1.0"; two such texts compare
    /// alphabetically, ignoring case) and a component without digits sorts before any number
    /// ("1.beta" < "1.0"). Surrounding white space and a leading "v" are ignored.
    static std::strong_ordering compare(std::string_view a, std::string_view b);

    static bool isNewer(std::string_view candidate, std::string_view current) {
        return compare(candidate, current) == std::strong_ordering::greater;
    }
    static bool isSame(std::string_view a, std::string_view b) {
        return compare(a, b) == std::strong_ordering::equal;
    }
};

} // namespace base
