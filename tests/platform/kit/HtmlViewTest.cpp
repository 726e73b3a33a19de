// HtmlView: layout and drawing of a help page, what a document may read, documents that are
// malformed, huge or deeply nested, the budget every document is built within (each class at
// its cap), loading in the helper, borders, anchors, and where taps on links and forms go.

#include "platform/kit/HtmlView.h"
#include "platform/base/Base64.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/HtmlTreeCount.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "tests/platform/kit/HtmlPlayedFrames.h"
#include "tests/platform/kit/HtmlTestPage.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"
#include "tests/platform/kit/HtmlViewTestLog.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

/// How long a test waits for a page or its tiles: under ThreadSanitizer on a busy machine a
/// launcher's start alone took over 30 s; a passing case returns at once.
constexpr double kHtmlViewWaitSeconds = 180;

using kit::HtmlView;
using LoadResult = kit::HtmlView::LoadResult;
using htmlviewtest::writeFrame;

class RecordingDelegate : public kit::HtmlViewDelegate {
public:
    void htmlViewDidActivateLink(HtmlView&, const std::string& url) override {
        links.push_back(url);
    }
    void htmlViewDidSubmitForm(HtmlView&, const std::string& url) override { forms.push_back(url); }
    void htmlViewDidFailToPaint(HtmlView&) override { ++paintFailures; }
    std::vector<std::string> links;
    std::vector<std::string> forms;
    int paintFailures = 0;
};

class HtmlViewTest : public kittest::KitTest {
protected:
    HtmlViewTest() {
        m_view = std::make_shared<HtmlView>();
        m_view->setFrame(gfx::Rect(0, 0, 375, 667));
        m_view->setResourceResolver(
            [this](const std::string& url, const std::string&, std::size_t maxBytes) {
                m_asked.push_back(url);
                return m_page.read(url, maxBytes);
            });
        m_view->setDelegate(m_delegate);
    }
    ~HtmlViewTest() override {
        // A first screen still on its way would be cut off when a later test ends the launcher,
        // and logged there.
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
    }

    /// Loads `html` into the view and waits for the worker's result.
    LoadResult load(std::string html, std::string url = htmlviewtest::kHelpPageURL) {
        std::optional<LoadResult> result;
        m_view->loadHTML(std::move(html), std::move(url), [&result](LoadResult r) { result = r; });
        EXPECT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); },
                                                   kHtmlViewWaitSeconds));
        return result.value_or(LoadResult::Cancelled);
    }

    /// Gives the view `width` and waits for the document laid out at it.
    void layOutAt(double width) {
        m_view->setFrame(gfx::Rect(0, 0, width, m_view->frame().size.height));
        m_view->layoutSubviews();
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isLoading(); },
                                                   kHtmlViewWaitSeconds));
    }

    /// The first `height` points of the document laid out at `width`, on white, once the
    /// helper has painted them.
    gfx::Image render(double width, double height) {
        layOutAt(width);
        const gfx::Rect area(0, 0, width, height);
        m_view->paintArea(area, 1);
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
        gfx::BitmapContext context(static_cast<int>(width), static_cast<int>(height));
        context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
        context.canvas().fillRect(area);
        m_view->drawDocument(context.canvas(), area);
        // Everything drawn was painted already: nothing new was asked for.
        EXPECT_FALSE(m_view->isPainting());
        return context.makeImage();
    }

    /// What the view draws of the part of the document it shows now, with the tiles it has.
    gfx::Image screen() const {
        const double scale = kit::Screen::main().scale();
        const gfx::Rect visible = m_view->bounds();
        gfx::BitmapContext context(static_cast<int>(visible.size.width * scale),
                                   static_cast<int>(visible.size.height * scale),
                                   gfx::Opacity::Translucent, scale);
        context.canvas().translate(-visible.origin.x, -visible.origin.y);
        m_view->drawDocument(context.canvas(), visible);
        return context.makeImage();
    }

    static std::string repeat(std::string_view part, std::size_t times) {
        std::string out;
        out.reserve(part.size() * times);
        for (std::size_t i = 0; i < times; ++i) {
            out += part;
        }
        return out;
    }

    htmlviewtest::HelpPage m_page = htmlviewtest::makeHelpPage();
    std::shared_ptr<HtmlView> m_view;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::string> m_asked;
    htmlviewtest::ViewLog m_logLines;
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
        m_view->setFrame(gfx::Rect(0, 0, c.width, c.height));
        ASSERT_EQ(load(m_page.html), LoadResult::Loaded);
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
    ASSERT_EQ(load(m_page.html), LoadResult::Loaded);
    m_view->layoutSubviews();
    const double phoneHeight = m_view->contentSize().height;
    EXPECT_EQ(phoneHeight, m_view->documentSize().height);
    m_view->setFrame(gfx::Rect(0, 0, 768, 1024));
    m_view->layoutSubviews();
    // The phone's layout shows until the worker has laid the page out at the new width.
    EXPECT_TRUE(m_view->isLoading());
    EXPECT_EQ(m_view->contentSize().height, phoneHeight);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isLoading(); },
                                               kHtmlViewWaitSeconds));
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

TEST_F(HtmlViewTest, LaysOutOnTheWorkerAndKeepsThePageShownUntilTheNextIsReady) {
    ASSERT_EQ(load("<p id=first>first</p>"), LoadResult::Loaded);
    std::vector<LoadResult> results;
    m_view->loadHTML("<p>replaced</p>", htmlviewtest::kHelpPageURL,
                     [&results](LoadResult r) { results.push_back(r); });
    m_view->loadHTML("<p id=second>second</p>", htmlviewtest::kHelpPageURL,
                     [&results](LoadResult r) { results.push_back(r); });
    // Nothing was parsed on the main thread: the first page still shows.
    EXPECT_TRUE(m_view->isLoading());
    EXPECT_TRUE(m_view->anchorPosition("first"));
    // The load the second one replaced reports so at once; the second shows when it is ready.
    EXPECT_EQ(results, std::vector<LoadResult>{LoadResult::Cancelled});
    ASSERT_TRUE(base::RunLoop::main().runUntil([&results] { return results.size() == 2; },
                                               kHtmlViewWaitSeconds));
    EXPECT_EQ(results.back(), LoadResult::Loaded);
    EXPECT_FALSE(m_view->anchorPosition("first"));
    EXPECT_TRUE(m_view->anchorPosition("second"));
}

TEST_F(HtmlViewTest, ASecondLayoutAtTheSameWidthGivesTheSameHeight) {
    // Floats and a relatively placed picture: laid out again in place, litehtml let this page
    // grow by 60 points at every layout.
    const std::string html =
        "word more text 0 word more text 1 </div>word more text 3 <span "
        "style='overflow:hidden'><br style='float:left'>word more text 6 word more text 7 <td "
        "style='overflow:hidden'><img style='position:relative;top:5px'><center "
        "style='font-size:30px'>word more text 11 <blockquote style='float:right;width:40%'>"
        "</div>";
    ASSERT_EQ(load(html), LoadResult::Loaded);
    const double first = m_view->documentSize().height;
    layOutAt(200);
    layOutAt(375);
    EXPECT_EQ(m_view->documentSize().height, first);
    layOutAt(200);
    layOutAt(375);
    EXPECT_EQ(m_view->documentSize().height, first);
}

TEST_F(HtmlViewTest, AnchorsGiveTheirPositionAndScrollThere) {
    ASSERT_EQ(load("<body style='margin:0'><div style='height:1000px'>top</div>"
                   "<h2 id='part' style='margin:0'>Part</h2><div style='height:2000px'></div>"
                   "<a name='named'>named</a><div style='height:100px'></div></body>"),
              LoadResult::Loaded);
    EXPECT_EQ(m_view->anchorPosition("part"), 1000);
    EXPECT_FALSE(m_view->anchorPosition("missing"));
    EXPECT_TRUE(m_view->scrollToAnchor("part"));
    EXPECT_EQ(m_view->contentOffset().y, 1000);
    // An anchor near the end scrolls as far as the document goes.
    EXPECT_TRUE(m_view->scrollToAnchor("named"));
    EXPECT_EQ(m_view->contentOffset().y, m_view->contentSize().height - 667);
    EXPECT_FALSE(m_view->scrollToAnchor("missing"));
    EXPECT_EQ(m_view->contentOffset().y, m_view->contentSize().height - 667);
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
        {"file URL in any case", "<img src=\"FILE:/etc/hosts\">", {}, {"file:/etc/hosts"}},
        {"file style sheet", "<link rel=\"stylesheet\" href=\"file:///etc/x.css\">", {}, {"file:"}},
        {"base turned to file", "<base href=\"file:///\"><img src=\"x.png\">", {}, {"file:"}},
        {"scheme in capitals",
         "<img src=\"HTTPS://Tracker.example/p.png\">",
         {"https://Tracker.example/p.png"},
         {"https://Tracker.example/p.png"}},
        {"colon after a path character",
         "<img src=\"pictures/a:b.png\"><img src=\"a b:c.png\">",
         {"kgcontentread-https://content.example/about/pictures/a:b.png",
          "kgcontentread-https://content.example/about/a b:c.png"},
         {"kgcontentread-https://content.example/about/pictures/a:b.png",
          "kgcontentread-https://content.example/about/a b:c.png"}},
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
        ASSERT_EQ(load("<html><body>" + c.html + "</body></html>"), LoadResult::Loaded);
        EXPECT_EQ(m_asked, c.asked);
        const auto& refused = m_view->refusedResources();
        ASSERT_EQ(refused.size(), c.refused.size());
        for (std::size_t i = 0; i < refused.size(); ++i) {
            EXPECT_TRUE(refused[i].starts_with(c.refused[i])) << refused[i];
        }
    }
}

TEST_F(HtmlViewTest, StyleSheetsLoadTheirImportsWithinTheCaps) {
    auto css = [](std::string_view text) { return base::Bytes(text.begin(), text.end()); };
    // Written with quotes, with url(), relative to the importing sheet.
    m_page.resources["https://content.example/about/quoted.css"] =
        css("@import \"sub/single.css\"; p { color: #ff0000; }");
    m_page.resources["https://content.example/about/sub/single.css"] =
        css("@import url('../green.css'); h1 { color: #0000ff; }");
    m_page.resources["https://content.example/about/green.css"] = css("body { margin: 0 }");
    ASSERT_EQ(load("<link rel=\"stylesheet\" href=\"quoted.css\"><p>x</p>"), LoadResult::Loaded);
    EXPECT_EQ(m_asked, (std::vector<std::string>{
                           "kgcontentread-https://content.example/about/quoted.css",
                           "kgcontentread-https://content.example/about/sub/single.css",
                           "kgcontentread-https://content.example/about/green.css"}));
    EXPECT_TRUE(m_view->refusedResources().empty());

    // Sheets importing each other in a circle stop at the count.
    m_page.resources["https://content.example/about/loop.css"] =
        css("@import url(loop.css); body { color: red; }");
    m_asked.clear();
    ASSERT_EQ(load("<link rel=\"stylesheet\" href=\"loop.css\"><p>x</p>"), LoadResult::Loaded);
    EXPECT_EQ(m_asked.size(), HtmlView::kMaxStyleSheets);

    // Large sheets chained by imports stop at the total: the first is read, the rest left out.
    const std::string filler =
        repeat(".unused-rule-name { color: #123456; }\n", HtmlView::kMaxStyleSheetBytes / 40 - 20);
    for (int i = 0; i < 4; ++i) {
        m_page.resources["https://content.example/about/big" + std::to_string(i) + ".css"] =
            css("@import \"big" + std::to_string(i + 1) + ".css\";\n" + filler);
    }
    ASSERT_EQ(load("<link rel=\"stylesheet\" href=\"big0.css\"><p>x</p>"), LoadResult::Loaded);
    ASSERT_EQ(m_view->refusedResources().size(), 1u);
    EXPECT_EQ(m_view->refusedResources()[0],
              "kgcontentread-https://content.example/about/big1.css");
}

