// HtmlView: layout and drawing of a help page, what a document may read, documents that are
// malformed, huge or deeply nested, and where taps on links and forms go.

#include "platform/kit/HtmlView.h"
#include "platform/base/Base64.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewScan.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::HtmlView;
using LoadResult = kit::HtmlView::LoadResult;

class RecordingDelegate : public kit::HtmlViewDelegate {
public:
    void htmlViewDidActivateLink(HtmlView&, const std::string& url) override {
        links.push_back(url);
    }
    void htmlViewDidSubmitForm(HtmlView&, const std::string& url) override { forms.push_back(url); }
    std::vector<std::string> links;
    std::vector<std::string> forms;
};

class HtmlViewTest : public kittest::KitTest {
protected:
    HtmlViewTest() {
        m_previousSink = base::Log::setSink(
            [this](base::LogLevel, std::string_view category, std::string_view message) {
                if (category == "HtmlView") {
                    m_logLines.emplace_back(message);
                }
            });
        m_view = std::make_shared<HtmlView>();
        m_view->setFrame(gfx::Rect(0, 0, 375, 667));
        m_view->setResourceResolver([this](const std::string& url, const std::string&) {
            m_asked.push_back(url);
            return m_page.read(url);
        });
        m_view->setDelegate(m_delegate);
    }
    ~HtmlViewTest() override { base::Log::setSink(m_previousSink); }

    /// The first `height` points of the document laid out at `width`, on white.
    gfx::Image render(double width, double height) {
        m_view->layoutDocument(width);
        gfx::BitmapContext context(static_cast<int>(width), static_cast<int>(height));
        context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
        context.canvas().fillRect(gfx::Rect(0, 0, width, height));
        m_view->drawDocument(context.canvas(), gfx::Rect(0, 0, width, height));
        return context.makeImage();
    }

    htmlviewtest::HelpPage m_page = htmlviewtest::makeHelpPage();
    std::shared_ptr<HtmlView> m_view;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::string> m_asked;
    std::vector<std::string> m_logLines;
    base::Log::Sink m_previousSink;
};

TEST_F(HtmlViewTest, HelpPageLaysOutAndDrawsOnThePhoneAndThePad) {
    struct Case {
        const char* golden;
        double width;
        double height;
    };
    for (const Case& c :
         {Case{"html_help_page_phone667", 375, 667}, Case{"html_help_page_pad", 768, 1024}}) {
        SCOPED_TRACE(c.golden);
        ASSERT_EQ(m_view->loadHTML(m_page.html, htmlviewtest::kHelpPageURL), LoadResult::Loaded);
        const auto image = render(c.width, c.height);
        EXPECT_TRUE(m_view->refusedResources().empty());
        // The narrower screen makes the longer page.
        EXPECT_GT(m_view->documentSize().height, c.height);
        kittest::expectMatchesGolden(image, c.golden);
    }
    // The style sheet and every picture came through the resolver, relative to the page.
    EXPECT_NE(std::find(m_asked.begin(), m_asked.end(),
                        "kgcontentread-https://content.example/about/help.css"),
              m_asked.end());
    EXPECT_NE(std::find(m_asked.begin(), m_asked.end(),
                        "kgcontentread-https://content.example/about/pictures/topic9.png"),
              m_asked.end());
}

TEST_F(HtmlViewTest, LaysOutAgainWhenTheWidthChangesAndFollowsTheScroll) {
    m_view->loadHTML(m_page.html, htmlviewtest::kHelpPageURL);
    m_view->layoutSubviews();
    const double phoneHeight = m_view->contentSize().height;
    EXPECT_EQ(phoneHeight, m_view->documentSize().height);
    m_view->setFrame(gfx::Rect(0, 0, 768, 1024));
    m_view->layoutSubviews();
    EXPECT_LT(m_view->contentSize().height, phoneHeight);
    m_view->setContentOffset(gfx::Point(0, 300));
    runUntilIdle();
    // The drawn part follows the offset: a subview covering the visible rectangle.
    ASSERT_FALSE(m_view->subviews().empty());
    bool found = false;
    for (const auto& subview : m_view->subviews()) {
        found = found || subview->frame() == gfx::Rect(0, 300, 768, 1024);
    }
    EXPECT_TRUE(found);
}

