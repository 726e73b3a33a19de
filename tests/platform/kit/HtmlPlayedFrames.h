#pragma once

// Frames of the page protocol as a played helper (a shell script standing in for
// tessivane-html) writes them to its socket, descriptor 3.

#include "platform/base/Bytes.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace htmlviewtest {

/// The shell command that writes `bytes` to descriptor 3 in one write (one record of the
/// launcher's socket).
inline std::string writeBytes(const base::Bytes& bytes) {
    std::string command = "printf '";
    char octal[8];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        command += octal;
    }
    return command + "' >&3\n";
}

/// The shell command that writes a frame of `kind` with `payload` to descriptor 3, its length
/// field `length` where given (a frame that lies about its length), else the payload's.
inline std::string writeFrame(kit::htmlwire::Kind kind, const base::Bytes& payload,
                               std::optional<std::uint32_t> length = std::nullopt) {
    kit::htmlwire::Writer frame;
    frame.u8(static_cast<std::uint8_t>(kind));
    frame.u32(length.value_or(static_cast<std::uint32_t>(payload.size())));
    frame.raw(payload.data(), payload.size());
    return writeBytes(frame.bytes());
}

/// The payload of a Built of a loaded page 375 by 100 points, as `edit` leaves it.
inline base::Bytes builtPayload(const std::function<void(kit::htmlwire::BuiltPage&)>& edit) {
    kit::htmlwire::BuiltPage page;
    page.result = kit::HtmlLoadResult::Loaded;
    page.width = 375;
    page.height = 100;
    edit(page);
    return kit::htmlwire::encode(page);
}

/// Appends to `out` a Tile frame of `side` pixels square in `colour` (Cairo's ARGB32 bytes,
/// blue first), with `extra` bytes after its pixels (its length counting them).
inline void writeTileFrame(std::ofstream& out, std::uint32_t side,
                           const std::array<std::uint8_t, 4>& colour, std::uint32_t extra = 0) {
    kit::htmlwire::Writer frame;
    frame.u8(static_cast<std::uint8_t>(kit::htmlwire::Kind::Tile));
    frame.u32(8 + side * side * 4 + extra);
    frame.u32(side);
    frame.u32(side);
    base::Bytes pixels(std::size_t{side} * side * 4 + extra);
    for (std::size_t b = 0; b < pixels.size(); ++b) {
        pixels[b] = colour[b % 4];
    }
    frame.raw(pixels.data(), pixels.size());
    out.write(reinterpret_cast<const char*>(frame.bytes().data()),
              static_cast<std::streamsize>(frame.bytes().size()));
}

} // namespace htmlviewtest
