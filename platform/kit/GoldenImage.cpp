/*
 * Compares rendered pictures with reference PNGs. compareImages puts both images upright and
 * counts pixels whose worst channel differs by more than the tolerance. matchGolden handles a
 * missing or unreadable reference and the update mode read from the environment. It also writes or
 * removes the <name>.err.png beside the reference, so only a failing comparison leaves one behind.
 */
#include "platform/kit/GoldenImage.h"

#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Screenshot.h"

#include <cstdlib>
#include <string_view>

namespace kit {

namespace {

std::filesystem::path errorPathFor(const std::filesystem::path& reference) {
    std::filesystem::path path = reference;
    // Example: shapes/button.png becomes shapes/button.err.png.
    path.replace_extension(".err.png");
    return path;
}

} // namespace

bool goldenUpdateRequested() {
    const char* value = std::getenv("TSN_UPDATE_GOLDEN");
    // Only the exact text "1" enables update mode; "true" or "yes" do not.
    return value != nullptr && std::string_view(value) == "1";
}

ImageDifference compareImages(const gfx::Image& actual, const gfx::Image& expected,
                              int channelTolerance) {
    ImageDifference difference;
    // Orientation is normalised first, so the same pixels stored rotated still match. A null image
    // reports sizesDiffer with zero counts.
    const gfx::Image a = actual.normalizedUp();
    const gfx::Image b = expected.normalizedUp();
    if (a.isNull() || b.isNull() || a.pixelWidth() != b.pixelWidth() ||
        a.pixelHeight() != b.pixelHeight()) {
        difference.sizesDiffer = true;
        return difference;
    }
    const int width = a.pixelWidth();
    const int height = a.pixelHeight();
    // Widened before multiplying, so large pictures do not overflow int.
    difference.totalPixels = static_cast<long>(width) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto pa = a.pixelRGBA8(x, y);
            const auto pb = b.pixelRGBA8(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                // A pixel's score is its largest difference over the four channels. Example: (10,
                // 20, 30, 255) against (12, 20, 26, 255) scores 4, which exceeds the default
                // tolerance of 3.
                worst = std::max(worst, std::abs(int{pa[c]} - int{pb[c]}));
            }
            difference.maxChannelDifference = std::max(difference.maxChannelDifference, worst);
            if (worst > channelTolerance) {
                ++difference.mismatchedPixels;
            }
        }
    }
    return difference;
}

GoldenResult matchGolden(const gfx::Image& image, const std::filesystem::path& reference,
                         GoldenTolerance tolerance) {
    GoldenResult result;
    if (image.isNull()) {
        result.message = "no picture to compare with " + reference.string();
        return result;
    }
    const bool update = goldenUpdateRequested();
    std::error_code ignored;
    // A failed existence check counts as missing.
    if (!std::filesystem::exists(reference, ignored)) {
        if (!update) {
            result.message = "missing reference " + reference.string() +
                             " (run with TSN_UPDATE_GOLDEN=1 to create it)";
            // Without a reference the actual picture is still written as the error file, so it can
            // be inspected or copied into place.
            writePng(image, errorPathFor(reference));
            return result;
        }
        std::filesystem::create_directories(reference.parent_path(), ignored);
        // The comparison passes only if the write succeeded.
        result.matched = result.updated = writePng(image, reference);
        std::filesystem::remove(errorPathFor(reference), ignored);
        result.message = result.updated ? "created reference " + reference.string()
                                        : "could not write reference " + reference.string();
        return result;
    }
    const auto expected = gfx::decodeImageFile(reference);
    if (!expected) {
        result.message =
            "unreadable reference " + reference.string() + ": " + expected.error().describe();
        return result;
    }
    const ImageDifference difference = compareImages(image, *expected, tolerance.channel);
    // Example: a 100×100 picture with the default 0.02 may have up to 200 mismatched pixels.
    const bool sameEnough =
        !difference.sizesDiffer &&
        static_cast<double>(difference.mismatchedPixels) <=
            tolerance.maxMismatchedFraction * static_cast<double>(difference.totalPixels);
    if (sameEnough) {
        std::filesystem::remove(errorPathFor(reference), ignored);
        result.matched = true;
        return result;
    }
    if (difference.sizesDiffer) {
        result.message = "size differs from " + reference.string() + ": got " +
                         std::to_string(image.uprightPixelWidth()) + "x" +
                         std::to_string(image.uprightPixelHeight()) + ", expected " +
                         std::to_string(expected->uprightPixelWidth()) + "x" +
                         std::to_string(expected->uprightPixelHeight());
    } else {
        result.message =
            std::to_string(difference.mismatchedPixels) + " of " +
            std::to_string(difference.totalPixels) + " pixels differ (largest channel difference " +
            std::to_string(difference.maxChannelDifference) + ") from " + reference.string();
    }
    // In update mode a mismatch replaces the reference, and success counts as a match.
    if (update) {
        result.matched = result.updated = writePng(image, reference);
        std::filesystem::remove(errorPathFor(reference), ignored);
        result.message += result.updated ? "; reference replaced" : "; could not replace it";
        return result;
    }
    writePng(image, errorPathFor(reference));
    result.message += "; actual picture written to " + errorPathFor(reference).string();
    return result;
}

} // namespace kit
