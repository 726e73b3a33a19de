// Image probing: format sniffing and the header walk (size, EXIF orientation) of JPEG and PNG.

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::span<const std::uint8_t> bytes(data, size);
    const gfx::ImageFormat format = gfx::sniffImageFormat(bytes);
    fuzzsupport::AllocationWatch watch;
    const auto info = gfx::probeImage(bytes);
    // Probing reads headers only: it never takes more than a little over the data's size.
    FUZZ_CHECK(watch.largest() <= size + 1024 * 1024);
    if (info) {
        FUZZ_CHECK(info->format == format);
        FUZZ_CHECK(info->pixelWidth > 0 && info->pixelHeight > 0);
        FUZZ_CHECK(info->uprightWidth() > 0 && info->uprightHeight() > 0);
    } else {
        FUZZ_CHECK(!info.error().message.empty());
    }
    return 0;
}
