/*
 * Gives ImageError values a std::error_category, so make_error_code can turn them into
 * std::error_code values with a category name and a log sentence for each value.
 */
#include "platform/gfx/ImageError.h"

namespace gfx {

namespace {

class ImageErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "gfx.image"; }
    std::string message(int value) const override {
        // The switch has no default, so any int outside the enum falls through to the fallback
        // sentence after it.
        switch (static_cast<ImageError>(value)) {
        case ImageError::Empty:
            return "empty image data";
        case ImageError::UnknownFormat:
            return "unknown image format";
        case ImageError::Corrupt:
            return "corrupt image data";
        case ImageError::Truncated:
            return "truncated image data";
        case ImageError::TooLarge:
            return "image too large";
        case ImageError::OutOfMemory:
            return "out of memory for image";
        case ImageError::EncodeFailed:
            return "image encoding failed";
        }
        return "unknown image error";
    }
};

} // namespace

const std::error_category& imageErrorCategory() {
    // One shared instance, built once on first use, because error codes compare their categories
    // by address.
    static const ImageErrorCategory category;
    return category;
}

} // namespace gfx
