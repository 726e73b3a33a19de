/*
 * Merges attribute sets and reads attributes with their defaults. Custom values are looked up by
 * key, and the stored variant's type is checked before a value is returned.
 */
#include "platform/typeset/TextAttributes.h"

#include <cmath>

namespace typeset {

void TextAttributes::merge(const TextAttributes& other) {
    // Only attributes present in other overwrite; those absent there keep this object's values.
    if (other.font) {
        font = other.font;
    }
    if (other.foregroundColor) {
        foregroundColor = other.foregroundColor;
    }
    if (other.paragraphStyle) {
        paragraphStyle = other.paragraphStyle;
    }
    if (other.kern) {
        kern = other.kern;
    }
    if (other.shadow) {
        shadow = other.shadow;
    }
    // Keys present only here survive, while keys present in both take other's value.
    for (const auto& [key, value] : other.custom) {
        custom.insert_or_assign(key, value);
    }
}

Font TextAttributes::fontOrDefault() const {
    return font ? *font : Font();
}

double TextAttributes::kernOrZero() const {
    // A NaN or infinite kern counts as no kern, so it cannot spread into glyph positions.
    return kern && std::isfinite(*kern) ? *kern : 0.0;
}

std::optional<double> TextAttributes::customDouble(std::string_view key) const {
    // The std::less<> comparator allows lookup by string_view without building a std::string.
    auto found = custom.find(key);
    if (found == custom.end()) {
        return std::nullopt;
    }
    if (const double* d = std::get_if<double>(&found->second)) {
        return *d;
    }
    // An integer value is converted, so a value stored as 2 is read as 2.0.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&found->second)) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

std::optional<bool> TextAttributes::customBool(std::string_view key) const {
    auto found = custom.find(key);
    if (found == custom.end()) {
        return std::nullopt;
    }
    // Only a stored bool answers; a number under the same key gives nothing.
    if (const bool* b = std::get_if<bool>(&found->second)) {
        return *b;
    }
    return std::nullopt;
}

std::optional<std::string> TextAttributes::customString(std::string_view key) const {
    auto found = custom.find(key);
    if (found == custom.end()) {
        return std::nullopt;
    }
    if (const std::string* s = std::get_if<std::string>(&found->second)) {
        return *s;
    }
    return std::nullopt;
}

} // namespace typeset
