#pragma once

#include "platform/base/Bytes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

enum class Base64Decoding {
    /// Only the standard alphabet and correct '=' padding; anything else is refused.
    Strict,
    /// Every byte outside the alphabet ('=', line breaks, spaces, stray characters) is skipped
    /// wherever it stands; the remaining characters are read four at a time, a final group of
    /// three gives two bytes, of two gives one byte, and a lone final character is dropped.
    Tolerant,
};

enum class Base64Lines {
    /// One line, no line breaks.
    Single,
    /// A carriage return and a line feed after every 64 characters (48 input bytes), except
    /// after the last line.
    CrLfEvery64,
};

/// Standard Base64 (RFC 4648 alphabet) with '=' padding.
std::string base64Encode(std::span<const std::uint8_t> bytes,
                         Base64Lines lines = Base64Lines::Single);
inline std::string base64Encode(std::string_view text, Base64Lines lines = Base64Lines::Single) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        lines);
}

/// Decodes Base64; nullopt when the text cannot be decoded under the chosen mode.
std::optional<Bytes> base64Decode(std::string_view text,
                                  Base64Decoding mode = Base64Decoding::Strict);

} // namespace base
