#pragma once

// Shrink-to-fit: the largest font size at which a text, wrapped at a width, is less high than
// a box.

#include "platform/typeset/AttributedString.h"

namespace typeset {

class FontFit {
public:
    static constexpr double kDefaultMinimumSize = 1.0;

    /// Counts down from `startSize` in steps of one point and returns the first size at which
    /// the text (every font set to that size, wrapped at `wrapWidth`) is less high than
    /// `maxHeight`. Never more than `startSize`; stops at `minimumSize` and returns it when no
    /// larger size fits. An empty text fits at `startSize`. Arguments that are not numbers, a
    /// minimum below 0.01 and a start below the minimum are corrected (with a log line).
    static double largestFittingSize(const AttributedString& text, double wrapWidth,
                                     double maxHeight, double startSize,
                                     double minimumSize = kDefaultMinimumSize);
};

} // namespace typeset