TEST_F(HtmlViewTest, ReadsEveryResourceOnlyThroughTheResolver) {
    const std::string smallPng = base::base64Encode(htmlviewtest::bandedPng(8, 8, 1));
    const std::string hugeData =
        "data:image/png;base64," + std::string(HtmlView::kMaxDataURLBytes, 'A');
    struct Case {
        const char* name;
        std::string html;
        /// What the resolver must have been asked (empty: nothing).
        std::vector<std::string> asked;
        /// Refused or missing URLs (prefixes).
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"file URL", "<img src=\"file:///etc/passwd\">", {}, {"file:"}},
        {"file URL in any case", "<img src=\"FILE:/etc/hosts\">", {}, {"FILE:/etc/hosts"}},
        {"file style sheet",
         "<link rel=\"stylesheet\" href=\"file:///etc/x.css\">",
         {},
         {"file:"}},
        {"base turned to file", "<base href=\"file:///\"><img src=\"x.png\">", {}, {"file:/x.png"}},
        {"path out of the page",
         "<img src=\"../../../../../etc/passwd\">",
         {"kgcontentread-https://content.example/etc/passwd"},
         {"kgcontentread-https://content.example/etc/passwd"}},
        {"remote picture",
         "<img src=\"https://tracker.example/p.png\">",
         {"https://tracker.example/p.png"},
         {"https://tracker.example/p.png"}},
        {"plain http",
         "<img src=\"http://tracker.example/p.png\">",
         {"http://tracker.example/p.png"},
         {"http://tracker.example/p.png"}},
        {"small data picture", "<img src=\"data:image/png;base64," + smallPng + "\">", {}, {}},
        {"data over the cap", "<img src=\"" + hugeData + "\">", {}, {"data:image/png"}},
        {"bad data", "<img src=\"data:image/png;base64,@@@\">", {}, {"data:image/png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_asked.clear();
        ASSERT_EQ(m_view->loadHTML("<html><body>" + c.html + "</body></html>",
                                   htmlviewtest::kHelpPageURL),
                  LoadResult::Loaded);
        m_view->layoutDocument(375);
        EXPECT_EQ(m_asked, c.asked);
        const auto& refused = m_view->refusedResources();
        ASSERT_EQ(refused.size(), c.refused.size());
        for (std::size_t i = 0; i < refused.size(); ++i) {
            EXPECT_TRUE(refused[i].starts_with(c.refused[i])) << refused[i];
        }
    }
}

TEST_F(HtmlViewTest, StyleSheetsImportingEachOtherStopAtTheCap) {
    const std::string css = "@import url(loop.css); body { color: red; }";
    m_page.resources["https://content.example/about/loop.css"] =
        base::Bytes(css.begin(), css.end());
    ASSERT_EQ(m_view->loadHTML("<link rel=\"stylesheet\" href=\"loop.css\"><p>x</p>",
                               htmlviewtest::kHelpPageURL),
              LoadResult::Loaded);
    m_view->layoutDocument(375);
    EXPECT_EQ(m_asked.size(), HtmlView::kMaxStyleSheets);
}

TEST_F(HtmlViewTest, MalformedHugeAndDeepDocumentsShowWhatTheyCan) {
    auto repeat = [](std::string_view part, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) {
            out += part;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string html;
        LoadResult result;
        std::size_t logLines;
    };
    const std::vector<Case> cases = {
        {"over the size cap", repeat("<p>x</p>", HtmlView::kMaxDocumentBytes / 8 + 1),
         LoadResult::TooLarge, 1},
        {"deeply nested", repeat("<div>", 100'000), LoadResult::TooDeep, 1},
        {"nested through misnested formatting", repeat("<b><div></b>", 2'000), LoadResult::TooDeep,
         1},
        {"formatting reopened in every paragraph", repeat("<p><i id=x></p>", 3'000),
         LoadResult::TooDeep, 1},
        {"many unclosed paragraphs", repeat("<p>para", 2'000), LoadResult::Loaded, 0},
        {"many links in a row", repeat("<a href=\"#\">link</a> ", 2'000), LoadResult::Loaded, 0},
        {"nested as deep as allowed", repeat("<div>", HtmlView::kMaxNestingDepth - 3) + "x",
         LoadResult::Loaded, 0},
        {"malformed", "<<<>>><a href=<p></table></td><img src=><td><tr><table><li></ul>\"'",
         LoadResult::Loaded, 0},
        {"unterminated comment and script", "<p>a<!-- never <script>while(1){}", LoadResult::Loaded,
         0},
        {"NUL inside", std::string("<p>before\0after</p>", 19), LoadResult::Loaded, 0},
        {"empty", "", LoadResult::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        EXPECT_EQ(m_view->loadHTML(c.html, htmlviewtest::kHelpPageURL), c.result);
        EXPECT_EQ(m_view->hasDocument(), c.result == LoadResult::Loaded);
        // Lays out and draws without trouble either way.
        render(375, 200);
        EXPECT_EQ(m_logLines.size(), c.logLines);
    }
}

TEST_F(HtmlViewTest, TheStructureBoundCountsWhatTheParserCanMake) {
    struct Case {
        const char* html;
        std::size_t depth;
    };
    for (const Case& c :
         {Case{"<div><p>a</p><p>b</p></div>", 5}, Case{"<ul><li>a<li>b<li>c</ul>", 5},
          Case{"<div><div></div></div><div></div>", 5}, Case{"<br><img><hr><input>", 4},
          Case{"<script><div><div><div></script>", 4}, Case{"<!-- <div><div> --><p>", 4},
          Case{"<b><div></b><b><div></b>", 7}}) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(kit::scanHtmlStructure(c.html).depth, c.depth);
    }
}

TEST_F(HtmlViewTest, OnlyTapsHandLinksAndFormsToTheDelegate) {
    const std::string html =
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=https://away.example/\">"
        "<script>location.href = 'https://away.example/';</script></head>"
        "<body style=\"margin:0\" onload=\"location='https://away.example/'\">"
        "<a href=\"next.html#part\" style=\"display:block;height:40px\">Next</a>"
        "<a href=\"https://example.com/x?y=1\" style=\"display:block;height:40px\">Out</a>"
        "<form action=\"search\"><input type=\"hidden\" name=\"q\" value=\"a b&c\">"
        "<button style=\"display:block;height:40px\">Go</button></form>"
        "<p style=\"height:40px\">plain text</p></body></html>";
    ASSERT_EQ(m_view->loadHTML(html, htmlviewtest::kHelpPageURL), LoadResult::Loaded);
    m_view->layoutDocument(375);
    render(375, 200);
    runUntilIdle();
    EXPECT_TRUE(m_delegate->links.empty());
    EXPECT_TRUE(m_delegate->forms.empty());

    m_view->tapAtDocumentPoint(gfx::Point(20, 20));
    m_view->tapAtDocumentPoint(gfx::Point(20, 60));
    m_view->tapAtDocumentPoint(gfx::Point(20, 100));
    m_view->tapAtDocumentPoint(gfx::Point(20, 140));
    EXPECT_EQ(m_delegate->links, (std::vector<std::string>{
                                     "kgcontentread-https://content.example/about/next.html#part",
                                     "https://example.com/x?y=1"}));
    EXPECT_EQ(m_delegate->forms,
              (std::vector<std::string>{
                  "kgcontentread-https://content.example/about/search?q=a%20b%26c"}));
}

} // namespace
