/*
 * Runs SVG text through `svg::Sanitizer::clean` and checks what survives, then checks
 * `svg::Restyler`. Each parameterized case puts a body inside an SVG root that declares the
 * XInclude prefix. It prefixes the document with a stylesheet processing instruction that points
 * outside. The cleaned XML must then lose every "evil" reference, keep the case's marker text and
 * report at least one removal. Further tests cover input refused outright, the element limit, how
 * style declarations are rewritten, and when a user stylesheet alone is enough.
 */
#include "platform/svg/Sanitizer.h"
#include "platform/svg/Restyler.h"

#include "tests/platform/svg/SvgTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using svgtest::svgText;

// Views the string's own bytes as `uint8_t` without copying, so the span is valid only while
// `text` lives, which covers the call.
base::Expected<svg::Sanitizer::Result> clean(const std::string& text) {
    return svg::Sanitizer::clean(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `name` doubles as the generated test's suffix, so it must stay a plain identifier; `body` goes
// between the root's tags.
struct CleanCase {
    const char* name;
    std::string body;
    /// Must still be in the cleaned document.
    std::string kept;
};

// Found by argument-dependent lookup in this namespace, so gtest prints a failing parameter by its
// name instead of dumping the struct's bytes.
void PrintTo(const CleanCase& c, std::ostream* out) {
    *out << c.name;
}

class SanitizerCleaning : public testing::TestWithParam<CleanCase> {};

// Every case mentions "evil" where it points outside; none of it may survive.
TEST_P(SanitizerCleaning, RemovesExternalReferencesAndKeepsTheRest) {
    // The processing instruction sits before the root in every case, so each case also checks that
    // an outside stylesheet instruction is dropped.
    const CleanCase& c = GetParam();
    const auto result = clean("<?xml-stylesheet href='evil.css'?>" +
                              svgText("xmlns:xi='http://www.w3.org/2001/XInclude'", c.body));
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(result.hasValue()) << result.error().message;
    // Searching the whole output for "evil" catches it in attributes, text, stylesheets and the
    // processing instruction alike.
    EXPECT_EQ(result->xml.find("evil"), std::string::npos) << result->xml;
    // Markers use double quotes although the input uses single ones, because the checks expect the
    // cleaned XML to write attributes with double quotes.
    EXPECT_NE(result->xml.find(c.kept), std::string::npos) << result->xml;
    // The dropped processing instruction alone makes this hold for every case.
    EXPECT_FALSE(result->removed.empty());
}

// The name generator turns `name` into the test name. The PNG case keeps its data URI despite the
// leading space in `href`, and the presentation case drops `mask` despite the space and the
// upper-case function name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizerCleaning,
    testing::Values(
        CleanCase{"HttpImage", "<image href='http://evil/a.png'/><rect id='k'/>", "<rect id=\"k\""},
        CleanCase{"SvgDataImage", "<image href='data:image/svg+xml,evil'/>", "<svg"},
        CleanCase{"PngDataImageKept", "<image href=' " + svgtest::redPngDataUri() + "'/>",
                  svgtest::redPngDataUri()},
        CleanCase{"UnreadablePngDataImage",
                  "<image href='data:image/png;base64,AAAA'/><rect id='k'/>", "<rect id=\"k\""},
        CleanCase{"UseOfOtherFile", "<use xlink:href='evil.svg#a'/><use href='#k'/>",
                  "<use href=\"#k\""},
        CleanCase{"Link", "<a href='http://evil/'><rect/></a>", "<a><rect/></a>"},
        CleanCase{"FilterImage", "<feImage href='file:///evil'/><feImage href='#k'/>",
                  "<feImage href=\"#k\""},
        CleanCase{"XmlBase", "<g xml:base='http://evil/' id='k'/>", "<g id=\"k\""},
        CleanCase{"ImportAndUrlInStyleSheet",
                  "<style>@import url(evil.css);rect{fill:url(evil.svg#g)}"
                  "circle{fill:url(#k)}</style>",
                  "circle{fill:url(#k)}"},
        CleanCase{"StyleAttribute", "<rect style='fill:url(evil.svg#g);stroke:blue'/>",
                  "stroke:blue"},
        CleanCase{"PresentationAttribute",
                  "<rect fill='url(http://evil/#g)' filter='url(#k)' mask=' URL(evil#m)'/>",
                  "filter=\"url(#k)\""},
        CleanCase{"EscapedUrl", "<rect style='fill:u\\72l(evil.svg)' id='k'/>", "id=\"k\""},
        CleanCase{"EscapedStyleSheet", "<style>rect{fill:u\\72l(evil.svg)}</style><g id='k'/>",
                  "<g id=\"k\""},
        CleanCase{"ScriptAndForeignObject",
                  "<script>evil()</script><foreignObject><p>evil</p></foreignObject><g id='k'/>",
                  "<g id=\"k\""},
        CleanCase{"XInclude", "<xi:include href='evil.svg'/><g id='k'/>", "<g id=\"k\""}),
    [](const testing::TestParamInfo<CleanCase>& param) { return param.param.name; });

TEST(Sanitizer, RefusesWhatIsNotAnSvgDocument) {
    EXPECT_FALSE(clean("<html/>").hasValue());
    // Empty input is refused just like a root of the wrong kind.
    EXPECT_FALSE(clean("").hasValue());
    // An <svg> root of the XInclude namespace is taken out by the cleaning itself.
    EXPECT_FALSE(clean("<svg xmlns='http://www.w3.org/2001/XInclude'><rect/></svg>").hasValue());
    // The root and kMaxElements groups: one element too many.
    std::string body;
    for (std::size_t i = 0; i < svg::Sanitizer::kMaxElements; ++i) {
        body += "<g/>";
    }
    // Empty attributes still leave a valid root tag, because `kSvgOpen` ends with a space.
    EXPECT_FALSE(clean(svgText("", body)).hasValue());
}

TEST(Restyler, ReplacesOverriddenDeclarationsAndKeepsTheRest) {
    // The open string at the end of the style must not swallow the overrides after it.
    const std::string text =
        svgText("", "<rect style='fill:red !important;opacity:0.5;stroke:url(#g);color:\"x' "
                    "fill='green'/>");
    // The override fill is `#ffffff` with fill-opacity 1, and likewise for stroke. The original
    // `fill` and `stroke` declarations go, the unterminated `color` is dropped, and `opacity:0.5`
    // stays first.
    const auto restyled = svg::Restyler::apply(text, {true, true});
    ASSERT_TRUE(restyled.hasValue());
    EXPECT_NE(restyled->find("style=\"opacity:0.5;fill:#ffffff !important;fill-opacity:1 "
                             "!important;stroke:#ffffff !important;stroke-opacity:1 "
                             "!important;shape-rendering:crispEdges !important;"
                             "text-rendering:optimizeSpeed !important;\""),
              std::string::npos)
        << *restyled;

    // With a default options value the text must come back byte for byte, so no
    // parse-and-serialize round trip may alter it.
    const auto unchanged = svg::Restyler::apply(text, {});
    ASSERT_TRUE(unchanged.hasValue());
    EXPECT_EQ(*unchanged, text);
}

TEST(Restyler, UserStylesheetOnlyWhereNoDeclarationCanBeImportant) {
    // librsvg lets a document's own !important declarations win over the user stylesheet's.
    const struct {
        std::string text;
        bool suffices;
    } cases[] = {
        {svgText("", "<rect style='fill:red' fill='green'/><style>rect{stroke:blue}</style>"),
         true},
        {svgText("", "<rect style='fill:red !important'/>"), false},
        {svgText("", "<style>rect{fill:red ! IMPORTANT}</style>"), false},
        {svgText("", "<style>rect{fill:red !/**/ImPortant}</style>"), false},
        // A CSS escape can spell the keyword.
        {svgText("", "<style>rect{fill:red !\\69mportant}</style>"), false},
        {svgText("", "<style>rect{fill:red !imp\\ortant}</style>"), false},
    };
    // Each case is printed on failure, since the escaped spellings are hard to tell apart in the
    // output.
    for (const auto& c : cases) {
        EXPECT_EQ(svg::Restyler::userStylesheetSuffices(c.text), c.suffices) << c.text;
    }
    // With no options set there is nothing to override, so the stylesheet is empty.
    EXPECT_EQ(svg::Restyler::userStylesheet({}), "");
}

} // namespace