TEST_F(HtmlViewTest, MalformedHugeAndDeepDocumentsShowWhatTheyCan) {
    struct Case {
        const char* name;
        std::string html;
        LoadResult result;
        std::size_t logLines;
    };
    const std::vector<Case> cases = {
        {"over the size cap", repeat("<p>x</p>", HtmlView::kMaxDocumentBytes / 8 + 1),
         LoadResult::TooLarge, 1},
        {"deeply nested", repeat("<div>", 100'000), LoadResult::TooComplex, 1},
        {"nested through misnested formatting", repeat("<b><div></b>", 2'000),
         LoadResult::TooComplex, 1},
        {"many unclosed paragraphs", repeat("<p>para", 2'000), LoadResult::Loaded, 0},
        {"many links in a row", repeat("<a href=\"#\">link</a> ", 2'000), LoadResult::Loaded, 0},
        {"malformed", "<<<>>><a href=<p></table></td><img src=><td><tr><table><li></ul>\"'",
         LoadResult::Loaded, 0},
        {"markup errors without end", repeat("<td>x", 3'000), LoadResult::TooComplex, 1},
        {"unterminated comment and script", "<p>a<!-- never <script>while(1){}", LoadResult::Loaded,
         0},
        {"NUL inside", std::string("<p>before\0after</p>", 19), LoadResult::Loaded, 0},
        {"empty", "", LoadResult::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        EXPECT_EQ(load(c.html), c.result);
        EXPECT_EQ(m_view->hasDocument(), c.result == LoadResult::Loaded);
        // Draws without trouble either way.
        render(375, 200);
        EXPECT_EQ(m_logLines.size(), c.logLines);
    }
}

TEST_F(HtmlViewTest, TheCapsHoldOnTheTreeTheParserBuilds) {
    // Each construct hid markup from a reading of the text (or made it look self-closed): the
    // parser's tree nests `levels` divs inside body whatever the text looks like.
    const std::size_t atCap = HtmlView::kMaxNestingDepth - 2;
    const std::vector<std::pair<const char*, std::string>> openers = {
        {"<!-->", "<!-->"},
        {"<!--->", "<!--->"},
        {"</<style>", "</<style>"},
        {"<div/>", ""},
        {"svg style", "<svg><style></style></svg>"},
        {"svg title", "<svg><title></title></svg>"},
        {"math textarea", "<math><textarea></textarea></math>"},
    };
    for (const auto& [name, opener] : openers) {
        SCOPED_TRACE(name);
        const char* tag = std::string_view(name) == "<div/>" ? "<div/>" : "<div>";
        for (const std::size_t levels : {atCap, atCap + 1}) {
            m_logLines.clear();
            const std::string html = opener + repeat(tag, levels) + "x";
            EXPECT_EQ(kit::countHtmlTree(html, {64 << 20, 5, 100'000, 200}).depth, levels + 2);
            EXPECT_EQ(load(html), levels == atCap ? LoadResult::Loaded : LoadResult::TooDeep);
            EXPECT_EQ(m_logLines.size(), levels == atCap ? 0u : 1u);
        }
    }

    // Implied rows and cloned formatting elements count as the parser makes them.
    struct Count {
        std::string html;
        std::size_t depth;
        std::size_t elements;
    };
    for (const Count& c :
         {Count{"<div><p>a</p><p>b</p></div>", 4, 6}, Count{"<table><td>a</table>", 6, 7},
          Count{"<p><b>x<p>y", 4, 7}, Count{"<br><img><hr><input>", 3, 7}}) {
        SCOPED_TRACE(c.html);
        const auto count = kit::countHtmlTree(c.html, {64 << 20, 5, 100'000, 200});
        EXPECT_EQ(count.depth, c.depth);
        EXPECT_EQ(count.elements, c.elements);
    }

    // Elements and words: at the cap the page shows, one more and it is refused.
    const std::size_t bodyElements = HtmlView::kMaxElements - 3;
    EXPECT_EQ(load(repeat("<i></i>", bodyElements)), LoadResult::Loaded);
    EXPECT_EQ(load(repeat("<i></i>", bodyElements + 1)), LoadResult::TooLarge);
    // Words are counted without the spaces between them; the elements of text (words, Chinese
    // characters, runs of white space) have a cap of their own.
    const std::size_t words = HtmlView::kMaxWords;
    EXPECT_EQ(load("<p>" + repeat("w ", words) + "</p>"), LoadResult::Loaded);
    EXPECT_EQ(load("<p>" + repeat("w ", words) + "w</p>"), LoadResult::TooLarge);
    const std::size_t pairs = HtmlView::kMaxTextRuns / 2;
    EXPECT_EQ(load("<p>" + repeat("\xe4\xb8\xad ", pairs) + "</p>"), LoadResult::Loaded);
    EXPECT_EQ(load("<p>" + repeat("\xe4\xb8\xad ", pairs) + "\xe4\xb8\xad</p>"),
              LoadResult::TooLarge);
    // White space kept as written is cut into the pieces it is drawn as, each one counted:
    // inside pre by the parse, under a style that keeps it as the styled tree is cut.
    for (const char* open : {"<pre>", "<div style=\"white-space:pre\">"}) {
        SCOPED_TRACE(open);
        const std::string lines = std::string(open) + "x" + repeat("\n", 10'000);
        EXPECT_EQ(load(lines + "</p>"), LoadResult::Loaded);
        EXPECT_EQ(load(lines + repeat("\n", HtmlView::kMaxTextRuns) + "</p>"),
                  LoadResult::TooLarge);
    }
}

TEST(HtmlTreeCountTest, TextCountsTheElementsLitehtmlMakesOfIt) {
    // Words are what is shaped; Chinese and Japanese characters, runs of white space, comments
    // and a script's text are elements of text (runs) but no words.
    struct Case {
        const char* name;
        std::string html;
        std::size_t words;
        std::size_t characters;
        std::size_t textRuns;
    };
    const std::string spaces64(HtmlView::kMaxRunCharacters, ' ');
    const Case cases[] = {
        {"words and the space between", "<p>one two</p>", 2, 0, 3},
        {"a run of white space is one", "<p>one \n\t  two</p>", 2, 0, 3},
        {"a run as long as a piece of a word", "<p>a" + spaces64 + "b</p>", 2, 0, 3},
        {"a longer run is cut", "<p>a" + spaces64 + " b</p>", 2, 0, 4},
        {"a word longer than a piece", "<p>" + std::string(65, 'w') + "</p>", 2, 0, 2},
        {"white space between tags", "<div>\n      <p>x</p>\n    </div>", 1, 0, 3},
        {"white space between tags, cut", "<div>" + spaces64 + " <p>x</p></div>", 1, 0, 3},
        {"inside pre, as drawn", "<pre>a\n\n\t  b</pre>", 2, 0, 6},
        {"Chinese, a comma with its character",
         "<p>\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x8c\xe6\x97\xa5</p>", 0, 3, 3},
        {"kana", "<p>\xe3\x81\x82\xe3\x81\x84\xe3\x82\xa2</p>", 0, 3, 3},
        {"a script", "<script>var a = 1; b = 2;</script><p>x</p>", 1, 0, 2},
        {"a comment", "<p>x<!-- a comment --></p>", 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = kit::countHtmlTree(c.html, {64 << 20, 5, 100'000, 64});
        EXPECT_EQ(count.words, c.words);
        EXPECT_EQ(count.characters, c.characters);
        EXPECT_EQ(count.textRuns, c.textRuns);
        // What the count holds the document to is what litehtml holds once it is built (a
        // script's text it reads and lets go).
        kit::HtmlPageContainer document;
        ASSERT_EQ(htmlviewtest::buildTestPage(document, {c.html}), LoadResult::Loaded);
        EXPECT_EQ(document.textElements(), c.textRuns - (c.name == std::string("a script")));
    }
}

TEST_F(HtmlViewTest, OrdinaryArticlesShowInAnySourceFormattingAndWritingSystem) {
    // What decides it is the count; one of them is built too. The article the caps once
    // refused (59,775 words and white-space characters) is the second.
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"15,000 words, a paragraph a line", htmlviewtest::makeFormattedArticle(15'000, "", 0)},
        {"15,000 words, indented 32 spaces and wrapped at 100 columns",
         htmlviewtest::makeFormattedArticle(15'000, std::string(32, ' '), 100)},
        {"15,000 words, indented with tabs",
         htmlviewtest::makeFormattedArticle(15'000, "\t\t\t\t\t\t", 60)},
        {"15,000 words, a word a line", htmlviewtest::makeFormattedArticle(15'000, "        ", 1)},
        {"20,000 Chinese characters", htmlviewtest::makeEastAsianText(20'000, false)},
        {"20,000 Japanese characters", htmlviewtest::makeEastAsianText(20'000, true)},
    };
    kit::HtmlParseLimits limits{64 << 20, 5, 100'000, HtmlView::kMaxRunCharacters};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = kit::countHtmlTree(c.html, limits);
        EXPECT_LE(count.words, HtmlView::kMaxWords);
        EXPECT_LE(count.textRuns, HtmlView::kMaxTextRuns);
    }
    m_logLines.clear();
    EXPECT_EQ(load(cases[1].html), LoadResult::Loaded);
    EXPECT_TRUE(m_logLines.empty());
}

TEST(HtmlPageContainerText, WhiteSpaceCollapsesOrIsKeptAsABrowserShowsIt) {
    // Lines of 20 points: how many a text takes shows where white space collapsed and where it
    // made line breaks; a long line of Chinese or of kana breaks between its characters.
    struct Case {
        const char* name;
        std::string html;
        double height;
    };
    std::string kana;
    for (int i = 0; i < 60; ++i) {
        kana += "\xe3\x81\x82";
    }
    const Case cases[] = {
        {"collapses", "<div>a\n\n\n      b</div>", 20},
        {"collapses between tags", "<div><b>a</b>\n\n\n      <b>b</b></div>", 20},
        {"pre", "<pre>a\n\n\n      b</pre>", 80},
        {"pre, between tags", "<pre><b>a</b>\n\n<b>b</b></pre>", 60},
        {"pre-wrap", "<div style=\"white-space:pre-wrap\">a\n\n      b</div>", 60},
        {"pre-line", "<div style=\"white-space:pre-line\">a\n      b\nc</div>", 60},
        {"pre-line, between tags",
         "<div style=\"white-space:pre-line\"><b>a</b>\n      <b>b</b></div>", 40},
        {"kana", "<div style=\"width:100px\">" + kana + "</div>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::HtmlPageContainer document;
        ASSERT_EQ(htmlviewtest::buildTestPage(
                      document, {"<body style=\"margin:0;font-size:16px;line-height:20px\">"
                                 "<style>pre{margin:0}</style>" +
                                 c.html}),
                  LoadResult::Loaded);
        if (c.height > 0) {
            EXPECT_EQ(document.size().height, c.height);
        } else {
            EXPECT_GE(document.size().height, 100);
        }
    }
    // Indentation kept as written moves the word after it.
    const auto inkStart = [](const std::string& html) {
        kit::HtmlPageContainer document;
        EXPECT_EQ(htmlviewtest::buildTestPage(document, {"<body style=\"margin:0\">" + html,
                                                         "https://x.example/", 375, 100}),
                  LoadResult::Loaded);
        gfx::BitmapContext context(375, 100);
        context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
        context.canvas().fillRect(gfx::Rect(0, 0, 375, 100));
        document.draw(context.canvas(), gfx::Rect(0, 0, 375, 100));
        const auto image = context.makeImage();
        for (int x = 0; x < 375; ++x) {
            for (int y = 0; y < 100; ++y) {
                if (kittest::pixel(image, x, y)[0] < 128) {
                    return x;
                }
            }
        }
        return -1;
    };
    const int flush = inkStart("<pre>x</pre>");
    EXPECT_GE(flush, 0);
    EXPECT_GT(inkStart("<pre>        x</pre>"), flush + 24);
    EXPECT_GT(inkStart("<pre>\tx</pre>"), flush + 12);
    EXPECT_LT(inkStart("<div>        x</div>"), flush + 4);
}

TEST_F(HtmlViewTest, ALongArticleWithTablesAndPicturesShows) {
    // 10,000 words, indented as an editor writes them: the words and the white space between
    // them and the tags are well within their caps.
    m_page = htmlviewtest::makeArticle(10'000);
    const auto count = kit::countHtmlTree(m_page.html, {64 << 20, 5, 100'000, 64});
    EXPECT_GE(count.words, 10'000u);
    EXPECT_LE(count.words, 10'050u);
    EXPECT_GT(count.textRuns, 2 * count.words);
    EXPECT_LT(count.textRuns, 3 * count.words);
    EXPECT_EQ(load(m_page.html), LoadResult::Loaded) << m_logLines.front();
    EXPECT_TRUE(m_logLines.empty());
    EXPECT_GT(m_view->documentSize().height, 20'000);
}

TEST(HtmlTreeCountTest, NotesTheStyleSheetsAndPicturesTheDocumentReadsFirst) {
    // What the helper asks the view for in one batch before litehtml reads anything: in
    // document order, as written, at most as many as the limits say.
    kit::HtmlParseLimits limits{64 << 20, 5, 100'000, 200};
    limits.maxStyleSheetLinks = 2;
    limits.maxPictureLinks = 2;
    const auto count = kit::countHtmlTree(
        "<base href='https://b.example/x/'><base href='https://other.example/'>"
        "<link rel=icon href=icon.png><link rel=stylesheet href=a.css><p><img src=1.png>"
        "<img><img src=''></p><link rel=stylesheet><link rel=stylesheet href='../b.css'>"
        "<table><td><img src=2.png></table><link rel=stylesheet href=c.css><img src=3.png>",
        limits);
    EXPECT_EQ(count.baseHref, "https://b.example/x/");
    EXPECT_EQ(count.styleSheets, (std::vector<std::string>{"a.css", "../b.css"}));
    EXPECT_EQ(count.pictures, (std::vector<std::string>{"1.png", "2.png"}));
    // Without limits for them, nothing is noted.
    const auto none = kit::countHtmlTree("<link rel=stylesheet href=a.css><img src=1.png>",
                                         {64 << 20, 5, 100'000, 200});
    EXPECT_TRUE(none.styleSheets.empty());
    EXPECT_TRUE(none.pictures.empty());
}

TEST_F(HtmlViewTest, TablesAndFloatsNestOnlyAsDeepAsTheBudgetAllows) {
    auto tables = [](std::size_t levels) {
        return repeat("<table><tr><td>cell", levels) + "x" + repeat("</td></tr></table>", levels);
    };
    auto floats = [](std::size_t levels) {
        return repeat("<div style=\"float:left;width:90%\">float ", levels) + "x" +
               repeat("</div>", levels);
    };
    auto cssTables = [](std::size_t levels) {
        return repeat("<div style=\"display:table\"><div style=\"display:table-cell\">c ", levels) +
               repeat("</div></div>", levels);
    };
    struct Case {
        const char* name;
        std::string atCap;
        std::string overCap;
    };
    for (const Case& c : {Case{"tables", tables(HtmlView::kMaxTableNesting),
                               tables(HtmlView::kMaxTableNesting + 1)},
                          Case{"tables made by style", cssTables(HtmlView::kMaxTableNesting),
                               cssTables(HtmlView::kMaxTableNesting + 1)},
                          Case{"floats", floats(HtmlView::kMaxFloatNesting),
                               floats(HtmlView::kMaxFloatNesting + 1)}}) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        EXPECT_EQ(load(c.atCap), LoadResult::Loaded);
        EXPECT_EQ(load(c.overCap), LoadResult::TooDeep);
        EXPECT_EQ(m_logLines.size(), 1u);
    }
}

TEST_F(HtmlViewTest, StyleRulesThatTakeTooLongToMatchRefuseThePage) {
    // Every rule walks up through every ancestor of every element.
    std::string css = "<style>";
    for (int i = 0; i < 20; ++i) {
        css += "p.c" + std::to_string(i) + " div div div div span { color: red }\n";
    }
    css += "</style>";
    const std::string body = repeat("<div>", 60) + repeat("<span>x</span>", 1'000);
    m_logLines.clear();
    EXPECT_EQ(load(css + body), LoadResult::TooComplex);
    EXPECT_EQ(m_logLines.size(), 1u);
    // The same page with a few rules shows.
    EXPECT_EQ(load("<style>div span { color: red }</style>" + body), LoadResult::Loaded);
}

TEST_F(HtmlViewTest, ALongWordWrapsInPiecesAndAFrameDrawsOnlyWhatItShows) {
    const std::string word(HtmlView::kMaxDocumentBytes - 100, 'w');
    ASSERT_EQ(load("<p>" + word + "</p>"), LoadResult::Loaded);
    // The word breaks into lines of a few dozen characters instead of one line a mile long.
    EXPECT_LT(m_view->documentSize().width, 2'000);
    EXPECT_GT(m_view->documentSize().height, 10'000);
    const auto image = render(375, 200);
    EXPECT_NE(kittest::pixel(image, 0, 0), kittest::kClear);
}

TEST_F(HtmlViewTest, OneFramePaintsOnlyAFewScreensOfBackgroundAndBorder) {
    // Boxes stacked on the same place: the first ones fill the budget, the later ones (which
    // would be on top) are left unpainted, and the page says so once.
    struct Case {
        const char* name;
        std::size_t screens;
        /// A box at the top left up to its colour.
        std::string box;
        const char* logged;
        /// Where the first boxes show, each looked at in a frame of its own.
        std::vector<gfx::Point> points;
    };
    const std::vector<Case> cases = {
        {"backgrounds",
         static_cast<std::size_t>(HtmlView::kMaxBackgroundScreens),
         "<div style=\"position:absolute;left:0;top:0;width:375px;height:667px;background:",
         "backgrounds",
         {gfx::Point(100, 100), gfx::Point(100, 100)}},
        // All border, nothing inside.
        {"borders",
         static_cast<std::size_t>(HtmlView::kMaxBorderScreens),
         "<div style=\"position:absolute;left:0;top:0;width:0;height:0;border:400px solid ",
         "borders",
         {gfx::Point(100, 100), gfx::Point(300, 600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = "<body style=\"margin:0\">" +
                                 repeat(c.box + "#ff0000\"></div>", c.screens) +
                                 repeat(c.box + "#0000ff\"></div>", 20) + "</body>";
        m_logLines.clear();
        ASSERT_EQ(load(html), LoadResult::Loaded);
        // The budget holds at every frame.
        for (const gfx::Point point : c.points) {
            const auto image = render(375, 667);
            EXPECT_TRUE(kittest::near(
                kittest::pixel(image, static_cast<int>(point.x), static_cast<int>(point.y)),
                kittest::kRed));
        }
        // Said once for the page, not at every tile or frame.
        ASSERT_EQ(m_logLines.size(), 1u);
        EXPECT_NE(m_logLines[0].find(c.logged), std::string::npos) << m_logLines[0];
    }

    // A picture of one point repeated over the page is one fill, not a loop over its tiles.
    m_page.resources["https://content.example/about/dot.png"] = htmlviewtest::bandedPng(1, 1, 2);
    ASSERT_EQ(load("<body style=\"margin:0;height:100000px;background:url(dot.png)\"></body>"),
              LoadResult::Loaded);
    const auto image = render(375, 667);
    EXPECT_NE(kittest::pixel(image, 370, 660), kittest::kWhite);
}

TEST_F(HtmlViewTest, BelowAShortPageItsBackgroundFillsTheView) {
    ASSERT_EQ(load("<html style=\"background:#0000ff\"><body><p>A short page.</p></body></html>"),
              LoadResult::Loaded);
    ASSERT_LT(m_view->documentSize().height, 300);
    const auto image = render(375, 667);
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 187, 5), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 187, 640), kittest::kBlue));
}

TEST_F(HtmlViewTest, PicturesShownSmallerThanTheyAreAreReducedOnceByTheBuild) {
    // A frame filtering a large picture down took tens of milliseconds; the build reduces each
    // picture of an img element to the pixels it is shown at (on a screen of 2 pixels a point).
    // Stripes two pixels wide under bands of colour: fine detail that a copy of the wrong size
    // or place would smear.
    gfx::BitmapContext stripes(400, 400);
    for (int x = 0; x < 400; x += 4) {
        stripes.canvas().setFillColor(gfx::Color::fromHSB(x / 400.0, 0.8, 0.9));
        stripes.canvas().fillRect(gfx::Rect(x, 0, 2, 400));
    }
    m_page.resources["https://content.example/about/big.png"] =
        gfx::encodePng(stripes.makeImage()).valueOr(base::Bytes{});
    const auto build = [this](const std::string& body) {
        auto document = std::make_unique<kit::HtmlPageContainer>();
        kit::HtmlPageContainer::Request request;
        request.html = "<body style=\"margin:0\">" + body + "</body>";
        request.documentURL = htmlviewtest::kHelpPageURL;
        request.resolver = [this](const std::string& url, const std::string&,
                                  std::size_t maxBytes) { return m_page.read(url, maxBytes); };
        request.width = 375;
        request.viewportHeight = 667;
        request.scale = 2;
        EXPECT_EQ(document->build(std::move(request), nullptr), LoadResult::Loaded);
        return document;
    };
    const auto img = [](int side) {
        return "<img src=\"big.png\" style=\"display:block;width:" + std::to_string(side) +
               "px;height:" + std::to_string(side) + "px\">";
    };
    // Shown at 100 and 50 points (twice): two copies. At 300 points it has fewer pixels than
    // shown: none.
    auto document = build(img(100) + img(50) + img(50) + img(300));
    EXPECT_EQ(document->fittedPixels(), 200u * 200u + 100u * 100u);

    // The frame shows what filtering the picture itself shows.
    gfx::BitmapContext fitted(200, 200, gfx::Opacity::Opaque, 2);
    document->draw(fitted.canvas(), gfx::Rect(0, 0, 100, 100));
    const auto picture =
        gfx::decodeImage(m_page.resources["https://content.example/about/big.png"]);
    ASSERT_TRUE(picture);
    gfx::BitmapContext direct(200, 200, gfx::Opacity::Opaque, 2);
    direct.canvas().drawImage(*picture, gfx::Rect(0, 0, 100, 100));
    const auto shown = fitted.makeImage();
    const auto expected = direct.makeImage();
    for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 200; x += 7) {
            ASSERT_TRUE(
                kittest::near(kittest::pixel(shown, x, y), kittest::pixel(expected, x, y), 8))
                << x << ", " << y;
        }
    }

    // One picture shown at many sizes: the copies hold at most the pixels pictures may.
    std::string many;
    for (int side = 140; side < 200; ++side) {
        many += img(side);
    }
    document = build(many);
    EXPECT_LE(document->fittedPixels(), HtmlView::kMaxImagePixels);
    EXPECT_GT(document->fittedPixels(), HtmlView::kMaxImagePixels / 2);
}

TEST_F(HtmlViewTest, BordersAreRoundedAndDashedAsTheirStyleSays) {
    const std::string html = "<body style=\"margin:0;padding:10px\">"
                             "<div style=\"margin:0 0 10px 0;width:100px;height:60px;"
                             "border:6px solid #0000ff;border-radius:24px\"></div>"
                             "<div style=\"margin:0 0 10px 0;width:100px;height:60px;"
                             "border:6px dashed #ff0000\"></div>"
                             "<div style=\"margin:0 0 10px 0;width:100px;height:60px;"
                             "border-top:6px dotted #00ff00;border-bottom:6px solid #ff0000\">"
                             "</div></body>";
    ASSERT_EQ(load(html), LoadResult::Loaded);
    const auto image = render(375, 300);
    // Rounded: the box's corner is outside the curve; the middle of its side is on it.
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 11, 11), kittest::kWhite));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 70, 12), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 11, 50), kittest::kBlue));
    // Dashed: along the top edge, dashes and gaps.
    int red = 0;
    int white = 0;
    for (int x = 12; x < 120; ++x) {
        const auto p = kittest::pixel(image, x, 95);
        red += kittest::near(p, kittest::kRed, 60) ? 1 : 0;
        white += kittest::near(p, kittest::kWhite, 60) ? 1 : 0;
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 20);
    // Dotted on top, solid below, in one box.
    int green = 0;
    int gaps = 0;
    for (int x = 12; x < 108; ++x) {
        const auto p = kittest::pixel(image, x, 177);
        green += kittest::near(p, kittest::kGreen, 80) ? 1 : 0;
        gaps += kittest::near(p, kittest::kWhite, 80) ? 1 : 0;
    }
    EXPECT_GT(green, 10);
    EXPECT_GT(gaps, 10);
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 60, 243), kittest::kRed));
}

TEST_F(HtmlViewTest, DottedBordersAreTheDotsCairoDashesMake) {
    // Dotted borders are drawn dot by dot, only the dots the painted area shows: the picture is
    // the one Cairo's own dashes make (the pattern {0, 2 x width} with round caps along the
    // border's middle line), whether the area is painted in one pass or tile by tile.
    struct Box {
        double x, y, side, height, border, radius;
    };
    const std::vector<Box> boxes = {{10, 10, 150, 90, 3, 0},
                                    {180, 10, 170, 120, 10, 0},
                                    {10, 150, 160, 110, 7, 30},
                                    {190, 150, 150, 150, 1, 12},
                                    {40, 280, 280, 100, 12, 45}};
    const double width = 375;
    const double height = 400;
    const double scale = 2;
    std::string html = "<body style=\"margin:0\">";
    for (const Box& b : boxes) {
        html += "<div style=\"position:absolute;left:" + std::to_string(b.x) +
                "px;top:" + std::to_string(b.y) +
                "px;width:" + std::to_string(b.side - 2 * b.border) +
                "px;height:" + std::to_string(b.height - 2 * b.border) +
                "px;border:" + std::to_string(b.border) +
                "px dotted #b03060;border-radius:" + std::to_string(b.radius) + "px\"></div>";
    }
    html += "</body>";
    kit::HtmlPageContainer document;
    kit::HtmlPageContainer::Request request;
    request.html = html;
    request.documentURL = htmlviewtest::kHelpPageURL;
    request.width = width;
    request.viewportHeight = height;
    request.scale = scale;
    ASSERT_EQ(document.build(std::move(request), nullptr), LoadResult::Loaded);
    const auto blank = [&] {
        auto context = std::make_unique<gfx::BitmapContext>(static_cast<int>(width * scale),
                                                            static_cast<int>(height * scale),
                                                            gfx::Opacity::Opaque, scale);
        context->canvas().setFillColor(gfx::Color(1, 1, 1, 1));
        context->canvas().fillRect(gfx::Rect(0, 0, width, height));
        return context;
    };
    // Cairo's dashes along each border's middle line (corners as quarter ellipses, one cubic
    // curve each).
    auto expected = blank();
    expected->canvas().drawCustom([&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0xb0 / 255.0, 0x30 / 255.0, 0x60 / 255.0);
        for (const Box& b : boxes) {
            const double inset = b.border / 2;
            const double x0 = b.x + inset;
            const double y0 = b.y + inset;
            const double x1 = b.x + b.side - inset;
            const double y1 = b.y + b.height - inset;
            const double r = std::max(0.0, b.radius - inset);
            const double k = r * 0.5522847498;
            cairo_new_path(cr);
            cairo_move_to(cr, x0 + r, y0);
            cairo_line_to(cr, x1 - r, y0);
            cairo_curve_to(cr, x1 - r + k, y0, x1, y0 + r - k, x1, y0 + r);
            cairo_line_to(cr, x1, y1 - r);
            cairo_curve_to(cr, x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1);
            cairo_line_to(cr, x0 + r, y1);
            cairo_curve_to(cr, x0 + r - k, y1, x0, y1 - r + k, x0, y1 - r);
            cairo_line_to(cr, x0, y0 + r);
            cairo_curve_to(cr, x0, y0 + r - k, x0 + r - k, y0, x0 + r, y0);
            cairo_close_path(cr);
            const double dashes[] = {0, 2 * b.border};
            cairo_set_dash(cr, dashes, 2, 0);
            cairo_set_line_width(cr, b.border);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            // A dot that falls on a corner of the line is a round join of its two sides (the
            // default miter join drew it with a square corner).
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        }
    });
    auto onePass = blank();
    document.draw(onePass->canvas(), gfx::Rect(0, 0, width, height));
    auto tiled = blank();
    const double tile = 96;
    for (double y = 0; y < height; y += tile) {
        for (double x = 0; x < width; x += tile) {
            document.draw(tiled->canvas(), gfx::Rect(x, y, tile, tile));
        }
    }
    const auto reference = expected->readRGBA8();
    for (auto* drawn : {onePass.get(), tiled.get()}) {
        SCOPED_TRACE(drawn == onePass.get() ? "one pass" : "tile by tile");
        const auto pixels = drawn->readRGBA8();
        ASSERT_EQ(pixels.size(), reference.size());
        // Dots a 256th of a pixel apart may shade an edge pixel a step differently: no more.
        int differing = 0;
        int worst = 0;
        int dotted = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            int most = 0;
            for (std::size_t c = 0; c < 4; ++c) {
                most = std::max(most, std::abs(int{pixels[i + c]} - int{reference[i + c]}));
            }
            differing += most > 4 ? 1 : 0;
            worst = std::max(worst, most);
            dotted += std::abs(int{reference[i]} - 0xb0) <= 4 && reference[i + 1] <= 0x34 ? 1 : 0;
        }
        EXPECT_GT(dotted, 20'000);
        EXPECT_LT(differing, 50) << "worst difference " << worst;
        EXPECT_LE(worst, 48);
    }
}

TEST_F(HtmlViewTest, PositionedBoxesArePaintedByStackLevelWithinTheirClips) {
    // Fifty levels on one place, the highest first in the document; a box of a level below the
    // page; one inside a box that clips, on top of another of the same level painted before.
    std::string levels;
    for (int z = 50; z >= 1; --z) {
        levels += "<div style=\"position:absolute;left:250px;top:0;width:100px;height:100px;"
                  "z-index:" +
                  std::to_string(z) + ";background:" + (z == 50 ? "#0000ff" : "#ff0000") +
                  "\"></div>";
    }
    const std::string html =
        "<body style=\"margin:0\"><div style=\"position:relative;height:300px\">" + levels +
        "<div style=\"position:absolute;left:0;top:0;width:200px;height:200px;z-index:3;"
        "background:#ff0000\"></div>"
        "<div style=\"position:absolute;left:50px;top:150px;width:100px;height:100px;"
        "z-index:-1;background:#00ff00\"></div>"
        "<div style=\"overflow:hidden;width:100px;height:100px\"><div>"
        "<div style=\"position:absolute;left:80px;top:80px;width:100px;height:100px;z-index:3;"
        "background:#0000ff\"></div></div></div></div></body>";
    ASSERT_EQ(load(html), LoadResult::Loaded);
    const auto image = render(375, 300);
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 300, 50), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 30, 30), kittest::kRed));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 100, 230), kittest::kGreen));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 90, 90), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 150, 150), kittest::kRed));
}

TEST_F(HtmlViewTest, AClassNamedAgainStillMatches) {
    ASSERT_EQ(load("<body style=\"margin:0\"><style>.b.c.c { background: #0000ff }</style>"
                   "<div class=\"a c A b a C c\" style=\"height:50px\"></div></body>"),
              LoadResult::Loaded);
    EXPECT_TRUE(kittest::near(kittest::pixel(render(375, 100), 20, 20), kittest::kBlue));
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
    ASSERT_EQ(load(html), LoadResult::Loaded);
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

TEST_F(HtmlViewTest, TapsAreAnsweredFromTheLinkTableWhereverTheLinksLie) {
    m_page.resources["https://content.example/about/dot.png"] = htmlviewtest::bandedPng(4, 4, 2);
    const std::string html =
        "<body style=\"margin:0;font-size:20px;line-height:30px\">"
        // An inline link wrapped over three lines.
        "<div style=\"width:120px;height:120px\"><a href=\"wrapped.html\">one two three four "
        "five six</a></div>"
        // A picture inside a link.
        "<div style=\"height:60px\"><a href=\"picture.html\"><img src=\"dot.png\" "
        "style=\"width:50px;height:50px\"></a></div>"
        // A link placed over another: the later one is on top.
        "<div style=\"position:relative;height:50px\"><a href=\"under.html\" "
        "style=\"display:block;height:50px\">under</a><a href=\"over.html\" "
        "style=\"position:absolute;left:0;top:0;width:100px;height:50px;display:block\">over</a>"
        "</div>"
        // A submit button with padding in a form, plain text beside it.
        "<form action=\"find#part\"><input type=hidden name=q value=x><button "
        "style=\"padding:10px\">Go</button> plain</form></body>";
    ASSERT_EQ(load(html), LoadResult::Loaded);
    const std::string base = "kgcontentread-https://content.example/about/";
    struct Tap {
        gfx::Point point;
        std::string link;
        std::string form;
    };
    for (const Tap& tap : {
             Tap{{5, 15}, base + "wrapped.html", ""},
             Tap{{5, 45}, base + "wrapped.html", ""},
             Tap{{5, 75}, base + "wrapped.html", ""},
             Tap{{110, 105}, "", ""},
             Tap{{25, 150}, base + "picture.html", ""},
             Tap{{300, 150}, "", ""},
             Tap{{50, 200}, base + "over.html", ""},
             Tap{{150, 200}, base + "under.html", ""},
             Tap{{3, 233}, "", base + "find?q=x"},
             Tap{{360, 240}, "", ""},
         }) {
        SCOPED_TRACE(testing::Message() << tap.point.x << ", " << tap.point.y);
        m_delegate->links.clear();
        m_delegate->forms.clear();
        m_view->tapAtDocumentPoint(tap.point);
        EXPECT_EQ(m_delegate->links,
                  tap.link.empty() ? std::vector<std::string>{} : std::vector{tap.link});
        EXPECT_EQ(m_delegate->forms,
                  tap.form.empty() ? std::vector<std::string>{} : std::vector{tap.form});
    }
}

TEST_F(HtmlViewTest, EveryLinkOfADocumentWithinTheCapsAnswersItsTap) {
    // 2,000 small links, then 1,000 larger ones: the table has every one of them.
    std::string html =
        "<style>.later a{display:block;width:120px;height:40px}</style>"
        "<body style=\"margin:0;font-size:16px;line-height:20px\"><p style=\"margin:0\">";
    for (int i = 0; i < 2'000; ++i) {
        html += "<a href=s" + std::to_string(i) + ">x</a> ";
    }
    html += "</p><div class=later id=later>";
    for (int i = 0; i < 1'000; ++i) {
        html += "<a href=n" + std::to_string(i) + ">link " + std::to_string(i) + "</a>";
    }
    html += "</div>";
    ASSERT_EQ(load(html + "</body>"), LoadResult::Loaded) << m_logLines.front();
    const auto later = m_view->anchorPosition("later");
    ASSERT_TRUE(later);
    const std::string base = "kgcontentread-https://content.example/about/";
    for (int i = 0; i < 1'000; i += 37) {
        SCOPED_TRACE(i);
        const double top = *later + 40 * i;
        for (const gfx::Point point : {gfx::Point(5, top + 5), gfx::Point(115, top + 35)}) {
            m_delegate->links.clear();
            m_view->tapAtDocumentPoint(point);
            EXPECT_EQ(m_delegate->links, std::vector<std::string>{base + "n" + std::to_string(i)});
        }
        m_delegate->links.clear();
        m_view->tapAtDocumentPoint(gfx::Point(200, top + 5));
        EXPECT_TRUE(m_delegate->links.empty());
    }
}

// The link table the helper reports: bounded by links (a link has the boxes it takes), the
// boxes of a link on one line merged into one, and at most so many boxes a link.
TEST(HtmlPageContainerTapTargets, TheTableIsBoundedByLinksAndTheBoxesOfEachLink) {
    const auto build = [](kit::HtmlPageContainer& document, std::string html) {
        EXPECT_EQ(htmlviewtest::buildTestPage(document, {std::move(html)}), LoadResult::Loaded);
    };
    std::string blocks = "<body style=\"margin:0\">";
    for (int i = 0; i < 30; ++i) {
        blocks +=
            "<a href=\"b" + std::to_string(i) + ".html\" style=\"display:block;height:20px\">b</a>";
    }
    kit::HtmlPageContainer blockLinks;
    build(blockLinks, blocks + "</body>");
    const auto firstTen = blockLinks.tapTargets(10, kit::htmlwire::kMaxLinkRects);
    ASSERT_EQ(firstTen.size(), 10u);
    for (std::size_t i = 0; i < firstTen.size(); ++i) {
        EXPECT_EQ(firstTen[i].outcome.url, "https://x.example/b" + std::to_string(i) + ".html");
    }

    // One link over 100 lines, a word in bold on each: a box a line for the link and one for
    // its word, merged into one.
    std::string wrapped = "<body style=\"margin:0;font-size:16px;line-height:20px\">"
                          "<div style=\"width:40px\"><a href=\"w.html\">";
    for (int i = 0; i < 100; ++i) {
        wrapped += "<b>abcdefgh</b> ";
    }
    kit::HtmlPageContainer wrappedLink;
    build(wrappedLink, wrapped + "</a></div></body>");
    const auto lines = wrappedLink.tapTargets(kit::htmlwire::kMaxLinks, 1'000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rects.size(), 100u);
    const auto merged =
        wrappedLink.tapTargets(kit::htmlwire::kMaxLinks, kit::htmlwire::kMaxLinkRects);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_LE(merged[0].rects.size(), kit::htmlwire::kMaxLinkRects);
    for (int line = 0; line < 100; ++line) {
        const gfx::Point point(5, line * 20 + 10);
        EXPECT_TRUE(std::any_of(merged[0].rects.begin(), merged[0].rects.end(),
                                [point](const gfx::Rect& rect) { return rect.contains(point); }))
            << "line " << line;
    }
}

TEST(HtmlPageContainerTables, HeadBodyAndFootRowsAreLaidOutAsRows) {
    // Each cell holds a link, whose box says where the cell's text was laid out: a row's cells
    // side by side, the rows one under the other in the order written.
    std::string html = "<body style=\"margin:0\"><table>";
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"thead", "th"}, {"tbody", "td"}, {"tfoot", "td"}};
    for (const auto& [group, cell] : groups) {
        html += "<" + group + "><tr>";
        for (int column = 0; column < 3; ++column) {
            html += "<" + cell + "><a href=\"" + group + std::to_string(column) +
                    ".html\">cell</a></" + cell + ">";
        }
        html += "</tr></" + group + ">";
    }
    html += "</table></body>";
    kit::HtmlPageContainer document;
    ASSERT_EQ(htmlviewtest::buildTestPage(document, {html}), LoadResult::Loaded);
    const auto targets =
        document.tapTargets(kit::htmlwire::kMaxLinks, kit::htmlwire::kMaxLinkRects);
    ASSERT_EQ(targets.size(), 9u);
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(groups[row].first);
        for (std::size_t column = 0; column < 3; ++column) {
            const auto& target = targets[row * 3 + column];
            ASSERT_EQ(target.rects.size(), 1u);
            const gfx::Rect& box = target.rects[0];
            EXPECT_GT(box.size.width, 10);
            if (column > 0) {
                const gfx::Rect& left = targets[row * 3 + column - 1].rects[0];
                EXPECT_GE(box.minX(), left.maxX()) << "a cell beside the one before it";
                EXPECT_DOUBLE_EQ(box.minY(), left.minY()) << "on the same row";
            }
            if (row > 0) {
                EXPECT_GE(box.minY(), targets[(row - 1) * 3 + column].rects[0].maxY())
                    << "under the row before it";
            }
        }
    }
}

TEST(HtmlPageContainerTapTargets, ALongLinksMergedBoxesCoverNoTallerLinkBesideIt) {
    // A tall box on the line where a long link starts begins above the link's first line box:
    // the boxes a merged box would cover are looked up from the top of the tallest box there.
    std::string html = "<body style=\"margin:0;font-size:16px;line-height:20px\"><p>"
                       "<a href=\"tall.html\" style=\"display:inline-block;width:50px;"
                       "height:60px\">T</a> <a href=\"long.html\">";
    for (int i = 0; i < 600; ++i) {
        html += "caption words ";
    }
    html += "</a></p></body>";
    kit::HtmlPageContainer document;
    ASSERT_EQ(htmlviewtest::buildTestPage(document, {html}), LoadResult::Loaded);
    const auto targets =
        document.tapTargets(kit::htmlwire::kMaxLinks, kit::htmlwire::kMaxLinkRects);
    ASSERT_EQ(targets.size(), 2u);
    ASSERT_EQ(targets[0].rects.size(), 1u);
    const gfx::Rect tall = targets[0].rects[0];
    EXPECT_EQ(tall.size.height, 60);
    EXPECT_GT(targets[1].rects.front().origin.y, tall.origin.y);
    for (const gfx::Rect& rect : targets[1].rects) {
        EXPECT_FALSE(rect.intersection(tall.insetBy(1, 1)).size.width > 0 &&
                     rect.intersection(tall.insetBy(1, 1)).size.height > 0)
            << "long link's box at " << rect.origin.x << ", " << rect.origin.y;
    }
}

TEST_F(HtmlViewTest, AShortLinkBesideALongOneAnswersWhereItIsDrawn) {
    // Short links before, after and between long links on the long ones' first and last
    // lines: the boxes of a long link, however they are merged, cover no other link.
    const std::string base = "kgcontentread-https://content.example/about/";
    const auto longLink = [](const char* url, std::size_t words) {
        std::string html = "<a href=\"" + std::string(url) + "\">";
        for (std::size_t i = 0; i < words; ++i) {
            html += i % 3 == 0 ? "caption " : i % 3 == 1 ? "words " : "go ";
        }
        return html + "</a>";
    };
    const std::string shortLink = "<a href=\"short.html\">here</a> ";
    struct Case {
        const char* name;
        std::string (*body)(const std::string& shortLink, const std::string& longOne,
                            const std::string& longTwo);
    };
    const Case cases[] = {
        {"before", [](const std::string& s, const std::string& l,
                      const std::string&) { return "Read " + s + l; }},
        {"after", [](const std::string& s, const std::string& l,
                     const std::string&) { return l + " " + s + "then"; }},
        {"between", [](const std::string& s, const std::string& l,
                       const std::string& m) { return l + " " + s + m; }},
    };
    for (const std::size_t words : {20u, 80u, 2'000u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << words << " words");
            const std::string html =
                "<body style=\"margin:0;font-size:16px;line-height:20px\"><p>" +
                c.body(shortLink, longLink("long.html", words), longLink("other.html", words)) +
                "</p></body>";
            ASSERT_EQ(load(html), LoadResult::Loaded);
            // Every box of every link as the helper lays the page out, none merged.
            kit::HtmlPageContainer document;
            ASSERT_EQ(htmlviewtest::buildTestPage(document, {html, htmlviewtest::kHelpPageURL}),
                      LoadResult::Loaded);
            const auto targets = document.tapTargets(kit::htmlwire::kMaxLinks, 100'000);
            ASSERT_FALSE(targets.empty());
            std::size_t shortBoxes = 0;
            for (const auto& target : targets) {
                const std::string url = target.outcome.url;
                shortBoxes += url == base + "short.html" ? target.rects.size() : 0;
                for (const gfx::Rect& rect : target.rects) {
                    m_delegate->links.clear();
                    m_view->tapAtDocumentPoint(gfx::Point(rect.midX(), rect.midY()));
                    EXPECT_EQ(m_delegate->links, std::vector{url})
                        << "box at " << rect.origin.x << ", " << rect.origin.y;
                }
            }
            EXPECT_EQ(shortBoxes, 1u);
        }
    }
}

TEST_F(HtmlViewTest, TheLinkTablesOfAllViewsStayWithinOneBudget) {
    // 600 links of nearly 4 KB URLs each (relative ones, against a long base): a table of
    // about 2.4 MB a page, so that the second view's page is over what the first leaves.
    const std::string base = "https://content.example/" + repeat("d/", 1'900);
    std::string html = "<style>a{display:block;height:10px}</style><body style=\"margin:0\">";
    constexpr int kLinks = 600;
    for (int i = 0; i < kLinks; ++i) {
        html += "<a href=p" + std::to_string(i) + ">x</a>";
    }
    html += "</body>";
    const auto loadInto = [&](HtmlView& view) {
        std::optional<LoadResult> result;
        view.loadHTML(html, base + "page.html", [&result](LoadResult r) { result = r; });
        EXPECT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); },
                                                   kHtmlViewWaitSeconds));
        return result.value_or(LoadResult::Cancelled);
    };
    const auto answers = [&](HtmlView& view, int link) {
        m_delegate->links.clear();
        view.tapAtDocumentPoint(gfx::Point(5, 10 * link + 5));
        return m_delegate->links == std::vector<std::string>{base + "p" + std::to_string(link)};
    };
    ASSERT_EQ(loadInto(*m_view), LoadResult::Loaded);
    const std::size_t oneTable = HtmlView::allTableBytes();
    EXPECT_GT(oneTable, HtmlView::kMaxTableBytes / 2);
    EXPECT_LE(oneTable, HtmlView::kMaxTableBytes);
    EXPECT_TRUE(answers(*m_view, kLinks - 1));
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();

    // The second page keeps the links that fit, in order, and says once that the rest went:
    // its helper leaves them out, so that they never reach the application.
    auto second = std::make_shared<HtmlView>();
    second->setFrame(gfx::Rect(0, 0, 375, 667));
    second->setDelegate(m_delegate);
    ASSERT_EQ(loadInto(*second), LoadResult::Loaded);
    EXPECT_LE(HtmlView::allTableBytes(), HtmlView::kMaxTableBytes);
    EXPECT_TRUE(answers(*second, 0));
    EXPECT_FALSE(answers(*second, kLinks - 1));
    EXPECT_TRUE(answers(*m_view, kLinks - 1));
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines.front().find("bytes the views have left; its last"), std::string::npos)
        << m_logLines.front();

    // Once the first view is gone, the page has room for all of its links.
    EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                               kHtmlViewWaitSeconds));
    m_view->clear();
    ASSERT_EQ(loadInto(*second), LoadResult::Loaded);
    EXPECT_TRUE(answers(*second, kLinks - 1));
    EXPECT_EQ(HtmlView::allTableBytes(), oneTable);
    EXPECT_TRUE(base::RunLoop::main().runUntil([&second] { return !second->isPainting(); },
                                               kHtmlViewWaitSeconds));

    // Two pages built at once were each allowed the whole budget: the one shown second keeps
    // what the first leaves.
    second->clear();
    m_logLines.clear();
    std::optional<LoadResult> firstResult;
    std::optional<LoadResult> secondResult;
    m_view->loadHTML(html, base + "page.html", [&](LoadResult r) { firstResult = r; });
    second->loadHTML(html, base + "page.html", [&](LoadResult r) { secondResult = r; });
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] { return firstResult.has_value() && secondResult.has_value(); }, kHtmlViewWaitSeconds));
    EXPECT_EQ(firstResult, LoadResult::Loaded);
    EXPECT_EQ(secondResult, LoadResult::Loaded);
    EXPECT_LE(HtmlView::allTableBytes(), HtmlView::kMaxTableBytes);
    EXPECT_TRUE(answers(*m_view, 0) && answers(*second, 0));
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines.front().find("more than the views have left ("), std::string::npos)
        << m_logLines.front();
    for (const auto& view : {m_view, second}) {
        EXPECT_TRUE(base::RunLoop::main().runUntil([&view] { return !view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
    }
}

TEST_F(HtmlViewTest, LinksWithLongAddressesAnswerUpToTheirCap) {
    // Tracking and search links run to kilobytes: 46 links of 5,000 characters all answer, a
    // link at the cap answers, one over it is left out of the table and the log says so once.
    const auto address = [](std::size_t bytes, int i) {
        std::string url = "https://x.example/" + std::to_string(i) + "?q=";
        return url + std::string(bytes - url.size(), 'a');
    };
    struct Case {
        const char* name;
        int links;
        std::size_t bytes;
        bool answers;
    };
    const Case cases[] = {
        {"5,000 characters", 46, 5'000, true},
        {"at the cap", 2, kit::htmlwire::kMaxLinkURLBytes, true},
        {"over the cap", 2, kit::htmlwire::kMaxLinkURLBytes + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<style>a{display:block;height:10px}</style><body style=\"margin:0\">";
        for (int i = 0; i < c.links; ++i) {
            html += "<a href=\"" + address(c.bytes, i) + "\">x</a>";
        }
        m_logLines.clear();
        ASSERT_EQ(load(html + "</body>"), LoadResult::Loaded);
        for (int i = 0; i < c.links; ++i) {
            m_delegate->links.clear();
            m_view->tapAtDocumentPoint(gfx::Point(5, 10 * i + 5));
            EXPECT_EQ(m_delegate->links,
                      c.answers ? std::vector{address(c.bytes, i)} : std::vector<std::string>{});
        }
        EXPECT_EQ(m_logLines.size(), c.answers ? 0u : 1u);
    }
}

TEST_F(HtmlViewTest, TheResolversTimeIsNoStallOfTheHelpers) {
    // Reading each picture takes longer than a helper may take no processor time: the helper
    // waits for it, and the time the resolver takes is the view's, not a stall of the helper's.
    constexpr double kStallSeconds = 1;
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.stallSeconds = kStallSeconds;
    HtmlView::setHelperSettings(settings);
    m_view->setResourceResolver(
        [this](const std::string& url, const std::string&, std::size_t maxBytes) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kStallSeconds * 1.5));
            return m_page.read(url, maxBytes);
        });
    // One picture the build reads with the markup's batch, one its style sheet names.
    m_page.resources["https://content.example/about/late.css"] = [] {
        const std::string css = "p { background: url(pictures/topic1.png) }";
        return base::Bytes(css.begin(), css.end());
    }();
    const LoadResult result =
        load("<link rel=stylesheet href=late.css><img src=\"pictures/topic0.png\"><p>x</p>");
    HtmlView::setHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
    EXPECT_EQ(result, LoadResult::Loaded) << m_logLines.front();
    EXPECT_TRUE(m_view->refusedResources().empty());
}

TEST_F(HtmlViewTest, TilesMeetWithoutASeamAtAnyScrollOffset) {
    // A light box over a dark page, across the edge between two rows of tiles: scrolled to a
    // part of a pixel, the edge must not let the dark page through between the tiles.
    ASSERT_EQ(load("<body style=\"margin:0;background:#000\"><div style=\"margin-top:200px;"
                   "height:200px;background:#fff\"></div></body>"),
              LoadResult::Loaded);
    layOutAt(375);
    const double side = HtmlView::kTilePixels; // at one pixel a point
    for (const double offset : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(offset);
        const gfx::Rect area(0, side - 5 + offset, 375, 10);
        m_view->paintArea(area, 1);
        ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
        gfx::BitmapContext context(375, 10);
        context.canvas().translate(0, -area.origin.y);
        m_view->drawDocument(context.canvas(), area);
        const gfx::Image drawn = context.makeImage();
        for (int y = 0; y < 10; ++y) {
            EXPECT_EQ(kittest::pixel(drawn, 100, y), kittest::kWhite) << "row " << y;
        }
    }
}

TEST_F(HtmlViewTest, ScrollingAsksForTheTilesItUncoversAndShowsThem) {
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
    std::string html = "<body style=\"margin:0\">";
    for (int band = 0; band < 6; ++band) {
        html +=
            std::string("<div style=\"height:1000px;background:") + colours[band % 3] + "\"></div>";
    }
    ASSERT_EQ(load(html + "</body>"), LoadResult::Loaded);
    // The screen's tiles come with the page, unasked: still on their way, or already in (the
    // main queue may hand them over in the same turn as the page).
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                               kHtmlViewWaitSeconds));
    const double scale = kit::Screen::main().scale();
    EXPECT_TRUE(kittest::near(kittest::pixel(screen(), 10, 10), kittest::kRed));
    EXPECT_FALSE(m_view->isPainting());

    // Scrolled to where the blue band meets the next red one: nothing there is painted yet.
    m_view->setContentOffset(gfx::Point(0, 2500));
    EXPECT_TRUE(m_view->isPainting());
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                               kHtmlViewWaitSeconds));
    const auto shown = screen();
    EXPECT_FALSE(m_view->isPainting());
    EXPECT_TRUE(kittest::near(kittest::pixel(shown, 10, 10), kittest::kBlue));
    EXPECT_TRUE(
        kittest::near(kittest::pixel(shown, 10, static_cast<int>(600 * scale)), kittest::kRed));
}

TEST_F(HtmlViewTest, TilesAskedOfAPageBeingReplacedAreNotShownOnTheNextOne) {
    // Page B's build waits for its style sheet, which the test holds; while it builds, page A
    // shows and is scrolled, so tiles of A are asked behind B's build. Once B is in, every
    // part of it scrolled to shows B's tiles (not A's, and not the white of none).
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
    };
    const auto hold = std::make_shared<Hold>();
    m_view->setResourceResolver([hold](const std::string& url, const std::string&, std::size_t) {
        std::unique_lock lock(hold->mutex);
        if (url.ends_with("/held.css")) {
            hold->asked = true;
            hold->changed.notify_all();
            // Bounded: a failing case ends rather than hangs.
            hold->changed.wait_for(lock, std::chrono::duration<double>(kHtmlViewWaitSeconds),
                                   [&hold] { return hold->released; });
        }
        return std::optional<base::Bytes>(base::Bytes{});
    });
    const auto release = [hold] {
        std::lock_guard lock(hold->mutex);
        hold->released = true;
        hold->changed.notify_all();
    };
    const auto page = [](const char* colour) {
        return std::string("<body style=\"margin:0;background:#ffffff\">"
                           "<div style=\"height:6000px;background:") +
               colour + "\"></div></body>";
    };
    ASSERT_EQ(load(page("#ff0000")), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                               kHtmlViewWaitSeconds));
    const double scale = kit::Screen::main().scale();
    EXPECT_TRUE(kittest::near(kittest::pixel(screen(), 10, 10), kittest::kRed));

    const auto result = std::make_shared<std::optional<LoadResult>>();
    m_view->loadHTML("<link rel=stylesheet href=held.css>" + page("#00ff00"),
                     htmlviewtest::kHelpPageURL, [result](LoadResult r) { *result = r; });
    {
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock,
                                           std::chrono::duration<double>(kHtmlViewWaitSeconds),
                                           [&hold] { return hold->asked; }))
            << "B's build never read its style sheet";
    }
    // A still shows: each scroll asks for tiles of A, queued behind B's build.
    for (const double y : {1200.0, 2500.0, 4000.0}) {
        m_view->setContentOffset(gfx::Point(0, y));
        screen();
        runUntilIdle();
    }
    EXPECT_TRUE(m_view->isPainting());
    EXPECT_TRUE(m_view->isLoading());
    release();
    ASSERT_TRUE(base::RunLoop::main().runUntil([result] { return result->has_value(); },
                                               kHtmlViewWaitSeconds));
    EXPECT_EQ(**result, LoadResult::Loaded);
    // Every tile of A asked for has been answered (dropped or not) and B's first screen is in.
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                               kHtmlViewWaitSeconds));
    for (const double y : {0.0, 1200.0, 2500.0, 4000.0}) {
        SCOPED_TRACE(y);
        m_view->setContentOffset(gfx::Point(0, y));
        screen();
        ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
        const auto shown = screen();
        EXPECT_FALSE(m_view->isPainting());
        for (const int row : {10, 300, 600}) {
            EXPECT_TRUE(kittest::near(kittest::pixel(shown, 10, static_cast<int>(row * scale)),
                                      kittest::kGreen))
                << "row " << row;
        }
    }
}

