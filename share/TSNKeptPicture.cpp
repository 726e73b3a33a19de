/*
 * Keeps an image's raw pixel bytes in a file with no name and reads them back into a new buffer.
 * openUnnamedKeptPictureFile tries O_TMPFILE and otherwise makes a private temporary file and
 * unlinks it. make writes every byte with a retrying loop and keeps size and display attributes in
 * memory. load reads the whole length back with positioned reads. The destructor closes the
 * descriptor, and with it the system drops the file.
 */
#include "share/TSNKeptPicture.h"

#include "platform/base/AppFolders.h"
#include "platform/gfx/PixelBuffer.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

base::Error keptPictureError(int code, std::string message) {
    // errno values are wrapped in the generic category, so callers can compare them with
    // std::errc.
    return base::Error(std::error_code(code, std::generic_category()), std::move(message));
}

/// A new file with no name in `folder`, readable and writable by this user only.
base::Expected<int> openUnnamedKeptPictureFile(const std::filesystem::path& folder) {
    // With O_TMPFILE the folder itself is opened, and the file exists only as this descriptor.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // Only these errno values lead to the fallback. Any other one, such as a missing or unwritable
    // folder, is returned as the error.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return keptPictureError(errno, "cannot make a file for the picture in " + folder.string());
    }
    // No unnamed files on this file system: a private file, unlinked at once.
    std::string pattern = (folder / "kept-picture-XXXXXX").string();
    // mkostemp rewrites the XXXXXX in place, so pattern then holds the real name that unlink
    // needs.
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return keptPictureError(errno, "cannot make a file for the picture in " + folder.string());
    }
    ::unlink(pattern.c_str());
    return fd;
}

} // namespace

base::Expected<std::shared_ptr<const TSNKeptPicture>>
TSNKeptPicture::make(const gfx::Image& image, const std::filesystem::path& folder) {
    // A buffer-less image is refused as well, because the bytes are read straight from the pixel
    // buffer.
    if (image.isNull() || !image.pixels()) {
        return base::Error(base::DataError::Malformed, "no picture to keep");
    }
    auto fd = openUnnamedKeptPictureFile(folder.empty() ? base::AppFolders::caches() : folder);
    if (!fd) {
        return fd.error();
    }
    // From here on the destructor closes the file, on every road.
    std::shared_ptr<TSNKeptPicture> kept(new TSNKeptPicture());
    kept->m_fd = *fd;
    const gfx::PixelBuffer& pixels = *image.pixels();
    kept->m_width = pixels.width();
    kept->m_height = pixels.height();
    kept->m_opacity = pixels.opacity();
    kept->m_scale = image.scale();
    kept->m_orientation = image.orientation();
    kept->m_renderingMode = image.renderingMode();

    const unsigned char* bytes = pixels.bytes();
    std::size_t left = pixels.byteCount();
    while (left > 0) {
        // write may take fewer bytes than asked. The loop advances by what was written and retries
        // calls interrupted by a signal.
        const ssize_t written = ::write(kept->m_fd, bytes, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A full disk says so with ENOSPC; a write of nothing is no progress either.
            return keptPictureError(written < 0 ? errno : ENOSPC,
                                    "cannot write the picture to its file");
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return std::shared_ptr<const TSNKeptPicture>(std::move(kept));
}

std::size_t TSNKeptPicture::byteCount() const {
    // Four bytes per pixel: 2048 × 1536 × 4 = 12,582,912 bytes.
    return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
}

base::Expected<gfx::Image> TSNKeptPicture::load() const {
    // A short-lived copy made on a worker: pages of its own, given back when it is freed.
    auto pixels = gfx::PixelBuffer::create(m_width, m_height, m_opacity,
                                           gfx::PixelBuffer::Fill::Uninitialized,
                                           gfx::PixelBuffer::Storage::Scratch);
    if (!pixels) {
        return keptPictureError(ENOMEM, "no memory to read the kept picture");
    }
    unsigned char* bytes = pixels->bytes();
    const std::size_t total = pixels->byteCount();
    std::size_t done = 0;
    while (done < total) {
        // pread leaves the shared file offset alone, so concurrent loads do not disturb each
        // other. The offset done resumes after a short read.
        const ssize_t read = ::pread(m_fd, bytes + done, total - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero means the file ended before the expected length, reported as EIO.
        if (read <= 0) {
            return keptPictureError(read < 0 ? errno : EIO, "cannot read the kept picture");
        }
        done += static_cast<std::size_t>(read);
    }
    return gfx::Image(std::move(*pixels), m_scale, m_orientation)
        .withRenderingMode(m_renderingMode);
}

TSNKeptPicture::~TSNKeptPicture() {
    // The -1 guard skips close for an object that never got a descriptor.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}
