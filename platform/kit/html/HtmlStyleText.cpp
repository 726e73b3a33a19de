/*
 * Rewrites CSS so that litehtml reads what a browser would: sheets and declaration lists lose
 * their comments, rules and grouping at-rules are walked, and each declaration passes through
 * htmlStyleDeclaration. That rewrites colours, borders and backgrounds into forms litehtml reads
 * and drops what a browser drops. A linear gradient has no place in litehtml's backgrounds, so its
 * text travels in the view's own kHtmlStyleGradientProperty, written beside each background.
 * parseHtmlStyleGradient checks it at rewrite time; findHtmlStyleGradient and
 * htmlStyleGradientLine later turn it into a line and stops for Cairo. A value holding var()
 * passes through unrewritten, and substituteHtmlStyleVars resolves it later.
 */
#include "platform/kit/html/HtmlStyleText.h"

#include "platform/base/Strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kit {

namespace {

// The colour keywords of CSS, sorted for a binary search (litehtml's own table lacks some and
// spells others differently).
struct HtmlStyleNamedColor {
    // rgb packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, as htmlStyleNamed
    // unpacks it.
    std::string_view name;
    std::uint32_t rgb;
};
constexpr auto kHtmlStyleNamedColors = std::to_array<HtmlStyleNamedColor>({
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
});
// An entry added out of byte order fails the build rather than making lower_bound miss keywords.
static_assert(std::ranges::is_sorted(kHtmlStyleNamedColors, {}, &HtmlStyleNamedColor::name),
              "the colour keywords are found by a binary search");

/// How many var() a value may name, counting those its variables name in turn.
constexpr int kHtmlStyleMaxVars = 32;
/// Steps a gradient segment is cut into where its colours are mixed as a browser mixes them
/// (premultiplied, or bent by a hint) and Cairo would mix them otherwise.
constexpr int kHtmlStyleMixSteps = 8;

// ASCII only and independent of the C locale, unlike std::tolower: bytes of UTF-8 sequences pass
// unchanged.
char htmlStyleLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The five white-space characters of CSS; a vertical tab is not one of them.
bool htmlStyleIsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// Where the string whose opening quote is at `open` closes (its closing quote, or the end).
std::size_t htmlStyleStringEnd(std::string_view text, std::size_t open) {
    // A backslash skips the character after it, so an escaped quote does not close the string. An
    // unclosed string returns text.size(): htmlStyleParts takes that as an error, and the other
    // callers take it as running to the end.
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == text[open]) {
            return i;
        }
    }
    return text.size();
}

// Equal only at equal length, comparing each byte lower-cased: "RED" equals "red".
bool htmlStyleEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (htmlStyleLower(a[i]) != htmlStyleLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool htmlStyleIsAnyOf(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [word](std::string_view w) { return htmlStyleEquals(word, w); });
}

// NaN maps to 0 (NaN > 0 is false) and infinities to 0 or 255; finite values are clamped and
// rounded half away from zero, so 127.5 gives 128 and -3 gives 0.
std::uint8_t htmlStyleByte(double value) {
    if (!std::isfinite(value)) {
        return value > 0 ? 255 : 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

/// The value's parts at its top level: words and functions (with what their parentheses hold)
/// split at white space, a comma or a slash each a part of its own. Nothing when a parenthesis
/// or quote is left open.
std::optional<std::vector<std::string_view>> htmlStyleParts(std::string_view value) {
    // Example: "1px solid rgb(0, 0, 0)" gives "1px", "solid" and "rgb(0, 0, 0)"; "a,b / c" gives
    // "a", ",", "b", "/", "c". Inside parentheses, spaces, commas and slashes stay in the part,
    // and a quoted string joins the part it is in.
    std::vector<std::string_view> parts;
    std::size_t start = std::string_view::npos;
    int depth = 0;
    // Closes the part under way, if any, at `at`; called at each separator and at the end.
    const auto end = [&](std::size_t at) {
        if (start != std::string_view::npos) {
            parts.push_back(value.substr(start, at - start));
            start = std::string_view::npos;
        }
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"' || c == '\'') {
            if (start == std::string_view::npos) {
                start = i;
            }
            i = htmlStyleStringEnd(value, i);
            // An unclosed quote invalidates the whole value.
            if (i == value.size()) {
                return std::nullopt;
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A closing parenthesis with none open invalidates the value.
            if (--depth < 0) {
                return std::nullopt;
            }
        }
        if (depth > 0) {
            if (start == std::string_view::npos) {
                start = i;
            }
            continue;
        }
        if (htmlStyleIsSpace(c)) {
            end(i);
        } else if (c == ',' || c == '/') {
            end(i);
            parts.push_back(value.substr(i, 1));
        } else if (start == std::string_view::npos) {
            start = i;
        }
    }
    if (depth != 0) {
        return std::nullopt;
    }
    end(value.size());
    return parts;
}

/// A function part's name (lower case) and what its parentheses hold; nothing when `part` is
/// no function.
std::optional<std::pair<std::string, std::string_view>> htmlStyleFunction(std::string_view part) {
    // Needs a name before the first '(' and a ')' as the last character: "RGB(1,2,3)" gives "rgb"
    // and "1,2,3", while "(x)" and "url(a)b" give nothing.
    const auto open = part.find('(');
    if (open == std::string_view::npos || open == 0 || part.back() != ')') {
        return std::nullopt;
    }
    return std::make_pair(base::toLowerAscii(part.substr(0, open)),
                          part.substr(open + 1, part.size() - open - 2));
}

/// A CSS number at the start of `text` and the unit after it (lower case; "%" for a
/// percentage). Nothing when `text` does not start with a number.
std::optional<std::pair<double, std::string>> htmlStyleNumber(std::string_view text) {
    // A sign, then digits with an optional fraction: ".5" is read, but "5." and a lone sign are
    // not. The exponent is taken only with a digit after the 'e', so "2em" reads 2 with unit "em"
    // while "1e3px" reads 1000 with "px".
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fraction = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        if (i == fraction) {
            return std::nullopt;
        }
    }
    if (i == digits) {
        return std::nullopt;
    }
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                ++j;
            }
            i = j;
        }
    }
    double value = 0;
    // from_chars gets the text after the sign, since it takes no '+', and the sign is applied
    // afterwards; an out-of-range value such as "1e999" fails here.
    const auto result = std::from_chars(text.data() + digits, text.data() + i, value);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // The unit is everything left, so "12px foo" has the unit "px foo" and matches no unit a
    // caller compares with.
    return std::make_pair(negative ? -value : value, base::toLowerAscii(text.substr(i)));
}

/// The arguments of a colour function: three values and an alpha (empty when none), in the
/// comma syntax or the space syntax with "/ alpha". Nothing for anything else.
std::optional<std::vector<std::string_view>> htmlStyleColorArguments(std::string_view inside) {
    const auto parts = htmlStyleParts(inside);
    if (!parts) {
        return std::nullopt;
    }
    std::vector<std::string_view> values;
    // The comma syntax is chosen once any top-level comma appears; a mix such as "1 2, 3" then
    // fails the alternation below.
    const bool commas = std::find(parts->begin(), parts->end(), ",") != parts->end();
    std::string_view alpha;
    if (commas) {
        // a , b , c [, d]
        for (std::size_t i = 0; i < parts->size(); ++i) {
            // Even positions must hold values and odd ones commas. "255, 0, 0, 0.5" has seven
            // parts and four values, and the fourth becomes the alpha. An even count of parts
            // means a trailing comma.
            const bool separator = i % 2 == 1;
            if (separator != ((*parts)[i] == ",")) {
                return std::nullopt;
            }
            if (!separator) {
                values.push_back((*parts)[i]);
            }
        }
        if (parts->size() % 2 == 0 || (values.size() != 3 && values.size() != 4)) {
            return std::nullopt;
        }
        if (values.size() == 4) {
            alpha = values.back();
            values.pop_back();
        }
    } else {
        // a b c [/ d]
        std::size_t i = 0;
        for (; i < parts->size() && (*parts)[i] != "/"; ++i) {
            values.push_back((*parts)[i]);
        }
        // A slash must be followed by exactly one part: "0 0 0 / 50%" gives the alpha "50%", while
        // "0 0 0 /" and "0 0 0 / 1 2" fail.
        if (i < parts->size()) {
            if (i + 2 != parts->size()) {
                return std::nullopt;
            }
            alpha = (*parts)[i + 1];
        }
        if (values.size() != 3) {
            return std::nullopt;
        }
    }
    // The result always has four entries, the last empty when no alpha was written.
    values.push_back(alpha);
    return values;
}

