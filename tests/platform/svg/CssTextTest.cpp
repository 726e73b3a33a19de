/*
 * Tests svg::CssText in two ways. withoutExternalReferences rewrites CSS text to drop every
 * reference leading outside the document, reporting each one it drops, and returns no value for
 * text it refuses to handle. declarations splits a declaration list into property/value pairs. A
 * parameterized table drives the first, and every accepted result must also survive a second
 * cleaning unchanged.
 */
#include "platform/svg/CssText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using svg::CssText;

struct CssCleanCase {
    const char* name;
    const char* css;
    // A null expected value means the input must be refused.
    const char* expected; // nullptr: refused
    // How many entries the removed vector must receive.
    std::size_t removedCount;
};

// Lets googletest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const CssCleanCase& c, std::ostream* out) {
    *out << c.name;
}

class CssTextCleaning : public testing::TestWithParam<CssCleanCase> {};

TEST_P(CssTextCleaning, RemovesWhatPointsOutside) {
    const CssCleanCase& c = GetParam();
    std::vector<std::string> removed;
    // removed collects each reference taken out.
    const auto result = CssText::withoutExternalReferences(c.css, removed);
    if (c.expected == nullptr) {
        EXPECT_FALSE(result.has_value()) << *result;
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(removed.size(), c.removedCount);
    // A fixed point: cleaning the result again changes nothing.
    std::vector<std::string> again;
    // Cleaning the output again must give the same text and report nothing.
    EXPECT_EQ(CssText::withoutExternalReferences(*result, again), result);
    EXPECT_TRUE(again.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CssTextCleaning,
    testing::Values(
        CssCleanCase{"Plain", "rect{fill:red}", "rect{fill:red}", 0},
        CssCleanCase{"FragmentKept", "fill:url(#g)", "fill:url(#g)", 0},
        CssCleanCase{"QuotedFragmentKept", "fill:url( '#g' )", "fill:url( '#g' )", 0},
        CssCleanCase{"OtherFileReplaced", "fill:url(other.svg#g) red", "fill:none red", 1},
        CssCleanCase{"UpperCaseReplaced", "fill:URL(\"http://x/y.svg#g\")", "fill:none", 1},
        CssCleanCase{"DataReplaced", "filter:url(data:image/svg+xml,abc)", "filter:none", 1},
        CssCleanCase{"ImportRemoved", "@import url(a.css);rect{fill:red}", " rect{fill:red}", 1},
        CssCleanCase{"ImportWithSemicolonInString", "@IMPORT \"a;b.css\" ;x{}", " x{}", 1},
        // What surrounds a removed rule or comment must not join into a new reference.
        CssCleanCase{"ImportJoinsNoUrl", "fill:ur@import x;l(file:///etc/passwd)",
                  "fill:ur l(file:///etc/passwd)", 1},
        CssCleanCase{"ImportJoinsNoImport", "@im@import x;port 'y.css';", "@im port 'y.css';", 1},
        CssCleanCase{"ImportJoinsNoComment", "a/@import x;*url(#a)*/", "a/ *url(#a)*/", 1},
        CssCleanCase{"CommentJoinsNoUrl", "fill:ur/**/l(file:x)", "fill:ur l(file:x)", 0},
        CssCleanCase{"ImportLikeNameKept", "@importance{}", "@importance{}", 0},
        CssCleanCase{"UrlInsideNameKept", "--myurl(x)", "--myurl(x)", 0},
        CssCleanCase{"UrlInStringKept", "content:\"url(x)\"", "content:\"url(x)\"", 0},
        CssCleanCase{"CommentDropped", "a/*url(x)*/b", "a b", 0},
        CssCleanCase{"MalformedUrlReplaced", "fill:url(a b)", "fill:none", 1},
        CssCleanCase{"EscapeRefused", "fill:u\\72l(x.svg#g)", nullptr, 0},
        CssCleanCase{"OpenCommentRefused", "fill:red/* url(x)", nullptr, 0},
        CssCleanCase{"OpenStringRefused", "fill:'red", nullptr, 0},
        CssCleanCase{"StringOverLineRefused", "a:'x\nfill:url(x.svg)'", nullptr, 0},
        CssCleanCase{"OpenUrlRefused", "fill:url(x.svg", nullptr, 0}),
    [](const testing::TestParamInfo<CssCleanCase>& param) { return param.param.name; });

// The list has eight pieces and three survive. Properties are lowercased and both sides are
// trimmed. The semicolon inside url(#a;b) does not split. The comment, the empty piece, the piece
// with no colon and the unclosed string at the end are dropped.
TEST(CssTextDeclarations, SplitsAndDropsWhatIsNotClosed) {
    const auto declarations =
        CssText::declarations(" Fill : red ; stroke:url(#a;b); /* c */ opacity:.5;;x; font:'a");
    ASSERT_EQ(declarations.size(), 3u);
    EXPECT_EQ(declarations[0].property, "fill");
    EXPECT_EQ(declarations[0].value, "red");
    EXPECT_EQ(declarations[1].property, "stroke");
    EXPECT_EQ(declarations[1].value, "url(#a;b)");
    EXPECT_EQ(declarations[2].property, "opacity");
    EXPECT_EQ(declarations[2].value, ".5");

    // An unclosed url( yields no declarations at all, whereas an unclosed trailing comment is cut
    // off and the value before it is kept.
    EXPECT_TRUE(CssText::declarations("fill:url(#a").empty());
    EXPECT_EQ(CssText::declarations("fill:red !important/* open").at(0).value, "red !important");
}

} // namespace
