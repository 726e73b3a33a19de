#pragma once

// The style text of a page (style sheets, style attributes, presentational colour attributes)
// as litehtml 0.6 reads it correctly, and the colours and linear gradients a page names.
//
// litehtml takes whatever it cannot read as a colour for opaque black: `hsl(...)`, `#rgba`,
// `RGB(...)`, `currentColor`, `linear-gradient(...)` and words of the `background` shorthand it
// does not know painted black boxes over the text. A browser drops a declaration it cannot read
// and keeps the one declared before it. So style text is rewritten where it enters the page
// helper: a declaration a browser drops is left out, a colour is written in the one form
// litehtml reads (`#rrggbb`, `rgba(r,g,b,a)`), and the shorthands litehtml misreads are written
// as the longhands they stand for. What is only known once styled (`var()`, `currentColor`) is
// checked again when litehtml reads a colour (see HtmlPageContainer).
//
// Bounded: one pass over the text (nested blocks at most kMaxHtmlStyleNesting deep); the text
// written is at most a few times the text read. Pure functions, any thread.

#include "platform/kit/htmlwire/HtmlLimits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

/// A colour as 8-bit straight (not premultiplied) RGBA.
struct HtmlStyleColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    bool operator==(const HtmlStyleColor&) const = default;
};

/// A colour value: a colour, or `currentColor` (the element's own text colour).
struct HtmlStylePaint {
    HtmlStyleColor color;
    bool current = false;
};

/// A length or percentage in a gradient (em and rem already made pixels, see
/// parseHtmlStyleGradient).
struct HtmlStyleLength {
    double value = 0;
    bool percent = false;
};

/// A linear gradient: its direction and colour stops, as written.
struct HtmlStyleGradient {
    struct Stop {
        HtmlStylePaint paint;
        std::optional<HtmlStyleLength> position;
        /// A bare position between two stops: where their colours meet half way.
        bool hint = false;
    };
    /// Towards where the gradient runs: an angle (0 is up, clockwise, degrees), or a corner
    /// (the gradient's middle line then joins the other two corners).
    double angle = 180;
    bool toCorner = false;
    /// For a corner: the sides it lies on.
    bool cornerRight = false;
    bool cornerBottom = false;
    bool repeating = false;
    std::vector<Stop> stops;
};

/// A gradient laid over a box: the line it runs along (box coordinates) and its stops, as
/// offsets along that line in order (straight colours, currentColor resolved). For a repeating
/// one the line is one period.
struct HtmlStyleGradientLine {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    struct Stop {
        double offset = 0;
        HtmlStyleColor color;
    };
    std::vector<Stop> stops;
    bool repeating = false;
};

/// The longest value a gradient, background or border is read from, and the longest colour
/// (HtmlLimits.h).
inline constexpr std::size_t kMaxHtmlStyleValue = HtmlCaps::kMaxStyleValueBytes;
inline constexpr std::size_t kMaxHtmlStyleColor = HtmlCaps::kMaxColorBytes;

/// The property the rewritten style text names a background's gradient in, beside a
/// `background-image` of `none`: litehtml's elements of their own (::before, ::after) would take
/// what a gradient's parentheses hold for a picture's address and ask for it. Every declaration
/// of a background image sets both, so that they cascade together; a page's own declaration of
/// this name is left out.
inline constexpr const char* kHtmlStyleGradientProperty = "-tessivane-background-gradient";

/// How deep blocks (@media in @supports ...) are rewritten (HtmlLimits.h).
inline constexpr int kMaxHtmlStyleNesting = HtmlCaps::kMaxStyleNesting;

/// The CSS colour `value` (hex, rgb/rgba, hsl/hsla in either syntax, keywords, transparent,
/// currentColor; functions and keywords in any case), or nothing when a browser reads none.
std::optional<HtmlStylePaint> parseHtmlStyleColor(std::string_view value);

/// The colour of a presentational attribute (`bgcolor`, `<font color>`) read as browsers read
/// it ("ff0000" is red), or nothing when a browser ignores it (empty, "transparent").
std::optional<HtmlStyleColor> parseHtmlLegacyColor(std::string_view value);

/// `color` written as litehtml reads it: `#rrggbb` when opaque, else `rgba(r,g,b,a)` with an
/// alpha litehtml turns back into the same byte.
std::string htmlStyleColorText(const HtmlStyleColor& color);

/// A linear gradient (`linear-gradient`, `repeating-linear-gradient`, and their -webkit- forms),
/// with em lengths of `emPixels` and rem lengths of `remPixels`; nothing for anything else.
std::optional<HtmlStyleGradient>
parseHtmlStyleGradient(std::string_view value, double emPixels = 16, double remPixels = 16);

/// The first linear gradient among the layers of a background `value`, or nothing.
std::optional<HtmlStyleGradient> findHtmlStyleGradient(std::string_view value, double emPixels = 16,
                                                       double remPixels = 16);

/// `gradient` laid over a box of `width` x `height`, `current` the element's text colour.
/// Nothing when there is nothing to draw (an empty box).
std::optional<HtmlStyleGradientLine> htmlStyleGradientLine(const HtmlStyleGradient& gradient,
                                                           double width, double height,
                                                           const HtmlStyleColor& current);

/// A style sheet with its declaration blocks rewritten (see rewriteHtmlStyleDeclarations);
/// comments are left out, everything else is kept as written.
std::string rewriteHtmlStyleSheet(std::string_view sheet);

/// The declarations of a block or a style attribute as litehtml reads them correctly: those a
/// browser drops are left out, colours written as litehtml reads them, and the `background`,
/// `border`, `border-<side>` and `border-color` shorthands written as what they stand for.
/// Declarations naming `var()` are kept as written (checked when read).
std::string rewriteHtmlStyleDeclarations(std::string_view declarations);

/// Whether `value` calls the function `name` (any letter case), as in "var(".
bool namesHtmlStyleFunction(std::string_view value, std::string_view name);

/// `value` with each `var(--name[, fallback])` replaced by what `lookup` gives for the name
/// (lower case, as litehtml keeps it) or else its fallback. Nothing when a name has neither, or
/// when the replacements nest or grow beyond what an ordinary page writes (a variable that
/// names itself).
std::optional<std::string>
substituteHtmlStyleVars(std::string_view value,
                        const std::function<const char*(const std::string& name)>& lookup);

} // namespace kit
