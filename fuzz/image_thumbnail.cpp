// Thumbnails and fitted decodes: the first two bytes ask for a least width and height, the rest
// is the picture.

#include "fuzz/ImageDecodeChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    gfx::DecodeOptions options;
    options.maxPixels = fuzzsupport::kFuzzMaxPixels;
    options.minimumWidth = input.byte() + 1;
    options.minimumHeight = input.byte();
    fuzzsupport::decodeAndCheck(input.rest(), options);
    return 0;
}
