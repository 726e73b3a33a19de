/*
 * Measures raster pictures embedded as data: URIs and refuses those over the decode cap for
 * downloaded artwork. isRasterDataUri recognises PNG, JPEG and GIF data URIs by their prefix.
 * pixels decodes the payload and reads width and height from the header without decoding any
 * pixels. For a GIF it also walks the blocks to count frames, so an animated GIF counts its area
 * once per frame.
 */
#include "platform/svg/EmbeddedPicture.h"

#include "platform/base/Base64.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/PixelFormat.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace svg {

namespace {

// Only text is folded to lower case, so lowerPrefix must already be lower case.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

base::Error malformedPicture(const std::string& why) {
    return base::Error(base::DataError::Malformed, "embedded picture " + why);
}

/// The bytes of a data: URI's payload (Base64 or percent-encoded).
std::optional<std::vector<std::uint8_t>> payload(std::string_view uri) {
    const std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = uri.substr(0, comma);
    const std::string_view body = uri.substr(comma + 1);
    // ";base64" counts only as the header's last parameter, in any case, e.g.
    // "data:image/PNG;Base64".
    const bool base64 =
        header.size() >= 7 && startsWithNoCase(header.substr(header.size() - 7), ";base64");
    if (base64) {
        // Any base64 decoding failure yields nothing, which pixels reports as undecodable.
        auto bytes = base::base64Decode(body, base::Base64Decoding::Tolerant);
        if (!bytes) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(body.size());
    // A % followed by two hex digits becomes one byte; every other character, a lone % included,
    // is kept as its own byte.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '%' && i + 2 < body.size() &&
            std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
            bytes.push_back(static_cast<std::uint8_t>(
                std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(body[i]));
        }
    }
    return bytes;
}

struct GifSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t frames = 0;
};

/// Logical screen size and frame count of a GIF, walking its blocks.
std::optional<GifSize> gifSize(const std::vector<std::uint8_t>& data) {
    if (data.size() < 13 ||
        (std::string_view(reinterpret_cast<const char*>(data.data()), 6) != "GIF87a" &&
         std::string_view(reinterpret_cast<const char*>(data.data()), 6) != "GIF89a")) {
        return std::nullopt;
    }
    GifSize size;
    // Logical screen width and height are little-endian 16-bit values at bytes 6 to 9.
    size.width = data[6] | (data[7] << 8);
    size.height = data[8] | (data[9] << 8);
    std::size_t at = 13;
    // The global colour table flag. The table's size is 3 × 2^(n + 1) bytes, e.g. n = 7 gives 768.
    if ((data[10] & 0x80) != 0) {
        at += 3U << ((data[10] & 0x07) + 1);
    }
    // Sub-blocks are length-prefixed and end at a zero byte. A position past the end stops the
    // main loop.
    const auto skipSubBlocks = [&]() {
        while (at < data.size() && data[at] != 0) {
            at += data[at] + 1U;
        }
        ++at;
    };
    while (at < data.size()) {
        const std::uint8_t kind = data[at++];
        // 0x3B is the trailer, 0x21 an extension and 0x2C an image descriptor. Any other byte ends
        // the walk with the frames counted so far.
        if (kind == 0x3B) {
            break;
        }
        if (kind == 0x21) {
            ++at; // the extension's label
            skipSubBlocks();
        } else if (kind == 0x2C) {
            // A truncated descriptor ends the walk without counting that frame.
            if (at + 9 > data.size()) {
                break;
            }
            ++size.frames;
            // The packed byte at descriptor offset 8 flags a local colour table, sized like the
            // global one.
            const std::uint8_t flags = data[at + 8];
            at += 9;
            if ((flags & 0x80) != 0) {
                at += 3U << ((flags & 0x07) + 1);
            }
            ++at; // LZW code size
            skipSubBlocks();
        } else {
            break;
        }
    }
    // Counts at least one frame, so a GIF with no readable descriptor still counts its screen area
    // once.
    size.frames = std::max<std::uint64_t>(size.frames, 1);
    return size;
}

} // namespace

bool EmbeddedPicture::isRasterDataUri(std::string_view href) {
    // The type must be followed by ';' or ',', so "data:image/pngx," is not taken for PNG.
    for (const std::string_view type :
         {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif"}) {
        if (startsWithNoCase(href, type) && href.size() > type.size() &&
            (href[type.size()] == ';' || href[type.size()] == ',')) {
            return true;
        }
    }
    return false;
}

base::Expected<std::uint64_t> EmbeddedPicture::pixels(std::string_view dataUri) {
    const auto bytes = payload(dataUri);
    // An empty or undecodable payload is reported as malformed.
    if (!bytes || bytes->empty()) {
        return malformedPicture("data cannot be decoded");
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t frames = 1;
    // GIFs go through the block walk above to get a frame count; other formats go through
    // probeImage, as one frame.
    if (const auto gif = gifSize(*bytes)) {
        width = gif->width;
        height = gif->height;
        frames = gif->frames;
    } else {
        const auto info = gfx::probeImage(*bytes);
        if (!info) {
            return malformedPicture("header cannot be read: " + info.error().message);
        }
        width = static_cast<std::uint64_t>(info->pixelWidth);
        height = static_cast<std::uint64_t>(info->pixelHeight);
    }
    if (width == 0 || height == 0) {
        return malformedPicture("header gives no size");
    }
    const std::uint64_t cap = gfx::decodeOptionsFor(gfx::ImageUse::DownloadedArtwork).maxPixels;
    // Each side, the area and the area times frames must all fit. For example, a 1000 × 1000 GIF
    // of 50 frames counts 50,000,000 pixels against the cap.
    if (width > static_cast<std::uint64_t>(gfx::kMaxPixelSide) ||
        height > static_cast<std::uint64_t>(gfx::kMaxPixelSide) || width * height > cap ||
        width * height * frames > cap) {
        return base::Error(base::DataError::TooLarge,
                           "embedded picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels" +
                               (frames > 1 ? " in " + std::to_string(frames) + " frames" : "") +
                               " is over the cap of " + std::to_string(cap) + " pixels");
    }
    return width * height * frames;
}

} // namespace svg
