#pragma once

#include <libexif/exif-data.h>

namespace gfx {

/// A new, empty libexif container that loads tags exactly as the file holds them (or null when
/// out of memory; free it with exif_data_unref).
///
/// By default libexif "repairs" data while loading: it adds tags it considers mandatory (a
/// missing date becomes the current time) and rewrites others. We only ever read, and a photo
/// without a capture date must stay without one, so that repair option (bit 1 of
/// ExifDataOption) is switched off.
ExifData* newExifDataAsStored();

} // namespace gfx