/// An alpha argument (a number 0-1 or a percentage) as a byte; 255 when absent.
std::optional<std::uint8_t> htmlStyleAlpha(std::string_view text) {
    // The keyword none reads as 0 here, as in the channels. A percentage is divided by 100 and the
    // fraction clamped to 0-1 before scaling: "50%" gives 127.5, rounded to 128. Any other unit
    // fails.
    if (text.empty()) {
        return 255;
    }
    if (htmlStyleEquals(text, "none")) {
        return 0;
    }
    const auto number = htmlStyleNumber(text);
    if (!number) {
        return std::nullopt;
    }
    double alpha = number->first;
    if (number->second == "%") {
        alpha /= 100;
    } else if (!number->second.empty()) {
        return std::nullopt;
    }
    return htmlStyleByte(std::clamp(alpha, 0.0, 1.0) * 255);
}

std::optional<HtmlStyleColor> htmlStyleRgb(std::string_view inside) {
    const auto arguments = htmlStyleColorArguments(inside);
    if (!arguments) {
        return std::nullopt;
    }
    double channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string_view text = (*arguments)[static_cast<std::size_t>(i)];
        if (htmlStyleEquals(text, "none")) {
            continue;
        }
        const auto number = htmlStyleNumber(text);
        if (!number || (number->second != "%" && !number->second.empty())) {
            return std::nullopt;
        }
        // A percentage scales by 2.55, so 100% gives 255. Numbers and percentages may be mixed,
        // and values out of range are clamped by htmlStyleByte: 300 gives 255.
        channels[i] = number->second == "%" ? number->first * 2.55 : number->first;
    }
    const auto alpha = htmlStyleAlpha((*arguments)[3]);
    if (!alpha) {
        return std::nullopt;
    }
    return HtmlStyleColor{htmlStyleByte(channels[0]), htmlStyleByte(channels[1]),
                          htmlStyleByte(channels[2]), *alpha};
}

/// An angle in degrees (a number alone is degrees).
std::optional<double> htmlStyleAngle(std::string_view text, bool bareNumber) {
    const auto number = htmlStyleNumber(text);
    if (!number) {
        return std::nullopt;
    }
    const auto& [value, unit] = *number;
    // With bareNumber a unitless number is degrees; otherwise only a unitless 0 is accepted, as in
    // a gradient's first argument. 400grad and 1turn both give 360.
    if (unit == "deg" || (unit.empty() && (bareNumber || value == 0))) {
        return value;
    }
    if (unit == "rad") {
        return value * 180 / M_PI;
    }
    if (unit == "grad") {
        return value * 0.9;
    }
    if (unit == "turn") {
        return value * 360;
    }
    return std::nullopt;
}

std::optional<HtmlStyleColor> htmlStyleHsl(std::string_view inside) {
    const auto arguments = htmlStyleColorArguments(inside);
    if (!arguments) {
        return std::nullopt;
    }
    double hue = 0;
    // The hue takes bare numbers as degrees; none in any argument reads as zero.
    if (!htmlStyleEquals((*arguments)[0], "none")) {
        const auto angle = htmlStyleAngle((*arguments)[0], true);
        if (!angle) {
            return std::nullopt;
        }
        hue = *angle;
    }
    double fractions[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string_view text = (*arguments)[static_cast<std::size_t>(i + 1)];
        if (htmlStyleEquals(text, "none")) {
            continue;
        }
        const auto number = htmlStyleNumber(text);
        if (!number || (number->second != "%" && !number->second.empty())) {
            return std::nullopt;
        }
        // Saturation and lightness accept a percentage or a bare number, both divided by 100:
        // "50%" and "50" alike give 0.5.
        fractions[i] = std::clamp(number->first / 100, 0.0, 1.0);
    }
    const auto alpha = htmlStyleAlpha((*arguments)[3]);
    if (!alpha) {
        return std::nullopt;
    }
    // fmod keeps the sign, so -30 stays -30 and then becomes 330.
    hue = std::fmod(hue, 360);
    if (hue < 0) {
        hue += 360;
    }
    const double saturation = fractions[0];
    const double lightness = fractions[1];
    // Called with n of 0, 8 and 4 for red, green and blue. Traced for hsl(120, 100%, 50%): hue /
    // 30 = 4 and a = 0.5. Red has k = 4 and the min is 1, giving 0. Green has k = 0 and the min is
    // -3, raised to -1, giving 1. Blue has k = 8, giving 0. The result is (0, 255, 0).
    const auto channel = [&](double n) {
        const double k = std::fmod(n + hue / 30, 12);
        const double a = saturation * std::min(lightness, 1 - lightness);
        return lightness - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return HtmlStyleColor{htmlStyleByte(channel(0) * 255), htmlStyleByte(channel(8) * 255),
                          htmlStyleByte(channel(4) * 255), *alpha};
}

std::optional<HtmlStyleColor> htmlStyleHex(std::string_view digits) {
    // Three or four digits give one digit per channel, six or eight give pairs; the fourth digit
    // or fourth pair is the alpha.
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    std::array<int, 8> values{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        values[i] = base::hexDigitValue(digits[i]);
        if (values[i] < 0) {
            return std::nullopt;
        }
    }
    const auto byte = [&](std::size_t i) {
        // A single digit is doubled by multiplying it by 17: 0xf gives 255 and 0x8 gives 136.
        return digits.size() <= 4
                   ? static_cast<std::uint8_t>(values[i] * 17)
                   : static_cast<std::uint8_t>(values[2 * i] * 16 + values[2 * i + 1]);
    };
    const bool alpha = digits.size() == 4 || digits.size() == 8;
    return HtmlStyleColor{byte(0), byte(1), byte(2), alpha ? byte(3) : std::uint8_t{255}};
}

std::optional<HtmlStyleColor> htmlStyleNamed(std::string_view name) {
    // Keywords are case-insensitive; lower-casing first lets lower_bound compare bytes in the
    // order the static_assert checked. "Red" looks up "red".
    const std::string lowered = base::toLowerAscii(name);
    const auto found = std::lower_bound(
        kHtmlStyleNamedColors.begin(), kHtmlStyleNamedColors.end(), lowered,
        [](const HtmlStyleNamedColor& entry, const std::string& key) { return entry.name < key; });
    if (found == kHtmlStyleNamedColors.end() || found->name != lowered) {
        return std::nullopt;
    }
    return HtmlStyleColor{static_cast<std::uint8_t>(found->rgb >> 16),
                          static_cast<std::uint8_t>(found->rgb >> 8),
                          static_cast<std::uint8_t>(found->rgb), 255};
}

/// A length or percentage in a gradient; em and rem made pixels.
std::optional<HtmlStyleLength> htmlStyleGradientLength(std::string_view text, double emPixels,
                                                       double remPixels) {
    const auto number = htmlStyleNumber(text);
    if (!number) {
        return std::nullopt;
    }
    const auto& [value, unit] = *number;
    // A percentage stays a percentage, resolved later against the gradient line's length. Absolute
    // units become pixels at 96 per inch (12pt gives 16, 1in gives 96), em and rem use the
    // caller's sizes (2em at 16 gives 32), and a unitless number counts only as 0. Any other unit,
    // such as vw, fails.
    if (unit == "%") {
        return HtmlStyleLength{value, true};
    }
    double pixels = 0;
    if (unit == "px" || (unit.empty() && value == 0)) {
        pixels = 1;
    } else if (unit == "em") {
        pixels = emPixels;
    } else if (unit == "rem") {
        pixels = remPixels;
    } else if (unit == "pt") {
        pixels = 4.0 / 3;
    } else if (unit == "pc") {
        pixels = 16;
    } else if (unit == "in") {
        pixels = 96;
    } else if (unit == "cm") {
        pixels = 96 / 2.54;
    } else if (unit == "mm") {
        pixels = 96 / 25.4;
    } else {
        return std::nullopt;
    }
    return HtmlStyleLength{value * pixels, false};
}

/// Where a gradient runs from its first part: `to <side or corner>`, an angle, or (-webkit-
/// forms) the side or corner it starts from, or an angle counted from the right anticlockwise.
bool htmlStyleGradientDirection(const std::vector<std::string_view>& words, bool legacy,
                                HtmlStyleGradient& gradient) {
    if (words.size() == 1) {
        // A single angle is tried first. The prefixed forms count from the right going
        // anticlockwise, so legacy 0deg becomes 90 (towards the right) and legacy 90deg becomes 0
        // (towards the top).
        if (const auto angle = htmlStyleAngle(words[0], false)) {
            gradient.angle = legacy ? 90 - *angle : *angle;
            return true;
        }
    }
    std::size_t first = 0;
    if (!legacy) {
        // The standard form needs "to" before the words; the prefixed forms have none.
        if (words.empty() || !htmlStyleEquals(words[0], "to")) {
            return false;
        }
        first = 1;
    }
    // In the prefixed forms an empty list gives 0 here and fails too.
    if (words.size() - first != 1 && words.size() - first != 2) {
        return false;
    }
    int horizontal = 0;
    int vertical = 0;
    for (std::size_t i = first; i < words.size(); ++i) {
        // left and right go to the horizontal axis and every other word to the vertical one, where
        // a word that is no side fails below. A second word on the same axis, as in "to left
        // right", fails.
        int& axis = htmlStyleIsAnyOf(words[i], {"left", "right"}) ? horizontal : vertical;
        if (axis != 0) {
            return false;
        }
        if (htmlStyleEquals(words[i], "left")) {
            axis = -1;
        } else if (htmlStyleEquals(words[i], "right")) {
            axis = 1;
        } else if (htmlStyleEquals(words[i], "top")) {
            axis = -1;
        } else if (htmlStyleEquals(words[i], "bottom")) {
            axis = 1;
        } else {
            return false;
        }
    }
    if (legacy) {
        // The side it starts from: it runs towards the other one.
        horizontal = -horizontal;
        vertical = -vertical;
    }
    // Two axes name a corner, whose angle depends on the box and is worked out in
    // htmlStyleGradientLine. One axis gives a fixed angle: top 0, right 90, bottom 180, left 270;
    // the prefixed "left" runs towards the right, so it gives 90.
    if (horizontal != 0 && vertical != 0) {
        gradient.toCorner = true;
        gradient.cornerRight = horizontal > 0;
        gradient.cornerBottom = vertical > 0;
    } else if (horizontal != 0) {
        gradient.angle = horizontal > 0 ? 90 : 270;
    } else {
        gradient.angle = vertical > 0 ? 180 : 0;
    }
    return true;
}

HtmlStyleColor htmlStyleMix(const HtmlStyleColor& a, const HtmlStyleColor& b, double t) {
    // Premultiplied, as browsers mix the colours of a gradient: red to transparent passes
    // through translucent red, not through grey.
    const double alphaA = a.alpha / 255.0;
    const double alphaB = b.alpha / 255.0;
    const double alpha = alphaA + (alphaB - alphaA) * t;
    // Both ends transparent at this point: the mix is returned as transparent black, which also
    // keeps the division below off zero.
    if (alpha <= 0) {
        return HtmlStyleColor{0, 0, 0, 0};
    }
    // Example: opaque red to fully transparent at t = 0.5 has alpha 0.5, and the red channel is
    // (255 - 255 x 0.5) / 0.5 = 255, so the middle is red at alpha 128.
    const auto channel = [&](std::uint8_t x, std::uint8_t y) {
        return htmlStyleByte((x * alphaA + (y * alphaB - x * alphaA) * t) / alpha);
    };
    return HtmlStyleColor{channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue),
                          htmlStyleByte(alpha * 255)};
}

