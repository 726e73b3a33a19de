// What text costs the page helper: documents of ordinary and hostile text are built and their
// first screen painted by kit::HtmlPageContainer on this thread, as the helper does (375 pt
// wide, 2 pixels a point, tiles of 256 pixels), so that the caps on words and text runs
// (HtmlLimits.h) can be set from what the text really costs: the processor time of the build
// with its first screen (the helper's budget for it is 0.5 s, HtmlHelperLimits.h) and the heap
// the built document holds.
//
// Ordinary pages must be shown well within the budget, also in their worst source formatting;
// the hostile ones (as many words, runs of white space or preserved lines as the caps allow)
// must stay within it, or be refused by a cap at once. Each case is built five times; the median
// processor time is printed with the heap the document holds and how the build ended.
//
//   figure html_text_NAME = N ms     the median processor time of the build and first screen

#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/htmlwire/HtmlLoad.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"

#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kHtmlTextWidth = 375;
constexpr double kHtmlTextHeight = 667;
constexpr double kHtmlTextScale = 2;
constexpr int kHtmlTextRuns = 5;

std::string htmlTextRepeat(std::string_view part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

struct HtmlTextCase {
    const char* name;
    std::string html;
};

const char* htmlTextResult(kit::HtmlLoadResult result) {
    switch (result) {
    case kit::HtmlLoadResult::Loaded:
        return "shown";
    case kit::HtmlLoadResult::TooLarge:
        return "refused (too large)";
    case kit::HtmlLoadResult::TooDeep:
        return "refused (too deep)";
    case kit::HtmlLoadResult::TooComplex:
        return "refused (too complex)";
    default:
        return "empty";
    }
}

} // namespace

int main(int argc, char** argv) {
    // A case's name as the argument runs that case alone (to profile it).
    const std::string only = argc > 1 ? argv[1] : "";
    base::Log::setMinimumLevel(base::LogLevel::Error);
    using kit::HtmlCaps;
    const std::string code = "<pre>" +
                             htmlTextRepeat("        if (value != nullptr) {\n"
                                            "            total += value->size();\n"
                                            "        }\n",
                                            1'000) +
                             "</pre>";
    const std::vector<HtmlTextCase> cases = {
        {"article15k_compact", htmlviewtest::makeFormattedArticle(15'000, "", 0)},
        {"article15k_indented", htmlviewtest::makeFormattedArticle(15'000, std::string(32, ' '), 100)},
        {"article15k_tabs", htmlviewtest::makeFormattedArticle(15'000, "\t\t\t\t", 60)},
        {"article15k_word_a_line", htmlviewtest::makeFormattedArticle(15'000, std::string(8, ' '), 1)},
        {"chinese20k", htmlviewtest::makeEastAsianText(20'000, false)},
        {"japanese20k", htmlviewtest::makeEastAsianText(20'000, true)},
        {"code3k_lines", code},
        {"hostile_words", "<p>" + htmlTextRepeat("w ", HtmlCaps::kMaxWords) + "</p>"},
        {"hostile_long_words",
         "<p>" + htmlTextRepeat(std::string(HtmlCaps::kMaxRunCharacters, 'w') + " ",
                                (HtmlCaps::kMaxDocumentBytes - 100) /
                                    (HtmlCaps::kMaxRunCharacters + 1)) +
             "</p>"},
        {"hostile_runs", "<p>" + htmlTextRepeat("w \n ", HtmlCaps::kMaxTextRuns / 2) + "</p>"},
        {"hostile_characters", htmlviewtest::makeEastAsianText(HtmlCaps::kMaxTextRuns - 400, false)},
        {"hostile_inter_tag_space",
         htmlTextRepeat("<i></i>" + std::string(HtmlCaps::kMaxRunCharacters, ' '),
                        HtmlCaps::kMaxElements - 10)},
        {"hostile_space_between_tags",
         "<div>" + htmlTextRepeat("\n", HtmlCaps::kMaxDocumentBytes - 100) + "</div>"},
        {"hostile_pre_lines",
         "<pre>" + htmlTextRepeat("\n", HtmlCaps::kMaxTextRuns - 100) + "</pre>"},
        {"hostile_pre_space_runs",
         "<pre>" + htmlTextRepeat("w" + std::string(HtmlCaps::kMaxRunCharacters, ' '),
                                  (HtmlCaps::kMaxDocumentBytes - 100) /
                                      (HtmlCaps::kMaxRunCharacters + 1)) +
             "</pre>"},
        {"hostile_pre_spaces",
         "<pre>" + htmlTextRepeat(" ", HtmlCaps::kMaxDocumentBytes - 100) + "</pre>"},
        {"hostile_pre_over_runs",
         "<pre>" + htmlTextRepeat("\n", HtmlCaps::kMaxDocumentBytes - 100) + "</pre>"},
    };
    std::printf("%-26s %10s %10s  %s\n", "case", "cpu ms", "heap MB", "result");
    for (const HtmlTextCase& c : cases) {
        if (!only.empty() && only != c.name) {
            continue;
        }
        std::vector<double> seconds;
        double heap = 0;
        kit::HtmlLoadResult result = kit::HtmlLoadResult::Empty;
        for (int run = 0; run < kHtmlTextRuns; ++run) {
            const std::size_t before = mallinfo2().uordblks;
            const double start = benchsupport::threadSeconds();
            kit::HtmlPageContainer document;
            kit::HtmlPageContainer::Request request;
            request.html = c.html;
            request.documentURL = "https://bench.example/page.html";
            request.width = kHtmlTextWidth;
            request.viewportHeight = kHtmlTextHeight;
            request.scale = kHtmlTextScale;
            result = document.build(std::move(request), nullptr);
            gfx::BitmapContext context(static_cast<int>(kHtmlTextWidth * kHtmlTextScale),
                                       static_cast<int>(kHtmlTextHeight * kHtmlTextScale),
                                       gfx::Opacity::Translucent, kHtmlTextScale);
            document.draw(context.canvas(), gfx::Rect(0, 0, kHtmlTextWidth, kHtmlTextHeight),
                          gfx::Size(256 / kHtmlTextScale, 256 / kHtmlTextScale));
            seconds.push_back(benchsupport::threadSeconds() - start);
            heap = static_cast<double>(mallinfo2().uordblks - before) / (1 << 20);
        }
        const double ms = benchsupport::median(seconds) * 1e3;
        std::printf("%-26s %10.1f %10.1f  %s\n", c.name, ms, heap, htmlTextResult(result));
        benchsupport::printFigure(std::string("html_text_") + c.name, ms, "ms");
    }
    return 0;
}
