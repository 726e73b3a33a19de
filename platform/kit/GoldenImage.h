#pragma once

// Comparing rendered pictures with reference PNGs ("golden images").
//
// Pixels match when every premultiplied channel is within `channel` levels; a picture matches
// when the sizes are equal and at most `maxMismatchedFraction` of its pixels do not match
// (anti-aliased edges may differ a little between library versions). On a mismatch the actual
// picture is written beside the reference as <name>.err.png. A missing reference is a failure,
// unless the environment variable TSN_UPDATE_GOLDEN is "1": then the reference is written
// (created when missing, replaced when it does not match) and the comparison passes.
// Reference pictures hold solid shapes only (no text), so that they stay stable.

#include "platform/gfx/Image.h"

#include <filesystem>
#include <string>

namespace kit {

struct GoldenTolerance {
    int channel = 3;
    double maxMismatchedFraction = 0.02;
};

struct ImageDifference {
    bool sizesDiffer = false;
    long mismatchedPixels = 0;
    long totalPixels = 0;
    int maxChannelDifference = 0;
};

/// Compares the upright pixels of two images.
ImageDifference compareImages(const gfx::Image& actual, const gfx::Image& expected,
                              int channelTolerance);

struct GoldenResult {
    bool matched = false;
    /// The reference was written (update mode).
    bool updated = false;
    std::string message;

    explicit operator bool() const { return matched; }
};

GoldenResult matchGolden(const gfx::Image& image, const std::filesystem::path& reference,
                         GoldenTolerance tolerance = {});

/// Whether TSN_UPDATE_GOLDEN=1 is set.
bool goldenUpdateRequested();

} // namespace kit