/// Copies `text` without its comments (strings kept whole), and in a sheet without the "<!--"
/// and "-->" old pages wrap it in.
std::string htmlStyleWithoutComments(std::string_view text, bool sheet) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = htmlStyleStringEnd(text, i);
            out += text.substr(i, end - i + 1);
            i = end;
            continue;
        }
        // Each wrapper becomes one space; i is moved to the wrapper's last character, and the loop
        // adds one.
        if (sheet && (text.substr(i, 4) == "<!--" || text.substr(i, 3) == "-->")) {
            i += text[i] == '<' ? 3 : 2;
            out += ' ';
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 1;
            out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

/// The first of `stops` at `from` or after it that lies outside strings and outside the
/// parentheses, brackets and braces opened after `from`; the end when there is none.
std::size_t htmlStyleFindOutside(std::string_view text, std::size_t from, std::string_view stops) {
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = htmlStyleStringEnd(text, i);
            continue;
        }
        // The stops are checked before the depth changes, so an opening '{' can itself be a stop
        // at depth 0. A closer without an opener is ignored rather than driving the depth below
        // zero.
        if (depth == 0 && stops.find(c) != std::string_view::npos) {
            return i;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            depth = std::max(0, depth - 1);
        }
    }
    return text.size();
}

/// Calls `visit` with each declaration of a block: split at the semicolons outside strings,
/// parentheses and brackets.
template <class Visit> void htmlStyleForEachDeclaration(std::string_view text, Visit visit) {
    // The loop runs while start <= size so the text after the last semicolon is visited too, even
    // when empty. "a:1;b:2" visits "a:1" and "b:2"; "a:1;" visits "a:1" and "", which
    // htmlStyleDeclaration drops, having no colon.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = htmlStyleFindOutside(text, start, ";");
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

bool htmlStyleIsLength(std::string_view text, bool percentAllowed) {
    const auto number = htmlStyleNumber(text);
    if (!number) {
        return false;
    }
    const std::string& unit = number->second;
    // A unitless number is a length only as 0, "%" only where allowed, and a listed unit with any
    // number. Units are only recognised here, not converted.
    if (unit.empty()) {
        return number->first == 0;
    }
    if (unit == "%") {
        return percentAllowed;
    }
    return htmlStyleIsAnyOf(unit, {"px", "em", "rem", "ex", "ch", "pt", "pc", "in", "cm", "mm", "q",
                                   "vw", "vh", "vmin", "vmax"});
}

/// What an image value of a background is: drawn (a picture or a linear gradient), `none`, an
/// image the view cannot draw (a browser draws it: the box shows its colour alone), or nothing
/// a browser reads.
enum class HtmlStyleImage { Picture, Gradient, None, Undrawable, Invalid };

HtmlStyleImage htmlStyleImageKind(std::string_view part) {
    if (htmlStyleEquals(part, "none")) {
        return HtmlStyleImage::None;
    }
    const auto function = htmlStyleFunction(part);
    if (!function) {
        return HtmlStyleImage::Invalid;
    }
    const std::string& name = function->first;
    if (name == "url") {
        return HtmlStyleImage::Picture;
    }
    // Any function name containing linear-gradient, prefixed or repeating, is parsed now, and one
    // that fails makes the whole value invalid, as a browser drops it.
    if (name.find("linear-gradient") != std::string::npos) {
        return parseHtmlStyleGradient(part) ? HtmlStyleImage::Gradient : HtmlStyleImage::Invalid;
    }
    // The prefixes are stripped so that "-webkit-radial-gradient" counts as undrawable, like
    // "radial-gradient".
    std::string unprefixed = name;
    for (std::string_view prefix : {"-webkit-", "-moz-", "-o-"}) {
        if (unprefixed.starts_with(prefix)) {
            unprefixed.erase(0, prefix.size());
        }
    }
    if (htmlStyleIsAnyOf(unprefixed, {"radial-gradient", "repeating-radial-gradient",
                                      "conic-gradient", "repeating-conic-gradient", "image-set",
                                      "cross-fade", "image", "element", "paint"})) {
        return HtmlStyleImage::Undrawable;
    }
    return HtmlStyleImage::Invalid;
}

/// The CSS-wide keywords, as the view writes them for a property whose initial value is
/// `initial` and which is `inherited` or not; nothing when `value` is none of them.
std::optional<std::string> htmlStyleWideKeyword(std::string_view value, std::string_view initial,
                                                bool inherited) {
    // unset and the revert keywords become inherit for an inherited property and the initial value
    // otherwise: unset in border-color gives currentcolor.
    if (htmlStyleEquals(value, "inherit")) {
        return std::string("inherit");
    }
    if (htmlStyleEquals(value, "initial")) {
        return std::string(initial);
    }
    if (htmlStyleIsAnyOf(value, {"unset", "revert", "revert-layer"})) {
        return inherited ? std::string("inherit") : std::string(initial);
    }
    return std::nullopt;
}

/// A colour property's value as written for litehtml; nothing when a browser drops it.
std::optional<std::string> htmlStyleColorValue(std::string_view value, bool isColorProperty) {
    // Only `color` is inherited, so its initial value is a colour, while the others start at
    // currentcolor.
    const std::string_view initial =
        isColorProperty ? std::string_view("#000000") : std::string_view("currentcolor");
    if (auto keyword = htmlStyleWideKeyword(value, initial, isColorProperty)) {
        return keyword;
    }
    const auto paint = parseHtmlStyleColor(value);
    if (!paint) {
        return std::nullopt;
    }
    if (paint->current) {
        // The colour of the element's text: for `color` itself, its parent's.
        return std::string(isColorProperty ? "inherit" : "currentcolor");
    }
    // Written in the form htmlStyleColorText gives, not as the page wrote it, so litehtml reads
    // the colour the parsers here found.
    return htmlStyleColorText(paint->color);
}

// Top, right, bottom, left: kPick in htmlStyleBorderColor picks sides by their index in this
// order.
constexpr std::array<std::string_view, 4> kHtmlStyleSides = {"top", "right", "bottom", "left"};

void htmlStyleAppend(std::string& out, std::string_view name, std::string_view value,
                     bool important) {
    // Written as "name:value;" or "name:value !important;", with no other spacing.
    out += name;
    out += ':';
    out += value;
    if (important) {
        out += " !important";
    }
    out += ';';
}

/// `border` or `border-<side>`: its width, style and colour for each side it names, those left
/// out at their initial values, as a browser sets them. False when a browser drops it.
bool htmlStyleBorder(std::string_view name, std::string_view value, bool important,
                     std::string& out) {
    std::vector<std::string_view> sides;
    if (name == "border") {
        sides.assign(kHtmlStyleSides.begin(), kHtmlStyleSides.end());
    } else {
        // The part after "border-": "border-top" gives "top".
        sides.push_back(name.substr(7));
    }
    std::string width = "medium";
    std::string style = "none";
    std::string color = "currentcolor";
    // Only inherit changes the defaults; initial, unset and the revert keywords leave the initial
    // width, style and colour, since border is not inherited.
    if (const auto keyword = htmlStyleWideKeyword(value, "initial", false)) {
        if (*keyword == "inherit") {
            width = style = color = "inherit";
        }
    } else {
        const auto parts = htmlStyleParts(value);
        if (!parts || parts->empty() || parts->size() > 3) {
            return false;
        }
        bool haveWidth = false;
        bool haveStyle = false;
        bool haveColor = false;
        // Up to three parts, each of width, style and colour at most once and in any order. Style
        // is tried first, so "none" is a style. "2px solid" leaves the colour at currentcolor, and
        // "thick thick" fails. For `border`, the three longhands are written for all four sides:
        // twelve declarations.
        for (const std::string_view part : *parts) {
            if (!haveStyle &&
                htmlStyleIsAnyOf(part, {"none", "hidden", "dotted", "dashed", "solid", "double",
                                        "groove", "ridge", "inset", "outset"})) {
                style = base::toLowerAscii(part);
                haveStyle = true;
            } else if (!haveWidth && (htmlStyleIsAnyOf(part, {"thin", "medium", "thick"}) ||
                                      htmlStyleIsLength(part, false))) {
                width = base::toLowerAscii(part);
                haveWidth = true;
            } else if (const auto written = htmlStyleColorValue(part, false);
                       !haveColor && written && *written != "inherit") {
                color = *written;
                haveColor = true;
            } else {
                return false;
            }
        }
    }
    for (const std::string_view side : sides) {
        const std::string prefix = "border-" + std::string(side);
        htmlStyleAppend(out, prefix + "-width", width, important);
        htmlStyleAppend(out, prefix + "-style", style, important);
        htmlStyleAppend(out, prefix + "-color", color, important);
    }
    return true;
}

/// `border-color`: one to four colours, for the sides as margins take them.
bool htmlStyleBorderColor(std::string_view value, bool important, std::string& out) {
    std::vector<std::string> colors;
    if (const auto keyword = htmlStyleWideKeyword(value, "currentcolor", false)) {
        colors.push_back(*keyword);
    } else {
        const auto parts = htmlStyleParts(value);
        if (!parts || parts->empty() || parts->size() > 4) {
            return false;
        }
        for (const std::string_view part : *parts) {
            const auto written = htmlStyleColorValue(part, false);
            if (!written || *written == "inherit") {
                return false;
            }
            colors.push_back(*written);
        }
    }
    // The row is chosen by how many colours were given and the column by side in kHtmlStyleSides
    // order. Two colours "a b" give top a, right b, bottom a, left b; three colours "a b c" give
    // top a, left and right b, bottom c.
    static constexpr std::size_t kPick[4][4] = {
        {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (std::size_t side = 0; side < 4; ++side) {
        htmlStyleAppend(out, "border-" + std::string(kHtmlStyleSides[side]) + "-color",
                        colors[kPick[colors.size() - 1][side]], important);
    }
    return true;
}

/// One layer of a `background` shorthand, as read.
struct HtmlStyleLayer {
    // Views into the declaration's value; kind stays None until an image is read.
    std::string_view image;
    HtmlStyleImage kind = HtmlStyleImage::None;
    std::vector<std::string_view> repeat;
    std::string_view attachment;
    std::vector<std::string_view> boxes;
    std::vector<std::string_view> position;
    std::vector<std::string_view> size;
};

bool htmlStyleLayer(const std::vector<std::string_view>& parts, bool last,
                    std::optional<HtmlStylePaint>& color, HtmlStyleLayer& layer) {
    bool haveImage = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // Position words are keywords, lengths or percentages, a bare 0 included.
        const bool positionWord =
            htmlStyleIsAnyOf(part, {"left", "right", "top", "bottom", "center"}) ||
            htmlStyleIsLength(part, true);
        if (positionWord) {
            // Up to four words in a row, then "/ size" with one or two.
            if (!layer.position.empty()) {
                return false;
            }
            while (i < parts.size() && layer.position.size() < 4 &&
                   (htmlStyleIsAnyOf(parts[i], {"left", "right", "top", "bottom", "center"}) ||
                    htmlStyleIsLength(parts[i], true))) {
                // The while loop has already stepped past the run; the --i below undoes the for
                // loop's own step, so the part after the run is not skipped.
                layer.position.push_back(parts[i++]);
            }
            if (i < parts.size() && parts[i] == "/") {
                ++i;
                while (i < parts.size() && layer.size.size() < 2 &&
                       (htmlStyleIsAnyOf(parts[i], {"auto", "cover", "contain"}) ||
                        htmlStyleIsLength(parts[i], true))) {
                    layer.size.push_back(parts[i++]);
                }
                // A "/" must be followed by at least one size word; two at most are taken, and any
                // further word is read as a part of its own.
                if (layer.size.empty()) {
                    return false;
                }
            }
            --i;
            continue;
        }
        if (htmlStyleIsAnyOf(part,
                             {"repeat", "repeat-x", "repeat-y", "no-repeat", "space", "round"})) {
            // A second repeat word is accepted only right after a word that has a two-word form:
            // "no-repeat repeat" passes, "repeat-x repeat" fails, and a third word fails.
            if (!layer.repeat.empty() &&
                (i == 0 ||
                 !htmlStyleIsAnyOf(parts[i - 1], {"repeat", "no-repeat", "space", "round"}))) {
                return false;
            }
            layer.repeat.push_back(part);
            if (layer.repeat.size() > 2) {
                return false;
            }
            continue;
        }
        if (htmlStyleIsAnyOf(part, {"scroll", "fixed", "local"})) {
            if (!layer.attachment.empty()) {
                return false;
            }
            layer.attachment = part;
            continue;
        }
        if (htmlStyleIsAnyOf(part, {"border-box", "padding-box", "content-box", "text"})) {
            // At most two box words, origin then clip.
            if (layer.boxes.size() == 2) {
                return false;
            }
            layer.boxes.push_back(part);
            continue;
        }
        const HtmlStyleImage kind = htmlStyleImageKind(part);
        if (kind != HtmlStyleImage::Invalid) {
            if (haveImage) {
                return false;
            }
            haveImage = true;
            layer.image = part;
            layer.kind = kind;
            continue;
        }
        const auto paint = parseHtmlStyleColor(part);
        // A colour is allowed only in the last layer and only once; any other unknown word fails
        // the layer.
        if (!paint || !last || color) {
            return false;
        }
        color = paint;
    }
    return true;
}

/// `background`: what litehtml reads of its shorthand (colour, picture, repeat, attachment,
/// boxes: each written as litehtml reads it), then its position and size, and its gradient (see
/// kHtmlStyleGradientProperty). One layer is drawn: the topmost the view can draw.
bool htmlStyleBackground(std::string_view value, bool important, std::string& out) {
    if (const auto keyword = htmlStyleWideKeyword(value, "none", false)) {
        if (*keyword == "inherit") {
            // inherit goes to every longhand, the gradient property included. The other keywords
            // reset to a background of none at the initial position and size.
            for (std::string_view longhand :
                 {"background-color", "background-image", "background-repeat",
                  "background-position", "background-size", "background-attachment",
                  "background-origin", "background-clip", kHtmlStyleGradientProperty}) {
                htmlStyleAppend(out, longhand, "inherit", important);
            }
        } else {
            htmlStyleAppend(out, "background", "none", important);
            htmlStyleAppend(out, "background-position", "0% 0%", important);
            htmlStyleAppend(out, "background-size", "auto", important);
            htmlStyleAppend(out, kHtmlStyleGradientProperty, "none", important);
        }
        return true;
    }
    const auto parts = htmlStyleParts(value);
    if (!parts || parts->empty()) {
        return false;
    }
    // Layers are split at top-level commas; an empty layer, as from ",," or a trailing comma,
    // fails the declaration.
    std::vector<std::vector<std::string_view>> layers(1);
    for (const std::string_view part : *parts) {
        if (part == ",") {
            layers.emplace_back();
        } else {
            layers.back().push_back(part);
        }
    }
    std::optional<HtmlStylePaint> color;
    std::vector<HtmlStyleLayer> read(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].empty() ||
            !htmlStyleLayer(layers[i], i + 1 == layers.size(), color, read[i])) {
            return false;
        }
    }
    // The first layer listed is the topmost. The first that is a picture or a linear gradient is
    // drawn; when none is, the first layer gives the other words.
    const auto drawn = std::find_if(read.begin(), read.end(), [](const HtmlStyleLayer& layer) {
        return layer.kind == HtmlStyleImage::Picture || layer.kind == HtmlStyleImage::Gradient;
    });
    const HtmlStyleLayer& layer = drawn != read.end() ? *drawn : read.front();
    std::string shorthand;
    const auto add = [&shorthand](std::string_view word) {
        shorthand += shorthand.empty() ? "" : " ";
        shorthand += word;
    };
    // The colour read from the last layer is written whichever layer is drawn.
    if (color) {
        add(color->current ? "currentcolor" : htmlStyleColorText(color->color));
    }
    if (layer.kind == HtmlStyleImage::Picture) {
        add(layer.image);
    }
    if (!layer.repeat.empty()) {
        // litehtml reads one word: the two-word forms as the one that says the same.
        const std::string x = base::toLowerAscii(layer.repeat.front());
        const std::string y = layer.repeat.size() > 1 ? base::toLowerAscii(layer.repeat.back()) : x;
        // Examples of the mapping: "no-repeat repeat" gives repeat-y, "repeat no-repeat" gives
        // repeat-x, and "space" or "round" alone give repeat.
        if (layer.repeat.size() == 1 && (x == "repeat-x" || x == "repeat-y" || x == "no-repeat")) {
            add(x);
        } else if (x == "no-repeat" && y == "no-repeat") {
            add("no-repeat");
        } else if (y == "no-repeat") {
            add("repeat-x");
        } else if (x == "no-repeat") {
            add("repeat-y");
        } else {
            add("repeat");
        }
    }
    if (!layer.attachment.empty()) {
        add(base::toLowerAscii(layer.attachment));
    }
    for (const std::string_view box : layer.boxes) {
        // "text" is not among the box words written to litehtml, so it is written as border-box.
        add(htmlStyleEquals(box, "text") ? "border-box" : base::toLowerAscii(box));
    }
    if (shorthand.empty()) {
        // Nothing that litehtml reads: `none` resets every part.
        shorthand = "none";
    }
    htmlStyleAppend(out, "background", shorthand, important);
    std::string position;
    for (const std::string_view word : layer.position) {
        position += position.empty() ? "" : " ";
        position += base::toLowerAscii(word);
    }
    // Position and size are always written, defaults included, so the shorthand resets what an
    // earlier background-position or background-size set.
    htmlStyleAppend(out, "background-position", position.empty() ? "0% 0%" : position, important);
    std::string size;
    for (const std::string_view word : layer.size) {
        size += size.empty() ? "" : " ";
        size += base::toLowerAscii(word);
    }
    htmlStyleAppend(out, "background-size", size.empty() ? "auto" : size, important);
    // A gradient layer is carried only here: the background written above gets no picture for it.
    htmlStyleAppend(out, kHtmlStyleGradientProperty,
                    layer.kind == HtmlStyleImage::Gradient ? layer.image : "none", important);
    return true;
}

