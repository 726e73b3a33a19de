/*
 * Exercises AttributedString as a sequence of code points carrying runs of TextAttributes. It
 * covers decoding, including malformed UTF-8, and splitting and merging runs as attributes change.
 * It also covers reading typed custom values, taking substrings, clipping out-of-range ranges,
 * replacing and appending text, and resizing fonts. Each TextRange is {start, length} in code
 * points, so {6, 5} in "Hello world" covers "world". Runs are inspected through runs() and
 * attributesAt(), which can also report the range of the run holding an index.
 */
#include "platform/typeset/AttributedString.h"

#include "platform/base/Log.h"
#include "tests/platform/typeset/TypesetTestSupport.h"

#include <string>
#include <vector>

using typeset::AttributedString;
using typeset::AttributeRun;
using typeset::Font;
using typeset::TextAttributes;
using typeset::TextRange;
using namespace typeset_test;

namespace {

// Two custom-attribute keys, used below with a double value and a bool value.
constexpr const char* kBend = "vxr_bend_value_attribute";
constexpr const char* kNeedArc = "vxr_need_draw_bend_arc_attribute";

TEST(AttributedString, CountsCodePointsNotBytesOrHalves) {
    // 'a', U+00E9, U+1D11E, U+1F600, 'z'
    const AttributedString s("a\u00E9\U0001D11E\U0001F600z");
    // The UTF-8 is 1+2+4+4+1 = 12 bytes and would be 7 UTF-16 units, but the length counts 5 code
    // points.
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(s.characters()[2], U'\U0001D11E');
    EXPECT_EQ(s.string(), "a\u00E9\U0001D11E\U0001F600z");
    // {2, 2} starts at the third code point and takes two, so both four-byte characters come out
    // whole.
    const AttributedString tail = s.substring({2, 2});
    EXPECT_EQ(tail.string(), "\U0001D11E\U0001F600");
}

TEST(AttributedString, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // Each bad sequence here becomes a single U+FFFD, and the bytes around it decode normally, as
    // 'a' and 'b' in the first case show.
    const std::vector<Case> cases = {
        {"a\xFF"
         "b",
         U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},                 // cut short
        {"\xC0\xAF", U"\uFFFD"},             // overlong '/'
        {"\xED\xA0\x80", U"\uFFFD"},         // a UTF-16 surrogate
        {"\xF0\x9D\x84\x9E", U"\U0001D11E"}, // valid four bytes
        {"\xF4\x90\x80\x80", U"\uFFFD"},     // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttributedString(c.bytes).characters(), c.expected);
    }
}

TEST(AttributedString, SettingAttributesSplitsAndMergesRuns) {
    TSN_REQUIRE_FACE(kSans);
    TextAttributes base;
    base.font = Font::named(kSans, 20);
    AttributedString s("Hello world", base);
    s.setForegroundColor(gfx::Color(1, 0, 0), {6, 5});
    s.setCustom(kBend, 0.25, {0, 11});
    s.setCustom(kNeedArc, true, {0, 5});
    // Three runs: [0,5) has bend and arc, the space at 5 has bend only, and [6,11) has bend and
    // red.
    ASSERT_EQ(s.runs().size(), 3u);

    TextRange range;
    const TextAttributes& first = s.attributesAt(0, &range);
    EXPECT_EQ(range, (TextRange{0, 5}));
    EXPECT_EQ(first.font, Font::named(kSans, 20));
    EXPECT_EQ(first.customDouble(kBend), 0.25);
    EXPECT_EQ(first.customBool(kNeedArc), true);
    EXPECT_FALSE(first.foregroundColor.has_value());

    // Index 8 falls in "world", so the reported range is that whole run, {6, 5}.
    const TextAttributes& last = s.attributesAt(8, &range);
    EXPECT_EQ(range, (TextRange{6, 5}));
    EXPECT_EQ(last.foregroundColor, gfx::Color(1, 0, 0));
    EXPECT_EQ(last.customBool(kNeedArc), std::nullopt);

    // Undo both differences: one run again.
    s.removeCustom(kNeedArc, {0, 11});
    TextAttributes red;
    red.foregroundColor = gfx::Color(1, 0, 0);
    // With the arc key gone, red on [0,6) makes all eleven characters equal (bend 0.25 and red),
    // so the three runs merge into one.
    s.addAttributes(red, {0, 6});
    ASSERT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s.runs()[0].range, (TextRange{0, 11}));
}

