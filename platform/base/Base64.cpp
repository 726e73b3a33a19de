/*
 * Encodes bytes to standard Base64 and decodes it back in two modes that share one alphabet and
 * one reverse table. kDecode maps each byte to its 6-bit value, or to -1 for anything outside the
 * alphabet, '=' included. emitGroup packs up to four sextets into 24 bits and appends one to three
 * bytes. The strict decoder requires whole groups of four, padding only in the last group, and
 * zero unused bits; the tolerant decoder skips anything unknown.
 */
#include "platform/base/Base64.h"

#include <array>

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every entry starts at -1 and only the 64 alphabet characters get values, so '=' and whitespace
// read as invalid here.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = makeDecodeTable();

// Appends the bytes of a group of 2, 3 or 4 sextets.
void emitGroup(const std::array<std::uint8_t, 4>& sextets, std::size_t count, Bytes& out) {
    // "TWE=" gives sextets 19, 22, 4, which makes bits 0x4D6100; with count 3 it appends 0x4D and
    // 0x61, "Ma".
    const std::uint32_t bits = (std::uint32_t{sextets[0]} << 18) |
                               (std::uint32_t{sextets[1]} << 12) |
                               (std::uint32_t{sextets[2]} << 6) | std::uint32_t{sextets[3]};
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (count > 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    if (count > 3) {
        out.push_back(static_cast<std::uint8_t>(bits));
    }
}

std::optional<Bytes> decodeTolerant(std::string_view text) {
    Bytes out;
    // An upper bound: three bytes per four characters plus one partial group.
    out.reserve(text.size() / 4 * 3 + 3);
    std::array<std::uint8_t, 4> group{};
    std::size_t count = 0;
    for (const char c : text) {
        const std::int8_t value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0) {
            continue;
        }
        group[count++] = static_cast<std::uint8_t>(value);
        if (count == 4) {
            emitGroup(group, 4, out);
            group = {};
            count = 0;
        }
    }
    // A single leftover character holds only 6 bits, less than a byte, so it is dropped; leftover
    // bits that are not zero are accepted here without a check.
    if (count >= 2) {
        emitGroup(group, count, out);
    }
    return out;
}

std::optional<Bytes> decodeStrict(std::string_view text) {
    // Empty text passes and decodes to no bytes. A '=' in any group but the last later fails the
    // table look-up.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            // "A=B=" counts one padding character, then fails because its second character '=' has
            // no value.
            padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        }
        std::array<std::uint8_t, 4> group{};
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const std::int8_t value = kDecode[static_cast<unsigned char>(text[i + k])];
            if (value < 0) {
                return std::nullopt;
            }
            group[k] = static_cast<std::uint8_t>(value);
        }
        // The bits that padding leaves unused must be zero (canonical encoding).
        if ((padding == 1 && (group[2] & 0x03) != 0) || (padding == 2 && (group[1] & 0x0F) != 0)) {
            // "TWF=" is refused because F (5) leaves bit 1 set, while "TWE=" decodes.
            return std::nullopt;
        }
        emitGroup(group, 4 - padding, out);
    }
    return out;
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Lines lines) {
    std::string out;
    // Four characters per started group of three bytes, plus two for each CRLF.
    out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 48 * 2);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The break goes before each 48-byte line but the first, so exactly 48 input bytes give no
        // trailing CRLF.
        if (lines == Base64Lines::CrLfEvery64 && i > 0 && i % 48 == 0) {
            out += "\r\n";
        }
        const std::size_t remaining = bytes.size() - i;
        const std::uint32_t bits = (std::uint32_t{bytes[i]} << 16) |
                                   (remaining > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                   (remaining > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        out += kAlphabet[(bits >> 18) & 0x3F];
        out += kAlphabet[(bits >> 12) & 0x3F];
        // With one byte left, both of the last two characters are '='; with two left, only the
        // last is.
        out += remaining > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        out += remaining > 2 ? kAlphabet[bits & 0x3F] : '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text, Base64Decoding mode) {
    return mode == Base64Decoding::Strict ? decodeStrict(text) : decodeTolerant(text);
}

} // namespace base