/// `background-image`: the topmost layer the view can draw, `none` when it can draw none.
bool htmlStyleBackgroundImage(std::string_view value, bool important, std::string& out) {
    if (const auto keyword = htmlStyleWideKeyword(value, "none", false)) {
        htmlStyleAppend(out, "background-image", *keyword, important);
        htmlStyleAppend(out, kHtmlStyleGradientProperty, *keyword, important);
        return true;
    }
    const auto parts = htmlStyleParts(value);
    if (!parts || parts->empty()) {
        return false;
    }
    std::string_view drawn;
    bool expectLayer = true;
    for (const std::string_view part : *parts) {
        // Layers and commas must alternate, with no empty layer and no trailing comma; any layer
        // that is no image fails the whole value.
        if (part == ",") {
            if (expectLayer) {
                return false;
            }
            expectLayer = true;
            continue;
        }
        if (!expectLayer) {
            return false;
        }
        expectLayer = false;
        const HtmlStyleImage kind = htmlStyleImageKind(part);
        if (kind == HtmlStyleImage::Invalid) {
            return false;
        }
        if (drawn.empty() &&
            (kind == HtmlStyleImage::Picture || kind == HtmlStyleImage::Gradient)) {
            drawn = part;
        }
    }
    if (expectLayer) {
        return false;
    }
    // Example: "radial-gradient(red, blue), url(a.png)" writes background-image url(a.png) and a
    // gradient property of none.
    const bool gradient = !drawn.empty() && htmlStyleImageKind(drawn) == HtmlStyleImage::Gradient;
    htmlStyleAppend(out, "background-image",
                    drawn.empty() || gradient ? std::string_view("none") : drawn, important);
    htmlStyleAppend(out, kHtmlStyleGradientProperty, gradient ? drawn : "none", important);
    return true;
}

