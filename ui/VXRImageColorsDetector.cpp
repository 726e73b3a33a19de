/*
 * Picks a background colour and up to three text colours from an image. The image is shrunk to a
 * fixed width, and every pixel colour is counted in two sets: the whole image and a band of
 * columns near the left edge. The band gives the background, and the whole-image colours, sorted
 * by frequency, give the text colours. The asynchronous entry point runs the same synchronous path
 * on a global queue and reports on the main queue.
 */
#include "ui/VXRImageColorsDetector.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace {

// Colours match only on exact component values, so colours that differ by the smallest amount are
// counted apart.
std::array<double, 4> key(const gfx::Color& color) {
    return {color.red, color.green, color.blue, color.alpha};
}

double luma(const gfx::Color& color) {
    return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
}

bool isGrey(const gfx::Color& color) {
    // Red is compared with green and with blue, but green and blue are not compared with each
    // other, so those two may differ by almost 0.06.
    return std::abs(color.red - color.green) < 0.03 && std::abs(color.red - color.blue) < 0.03;
}

/// Most frequent first; equal counts keep their order.
void sortByCount(std::vector<VXRCountedColor>& colors) {
    // compare gives -1 when a's count is higher, so the highest count sorts first. Equal counts
    // stay in the order the colours were first met.
    std::stable_sort(
        colors.begin(), colors.end(),
        [](const VXRCountedColor& a, const VXRCountedColor& b) { return a.compare(b) < 0; });
}

} // namespace

int VXRCountedColor::compare(const VXRCountedColor& other) const {
    if (count == other.count) {
        return 0;
    }
    return count < other.count ? 1 : -1;
}

void VXRCountedColorSet::add(const gfx::Color& color, std::uint64_t count) {
    // try_emplace stores the next entry index only for a new colour. For a known colour it returns
    // the stored index, and the count is added there.
    const auto [found, inserted] = m_index.try_emplace(key(color), m_entries.size());
    if (inserted) {
        m_entries.push_back({color, count});
    } else {
        m_entries[found->second].count += count;
    }
}

std::uint64_t VXRCountedColorSet::countForColor(const gfx::Color& color) const {
    const auto found = m_index.find(key(color));
    return found == m_index.end() ? 0 : m_entries[found->second].count;
}

bool vxr_isDarkColor(const gfx::Color& color) {
    return luma(color) < 0.5;
}

bool vxr_isBlackOrWhite(const gfx::Color& color) {
    return (color.red > 0.91 && color.green > 0.91 && color.blue > 0.91) ||
           (color.red < 0.09 && color.green < 0.09 && color.blue < 0.09);
}

bool vxr_isDistinct(const gfx::Color& color, const gfx::Color& other) {
    const double threshold = 0.25;
    if (std::abs(color.red - other.red) > threshold ||
        std::abs(color.green - other.green) > threshold ||
        std::abs(color.blue - other.blue) > threshold) {
        // Two greys are never distinct, however far apart: grey 0.2 and grey 0.8 are not distinct.
        return !(isGrey(color) && isGrey(other));
    }
    return false;
}

bool vxr_isContrastingColor(const gfx::Color& color, const gfx::Color& other) {
    const double a = luma(color);
    const double b = luma(other);
    // Both branches divide the lighter value by the darker one, so the ratio is at least 1.
    // Example: lumas 0.5 and 0.2 give 0.55 / 0.25 = 2.2, which contrasts.
    const double contrast = a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05);
    return contrast > 1.6;
}

gfx::Color vxr_colorWithMinimumSaturation(const gfx::Color& color, double minimum) {
    const gfx::HSB hsb = color.toHSB();
    if (hsb.saturation >= minimum) {
        return color;
    }
    return gfx::Color::fromHSB(hsb.hue, minimum, hsb.brightness, color.alpha);
}

gfx::Image vxr_imageResizedToSize(const gfx::Image& image, gfx::Size size) {
    gfx::ImageContext context(size, gfx::Opacity::Translucent, 0);
    // A null image or an invalid context gives an empty image.
    if (!context.isValid() || image.isNull()) {
        return {};
    }
    context.canvas().drawImage(image, gfx::Rect(gfx::Point(0, 0), size));
    return context.takeImage();
}

