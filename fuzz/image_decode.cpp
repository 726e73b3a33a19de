// Full decodes of JPEG and PNG data (the photo library, opened files, downloaded pictures).

#include "fuzz/ImageDecodeChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    gfx::DecodeOptions options;
    options.maxPixels = fuzzsupport::kFuzzMaxPixels;
    fuzzsupport::decodeAndCheck(std::span<const std::uint8_t>(data, size), options);
    return 0;
}