/// `generated`: the declarations of a rule for ::before or ::after boxes, which litehtml makes
/// of its own.
void htmlStyleDeclaration(std::string_view declaration, bool generated, std::string& out) {
    declaration = base::trimWhitespace(declaration);
    const auto colon = declaration.find(':');
    // The first colon splits name from value, so colons within the value, as in a url, stay part
    // of it.
    if (colon == std::string_view::npos || declaration.find('{') != std::string_view::npos) {
        // Not a declaration (or a nested rule litehtml cannot read): a browser drops it.
        return;
    }
    const std::string name = base::toLowerAscii(base::trimWhitespace(declaration.substr(0, colon)));
    std::string_view value = base::trimWhitespace(declaration.substr(colon + 1));
    if (name.empty() || value.empty()) {
        return;
    }
    // "! important" at the end (a "!" elsewhere, as in a picture's address, is the value's).
    bool important = false;
    constexpr std::string_view kImportant = "important";
    // The length check keeps a value that is only "important" as a value. "red !IMPORTANT" and
    // "red!important" are both important, with the value "red"; a value that is only "!important"
    // is dropped.
    if (value.size() > kImportant.size() &&
        htmlStyleEquals(value.substr(value.size() - kImportant.size()), kImportant)) {
        const std::string_view before =
            base::trimWhitespace(value.substr(0, value.size() - kImportant.size()));
        if (!before.empty() && before.back() == '!') {
            important = true;
            value = base::trimWhitespace(before.substr(0, before.size() - 1));
            if (value.empty()) {
                return;
            }
        }
    }
    if (name == kHtmlStyleGradientProperty) {
        // The view's own: only it writes it.
        return;
    }
    if (generated && name.starts_with("--") && namesHtmlStyleFunction(value, "var")) {
        // litehtml's own boxes substitute a variable that names itself forever (the view's
        // elements answer variables whole, see HtmlPageContainer).
        return;
    }
    const bool rewritten =
        name == "color" || name.starts_with("background") || name.starts_with("border");
    if (rewritten && value.size() > kMaxHtmlStyleValue) {
        // No colour, picture or border is written so long: a browser reads none.
        return;
    }
    if (namesHtmlStyleFunction(value, "var") || !rewritten) {
        // A var() is known once styled: litehtml substitutes it, the colour is checked when
        // read, and a background's gradient found when the element is styled.
        htmlStyleAppend(out, name, value, important);
        if (rewritten && (name == "background" || name == "background-image")) {
            htmlStyleAppend(out, kHtmlStyleGradientProperty, value, important);
        }
        return;
    }
    if (name == "color" || name == "background-color" ||
        (name.starts_with("border-") && name.ends_with("-color") && name != "border-color")) {
        const bool sideColor = name.starts_with("border-");
        // name.substr(7, size - 13) cuts off "border-" and "-color": "border-top-color" gives
        // "top". Other names of this shape, such as "border-block-start-color", pass unchanged.
        // "border-color" itself is kept out of this branch above, as it takes up to four colours.
        if (sideColor && std::find(kHtmlStyleSides.begin(), kHtmlStyleSides.end(),
                                   name.substr(7, name.size() - 13)) == kHtmlStyleSides.end()) {
            htmlStyleAppend(out, name, value, important);
            return;
        }
        std::optional<std::string> written;
        if (name == "background-color") {
            // background-color's initial value is transparent, not the currentcolor
            // htmlStyleColorValue would give, so the keywords are handled first.
            written = htmlStyleWideKeyword(value, "rgba(0,0,0,0)", false);
            if (!written) {
                written = htmlStyleColorValue(value, false);
            }
        } else {
            written = htmlStyleColorValue(value, name == "color");
        }
        // A colour no parser reads writes nothing, so an earlier valid declaration of the property
        // stays in force.
        if (written) {
            htmlStyleAppend(out, name, *written, important);
        }
        return;
    }
    if (name == "border-color") {
        htmlStyleBorderColor(value, important, out);
        return;
    }
    if (name == "border" || name == "border-top" || name == "border-right" ||
        name == "border-bottom" || name == "border-left") {
        htmlStyleBorder(name, value, important, out);
        return;
    }
    if (name == "background") {
        htmlStyleBackground(value, important, out);
        return;
    }
    if (name == "background-image") {
        htmlStyleBackgroundImage(value, important, out);
        return;
    }
    // The other background and border longhands, such as border-width or background-position, pass
    // unchanged.
    htmlStyleAppend(out, name, value, important);
}

