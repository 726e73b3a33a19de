/*
 * Measures plain text with attributes and finds the largest font size that fits. Both build an
 * attributed string and hand it to the layout or font-fitting library.
 */
#include "ui/NSString+TSNSize.h"

#include "platform/typeset/AttributedString.h"
#include "platform/typeset/FontFit.h"
#include "platform/typeset/TextLayout.h"

#include <algorithm>
#include <cmath>

gfx::Size tsn_sizeWithAttributes(std::string_view text, const typeset::TextAttributes& attributes,
                                 gfx::Size maxSize) {
    // Without a font there is nothing to lay out, so the zero size is returned instead of a
    // measurement.
    if (!attributes.font) {
        return {};
    }
    return typeset::TextLayout::boundingRect(typeset::AttributedString(text, attributes), maxSize)
        .size;
}

double tsn_fontSizeThatFits(std::string_view text, gfx::Size box,
                            const typeset::TextAttributes& attributes, double currentSize) {
    // The floor is currentSize when that is below 1, but never below 0.01. Examples: currentSize
    // 0.5 gives a floor of 0.5, 0 gives 0.01, and 14 gives 1.
    const double minimumSize = std::clamp(currentSize, 0.01, kTSNMinimumFittingFontSize);
    if (!attributes.font) {
        // Nothing to measure: the text takes no room.
        return box.height > 0 ? currentSize : minimumSize;
    }
    return typeset::FontFit::largestFittingSize(typeset::AttributedString(text, attributes),
                                                box.width, box.height, currentSize, minimumSize);
}
