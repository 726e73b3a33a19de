#pragma once

// Why an image could not be decoded, encoded or read. Reported as base::Error values (codes of
// this category, or errno codes for file-system failures) with a sentence for the log.

#include "platform/base/Expected.h"

#include <system_error>

namespace gfx {

enum class ImageError {
    /// No bytes at all.
    Empty = 1,
    /// The bytes are neither JPEG nor PNG (judged by their first bytes, never by a file name).
    UnknownFormat,
    /// The data does not decode (damaged header or pixel data, unsupported variant).
    Corrupt,
    /// The data ends before the picture does.
    Truncated,
    /// The picture has more pixels (or the file more bytes) than the caller allows.
    TooLarge,
    /// Memory for the pixels could not be had.
    OutOfMemory,
    /// The encoder failed or was given a null image.
    EncodeFailed,
};

const std::error_category& imageErrorCategory();

inline std::error_code make_error_code(ImageError error) {
    return {static_cast<int>(error), imageErrorCategory()};
}

inline base::Error imageError(ImageError error, std::string message) {
    return base::Error(make_error_code(error), std::move(message));
}

} // namespace gfx

template <> struct std::is_error_code_enum<gfx::ImageError> : std::true_type {};
