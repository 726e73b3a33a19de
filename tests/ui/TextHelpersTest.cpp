/*
 * Exercises the tsn_ text helpers. They measure attributed strings with and without the shadow of
 * the first character, render text to images at the screen scale, and also render in the
 * background with the answer delivered on the main thread. The tests also cover fitting a font
 * size by counting down one point at a time, and turning hexadecimal codes into UTF-8 characters.
 * A phone-667 profile fixes the screen scale at 2 for every fixture test.
 */
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/typeset/Font.h"
#include "platform/typeset/TextLayout.h"
#include "ui/NSAttributedString+TSNSize.h"
#include "ui/NSString+TSNImageRender.h"
#include "ui/NSString+TSNSize.h"
#include "ui/NSString+TSNUnichar.h"
#include "ui/UIImage+TSNAttributedString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using typeset::AttributedString;
using typeset::TextAttributes;

// Attributes that carry only a Roboto-Regular font of the given size.
TextAttributes withFont(double size) {
    TextAttributes attributes;
    attributes.font = typeset::Font::named("Roboto-Regular", size);
    return attributes;
}

// Applies a 20-point font and a half-transparent black shadow, with offset (0, 2) and the given
// blur, to the whole string.
AttributedString shadowed(std::string_view text, double blur) {
    TextAttributes attributes = withFont(20);
    attributes.shadow = typeset::TextShadow{{0, 2}, blur, gfx::Color(0, 0, 0, 0.5)};
    AttributedString string(text, attributes);
    return string;
}

class TextHelpersTest : public testing::Test {
protected:
    kit::ScopedDeviceProfile m_profile{"phone-667"}; // screen scale 2
};

TEST_F(TextHelpersTest, SizesWithAndWithoutShadow) {
    const AttributedString empty;
    EXPECT_EQ(tsn_size(empty), gfx::Size());
    EXPECT_EQ(tsn_shadowRadius(empty), 0);
    EXPECT_EQ(tsn_sizeWithShadow(empty), gfx::Size());

    const AttributedString plain("Caption", withFont(20));
    EXPECT_GT(tsn_size(plain).width, 0);
    EXPECT_EQ(tsn_sizeWithShadow(plain), tsn_size(plain));

    // The first character's shadow counts, also when that character lies above U+FFFF.
    for (const char* text : {"Caption", "\xF0\x9F\x98\x80 smile"}) {
        SCOPED_TRACE(text);
        const AttributedString string = shadowed(text, 3);
        const gfx::Size size = tsn_size(string);
        EXPECT_GT(size.width, 0);
        EXPECT_EQ(tsn_shadowRadius(string), 3);
        // The blur radius is added on every side, while the offset is not added. With blur 3 the
        // size grows by 6 in each direction.
        EXPECT_EQ(tsn_sizeWithShadow(string), gfx::Size(size.width + 6, size.height + 6));
    }
    // Only the first character is asked.
    AttributedString later("ab", withFont(20));
    // The shadow covers only the second character, so tsn_shadowRadius, which reads the first
    // character, sees none.
    later.setShadow(typeset::TextShadow{{0, 0}, 5, gfx::Color::black()}, {1, 1});
    EXPECT_EQ(tsn_shadowRadius(later), 0);
}

TEST_F(TextHelpersTest, ImagesOfText) {
    EXPECT_TRUE(tsn_imageWithAttributedString(AttributedString()).isNull());
    const AttributedString emoji = shadowed("\xF0\x9F\x98\x80 ok", 4);
    const gfx::Image image = tsn_imageWithAttributedString(emoji);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.renderingMode(), gfx::RenderingMode::AlwaysOriginal);
    EXPECT_EQ(image.scale(), 2);
    // Pixel width is the measured width with shadow, times scale 2, rounded up. The 1e-6 stops a
    // product that is only a rounding error above a whole number from gaining a pixel.
    EXPECT_EQ(image.pixelWidth(),
              static_cast<int>(std::ceil(tsn_sizeWithShadow(emoji).width * 2 - 1e-6)));

    const typeset::Font font = typeset::Font::named("Roboto-Regular", 18);
    // A very large bound measures the text with no wrapping.
    const gfx::Size measured = tsn_sizeWithAttributes("Hello", withFont(18), {1e9, 1e9});
    const gfx::Image tight = tsn_imageWithFont("Hello", font, 0);
    EXPECT_TRUE(
        gfx::approxEqual(tight.size(), gfx::Size(std::ceil(measured.width * 2 - 1e-6) / 2,
                                                 std::ceil(measured.height * 2 - 1e-6) / 2)));
    const gfx::Image padded = tsn_imageWithFont("Hello", font, 5);
    // Padding 5 adds 5 points on each side, so the width grows by 10.
    EXPECT_NEAR(padded.size().width, tight.size().width + 10, 0.5);
    EXPECT_TRUE(tsn_imageWithFont("", font, 0).isNull());
    // Empty text with no padding gives no image. Padding 3 alone still gives a 6 by 6 image.
    EXPECT_EQ(tsn_imageWithFont("", font, 3).size(), gfx::Size(6, 6));
}

