#pragma once

// What a shown web page must be: its tree, as the parser builds it, within the view's caps.

#include "fuzz/FuzzSupport.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/html/HtmlTreeCount.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

/// What one input of the page harnesses holds: the width to lay out at (one byte), the
/// document, and the style sheet it links (the rest).
struct HtmlFuzzPage {
    double width = 0;
    std::string html;
    std::string css;
};

inline HtmlFuzzPage splitHtmlFuzzInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    HtmlFuzzPage page;
    page.width = 40 + input.byte() * 3;
    page.html = std::string(input.takeText());
    page.css = std::string(input.restText());
    return page;
}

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
