#pragma once

// What a shown web page must be: its tree, as the parser builds it, within the view's caps.

#include "fuzz/FuzzSupport.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/html/HtmlViewParse.h"

#include <string>

namespace fuzzsupport {

/// Counts `html`'s tree again, without a time limit, and checks it against the caps.
inline void checkShownTreeWithinCaps(const std::string& html) {
    kit::HtmlParseLimits limits;
    limits.maxParseBytes = kit::HtmlView::kMaxParseBytes;
    limits.maxParseSeconds = 60;
    limits.maxParseErrors = kit::HtmlView::kMaxParseErrors;
    limits.maxRunCharacters = kit::HtmlView::kMaxRunCharacters;
    const auto count = kit::countHtmlTree(html, limits);
    FUZZ_CHECK(count.outcome == kit::HtmlTreeCount::Outcome::Counted);
    FUZZ_CHECK(count.depth <= kit::HtmlView::kMaxNestingDepth);
    FUZZ_CHECK(count.elements <= kit::HtmlView::kMaxElements);
    FUZZ_CHECK(count.textRuns <= kit::HtmlView::kMaxTextRuns);
}

} // namespace fuzzsupport
