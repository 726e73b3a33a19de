#pragma once

// Finds the colours of a picture: the background colour (the most frequent colour of a narrow
// band near the left edge, passing over plain black and white when another colour is common
// enough) and up to three text colours that stand out against it (primary, secondary, detail),
// each of the opposite darkness to the background, contrasting with it and distinct from the
// ones chosen before.
//
// Each detection returns its own result value, so detections may overlap (a newer photo while
// an older one is still being looked at) without sharing anything.

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

/// A colour with the number of pixels that have it.
struct VXRCountedColor {
    gfx::Color color;
    std::uint64_t count = 0;

    /// Orders by count, highest first: 0 for equal counts, 1 when this count is lower than the
    /// other's, -1 when it is higher.
    int compare(const VXRCountedColor& other) const;
};

/// The colours of a picture with their pixel counts, in the order they were first met.
class VXRCountedColorSet {
public:
    void add(const gfx::Color& color, std::uint64_t count = 1);
    /// The count of exactly this colour (0 when no pixel has it).
    std::uint64_t countForColor(const gfx::Color& color) const;
    const std::vector<VXRCountedColor>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<VXRCountedColor> m_entries;
    /// Exact components -> index into m_entries.
    std::map<std::array<double, 4>, std::size_t> m_index;
};

/// The result of one detection.
struct VXRImageColors {
    /// Black when the picture gives no background colour.
    gfx::Color backgroundColor = gfx::Color::black();
    std::optional<gfx::Color> primaryColor;
    std::optional<gfx::Color> secondaryColor;
    std::optional<gfx::Color> detailColor;
};

/// The pixel colours of a shrunk picture.
struct VXRImageSamples {
    VXRCountedColorSet imageColors;
    VXRCountedColorSet leftEdgeColors;
};

class VXRImageColorsDetector {
public:
    /// The sampled width of a picture in points.
    static constexpr double kSampleWidth = 200;

    using Completion = std::function<void(const VXRImageColors&)>;

    /// Detects on the high-priority global queue and calls `completion` (when given) with the
    /// result on the main queue.
    static void detectColorsForImage(const gfx::Image& image, Completion completion);
    /// The synchronous detection.
    static VXRImageColors detectColorsForImage(const gfx::Image& image);

    /// Shrinks the picture to kSampleWidth points wide (aspect kept, at the screen's scale) and
    /// counts its colours, column by column; columns 6 to 14 also count as the left edge band.
    /// Components are the stored premultiplied bytes / 255.
    static VXRImageSamples setupImageColorsForImage(const gfx::Image& image);
    static gfx::Color detectBackgroundColor(const VXRCountedColorSet& leftEdgeColors);
    static void detectTextsColors(const VXRCountedColorSet& imageColors, VXRImageColors& result);
};

/// Luma below 0.5 (0.2126 R + 0.7152 G + 0.0722 B).
bool vxr_isDarkColor(const gfx::Color& color);
/// Red, green and blue all above 0.91, or all below 0.09.
bool vxr_isBlackOrWhite(const gfx::Color& color);
/// Red, green or blue differ by more than 0.25, unless both colours are grey.
bool vxr_isDistinct(const gfx::Color& color, const gfx::Color& other);
/// The luma contrast ratio (lighter + 0.05) / (darker + 0.05) is above 1.6.
bool vxr_isContrastingColor(const gfx::Color& color, const gfx::Color& other);
/// The colour itself when its saturation is at least `minimum`; otherwise the same hue,
/// brightness and alpha with the saturation raised to `minimum`.
gfx::Color vxr_colorWithMinimumSaturation(const gfx::Color& color, double minimum);

/// The image drawn stretched into a new translucent image of `size` points at the screen's
/// scale.
gfx::Image vxr_imageResizedToSize(const gfx::Image& image, gfx::Size size);