void htmlStyleDeclarations(std::string_view text, bool generated, std::string& out) {
    htmlStyleForEachDeclaration(text, [&out, generated](std::string_view declaration) {
        htmlStyleDeclaration(declaration, generated, out);
    });
}

/// The rules of `text` (a sheet, or the inside of an @media block), rewritten into `out`.
void htmlStyleRules(std::string_view text, int depth, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A rule's prelude: up to its block, or to the semicolon ending an at-rule statement.
        const std::size_t start = i;
        // The prelude runs to the first '{', ';' or '}' outside strings and brackets.
        i = htmlStyleFindOutside(text, i, "{;}");
        const std::string_view prelude = base::trimWhitespace(text.substr(start, i - start));
        // Text after the last block or statement, ending in neither, is copied as it is.
        if (i >= text.size()) {
            out += prelude;
            return;
        }
        // A statement at-rule, such as @import, is kept with its semicolon; an empty statement is
        // dropped.
        if (text[i] == ';') {
            if (!prelude.empty()) {
                out += prelude;
                out += ";\n";
            }
            ++i;
            continue;
        }
        if (text[i] == '}') {
            // A stray closing brace: nothing to keep.
            ++i;
            continue;
        }
        // The body runs to the matching brace, nested blocks included. An unclosed block takes the
        // rest of the text, and i then passes the end, ending the loop.
        const std::size_t close = htmlStyleFindOutside(text, i + 1, "}");
        const std::string_view body = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (prelude.starts_with('@')) {
            std::size_t nameEnd = 1;
            // The at-rule's name ends at white space or '(': "@media(min-width:1px)" gives
            // "media".
            while (nameEnd < prelude.size() && !htmlStyleIsSpace(prelude[nameEnd]) &&
                   prelude[nameEnd] != '(') {
                ++nameEnd;
            }
            const std::string name = base::toLowerAscii(prelude.substr(1, nameEnd - 1));
            if (name == "media" || name == "supports" || name == "document" ||
                name == "-moz-document" || name == "layer" || name == "container" ||
                name == "scope") {
                // A grouping rule nested kMaxHtmlStyleNesting deep or more is dropped with
                // everything it holds.
                if (depth + 1 < kMaxHtmlStyleNesting) {
                    out += prelude;
                    out += " {\n";
                    htmlStyleRules(body, depth + 1, out);
                    out += "}\n";
                }
            } else if (name == "font-face" || name == "page") {
                out += prelude;
                out += " {";
                // The declarations here are rewritten like any others, never as generated ones.
                htmlStyleDeclarations(body, false, out);
                out += "}\n";
            }
            // Any other block (keyframes, counter styles...) litehtml has no use for.
            continue;
        }
        const std::string selector = base::toLowerAscii(prelude);
        out += prelude;
        out += " {";
        // Any selector text containing ":before" or ":after", "::before" included, marks the whole
        // rule's declarations as generated, whatever else its selector list names.
        htmlStyleDeclarations(body,
                              selector.find(":before") != std::string::npos ||
                                  selector.find(":after") != std::string::npos,
                              out);
        out += "}\n";
    }
}

} // namespace

std::optional<HtmlStylePaint> parseHtmlStyleColor(std::string_view value) {
    value = base::trimWhitespace(value);
    // kMaxHtmlStyleColor bounds what the parsers below scan.
    if (value.empty() || value.size() > kMaxHtmlStyleColor) {
        return std::nullopt;
    }
    // After a '#' only the hex forms are tried: "#red" gives nothing, not a keyword.
    if (value.front() == '#') {
        if (const auto color = htmlStyleHex(value.substr(1))) {
            return HtmlStylePaint{*color, false};
        }
        return std::nullopt;
    }
    if (htmlStyleEquals(value, "currentcolor")) {
        // currentcolor carries no colour of its own; the caller supplies the text colour, as
        // htmlStyleGradientLine does with `current`.
        return HtmlStylePaint{{}, true};
    }
    if (htmlStyleEquals(value, "transparent")) {
        return HtmlStylePaint{HtmlStyleColor{0, 0, 0, 0}, false};
    }
    if (const auto function = htmlStyleFunction(value)) {
        std::optional<HtmlStyleColor> color;
        // rgb and rgba are read alike, as are hsl and hsla, and an alpha is allowed in either;
        // other colour functions give nothing.
        if (function->first == "rgb" || function->first == "rgba") {
            color = htmlStyleRgb(function->second);
        } else if (function->first == "hsl" || function->first == "hsla") {
            color = htmlStyleHsl(function->second);
        }
        if (color) {
            return HtmlStylePaint{*color, false};
        }
        return std::nullopt;
    }
    if (const auto color = htmlStyleNamed(value)) {
        return HtmlStylePaint{*color, false};
    }
    return std::nullopt;
}

std::optional<HtmlStyleColor> parseHtmlLegacyColor(std::string_view value) {
    value = base::trimWhitespace(value);
    // transparent and an empty value give nothing. Keywords and three-digit hex are tried first.
    if (value.empty() || htmlStyleEquals(value, "transparent")) {
        return std::nullopt;
    }
    if (const auto named = htmlStyleNamed(value)) {
        return named;
    }
    if (value.size() == 4 && value.front() == '#') {
        if (const auto color = htmlStyleHex(value.substr(1))) {
            return color;
        }
    }
    // Whatever else is written is read as hexadecimal digits: a character beyond the Basic
    // Multilingual Plane counts as two zeros, any other character that is no digit as one.
    std::string digits;
    // The bytes are read as UTF-8: a four-byte lead gives two zeros and skips its sequence, a two-
    // or three-byte lead gives one zero, and any other byte that is no hex digit gives one zero.
    // At most 128 digits are kept.
    for (std::size_t i = 0; i < value.size() && digits.size() < 128;) {
        const auto byte = static_cast<unsigned char>(value[i]);
        std::size_t length = 1;
        if (byte >= 0xf0) {
            length = 4;
            digits += "00";
        } else if (byte >= 0xe0) {
            length = 3;
            digits += '0';
        } else if (byte >= 0xc0) {
            length = 2;
            digits += '0';
        } else {
            digits += base::hexDigitValue(value[i]) >= 0 ? value[i] : '0';
        }
        i += length;
    }
    digits.resize(std::min<std::size_t>(digits.size(), 128));
    // The '#' became a '0' above and is dropped here.
    if (!digits.empty() && value.front() == '#') {
        digits.erase(0, 1);
    }
    // Padded with zeros to a multiple of three, and at least three.
    while (digits.empty() || digits.size() % 3 != 0) {
        digits += '0';
    }
    // Traced for "abc12": the digits are padded to "abc120" and split into thirds "ab", "c1",
    // "20", giving (171, 193, 32). A third longer than 8 keeps its last 8 digits, shared leading
    // zeros are dropped while a third is longer than 2, and each channel comes from the first two
    // digits of its third, or from its only one.
    std::size_t length = digits.size() / 3;
    std::array<std::string, 3> parts = {digits.substr(0, length), digits.substr(length, length),
                                        digits.substr(2 * length, length)};
    if (length > 8) {
        for (auto& part : parts) {
            part.erase(0, length - 8);
        }
        length = 8;
    }
    while (length > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto& part : parts) {
            part.erase(0, 1);
        }
        --length;
    }
    std::array<std::uint8_t, 3> channels{};
    for (std::size_t i = 0; i < 3; ++i) {
        int channel = 0;
        for (std::size_t j = 0; j < std::min<std::size_t>(length, 2); ++j) {
            channel = channel * 16 + base::hexDigitValue(parts[i][j]);
        }
        channels[i] = static_cast<std::uint8_t>(channel);
    }
    return HtmlStyleColor{channels[0], channels[1], channels[2], 255};
}

