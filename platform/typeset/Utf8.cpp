/*
 * Converts between UTF-8 bytes and code points, replacing every invalid unit with U+FFFD instead
 * of failing. encode and byteOffsets apply the same replacement and the same length thresholds, so
 * the offsets always match the bytes that encode writes.
 */
#include "platform/typeset/Utf8.h"

namespace typeset {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool isValidCodePoint(char32_t cp) {
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

} // namespace

std::u32string Utf8::decode(std::string_view utf8) {
    std::u32string out;
    // A string yields at most one code point per byte.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t count = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t consumed = 1;
        bool ok = true;
        for (std::size_t k = 0; k < count; ++k) {
            // On a truncated sequence, the byte that breaks it is not consumed and decodes afresh.
            // "\xE2\x82A" becomes U+FFFD followed by 'A'.
            if (i + consumed >= utf8.size() ||
                !isContinuation(static_cast<unsigned char>(utf8[i + consumed]))) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + consumed]) & 0x3F);
            ++consumed;
        }
        // Overlong forms fail the minimum check (C0 80 gives 0, below 0x80), and surrogates or
        // values above U+10FFFF fail validity.
        if (!ok || cp < minimum || !isValidCodePoint(cp)) {
            out.push_back(kReplacement);
        } else {
            out.push_back(cp);
        }
        i += consumed;
    }
    return out;
}

void Utf8::append(std::string& out, char32_t cp) {
    if (!isValidCodePoint(cp)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf8::encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        append(out, cp);
    }
    return out;
}

std::vector<std::size_t> Utf8::byteOffsets(std::u32string_view text) {
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    std::size_t offset = 0;
    for (char32_t cp : text) {
        offsets.push_back(offset);
        if (!isValidCodePoint(cp)) {
            cp = kReplacement;
        }
        // For "aé€" the offsets are 0, 1, 3, and the total is 6.
        offset += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    offsets.push_back(offset);
    return offsets;
}

} // namespace typeset