TEST_F(HtmlViewTest, AllViewsKeepTheirTilesWithinOneBudgetAndViewsOffScreenGiveTheirsFirst) {
    const double scale = std::clamp(std::round(kit::Screen::main().scale() * 64) / 64, 0.25, 4.0);
    const double side = HtmlView::kTilePixels / scale;
    const int columns = static_cast<int>(std::ceil(375 / side));
    const std::size_t tileBytes = std::size_t{HtmlView::kTilePixels} * HtmlView::kTilePixels * 4;
    // A part of the page whose tiles take two fifths of the budget; the page is three parts.
    const int partRows = static_cast<int>(HtmlView::kMaxTileBytes * 2 / 5 /
                                          (tileBytes * static_cast<std::size_t>(columns)));
    const double part = partRows * side;
    std::string html = "<body style=\"margin:0\">";
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
    for (int band = 0; band < 3 * partRows; ++band) {
        html += std::string("<div style=\"height:") + std::to_string(side) +
                "px;background:" + colours[band % 3] + "\"></div>";
    }
    html += "</body>";
    auto window = kit::Window::make({0, 0, 375, 667});
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<HtmlView>> views = {m_view, std::make_shared<HtmlView>(),
                                                    std::make_shared<HtmlView>()};
    for (const auto& view : views) {
        view->setFrame(gfx::Rect(0, 0, 375, 667));
        window->addSubview(view);
        std::optional<LoadResult> result;
        view->loadHTML(html, htmlviewtest::kHelpPageURL, [&result](LoadResult r) { result = r; });
        ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return result.has_value(); },
                                                   kHtmlViewWaitSeconds));
        ASSERT_EQ(*result, LoadResult::Loaded);
    }
    const auto painted = [&views] {
        return base::RunLoop::main().runUntil([&views] {
            return std::none_of(views.begin(), views.end(),
                                [](const auto& view) { return view->isPainting(); });
        });
    };
    const auto paint = [&](const std::shared_ptr<HtmlView>& view, double top, double bottom) {
        view->paintArea(gfx::Rect(0, top, 375, bottom - top), scale);
        return painted();
    };
    const std::size_t partBytes = static_cast<std::size_t>(partRows * columns) * tileBytes;
    const auto& shown = views[0];
    const auto& usedFirst = views[1];
    const auto& usedLast = views[2];
    ASSERT_TRUE(paint(usedFirst, 0, part));
    ASSERT_TRUE(paint(usedLast, 0, part));
    // Every view drawn (its drawing kept by its layer, the others' in the order they lie),
    // then two of them taken off screen: one hidden, one out of the window.
    window->snapshotImage();
    ASSERT_TRUE(painted());
    usedFirst->setHidden(true);
    usedLast->removeFromSuperview();
    // The view on screen asks for tiles far from what it shows: farther than any of the others'.
    const std::size_t shownBefore = shown->tileBytes();
    ASSERT_TRUE(paint(shown, part, 2 * part));
    // Over the budget: the tiles of the view off screen used longest ago went, and only those.
    EXPECT_LE(HtmlView::allTileBytes(), HtmlView::kMaxTileBytes);
    EXPECT_EQ(shown->tileBytes(), shownBefore + partBytes);
    EXPECT_EQ(usedLast->tileBytes(), partBytes);
    EXPECT_LT(usedFirst->tileBytes(), partBytes);

    // What a view on screen shows stays, whatever it costs: all the others' tiles go first.
    shown->setFrame(gfx::Rect(0, 0, 375, 3 * part));
    ASSERT_TRUE(paint(shown, 0, 3 * part));
    EXPECT_EQ(shown->tileBytes(), 3 * partBytes);
    EXPECT_GT(shown->tileBytes(), HtmlView::kMaxTileBytes);
    EXPECT_EQ(usedFirst->tileBytes(), 0u);
    EXPECT_EQ(usedLast->tileBytes(), 0u);
    shown->setFrame(gfx::Rect(0, 0, 375, 667));
    const auto drawsWithoutAsking = [&](const std::shared_ptr<HtmlView>& view) {
        gfx::BitmapContext context(static_cast<int>(375 * scale), static_cast<int>(667 * scale),
                                   gfx::Opacity::Translucent, scale);
        view->drawDocument(context.canvas(), view->bounds());
        return !view->isPainting() &&
               kittest::near(kittest::pixel(context.makeImage(), 4, 4), kittest::kRed);
    };

    // Shown again, a view draws itself anew and asks for the tiles it lost; the ones the other
    // view no longer shows make room for them.
    usedFirst->setHidden(false);
    window->snapshotImage();
    EXPECT_TRUE(usedFirst->isPainting());
    ASSERT_TRUE(painted());
    EXPECT_GT(usedFirst->tileBytes(), 0u);
    EXPECT_TRUE(drawsWithoutAsking(usedFirst));
    EXPECT_TRUE(drawsWithoutAsking(shown));
    EXPECT_LE(HtmlView::allTileBytes(), HtmlView::kMaxTileBytes);
}

