#pragma once

// String helpers: percent encoding with allowed-character sets (the URL component sets of the
// platform), trimming, ASCII case mapping, number and printf-style formatting. Strings are
// UTF-8; everything here works on bytes and is independent of the process locale.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// `strings` as exec and posix_spawn take them (argv, envp): a pointer to each, then a null
/// pointer. The pointers point into `strings`, which must outlive the result unchanged.
std::vector<char*> cStringArray(std::vector<std::string>& strings);

/// A set of ASCII characters allowed to stay as they are when percent encoding. Bytes outside
/// ASCII (the parts of UTF-8 sequences) are never in a set and are always encoded.
class CharacterSet {
public:
    CharacterSet() = default;
    explicit CharacterSet(std::string_view characters) { add(characters); }

    CharacterSet& add(std::string_view characters);
    CharacterSet& remove(std::string_view characters);
    bool contains(char c) const;

    /// A-Z, a-z, 0-9.
    static CharacterSet alphanumeric();
    /// RFC 3986 unreserved: alphanumerics and "-._~".
    static CharacterSet unreserved();
    /// The characters allowed in each URL component, as the platform's URL sets.
    static CharacterSet urlQueryAllowed();
    static CharacterSet urlPathAllowed();
    static CharacterSet urlFragmentAllowed();
    static CharacterSet urlHostAllowed();
    static CharacterSet urlUserAllowed();
    static CharacterSet urlPasswordAllowed();

private:
    std::bitset<128> m_bits;
};

/// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int hexDigitValue(char c);

/// Every byte not in `allowed` becomes "%XX" (upper-case hex).
std::string percentEncode(std::string_view text, const CharacterSet& allowed);

/// Replaces "%XX" escapes by their bytes. nullopt when an escape is incomplete or not hex, or
/// when the result is not valid UTF-8. '+' stays '+'.
std::optional<std::string> percentDecode(std::string_view text);

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

/// Without leading and trailing ASCII white space (space, tab, CR, LF, VT, FF).
std::string_view trimWhitespace(std::string_view text);
std::string trimmed(std::string_view text);

std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

/// Splits at every `separator`; empty pieces are kept ("a,,b" gives "a", "", "b").
std::vector<std::string> split(std::string_view text, char separator);

/// The shortest decimal text that reads back as the same double ("0.1", "1e+300", "nan").
std::string formatDouble(double value);

/// printf-style formatting into a std::string (the stringWithFormat stand-in).
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace base