TEST_F(TextHelpersTest, TextImageInTheBackgroundAnswersOnTheMainQueue) {
    // Old work on the main loop is dropped first, so the wait below ends only through this
    // callback.
    base::RunLoop::main().discardPendingWork();
    gfx::Image result;
    bool onMain = false;
    tsn_imageWithFont("Hi \xF0\x9F\x98\x80", typeset::Font::named("Roboto-Regular", 14), 2,
                      [&](gfx::Image image) {
                          onMain = base::isMainThread();
                          result = std::move(image);
                      });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !result.isNull(); }));
    EXPECT_TRUE(onMain);
}

TEST_F(TextHelpersTest, MeasuringNeedsAFont) {
    TextAttributes colourOnly;
    colourOnly.foregroundColor = gfx::Color(1, 0, 0);
    // Without a font nothing is measured and the size is zero. Empty text is also zero.
    EXPECT_EQ(tsn_sizeWithAttributes("Hello", colourOnly, {100, 100}), gfx::Size());
    EXPECT_EQ(tsn_sizeWithAttributes("", withFont(12), {100, 100}), gfx::Size());
    // Wrapped at the width.
    const gfx::Size wide = tsn_sizeWithAttributes("one two three four", withFont(20), {1e6, 1e6});
    const gfx::Size narrow = tsn_sizeWithAttributes("one two three four", withFont(20), {60, 1e6});
    EXPECT_LE(narrow.width, 60);
    // A 60-point width wraps the four words onto more lines, so the height grows.
    EXPECT_GT(narrow.height, wide.height);
}

TEST_F(TextHelpersTest, FontSizeFitCountsDownAndStopsAtItsFloor) {
    const std::string text = "A caption that wraps over lines";
    const double tallest = std::numeric_limits<double>::max();
    const auto heightAt = [&](double size) {
        return tsn_sizeWithAttributes(text, withFont(size), {150, tallest}).height;
    };
    // Fits at once: the starting size itself.
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 1000}, withFont(30), 30), 30);
    // Fits somewhere on the way down: the largest such size, one point steps.
    const double box = heightAt(20) + 0.5;
    const double fitted = tsn_fontSizeThatFits(text, {150, box}, withFont(30), 30);
    EXPECT_LT(fitted, 30);
    EXPECT_LT(heightAt(fitted), box);
    EXPECT_GE(heightAt(fitted + 1), box);
    // A box lower than the text at every size: the count-down ends at its floor.
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 0.5}, withFont(30), 30), kTSNMinimumFittingFontSize);
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 0}, withFont(30), 30), kTSNMinimumFittingFontSize);
    // Never above the starting size, even below the floor.
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 0.5}, withFont(30), 0.5), 0.5);
    // Emoji and empty text.
    EXPECT_EQ(tsn_fontSizeThatFits("\xF0\x9F\x98\x80", {150, 1000}, withFont(24), 24), 24);
    EXPECT_EQ(tsn_fontSizeThatFits("", {150, 1}, withFont(24), 24), 24);
    // Without a font nothing is measured.
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 1}, TextAttributes(), 24), 24);
    EXPECT_EQ(tsn_fontSizeThatFits(text, {150, 0}, TextAttributes(), 24),
              kTSNMinimumFittingFontSize);
}

// Only a lowercase "0x" followed by hex digits converts, and digits stop at the first non-hex
// character. Zero, a surrogate, anything above 10FFFF, a value that overflows, an uppercase X, or
// no digits leave the text unchanged.
TEST(Unichar, HexadecimalCodesBecomeCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"0x41", "A"},
        {"0xe9", "\xC3\xA9"},
        {"0x20AC", "\xE2\x82\xAC"},
        {"0x41zz", "A"},
        // Above U+FFFF the whole code point is kept.
        {"0x1F600", "\xF0\x9F\x98\x80"},
        {"0x10FFFF", "\xF4\x8F\xBF\xBF"},
        // Everything else is the text itself.
        {"41", "41"},
        {"0X41", "0X41"},
        {"0x0", "0x0"},
        {"0xZZ", "0xZZ"},
        {"0x", "0x"},
        {"", ""},
        {"0xD800", "0xD800"},
        {"0x110000", "0x110000"},
        {"0xFFFFFFFFFF", "0xFFFFFFFFFF"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(tsn_unichar(text), expected) << text;
    }
}

} // namespace
