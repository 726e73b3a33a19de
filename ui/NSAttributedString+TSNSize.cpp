/*
 * Measures attributed text with no size limit, and widens that size by the shadow blur on each
 * side so a drawn shadow has room.
 */
#include "ui/NSAttributedString+TSNSize.h"

#include "platform/typeset/TextLayout.h"

gfx::Size tsn_size(const typeset::AttributedString& text) {
    return typeset::TextLayout::boundingRect(
               text, {typeset::TextLayout::kUnlimited, typeset::TextLayout::kUnlimited})
        .size;
}

double tsn_shadowRadius(const typeset::AttributedString& text) {
    if (text.empty()) {
        return 0;
    }
    // Only the first character's attributes are read, so a shadow set on later ranges is not
    // counted.
    const auto& shadow = text.attributesAt(0).shadow;
    return shadow ? shadow->blurRadius : 0;
}

gfx::Size tsn_sizeWithShadow(const typeset::AttributedString& text) {
    if (text.empty()) {
        return {};
    }
    const gfx::Size size = tsn_size(text);
    const double radius = tsn_shadowRadius(text);
    // Example: a 100 x 20 text with blur radius 3 gives 106 x 26.
    return {size.width + 2 * radius, size.height + 2 * radius};
}
