/*
 * Byte-level string helpers that feed one another: percent encoding keeps the bytes an ASCII-only
 * CharacterSet contains and escapes the rest, while percent decoding turns escapes back into bytes
 * through hexDigitValue and then rejects any result isValidUtf8 refuses. Every preset set is the
 * alphanumerics plus a few punctuation marks. Trimming, case mapping and splitting look only at
 * ASCII bytes and copy all other bytes unchanged. The two formatters build std::string results
 * from a double or a printf format.
 */
#include "platform/base/Strings.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace base {

std::vector<char*> cStringArray(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    // One slot more than the strings for the terminating null pointer.
    pointers.reserve(strings.size() + 1);
    for (std::string& string : strings) {
        // The pointers become invalid as soon as any of these strings is resized or destroyed.
        pointers.push_back(string.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

// The 62 characters every preset set starts from.
constexpr std::string_view kAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

CharacterSet alphanumericsPlus(std::string_view extra) {
    CharacterSet set(kAlphanumerics);
    set.add(extra);
    return set;
}

} // namespace

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

CharacterSet& CharacterSet::add(std::string_view characters) {
    for (const char c : characters) {
        // Non-ASCII bytes are skipped, so a set never holds them and contains() is false for them.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128) {
            m_bits.set(byte);
        }
    }
    return *this;
}

CharacterSet& CharacterSet::remove(std::string_view characters) {
    for (const char c : characters) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128) {
            m_bits.reset(byte);
        }
    }
    return *this;
}

bool CharacterSet::contains(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    // The range check comes first because bitset::test throws for an index of 128 or more.
    return byte < 128 && m_bits.test(byte);
}

CharacterSet CharacterSet::alphanumeric() {
    return CharacterSet(kAlphanumerics);
}
CharacterSet CharacterSet::unreserved() {
    return alphanumericsPlus("-._~");
}
CharacterSet CharacterSet::urlQueryAllowed() {
    // The query and fragment sets are the same; the path set differs from them only by leaving out
    // ';' and '?'.
    return alphanumericsPlus("!$&'()*+,-./:;=?@_~");
}
CharacterSet CharacterSet::urlPathAllowed() {
    return alphanumericsPlus("!$&'()*+,-./:=@_~");
}
CharacterSet CharacterSet::urlFragmentAllowed() {
    return alphanumericsPlus("!$&'()*+,-./:;=?@_~");
}
CharacterSet CharacterSet::urlHostAllowed() {
    // Only the host set keeps '[' and ']', and it leaves out '/', '?' and '@'.
    return alphanumericsPlus("!$&'()*+,-.:;=[]_~");
}
CharacterSet CharacterSet::urlUserAllowed() {
    // The user and password sets are the same.
    return alphanumericsPlus("!$&'()*+,-.;=_~");
}
CharacterSet CharacterSet::urlPasswordAllowed() {
    return alphanumericsPlus("!$&'()*+,-.;=_~");
}

std::string percentEncode(std::string_view text, const CharacterSet& allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (allowed.contains(c)) {
            result.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        result.push_back('%');
        // Each byte gives two upper-case hex digits: a space (0x20) gives "%20", and UTF-8 "é"
        // (0xC3 0xA9) gives "%C3%A9".
        result.push_back(kHex[byte >> 4]);
        result.push_back(kHex[byte & 0x0F]);
    }
    return result;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters: "%4" at the end has i + 2 == size and fails, while
        // "%41" decodes to "A".
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%C3" gives 12 * 16 + 3 = 195, the byte 0xC3.
        result.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The check covers the whole decoded text, so "%C3" on its own, or a raw invalid byte in the
    // input, rejects everything.
    if (!isValidUtf8(result)) {
        return std::nullopt;
    }
    return result;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The lead byte's top bits give the length: 110xxxxx gives 2, 1110xxxx gives 3 and
        // 11110xxx gives 4. A stray continuation byte (10xxxxxx) or 0xF8 and above falls to the
        // final else.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end of the text is invalid.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Example: C0 80 decodes to 0, below 0x80, so it is overlong; ED A0 80 gives the surrogate
        // 0xD800; F4 90 80 80 gives 0x110000, past the limit.
        const bool overlong = (length == 2 && codePoint < 0x80) ||
                              (length == 3 && codePoint < 0x800) ||
                              (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The result views `text`'s memory; an all-space input gives an empty view.
std::string_view trimWhitespace(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string trimmed(std::string_view text) {
    return std::string(trimWhitespace(text));
}

std::string toLowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string toUpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// An empty text gives one empty piece, and a trailing separator gives a trailing empty piece ("a,"
// gives "a", "").
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string formatDouble(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    // to_chars with no precision gives the shortest text that reads back as the same value.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The first vsnprintf consumes its va_list, so the measuring pass uses a copy and the writing
    // pass gets the original.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        // One extra byte for the null vsnprintf writes, trimmed off afterwards; a length of zero
        // or an error (negative) gives an empty string.
        result.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, arguments);
        result.resize(static_cast<std::size_t>(length));
    }
    va_end(arguments);
    return result;
}

} // namespace base