std::string htmlStyleColorText(const HtmlStyleColor& color) {
    char text[48];
    // Opaque colours are written as lower-case #rrggbb. For example, alpha 128 is written as 128.5
    // / 255 = 0.503922, which times 255 is 128.5 and truncates back to 128.
    if (color.alpha == 255) {
        std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    } else {
        // litehtml reads the alpha as a fraction and truncates alpha x 255 to a byte: half a
        // step above the byte reads back as that byte.
        std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.6f)", color.red, color.green, color.blue,
                      color.alpha == 0 ? 0.0 : (color.alpha + 0.5) / 255.0);
    }
    return text;
}

std::optional<HtmlStyleGradient> parseHtmlStyleGradient(std::string_view value, double emPixels,
                                                        double remPixels) {
    // A value longer than kMaxHtmlStyleValue is refused before any parsing.
    value = base::trimWhitespace(value);
    if (value.size() > kMaxHtmlStyleValue) {
        return std::nullopt;
    }
    const auto function = htmlStyleFunction(value);
    if (!function) {
        return std::nullopt;
    }
    std::string name = function->first;
    bool legacy = false;
    // Any vendor prefix marks the legacy forms, whose direction words name where the gradient
    // starts and whose angles run anticlockwise from the right.
    for (std::string_view prefix : {"-webkit-", "-moz-", "-o-"}) {
        if (name.starts_with(prefix)) {
            name.erase(0, prefix.size());
            legacy = true;
        }
    }
    HtmlStyleGradient gradient;
    if (name == "repeating-linear-gradient") {
        gradient.repeating = true;
    } else if (name != "linear-gradient") {
        return std::nullopt;
    }
    const auto parts = htmlStyleParts(function->second);
    if (!parts) {
        return std::nullopt;
    }
    std::vector<std::vector<std::string_view>> groups(1);
    for (const std::string_view part : *parts) {
        // A '/' anywhere in the arguments fails the gradient.
        if (part == "/") {
            return std::nullopt;
        }
        if (part == ",") {
            groups.emplace_back();
        } else {
            groups.back().push_back(part);
        }
    }
    std::size_t first = 0;
    // The first group is a direction only when its first word is neither a colour nor a length;
    // "red, blue" has none, and gradient.angle stays as initialised.
    if (!groups.empty() && !groups[0].empty() && !parseHtmlStyleColor(groups[0][0]) &&
        !htmlStyleGradientLength(groups[0][0], emPixels, remPixels)) {
        if (!htmlStyleGradientDirection(groups[0], legacy, gradient)) {
            return std::nullopt;
        }
        first = 1;
    }
    for (std::size_t i = first; i < groups.size(); ++i) {
        const auto& group = groups[i];
        if (group.empty() || group.size() > 3) {
            return std::nullopt;
        }
        // A group that is one length alone is a hint, not a colour stop.
        if (group.size() == 1) {
            if (const auto hint = htmlStyleGradientLength(group[0], emPixels, remPixels)) {
                HtmlStyleGradient::Stop stop;
                stop.position = hint;
                stop.hint = true;
                gradient.stops.push_back(stop);
                continue;
            }
        }
        // A colour with up to two positions, before or after it.
        const bool colorFirst = parseHtmlStyleColor(group.front()).has_value();
        // The colour is the first word or else the last, so "10% red" and "red 10%" are both read,
        // while "10% red 20%" fails.
        const std::size_t colorAt = colorFirst ? 0 : group.size() - 1;
        const auto paint = parseHtmlStyleColor(group[colorAt]);
        std::vector<HtmlStyleLength> positions;
        for (std::size_t j = 0; j < group.size(); ++j) {
            if (j == colorAt) {
                continue;
            }
            const auto length = htmlStyleGradientLength(group[j], emPixels, remPixels);
            if (!length) {
                return std::nullopt;
            }
            positions.push_back(*length);
        }
        if (!paint || positions.size() > 2) {
            return std::nullopt;
        }
        HtmlStyleGradient::Stop stop;
        stop.paint = *paint;
        if (!positions.empty()) {
            stop.position = positions[0];
        }
        gradient.stops.push_back(stop);
        // Two positions make two stops of one colour: "red 10% 30%" gives red at 10% and at 30%, a
        // solid band between them.
        if (positions.size() == 2) {
            stop.position = positions[1];
            gradient.stops.push_back(stop);
        }
    }
    // Two colours at least; a hint only between two colours.
    std::size_t colors = 0;
    for (std::size_t i = 0; i < gradient.stops.size(); ++i) {
        if (!gradient.stops[i].hint) {
            ++colors;
            continue;
        }
        // "red, 50%, blue" passes, while "red, 50%", "50%, red, blue" and two hints in a row fail.
        if (i == 0 || i + 1 == gradient.stops.size() || gradient.stops[i - 1].hint ||
            gradient.stops[i + 1].hint) {
            return std::nullopt;
        }
    }
    if (colors < 2) {
        return std::nullopt;
    }
    return gradient;
}

std::optional<HtmlStyleGradient> findHtmlStyleGradient(std::string_view value, double emPixels,
                                                       double remPixels) {
    if (value.size() > kMaxHtmlStyleValue) {
        return std::nullopt;
    }
    const auto parts = htmlStyleParts(value);
    if (!parts) {
        return std::nullopt;
    }
    // Returns the first part that is a linear gradient and parses; the other words, layers and
    // images around it, as in a background shorthand, are passed over.
    for (const std::string_view part : *parts) {
        const auto function = htmlStyleFunction(part);
        if (function && function->first.find("linear-gradient") != std::string::npos) {
            if (auto gradient = parseHtmlStyleGradient(part, emPixels, remPixels)) {
                return gradient;
            }
        }
    }
    return std::nullopt;
}