TEST(AttributedString, CustomValuesAnswerOnlyCompatibleTypes) {
    AttributedString s("x");
    s.setCustom("n", std::int64_t{3}, {0, 1});
    s.setCustom("s", std::string("on"), {0, 1});
    const TextAttributes& a = s.attributesAt(0);
    // The int64 value reads as a double but not as a bool, the string does not read as a double,
    // and a missing key answers nullopt.
    EXPECT_EQ(a.customDouble("n"), 3.0);
    EXPECT_EQ(a.customBool("n"), std::nullopt);
    EXPECT_EQ(a.customString("s"), "on");
    EXPECT_EQ(a.customDouble("s"), std::nullopt);
    EXPECT_EQ(a.customDouble("absent"), std::nullopt);
}

TEST(AttributedString, SubstringKeepsAttributesRelativeToItsStart) {
    AttributedString s("abcdefgh");
    s.setKern(2, {2, 4});
    // Kern covers "cdef" and the substring is "defg", so d, e and f keep kern as {0, 3} and g
    // becomes its own plain run {3, 1}.
    const AttributedString middle = s.substring({3, 4});
    EXPECT_EQ(middle.string(), "defg");
    ASSERT_EQ(middle.runs().size(), 2u);
    EXPECT_EQ(middle.runs()[0].range, (TextRange{0, 3}));
    EXPECT_EQ(middle.runs()[0].attributes.kern, 2.0);
    EXPECT_EQ(middle.runs()[1].range, (TextRange{3, 1}));
    EXPECT_FALSE(middle.runs()[1].attributes.kern.has_value());
}

TEST(AttributedString, RangesPastTheEndAreClippedWithALogLine) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink(
        [&lines](base::LogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
    AttributedString s("abc");
    // {1, 10} on a three-character string is clipped to {1, 2}.
    s.setKern(1, {1, 10});
    EXPECT_EQ(s.attributesAt(2).kern, 1.0);
    EXPECT_EQ(s.substring({2, 50}).string(), "c");
    EXPECT_EQ(s.substring({9, 1}).length(), 0u);
    s.setKern(5, {7, 1}); // wholly outside: nothing changes
    EXPECT_EQ(s.attributesAt(2).kern, 1.0);
    // The four out-of-range calls above, including the one that changes nothing, leave four log
    // lines in all.
    EXPECT_EQ(lines.size(), 4u);
}

TEST(AttributedString, EmptyStringAnswersEmptyAttributes) {
    const AttributedString empty;
    // The range starts nonzero so that the check below sees attributesAt reset it to empty.
    TextRange range{5, 5};
    EXPECT_EQ(empty.attributesAt(0, &range), TextAttributes{});
    EXPECT_EQ(range, (TextRange{}));
    EXPECT_TRUE(empty.runs().empty());
    EXPECT_EQ(empty.substring({0, 3}).length(), 0u);
}

TEST(AttributedString, ReplacingTakesTheAttributesOfTheReplacedText) {
    AttributedString s("abcd");
    s.setKern(3, {1, 2});
    // Replacing "bc" with three code points gives runs 'a', the new text at {1, 3} with kern 3,
    // and 'd'.
    s.replaceCharacters({1, 2}, "\U0001F600xy");
    EXPECT_EQ(s.string(), "a\U0001F600xyd");
    ASSERT_EQ(s.runs().size(), 3u);
    EXPECT_EQ(s.runs()[1].range, (TextRange{1, 3}));
    EXPECT_EQ(s.runs()[1].attributes.kern, 3.0);
    s.replaceCharacters({4, 0}, "!"); // insertion after 'y' takes its attributes
    EXPECT_EQ(s.attributesAt(4).kern, 3.0);
    AttributedString both("ab");
    // Both parts have default attributes, so appending joins them into a single run.
    both.append(AttributedString("cd"));
    EXPECT_EQ(both.runs().size(), 1u);
}

TEST(AttributedString, SetFontSizeKeepsFacesAndFillsMissingFonts) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE(kDisplay);
    AttributedString s("abcd");
    s.setFont(Font::named(kDisplay, 40), {0, 2});
    // With no range the size applies to the whole string, and characters without a font get a
    // fallback font at that size.
    s.setFontSize(17);
    EXPECT_EQ(s.attributesAt(0).font->postScriptName(), kDisplay);
    EXPECT_EQ(s.attributesAt(0).font->size(), 17);
    EXPECT_EQ(s.attributesAt(3).font->size(), 17);
    EXPECT_EQ(s.attributesAt(3).font->source(), typeset::FontSource::Fallback);
}

} // namespace
