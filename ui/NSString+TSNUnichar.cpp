#include "ui/NSString+TSNUnichar.h"

#include "platform/base/Strings.h"
#include "platform/typeset/Utf8.h"

#include <cstdint>

std::string tsn_unichar(std::string_view text) {
    if (!text.starts_with("0x")) {
        return std::string(text);
    }
    // The digits after the prefix, up to the first character that is not one; a value that
    // outgrows the character range stops counting (it is refused below anyway).
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const int digit = base::hexDigitValue(text[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
        if (value > 0x10FFFF) {
            return std::string(text);
        }
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::string(text);
    }
    std::string out;
    typeset::Utf8::append(out, static_cast<char32_t>(value));
    return out;
}