// The page helper draws every document of its process through one glyph mask cache (its
// warm-up's masks serve the first page): a document drawn after others through a shared cache
// is pixel for pixel the one drawn through a cache of its own, whatever the others' faces,
// sizes, weights and scales were.
TEST(HtmlPageContainerGlyphMasks, ADocumentDrawnThroughSharedMasksIsTheOneDrawnThroughItsOwn) {
    struct Case {
        const char* style;
        double scale;
    };
    const Case cases[] = {
        {"font-size:14px", 2},
        {"font-size:15px", 2},
        {"font-size:15px;font-weight:bold", 2},
        {"font-size:15px;font-style:italic", 2},
        {"font-size:15px;font-family:monospace", 2},
        {"font-size:15px", 1},
        {"font-size:14px", 1},
        {"font-size:14px;padding-left:1px", 2},
    };
    const double width = 200;
    const double height = 60;
    const auto draw = [&](const Case& c, kit::HtmlPageContainer& document) {
        kit::HtmlPageContainer::Request request;
        request.html = std::string("<body style=\"margin:0;") + c.style +
                       "\">Glyph masks 0123 Wave AVAST</body>";
        request.documentURL = htmlviewtest::kHelpPageURL;
        request.width = width;
        request.viewportHeight = height;
        request.scale = c.scale;
        EXPECT_EQ(document.build(std::move(request), nullptr), LoadResult::Loaded);
        gfx::BitmapContext context(static_cast<int>(width * c.scale),
                                   static_cast<int>(height * c.scale), gfx::Opacity::Opaque,
                                   c.scale);
        context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
        context.canvas().fillRect(gfx::Rect(0, 0, width, height));
        document.draw(context.canvas(), gfx::Rect(0, 0, width, height));
        return context.readRGBA8();
    };
    const auto shared = std::make_shared<typeset::GlyphMaskCache>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " at " + std::to_string(c.scale));
        kit::HtmlPageContainer own;
        const auto expected = draw(c, own);
        kit::HtmlPageContainer sharing;
        sharing.useGlyphMasks(shared);
        const auto pixels = draw(c, sharing);
        ASSERT_EQ(pixels.size(), expected.size());
        EXPECT_TRUE(pixels == expected);
    }
    EXPECT_GT(shared->maskCount(), 0U);
}