VXRImageSamples VXRImageColorsDetector::setupImageColorsForImage(const gfx::Image& image) {
    VXRImageSamples samples;
    if (image.isNull()) {
        return samples;
    }
    const gfx::Size size = image.size();
    // The negated test also rejects NaN, because every comparison with NaN is false; isFinite
    // rejects infinite sizes.
    if (!(size.width > 0 && size.height > 0) || !size.isFinite()) {
        return samples;
    }
    // The height keeps the aspect ratio: a 1000x500 image is sampled at 200x100 points.
    const gfx::Size sampleSize(kSampleWidth, kSampleWidth / (size.width / size.height));
    const gfx::Image sample = vxr_imageResizedToSize(image, sampleSize);
    if (sample.isNull()) {
        return samples;
    }
    const int width = sample.pixelWidth();
    const int height = sample.pixelHeight();
    // Bytes are premultiplied, so a pixel's colour components shrink with its alpha: a
    // half-transparent white reads as 0.5 grey.
    const std::vector<std::uint8_t> pixels = sample.toRGBA8(gfx::AlphaMode::Premultiplied);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            // The index assumes tightly packed rows: four bytes per pixel, width pixels per row.
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                   4;
            const gfx::Color color(pixels[at] / 255.0, pixels[at + 1] / 255.0,
                                   pixels[at + 2] / 255.0, pixels[at + 3] / 255.0);
            samples.imageColors.add(color);
            // The columns are pixels, not points, so at scale 2 the band covers points 3 to 7.5.
            if (x >= 6 && x <= 14) {
                samples.leftEdgeColors.add(color);
            }
        }
    }
    return samples;
}

gfx::Color VXRImageColorsDetector::detectBackgroundColor(const VXRCountedColorSet& leftEdgeColors) {
    std::vector<VXRCountedColor> candidates;
    for (const auto& entry : leftEdgeColors.entries()) {
        // Colours found in 3 pixels or fewer of the band are ignored.
        if (entry.count > 3) {
            candidates.push_back(entry);
        }
    }
    if (candidates.empty()) {
        // An empty band, or one with only such rare colours, gives black.
        return gfx::Color::black();
    }
    sortByCount(candidates);
    const VXRCountedColor& first = candidates.front();
    if (!vxr_isBlackOrWhite(first.color)) {
        return first.color;
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double ratio =
            static_cast<double>(candidates[i].count) / static_cast<double>(first.count);
        // The candidates are sorted, so once one drops to 30% of the top count no later one can
        // pass. With a top count of 100, a colour with 31 is still checked and one with 30 ends
        // the search.
        if (ratio <= 0.3) {
            break;
        }
        if (!vxr_isBlackOrWhite(candidates[i].color)) {
            return candidates[i].color;
        }
    }
    // If no candidate qualifies, the background is the top colour, even though it is near black or
    // white.
    return first.color;
}

void VXRImageColorsDetector::detectTextsColors(const VXRCountedColorSet& imageColors,
                                               VXRImageColors& result) {
    // A text colour must fall on the other side of the 0.5 luma line from the background.
    const bool darkBackground = vxr_isDarkColor(result.backgroundColor);
    std::vector<VXRCountedColor> candidates;
    for (const auto& entry : imageColors.entries()) {
        // The colour is raised to at least 0.15 saturation, and the adjusted colour is what gets
        // tested and stored.
        const gfx::Color color = vxr_colorWithMinimumSaturation(entry.color, 0.15);
        if (vxr_isDarkColor(color) != darkBackground) {
            candidates.push_back({color, imageColors.countForColor(color)});
        }
    }
    sortByCount(candidates);
    for (const auto& candidate : candidates) {
        const gfx::Color& color = candidate.color;
        if (!vxr_isContrastingColor(color, result.backgroundColor)) {
            continue;
        }
        // The slots fill in order. Primary takes the first contrasting candidate, secondary the
        // next one distinct from primary, and detail the next one distinct from both. A candidate
        // that fails a check is dropped and is not kept for a later slot.
        if (!result.primaryColor) {
            result.primaryColor = color;
        } else if (!result.secondaryColor) {
            if (vxr_isDistinct(*result.primaryColor, color)) {
                result.secondaryColor = color;
            }
        } else if (vxr_isDistinct(*result.secondaryColor, color) &&
                   vxr_isDistinct(*result.primaryColor, color)) {
            result.detailColor = color;
            // The search ends when detail is set; any slot can stay empty when the candidates run
            // out.
            break;
        }
    }
}

VXRImageColors VXRImageColorsDetector::detectColorsForImage(const gfx::Image& image) {
    const VXRImageSamples samples = setupImageColorsForImage(image);
    VXRImageColors result;
    // The background must be set first, because the text colour tests compare against it.
    result.backgroundColor = detectBackgroundColor(samples.leftEdgeColors);
    detectTextsColors(samples.imageColors, result);
    return result;
}

void VXRImageColorsDetector::detectColorsForImage(const gfx::Image& image, Completion completion) {
    base::DispatchQueue::global(base::QueuePriority::High)
        .async([image, completion = std::move(completion)]() mutable {
            VXRImageColors result = detectColorsForImage(image);
            // Without a completion the detection still runs, and its result is discarded.
            if (!completion) {
                return;
            }
            // The completion is called only on the main queue.
            base::DispatchQueue::main().async(
                [result = std::move(result), completion = std::move(completion)] {
                    completion(result);
                });
        });
}
