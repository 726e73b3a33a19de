#pragma once

// One character from its hexadecimal code written as text ("0x41" -> "A").

#include <string>
#include <string_view>

/// When `text` begins with "0x" (lower-case x) and the hexadecimal digits after it give a
/// code point other than 0, that character as UTF-8; the whole code point is kept, so
/// "0x1F600" gives the emoji. In every other case (no prefix, "0X", no digits, 0, a surrogate,
/// a number above U+10FFFF) the text itself.
std::string tsn_unichar(std::string_view text);
