/*
 * Creates a libexif container with its load-time repair option cleared, so loaded tags stay as
 * stored.
 */
#include "platform/gfx/ExifReading.h"

namespace gfx {

namespace {
constexpr auto kRepairOnLoad = static_cast<ExifDataOption>(1 << 1);
} // namespace

ExifData* newExifDataAsStored() {
    ExifData* data = exif_data_new();
    if (data != nullptr) {
        exif_data_unset_option(data, kRepairOnLoad);
    }
    return data;
}

} // namespace gfx
