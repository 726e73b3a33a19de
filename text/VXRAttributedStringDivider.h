#pragma once

// Splits a text into its lines for the bent-text layout.

#include "platform/typeset/AttributedString.h"

#include <string>
#include <string_view>
#include <vector>

class VXRAttributedStringDivider {
public:
    /// True for the characters that end a line: U+000A to U+000D, U+0085, U+2028 and U+2029.
    static bool isNewline(char32_t c);

    /// The pieces of `text` between newline characters; every newline character separates, so
    /// two in a row ("\r\n" too) give an empty piece between them.
    static std::vector<std::u32string> linesFromString(std::u32string_view text);

    /// The pieces of `text` with their attributes, first line first. Each piece is taken from
    /// its own place in the text, so two lines with the same characters stay two lines with
    /// their own attributes.
    static std::vector<typeset::AttributedString>
    attributedLines(const typeset::AttributedString& text);
};
