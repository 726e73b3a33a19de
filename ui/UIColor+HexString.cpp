/*
 * Parses hexadecimal colour text once every '#' is stripped. The length picks the digit width and
 * whether alpha comes first. colorComponentFrom then reads each component and divides it by 255.
 */
#include "ui/UIColor+HexString.h"

#include <cstdint>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/Strings.h"

std::optional<double> colorComponentFrom(std::string_view text, std::size_t start,
                                         std::size_t length) {
    // Checking start first keeps text.size() - start from wrapping, and it avoids computing start
    // + length.
    if (length == 0 || start > text.size() || length > text.size() - start) {
        return std::nullopt;
    }
    std::string digits(text.substr(start, length));
    // Short digits are doubled: "A" becomes "AA", which is 170, giving 170/255 ≈ 0.667.
    if (length != 2) {
        digits += digits;
    }
    // At most 8 digits are ever read here, but guard against overflow for any caller.
    if (digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        const int digit = base::hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Single-precision quotient, widened.
    return static_cast<double>(static_cast<float>(value) / 255.0f);
}

std::optional<gfx::Color> colorWithHexString(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c != '#') {
            s += c;
        }
    }

    std::size_t width = 0;
    bool hasAlpha = false;
    switch (s.size()) {
    case 3:
        width = 1;
        break;
    case 4:
        width = 1;
        hasAlpha = true;
        break;
    case 6:
        width = 2;
        break;
    case 8:
        width = 2;
        hasAlpha = true;
        break;
    default:
        return std::nullopt;
    }

    std::size_t pos = 0;
    // Without an alpha digit group, alpha stays fully opaque.
    std::optional<double> alpha = 1.0;
    if (hasAlpha) {
        alpha = colorComponentFrom(s, pos, width);
        pos += width;
    }
    // For "8F00", alpha "8" reads as 136/255 ≈ 0.533, then red "F" gives 1, and green and blue "0"
    // give 0.
    const std::optional<double> red = colorComponentFrom(s, pos, width);
    const std::optional<double> green = colorComponentFrom(s, pos + width, width);
    const std::optional<double> blue = colorComponentFrom(s, pos + 2 * width, width);
    // One bad digit in any component rejects the whole text and logs it.
    if (!alpha || !red || !green || !blue) {
        base::Log::warning("ui", "colour text is not hexadecimal: \"" + s + "\"");
        return std::nullopt;
    }
    return gfx::Color(*red, *green, *blue, *alpha);
}
