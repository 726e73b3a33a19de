#pragma once

// UTF-8 <-> code point conversion for the text layer. Text indices in typeset are code point
// indices: a character above U+FFFF is one character, never two halves.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

class Utf8 {
public:
    /// Decodes UTF-8. Malformed sequences, surrogates and overlong forms become U+FFFD each, so
    /// that outside input never stops the text layer.
    static std::u32string decode(std::string_view utf8);
    /// Encodes code points. Invalid ones (surrogates, above U+10FFFF) become U+FFFD.
    static std::string encode(std::u32string_view text);
    static void append(std::string& out, char32_t cp);
    /// Byte offset of every code point in encode(text), plus the total length at the end
    /// (text.size() + 1 entries).
    static std::vector<std::size_t> byteOffsets(std::u32string_view text);
};

} // namespace typeset
