#pragma once

// A finished picture kept out of memory while nobody draws it: the share panel holds the Send's
// full-size picture for its destinations, which may never be pressed, and a 2048 x 1536 picture
// is 12 MB of pixels.
//
// The pixels are written as they are (the same words, no codec, so a picture read back is
// pixel-identical, translucent premultiplied pixels included) to an unnamed file in the cache
// folder: the file is opened with O_TMPFILE, so it has no name anybody else could open, and the
// system removes it when the last handle closes, after a crash too. Where the file system has no
// unnamed files, a private file is made and unlinked at once. Size, opacity, scale, orientation
// and rendering mode stay in memory.
//
// Immutable once made; make and load may be called on any thread (load reads with pread, so
// several loads may run at once). Both touch the disk: call them off the main thread.

#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"

#include <cstddef>
#include <filesystem>
#include <memory>

class TSNKeptPicture {
public:
    /// Writes the pixels of `image` to an unnamed file in `folder` (the cache folder when empty).
    /// A null image, a folder that cannot take the file or a short write give an error, and no
    /// file is left behind.
    static base::Expected<std::shared_ptr<const TSNKeptPicture>>
    make(const gfx::Image& image, const std::filesystem::path& folder = {});

    /// The picture again, in a new pixel buffer: the same pixels, size, scale, orientation and
    /// rendering mode. An error when the file cannot be read whole or memory runs short.
    base::Expected<gfx::Image> load() const;

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    /// Bytes of pixels in the file.
    std::size_t byteCount() const;

    TSNKeptPicture(const TSNKeptPicture&) = delete;
    TSNKeptPicture& operator=(const TSNKeptPicture&) = delete;
    ~TSNKeptPicture();

private:
    TSNKeptPicture() = default;

    int m_fd = -1;
    int m_width = 0;
    int m_height = 0;
    gfx::Opacity m_opacity = gfx::Opacity::Translucent;
    double m_scale = 1;
    gfx::Orientation m_orientation = gfx::Orientation::Up;
    gfx::RenderingMode m_renderingMode = gfx::RenderingMode::Automatic;
};
