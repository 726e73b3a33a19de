// HtmlView: HTML and style sheets from a downloaded page. The first byte picks the width; the
// HTML runs to the first NUL; what follows is the style sheet every ".css" link reads.

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlView.h"

#include <cctype>
#include <cmath>

namespace {

class HtmlFuzzDelegate : public kit::HtmlViewDelegate {
public:
    void htmlViewDidActivateLink(kit::HtmlView&, const std::string&) override { ++handedOn; }
    void htmlViewDidSubmitForm(kit::HtmlView&, const std::string&) override { ++handedOn; }
    int handedOn = 0;
};

bool htmlFuzzIsFileURL(const std::string& url) {
    std::string head = url.substr(0, 5);
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return head == "file:";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    const double width = 40 + input.byte() * 3;
    const std::string html(input.takeText());
    const std::string css(input.restText());

    const auto view = std::make_shared<kit::HtmlView>();
    const auto delegate = std::make_shared<HtmlFuzzDelegate>();
    view->setDelegate(delegate);
    view->setResourceResolver([&css](const std::string& url, const std::string& documentURL) {
        // Nothing the document names is read from a file, and every URL is absolute.
        FUZZ_CHECK(!htmlFuzzIsFileURL(url));
        FUZZ_CHECK(url.find(':') != std::string::npos);
        FUZZ_CHECK(documentURL == "kgcontentread-https://fuzz.example/help/Help.html");
        if (url.ends_with(".css")) {
            return std::optional<base::Bytes>(base::Bytes(css.begin(), css.end()));
        }
        return std::optional<base::Bytes>();
    });
    const auto result =
        view->loadHTML(html, "kgcontentread-https://fuzz.example/help/Help.html");
    FUZZ_CHECK(result != kit::HtmlView::LoadResult::Loaded ||
               html.size() <= kit::HtmlView::kMaxDocumentBytes);
    const double height = view->layoutDocument(width);
    FUZZ_CHECK(std::isfinite(height) && height >= 0);

    gfx::BitmapContext context(static_cast<int>(width), 200);
    view->drawDocument(context.canvas(), gfx::Rect(0, 0, width, 200));
    // Loading and drawing hand nothing on: only taps do.
    FUZZ_CHECK(delegate->handedOn == 0);
    view->tapAtDocumentPoint(gfx::Point(width / 2, 20));
    return 0;
}