std::optional<HtmlStyleGradientLine> htmlStyleGradientLine(const HtmlStyleGradient& gradient,
                                                           double width, double height,
                                                           const HtmlStyleColor& current) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) ||
        gradient.stops.size() < 2) {
        return std::nullopt;
    }
    // The angle counts clockwise from the top: 0 runs upward, 90 to the right.
    double angle = gradient.angle;
    if (gradient.toCorner) {
        // The middle line joins the two other corners: perpendicular to the diagonal between
        // them.
        const double toward = std::atan2(height, width) * 180 / M_PI;
        // Traced for a square box: toward is 45, so "to bottom right" gives 135, "to top right"
        // gives 45, and "to bottom left" gives 360 - 135 = 225. For a box of 200 x 100, toward is
        // about 26.57 and "to bottom right" gives about 153.43.
        angle = gradient.cornerBottom ? 180 - toward : toward;
        if (!gradient.cornerRight) {
            angle = 360 - angle;
        }
    }
    const double radians = angle * M_PI / 180;
    const double dx = std::sin(radians);
    const double dy = -std::cos(radians);
    // The line is long enough that the perpendiculars at its ends pass through the box's corners:
    // 200 for a box of 200 x 100 at 90, about 141.4 for a square of 100 at 135.
    const double length = std::abs(width * dx) + std::abs(height * dy);
    if (!(length > 0)) {
        return std::nullopt;
    }
    // The stops' offsets along the line: those without a position spread evenly between their
    // neighbours, none before the one before it.
    struct Placed {
        double offset;
        HtmlStyleColor color;
        bool hint;
        bool known;
    };
    std::vector<Placed> placed;
    placed.reserve(gradient.stops.size());
    for (const auto& stop : gradient.stops) {
        Placed p{0, stop.paint.current ? current : stop.paint.color, stop.hint, false};
        if (stop.position) {
            // A percentage is a fraction of the line and a length is divided by the line's length;
            // an offset that is not finite is treated as having no position.
            p.offset =
                stop.position->percent ? stop.position->value / 100 : stop.position->value / length;
            p.known = std::isfinite(p.offset);
            if (!p.known) {
                p.offset = 0;
            }
        }
        placed.push_back(p);
    }
    // A first or last stop with no position goes to 0 or 1.
    if (!placed.front().known) {
        placed.front() = {0, placed.front().color, false, true};
    }
    if (!placed.back().known) {
        placed.back() = {1, placed.back().color, false, true};
    }
    // A known offset below a known one before it is raised to it, so offsets never go back: 0.5
    // after 0.7 becomes 0.7.
    double highest = placed.front().offset;
    for (auto& p : placed) {
        if (p.known) {
            p.offset = std::max(p.offset, highest);
            highest = p.offset;
        }
    }
    // A run of unknown offsets between two known ones is spread evenly: between 0 and 0.9, two
    // unknown stops get 0.3 and 0.6. The last stop is always known, so the inner while loop ends.
    for (std::size_t i = 1; i < placed.size();) {
        if (placed[i].known) {
            ++i;
            continue;
        }
        std::size_t next = i;
        while (!placed[next].known) {
            ++next;
        }
        const double from = placed[i - 1].offset;
        const double to = placed[next].offset;
        const double count = static_cast<double>(next - i + 1);
        for (std::size_t j = i; j < next; ++j) {
            placed[j].offset = from + (to - from) * static_cast<double>(j - i + 1) / count;
            placed[j].known = true;
        }
        i = next;
    }
    // The colours between two stops, mixed as a browser mixes them: premultiplied, and bent
    // towards a hint. Cairo mixes straight colours evenly, so a segment that differs is cut into
    // steps.
    HtmlStyleGradientLine line;
    line.repeating = gradient.repeating;
    line.stops.push_back({placed.front().offset, placed.front().color});
    for (std::size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].hint) {
            continue;
        }
        // A hint is no stop of its own: the colours run from the stop before it to the stop after
        // it. parseHtmlStyleGradient lets a hint stand only between two colours, so placed[i - 2]
        // exists.
        const Placed& from = placed[i - 1].hint ? placed[i - 2] : placed[i - 1];
        const Placed& to = placed[i];
        double bend = 1;
        if (placed[i - 1].hint) {
            const double span = to.offset - from.offset;
            // `at` is where the hint lies in the segment, from 0 to 1; a segment of zero span
            // takes 0.5, the even mix. A hint at or before the start switches to the second colour
            // at once, and one at or past the end keeps the first colour to the end.
            const double at = span > 0 ? (placed[i - 1].offset - from.offset) / span : 0.5;
            if (at <= 0) {
                line.stops.push_back({from.offset, to.color});
            } else if (at >= 1) {
                line.stops.push_back({to.offset, from.color});
            } else {
                // bend makes the mix reach half way at the hint: a hint at 0.25 gives bend 0.5,
                // and 0.25 raised to 0.5 is 0.5.
                bend = std::log(0.5) / std::log(at);
            }
        }
        // With equal alphas the premultiplied mix equals Cairo's straight one, so only a bent
        // segment or one whose alpha changes needs the seven stops between its ends.
        if (bend != 1 || from.color.alpha != to.color.alpha) {
            for (int step = 1; step < kHtmlStyleMixSteps; ++step) {
                const double t = static_cast<double>(step) / kHtmlStyleMixSteps;
                line.stops.push_back({from.offset + (to.offset - from.offset) * t,
                                      htmlStyleMix(from.color, to.color, std::pow(t, bend))});
            }
        }
        line.stops.push_back({to.offset, to.color});
    }
    double lowOffset = 0;
    double highOffset = 1;
    // A repeating gradient's period is the span from its first stop to its last, mapped onto the
    // whole line so that Cairo repeats it.
    if (gradient.repeating) {
        lowOffset = line.stops.front().offset;
        highOffset = line.stops.back().offset;
        if (highOffset - lowOffset < 1e-6) {
            // A period of nothing: the last colour everywhere.
            const HtmlStyleColor last = line.stops.back().color;
            line.stops = {{0, last}, {1, last}};
            line.repeating = false;
            lowOffset = 0;
            highOffset = 1;
        }
    } else {
        // Stops beyond either end stretch the line (Cairo keeps offsets within it).
        lowOffset = std::min(0.0, line.stops.front().offset);
        highOffset = std::max(1.0, line.stops.back().offset);
    }
    // The line is centred on the box; lowOffset and highOffset give its drawn ends, and the stops
    // are remapped to 0-1 between them.
    const double startX = width / 2 - dx * length / 2;
    const double startY = height / 2 - dy * length / 2;
    line.x0 = startX + dx * length * lowOffset;
    line.y0 = startY + dy * length * lowOffset;
    line.x1 = startX + dx * length * highOffset;
    line.y1 = startY + dy * length * highOffset;
    for (auto& stop : line.stops) {
        stop.offset = (stop.offset - lowOffset) / (highOffset - lowOffset);
    }
    return line;
}

std::string rewriteHtmlStyleSheet(std::string_view sheet) {
    // A quarter more is reserved, as shorthands such as border grow into many longhands.
    const std::string text = htmlStyleWithoutComments(sheet, true);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    htmlStyleRules(text, 0, out);
    return out;
}

std::string rewriteHtmlStyleDeclarations(std::string_view declarations) {
    const std::string text = htmlStyleWithoutComments(declarations, false);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // A declaration list that belongs to no rule is never treated as generated.
    htmlStyleDeclarations(text, false, out);
    return out;
}

bool namesHtmlStyleFunction(std::string_view value, std::string_view name) {
    // True when some '(' is directly preceded by `name` in any case: "Var(--a)" names var. The
    // text is not otherwise parsed.
    for (std::size_t open = value.find('('); open != std::string_view::npos;
         open = value.find('(', open + 1)) {
        if (open >= name.size() &&
            htmlStyleEquals(value.substr(open - name.size(), name.size()), name)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string>
substituteHtmlStyleVars(std::string_view value,
                        const std::function<const char*(const std::string& name)>& lookup) {
    std::string text(value);
    // Each pass substitutes the first var() from the start, so a var() brought in by a replacement
    // or fallback is handled on a later pass. Once kHtmlStyleMaxVars substitutions are done, a
    // further var() fails the value, which also ends a variable that names itself.
    for (int replaced = 0;; ++replaced) {
        std::size_t at = std::string::npos;
        for (std::size_t open = text.find('('); open != std::string::npos;
             open = text.find('(', open + 1)) {
            // A var( counts only when no letter or digit comes just before it, so "somevar(" is
            // left alone.
            if (open >= 3 && htmlStyleEquals(std::string_view(text).substr(open - 3, 3), "var") &&
                (open == 3 || !std::isalnum(static_cast<unsigned char>(text[open - 4])))) {
                at = open - 3;
                break;
            }
        }
        if (at == std::string::npos) {
            return text;
        }
        if (replaced >= kHtmlStyleMaxVars || text.size() > kMaxHtmlStyleValue) {
            return std::nullopt;
        }
        // Its closing parenthesis, and the comma before a fallback, at its own level.
        int depth = 0;
        std::size_t comma = std::string::npos;
        std::size_t close = std::string::npos;
        // Parentheses nested in the fallback, as in var(--a, rgb(0, 0, 0)), do not end it; the
        // first comma at the var's own level splits the name from the fallback.
        for (std::size_t i = at + 4; i < text.size(); ++i) {
            if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')') {
                if (depth == 0) {
                    close = i;
                    break;
                }
                --depth;
            } else if (text[i] == ',' && depth == 0 && comma == std::string::npos) {
                comma = i;
            }
        }
        if (close == std::string::npos) {
            return std::nullopt;
        }
        const std::size_t nameEnd = comma == std::string::npos ? close : comma;
        const std::string name = base::toLowerAscii(
            base::trimWhitespace(std::string_view(text).substr(at + 4, nameEnd - at - 4)));
        // The name is trimmed and lower-cased before the lookup; anything not starting with "--"
        // fails the value.
        if (!name.starts_with("--")) {
            return std::nullopt;
        }
        std::string replacement;
        // lookup returns null for a variable that is not set; the fallback is then used, trimmed,
        // and with no fallback the value fails. Example: "1px solid var(--c, red)" with --c unset
        // becomes "1px solid red".
        if (const char* found = lookup(name); found != nullptr) {
            replacement = base::trimWhitespace(found);
        } else if (comma != std::string::npos) {
            replacement =
                base::trimWhitespace(std::string_view(text).substr(comma + 1, close - comma - 1));
        } else {
            return std::nullopt;
        }
        text.replace(at, close - at + 1, replacement);
    }
}

} // namespace kit
