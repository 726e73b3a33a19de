/*
 * Sorts each pixel of the premultiplied RGBA bytes as dark or light by weighted luma and reports
 * whether the dark pixels outnumber the light ones.
 */
#include "ui/UIImage+BlackWhiteColor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

bool tsn_isMoreBlackThenWhite(const gfx::Image& image) {
    if (image.isNull()) {
        return false;
    }
    // Premultiplying scales colour by alpha, so a white pixel at alpha 128 is stored as 128, 128,
    // 128, weighs 128000 and counts as light.
    const std::vector<std::uint8_t> rgba = image.toRGBA8(gfx::AlphaMode::Premultiplied);
    std::size_t dark = 0;
    std::size_t light = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // luma < 0.5 with components / 255, in whole numbers: 1000 x luma x 255 < 127500.
        const int weighted = 299 * rgba[i] + 587 * rgba[i + 1] + 114 * rgba[i + 2];
        if (weighted < 127500) {
            ++dark;
        } else {
            ++light;
        }
    }
    return dark > light;
}
