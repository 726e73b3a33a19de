/*
 * Splits text into lines at each newline character, either as plain strings or as attributed
 * substrings. Both loops run one step past the end so the last piece is always emitted. That gives
 * n + 1 pieces for n newlines, and one empty piece for empty text.
 */
#include "text/VXRAttributedStringDivider.h"

bool VXRAttributedStringDivider::isNewline(char32_t c) {
    // The range U+000A to U+000D covers line feed, vertical tab, form feed and carriage return.
    return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

std::vector<std::u32string> VXRAttributedStringDivider::linesFromString(std::u32string_view text) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text[i])) {
            // For "a\nb" this yields "a" when i is 1, then "b" when i is 3, which equals the size.
            lines.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

std::vector<typeset::AttributedString>
VXRAttributedStringDivider::attributedLines(const typeset::AttributedString& text) {
    std::vector<typeset::AttributedString> lines;
    const std::u32string& characters = text.characters();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= characters.size(); ++i) {
        if (i == characters.size() || isNewline(characters[i])) {
            // An empty piece is built directly, so substring is only ever asked for a range of at
            // least one character.
            lines.push_back(i > start ? text.substring({start, i - start})
                                      : typeset::AttributedString());
            start = i + 1;
        }
    }
    return lines;
}