// Pages served by played helpers: shell scripts that speak the helper's side of the
// conversation, so that a test decides what each helper of a page does.
class HtmlViewPlayedTest : public HtmlViewTest {
protected:
    static constexpr const char* kPlayedHtml = "<p>x</p>";

    HtmlViewPlayedTest() {
        char folder[] = "/tmp/tsn-html-played-XXXXXX";
        m_folder = mkdtemp(folder) != nullptr ? folder : "/tmp";
        m_started = m_folder + "/started";
        m_asked = m_folder + "/asked";
        // No first screen: the view asks for every tile itself.
        m_view->setFrame(gfx::Rect(0, 0, 375, 0));
    }
    ~HtmlViewPlayedTest() override {
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
        HtmlView::setHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    /// Every helper of the pages: says it is ready, reads the Build of kPlayedHtml, notes it in
    /// m_started, runs `beforeBuilt`, reports a page of 375 x `pageHeight` points, then runs
    /// `afterBuilt` (where `$asked` is the file the Paints it reads go to).
    void playHelpers(const std::string& afterBuilt, double stallSeconds,
                     const std::string& beforeBuilt = "", double pageHeight = 3000) {
        namespace wire = kit::htmlwire;
        wire::Writer ready;
        ready.u32(wire::kVersion);
        wire::BuildRequest build;
        build.documentURL = htmlviewtest::kHelpPageURL;
        build.html = kPlayedHtml;
        wire::BuiltPage page;
        page.result = LoadResult::Loaded;
        page.width = 375;
        page.height = pageHeight;
        // A file of its own: rewritten while a helper of the one before is being started
        // (which denies writing to it for a moment), it kept the old script.
        const std::string path = m_folder + "/helper" + std::to_string(++m_scripts);
        // Started is a Build read whole: a helper asked for ahead and then dropped (its socket
        // closed when the settings changed) reads nothing, and is no helper a page started.
        const std::string buildBytes = std::to_string(5 + wire::encode(build).size());
        std::ofstream(path) << "#!/bin/sh\nasked=" << m_asked << "\n"
                            << writeFrame(wire::Kind::Ready, ready.take())
                            << "[ \"$(head -c " << buildBytes << " <&3 | wc -c)\" -eq "
                            << buildBytes << " ] || exit 0\necho x >>" << m_started << "\n"
                            << beforeBuilt << writeFrame(wire::Kind::Built, wire::encode(page))
                            << afterBuilt;
        chmod(path.c_str(), 0755);
        kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
        settings.pageProgram = path;
        settings.stallSeconds = stallSeconds;
        HtmlView::setHelperSettings(settings);
    }

    /// The bytes of `path` (nothing when there is no such file).
    static std::size_t fileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return static_cast<std::size_t>(
            std::distance(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }

    /// Asks for the tiles of `area` and waits until none is on its way.
    void paintAndWait(const gfx::Rect& area) {
        m_view->paintArea(area, 1);
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kHtmlViewWaitSeconds));
    }

