// HtmlView's page library in this process (what the page helper runs, without the helper's
// process around it, so that libFuzzer runs it several times faster than html_view, which
// goes through the helper): HTML and style sheets from a downloaded page, the same inputs as
// html_view (make-seeds.py copies its seeds and regression inputs). The first byte picks the
// width; the HTML runs to the first NUL; what follows is the style sheet every ".css" link reads.
//
// The document is built as the helper builds it, and checked against the view's budget: a
// shown document's parsed tree is within the caps, and no input takes more than a few seconds
// of the thread's processor time (sanitizers included) to build and draw.

#include "fuzz/FuzzSupport.h"
#include "fuzz/HtmlTreeChecks.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/html/HtmlPageContainer.h"

#include <cctype>
#include <cmath>
#include <ctime>

namespace {

bool htmlFuzzIsFileURL(const std::string& url) {
    std::string head = url.substr(0, 5);
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return head == "file:";
}

double htmlFuzzThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const fuzzsupport::HtmlFuzzPage page = fuzzsupport::splitHtmlFuzzInput(data, size);
    const double width = page.width;
    const std::string& html = page.html;
    const std::string& css = page.css;

    const double start = htmlFuzzThreadSeconds();
    kit::HtmlPageContainer document;
    kit::HtmlPageContainer::Request request;
    request.html = html;
    request.documentURL = "kgcontentread-https://fuzz.example/help/Help.html";
    request.width = width;
    request.viewportHeight = 200;
    request.resolver = [&css](const std::string& url, const std::string& documentURL,
                              std::size_t maxBytes) {
        // Nothing the document names is read from a file, and every URL is absolute.
        FUZZ_CHECK(!htmlFuzzIsFileURL(url));
        FUZZ_CHECK(url.find(':') != std::string::npos);
        FUZZ_CHECK(documentURL == "kgcontentread-https://fuzz.example/help/Help.html");
        FUZZ_CHECK(maxBytes <= kit::HtmlView::kMaxResourceBytes);
        if (url.ends_with(".css") && css.size() <= maxBytes) {
            return std::optional<base::Bytes>(base::Bytes(css.begin(), css.end()));
        }
        return std::optional<base::Bytes>();
    };
    const auto result = document.build(std::move(request), nullptr);
    FUZZ_CHECK(result != kit::HtmlView::LoadResult::Loaded ||
               html.size() <= kit::HtmlView::kMaxDocumentBytes);
    if (result == kit::HtmlView::LoadResult::Loaded) {
        // What is shown was within the caps on the tree the parser built.
        fuzzsupport::checkShownTreeWithinCaps(html);
    }
    const double height = document.size().height;
    FUZZ_CHECK(std::isfinite(height) && height >= 0);

    gfx::BitmapContext context(static_cast<int>(width), 200);
    document.draw(context.canvas(), gfx::Rect(0, 0, width, 200));
    // The link table the view answers taps from stays within its caps: links, boxes a link.
    const auto targets = document.tapTargets(64, 4);
    FUZZ_CHECK(targets.size() <= 64);
    for (const auto& target : targets) {
        FUZZ_CHECK(!target.rects.empty() && target.rects.size() <= 4);
    }
    // The budget bounds the work whatever the input (generous: sanitizers slow it down).
    FUZZ_CHECK(htmlFuzzThreadSeconds() - start < 5);
    return 0;
}
