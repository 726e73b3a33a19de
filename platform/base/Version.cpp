/*
 * Compares version strings by trimming them, dropping a leading 'v' before a digit and splitting
 * them at dots, then comparing parts pairwise from the left. The shorter list is padded with "0"
 * parts, so "1.0" and "1" tie. Each part is parsed into its leading digits, with zeros stripped,
 * and a lower-cased suffix. Numbered parts beat text-only parts, and a bare number beats the same
 * number with a suffix.
 */
#include "platform/base/Version.h"

#include "platform/base/Strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace base {

namespace {

struct Component {
    bool hasNumber = true;
    // This is a view into the part text passed to parseComponent, so it must not outlive that
    // text.
    std::string_view digits; // leading zeros removed; empty means 0
    std::string suffix;      // lower-cased
};

Component parseComponent(std::string_view text) {
    Component component;
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    std::string_view digits = text.substr(0, end);
    while (!digits.empty() && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    component.digits = digits;
    component.suffix = toLowerAscii(text.substr(end));
    // An empty component ("1..2") counts as 0; text alone has no number.
    component.hasNumber = end > 0 || text.empty();
    return component;
}

// Digit strings without leading zeros compare as numbers by length first, then character by
// character, with no size limit. For example "10" > "9" because it is longer, and two empty
// strings (both 0) are equal.
std::strong_ordering compareNumbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
}

// Between two text-only parts only the suffixes are compared, so "beta" > "alpha".
std::strong_ordering compareComponents(const Component& a, const Component& b) {
    if (a.hasNumber != b.hasNumber) {
        return a.hasNumber ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (a.hasNumber) {
        if (const auto order = compareNumbers(a.digits, b.digits); order != 0) {
            return order;
        }
        // Same number: the plain number is the release, anything after it a pre-release.
        if (a.suffix.empty() != b.suffix.empty()) {
            return a.suffix.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
        }
    }
    // Suffixes compare byte by byte, so "b1" < "rc1" but also "b10" < "b2".
    return a.suffix.compare(b.suffix) <=> 0;
}

std::string_view normalised(std::string_view text) {
    text = trimWhitespace(text);
    // The 'v' is dropped only when a digit follows it, so "v1.2" reads as "1.2" while "version"
    // stays text.
    if (text.size() > 1 && (text.front() == 'v' || text.front() == 'V') && text[1] >= '0' &&
        text[1] <= '9') {
        text.remove_prefix(1);
    }
    return text;
}

// Empty text gives no parts and so equals all zeros. "1..2" gives an empty middle part, and a
// trailing dot gives an empty last part; both count as 0.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    if (text.empty()) {
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::strong_ordering Version::compare(std::string_view a, std::string_view b) {
    const auto left = components(normalised(a));
    const auto right = components(normalised(b));
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Comparing "1.0b1" with "1", the second side pads to "0", and the bare 0 beats 0 with
        // suffix "b1", so "1.0b1" is older.
        const Component x = parseComponent(i < left.size() ? left[i] : std::string_view("0"));
        const Component y = parseComponent(i < right.size() ? right[i] : std::string_view("0"));
        if (const auto order = compareComponents(x, y); order != 0) {
            return order;
        }
    }
    return std::strong_ordering::equal;
}

} // namespace base