    /// The colour the view draws at `point` (document coordinates), at one pixel a point.
    kittest::Rgba colourAt(gfx::Point point) const {
        gfx::BitmapContext context(1, 1, gfx::Opacity::Translucent, 1);
        context.canvas().translate(-point.x, -point.y);
        m_view->drawDocument(context.canvas(), gfx::Rect(point.x, point.y, 1, 1));
        return kittest::pixel(context.makeImage(), 0, 0);
    }

    std::string m_folder;
    std::string m_started;
    std::string m_asked;
    int m_scripts = 0;
};

TEST_F(HtmlViewPlayedTest, APageWhoseTilesKeepFailingIsBuiltAgainAFewTimesOnly) {
    // A page of five bands, scrolled down a block a step: its helpers fail wherever they are
    // asked, in more bands than the failures in a row allow.
    const double height = 5 * HtmlView::kPaintBandHeight;
    const std::string built = m_folder + "/built";
    const std::string failOnPaint = "head -c 45 <&3 >>$asked\nexit 0\n";
    struct Case {
        const char* name;
        std::string beforeBuilt;
        /// The Paints the helpers read.
        std::size_t paints;
    };
    const std::vector<Case> cases = {
        // Each ends on its first Paint.
        {"every block fails", "", HtmlView::kMaxPaintFailuresInARow},
        // The helper that built the page ends on its first Paint; those that build it again
        // end before their page is built.
        {"every build again fails",
         "if [ -e " + built + " ]; then exit 0; fi\ntouch " + built + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playHelpers(failOnPaint, 30, c.beforeBuilt, height);
        // The next page is built again as often.
        for (int page = 1; page <= 2; ++page) {
            SCOPED_TRACE(page);
            for (const std::string& file : {built, m_started, m_asked}) {
                std::remove(file.c_str());
            }
            m_logLines.clear();
            m_delegate->paintFailures = 0;
            ASSERT_EQ(load(kPlayedHtml), LoadResult::Loaded);
            for (double top = 0; top < height; top += 300) {
                paintAndWait(gfx::Rect(0, top, 375, 300));
            }
            EXPECT_TRUE(m_view->hasDocument());
            // The helper that built the page, and those that built it again until it failed
            // as many times in a row as allowed.
            EXPECT_EQ(fileBytes(m_started), 2u * HtmlView::kMaxPaintFailuresInARow);
            EXPECT_EQ(fileBytes(m_asked), 45 * c.paints);
            EXPECT_EQ(m_delegate->paintFailures, 1);
            ASSERT_FALSE(m_logLines.empty());
            EXPECT_NE(m_logLines.front().find("that block of tiles is left unpainted"),
                      std::string::npos)
                << m_logLines.front();
            const std::string last = m_logLines[m_logLines.size() - 1];
            EXPECT_NE(last.find("times in a row; no more of it is painted"), std::string::npos)
                << last;
        }
    }
}

TEST_F(HtmlViewPlayedTest, APageIsPaintedAroundTheBandsItsHelpersFailOn) {
    // Every helper paints the blocks it is asked for in blue, and ends (as one past its
    // processor budget does) on a block that reaches into a heavy part of the page. The page is
    // scrolled through a screen at a time, each screen dragged to in small steps (so that the
    // blocks of several steps are asked before the first is answered) and then read.
    const double band = HtmlView::kPaintBandHeight;
    struct Heavy {
        double top;
        double bottom;
    };
    struct Case {
        const char* name;
        double height;
        std::vector<Heavy> heavy;
    };
    const std::vector<Case> cases = {
        {"one heavy part", 3 * band, {{band + 552, band + 1452}}},
        // More blocks fail than the failures in a row allow, with the page painted between.
        {"heavy parts in three bands",
         7 * band,
         {{band + 552, band + 1452},
          {3 * band + 552, 3 * band + 1452},
          {5 * band + 552, 5 * band + 1452}}},
    };
    // A Paint is its kind and length, then x, y and scale, then the tiles' size, columns and
    // rows: it is answered with as many tiles, unless it reaches into one of the heavy `parts`
    // (top and bottom, one after the other).
    static constexpr const char* kPaintAroundHeavyParts = R"(paint=$folder/paint
while head -c 45 <&3 >$paint && [ -s $paint ]; do
  cat $paint >>$asked
  n=$({ od -An -v -tf8 -j5 -N24 $paint; od -An -v -tu4 -j29 -N16 $paint; } | awk -v parts="$parts" '
    BEGIN { RS = "" }
    {
      top = $2; bottom = $2 + $7 * $5 / $3
      count = split(parts, part, " ")
      for (i = 1; i < count; i += 2) if (top < part[i + 1] && bottom > part[i]) { print -1; exit }
      print $6 * $7
    }')
  [ "$n" -ge 0 ] || exit 0
  i=0; while [ $i -lt $n ]; do cat $folder/tile >&3; i=$((i + 1)); done
done
)";
    {
        std::ofstream tile(m_folder + "/tile", std::ios::binary);
        htmlviewtest::writeTileFrame(tile, HtmlView::kTilePixels, {255, 0, 0, 255});
    }
    constexpr double kScreen = 667;
    const double side = HtmlView::kTilePixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string parts;
        for (const Heavy& part : c.heavy) {
            parts += std::to_string(part.top) + " " + std::to_string(part.bottom) + " ";
        }
        playHelpers(kPaintAroundHeavyParts, 30, "folder=" + m_folder + "\nparts='" + parts + "'\n",
                    c.height);
        std::remove(m_started.c_str());
        m_logLines.clear();
        m_delegate->paintFailures = 0;
        ASSERT_EQ(load(kPlayedHtml), LoadResult::Loaded);
        const auto sameBand = [band](double a, double b) {
            return std::floor(a / band) == std::floor(b / band);
        };
        const auto failing = [&](double y) {
            return std::any_of(c.heavy.begin(), c.heavy.end(),
                               [&](const Heavy& part) { return sameBand(y, part.top); });
        };
        double top = 0;
        for (double next = 0; next < c.height; next += kScreen) {
            for (; top < next; top = std::min(next, top + 64)) {
                m_view->paintArea(gfx::Rect(0, top, 375, kScreen), 1);
            }
            paintAndWait(gfx::Rect(0, next, 375, kScreen));
            // Each row of tiles on the screen: painted outside the bands that failed; blank over
            // a heavy part, and below it within its band.
            for (double row = std::floor(next / side) * side;
                 row < std::min(next + kScreen, c.height); row += side) {
                SCOPED_TRACE(row);
                const bool heavyRow =
                    std::any_of(c.heavy.begin(), c.heavy.end(), [&](const Heavy& part) {
                        return row < part.bottom && row + side > part.top;
                    });
                const bool belowHeavy =
                    std::any_of(c.heavy.begin(), c.heavy.end(), [&](const Heavy& part) {
                        return row >= part.bottom && sameBand(row, part.top);
                    });
                for (const double x : {10.0, 300.0}) {
                    const auto seen = colourAt(gfx::Point(x, row + side / 2));
                    if (!failing(row)) {
                        EXPECT_TRUE(kittest::near(seen, kittest::kBlue)) << x;
                    } else if (heavyRow || belowHeavy) {
                        EXPECT_TRUE(kittest::near(seen, kittest::kWhite)) << x;
                        // And not asked again when drawn.
                        EXPECT_FALSE(m_view->isPainting()) << x;
                    }
                }
            }
        }
        // The helper that built the page, and one for each block that failed: so many a band.
        EXPECT_EQ(fileBytes(m_started), 2 * (1 + HtmlView::kPaintBandFailures * c.heavy.size()));
        EXPECT_EQ(m_delegate->paintFailures, 1);
        for (const Heavy& part : c.heavy) {
            const auto first = static_cast<long long>(std::floor(part.top / band) * band);
            const std::string said = "between " + std::to_string(first) + " and " +
                                     std::to_string(first + static_cast<long long>(band)) +
                                     " points down the page";
            int lines = 0;
            for (std::size_t i = 0; i < m_logLines.size(); ++i) {
                lines += m_logLines[i].find(said) != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(lines, 1) << said;
        }
    }
}

TEST_F(HtmlViewPlayedTest, ABuildWhoseHelperTakesNoProcessorTimeIsRefused) {
    // A helper that never answers its Build and takes no processor time: it is ended once it
    // has taken none for the stall.
    playHelpers("", 0.5, "exec sleep 3600\n");
    std::optional<LoadResult> result;
    m_view->loadHTML(kPlayedHtml, htmlviewtest::kHelpPageURL,
                     [&result](LoadResult r) { result = r; });
    EXPECT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); },
                                               kHtmlViewWaitSeconds));
    EXPECT_EQ(result, LoadResult::TooComplex);
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines.front().find("took no processor time for 0.5 s while building"),
              std::string::npos)
        << m_logLines.front();
}

} // namespace
