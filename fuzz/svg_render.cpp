// SVG documents from outside, parsed by librsvg and drawn at an icon's size, as they are and
// recoloured (the restyled document).

#include "fuzz/FuzzSupport.h"
#include "platform/svg/Document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    const std::uint8_t mode = input.byte();
    auto document = svg::Document::fromData(input.rest());
    if (!document) {
        return 0;
    }
    const gfx::Size natural = document->size();
    FUZZ_CHECK(natural.width >= 0 && natural.height >= 0);
    document->setLongerSide(48 + (mode & 0x0F));
    if (document->size().isEmpty()) {
        document->setSize({48, 48});
    }
    if ((mode & 0x10) != 0) {
        document->setColor(gfx::Color(0.2, 0.4, 0.6, 1));
    }
    if ((mode & 0x20) != 0) {
        document->setOpacity(0.5);
    }
    const auto image = document->renderImage(2);
    if (image) {
        FUZZ_CHECK(image->pixelWidth() >= 1 && image->pixelHeight() >= 1);
        FUZZ_CHECK(image->pixelWidth() <= 2 * 64 + 1 && image->pixelHeight() <= 2 * 64 + 1);
    }
    return 0;
}
