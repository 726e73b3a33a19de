#include "platform/typeset/FontFit.h"

#include "platform/base/Log.h"
#include "platform/typeset/TextLayout.h"

#include <cmath>

namespace typeset {

double FontFit::largestFittingSize(const AttributedString& text, double wrapWidth, double maxHeight,
                                   double startSize, double minimumSize) {
    if (!std::isfinite(minimumSize) || minimumSize < 0.01) {
        base::Log::warning("typeset", "font fit: minimum size " + std::to_string(minimumSize) +
                                          " replaced by " + std::to_string(kDefaultMinimumSize));
        minimumSize = kDefaultMinimumSize;
    }
    if (!std::isfinite(startSize) || startSize < minimumSize) {
        base::Log::warning("typeset", "font fit: start size " + std::to_string(startSize) +
                                          " below the minimum " + std::to_string(minimumSize));
        return minimumSize;
    }
    if (text.empty()) {
        return startSize;
    }
    if (std::isnan(maxHeight)) {
        return minimumSize;
    }
    AttributedString sized = text;
    for (double size = startSize; size > minimumSize; size -= 1.0) {
        sized.setFontSize(size);
        if (TextLayout(sized, wrapWidth).size().height < maxHeight) {
            return size;
        }
    }
    return minimumSize;
}

} // namespace typeset
