/*
 * Lays out and draws attributed text inside a view. filledText merges the label-wide font, colour,
 * alignment and shadow into runs that lack them. textFrameForSize turns that text into a TextFrame
 * in three steps: an optional shrink scale, the choice of lines shown with the last one cut, and
 * vertical placement. drawRect asks for the frame of the current bounds; sizeThatFits and
 * intrinsicContentSize ask for one with unlimited height and no fitting. Setters that can change
 * the layout call textDidChange, which redraws and invalidates the intrinsic size; purely visual
 * ones only redraw.
 */
#include "platform/kit/Label.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/FontFit.h"
#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/Line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kit {

namespace {

using typeset::AttributedString;
using typeset::TextLayout;
using typeset::TextRange;

constexpr char32_t kEllipsis = U'\u2026';
constexpr char32_t kLineSeparator = U'\u2028';
constexpr char32_t kZeroWidthSpace = U'\u200B';
// A tolerance, so rounding in laid-out heights does not drop a line whose bottom lies exactly on
// the box edge.
constexpr double kFitEpsilon = 1e-6;

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}

/// Characters that belong to the one before them (no break may go between).
bool joinsPrevious(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Zero, negative, infinite and NaN sides all mean no limit.
bool isFiniteSide(double side) {
    return side > 0 && std::isfinite(side);
}

/// A zero-width space between any two characters that may part, so lines can break anywhere.
AttributedString withBreaksEverywhere(const AttributedString& text) {
    const std::u32string& chars = text.characters();
    AttributedString out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        out.append(text.substring({i, 1}));
        // No space goes after a zero-width joiner, before a joining character, or next to a line
        // break. "ab\nc" becomes a, space, b, \n, c, and each space takes the attributes of the
        // character before it.
        if (i + 1 < chars.size() && chars[i] != 0x200D && !joinsPrevious(chars[i + 1]) &&
            !isLineBreak(chars[i]) && !isLineBreak(chars[i + 1])) {
            out.append(AttributedString(std::u32string(1, kZeroWidthSpace), text.attributesAt(i)));
        }
    }
    return out;
}

AttributedString scaledText(const AttributedString& text, double scale) {
    // A scale of exactly 1 returns an unchanged copy.
    if (scale == 1) {
        return text;
    }
    AttributedString out = text;
    for (const auto& run : text.runs()) {
        // fontOrDefault lets runs without a font scale the default font too.
        const typeset::Font font = run.attributes.fontOrDefault();
        out.setFont(font.withSize(font.size() * scale), run.range);
    }
    return out;
}

/// Line breaks become spaces (what is left after the last line shown goes on that line).
AttributedString withoutLineBreaks(const AttributedString& text) {
    AttributedString out = text;
    const std::u32string& chars = text.characters();
    // Walking from the end keeps earlier indices valid as characters are replaced.
    for (std::size_t i = chars.size(); i-- > 0;) {
        if (isLineBreak(chars[i])) {
            out.replaceCharacters({i, 1}, " ");
        }
    }
    return out;
}

double firstLineWidth(const AttributedString& text) {
    // Laid out without a wrap width, so this is the width up to the first hard break.
    const TextLayout layout(text);
    return layout.lines().empty() ? 0 : layout.lines().front().width;
}

bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

/// One size for every run (FontFit sets all fonts to one size).
bool hasSingleFontSize(const AttributedString& text) {
    const auto& runs = text.runs();
    // No runs also counts as one size; front() is only read when a run exists.
    return std::all_of(runs.begin(), runs.end(), [&](const typeset::AttributeRun& run) {
        return run.attributes.fontOrDefault().size() ==
               runs.front().attributes.fontOrDefault().size();
    });
}

} // namespace

AttributedString truncateToWidth(const AttributedString& text, double width, LineBreakMode mode) {
    // Non-truncating modes, empty text and text that already fits come back unchanged.
    if (!isTruncating(mode) || text.empty() || typeset::Line(text).width() <= width) {
        return text;
    }
    const std::size_t n = text.length();
    auto ellipsisAt = [&](std::size_t index) {
        // The ellipsis takes the attributes of the character it replaces, clamped to the last one.
        return AttributedString(std::u32string(1, kEllipsis),
                                text.attributesAt(std::min(index, n - 1)));
    };
    // Keeps `kept` characters: Head keeps the last ones, Tail the first ones, and Middle splits
    // them with the extra one on the left (5 keeps 3 and 2).
    auto candidate = [&](std::size_t kept) {
        switch (mode) {
        case LineBreakMode::TruncateHead: {
            AttributedString out = ellipsisAt(n - kept);
            out.append(text.substring({n - kept, kept}));
            return out;
        }
        case LineBreakMode::TruncateMiddle: {
            const std::size_t left = (kept + 1) / 2;
            const std::size_t right = kept / 2;
            AttributedString out = text.substring({0, left});
            out.append(ellipsisAt(left));
            out.append(text.substring({n - right, right}));
            return out;
        }
        default: {
            AttributedString out = text.substring({0, kept});
            out.append(ellipsisAt(kept == 0 ? 0 : kept - 1));
            return out;
        }
        }
    };
    // The largest number of characters kept that fits (widths grow with what is kept).
    std::size_t low = 0;
    // Mid rounds up, so low = mid always moves on. If even the ellipsis alone is too wide, low
    // stays 0 and that ellipsis is returned.
    std::size_t high = n - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (typeset::Line(candidate(mid)).width() <= width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return candidate(low);
}

std::shared_ptr<Label> Label::make(const gfx::Rect& frame, std::string_view text) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    return label;
}

Label::Label(const gfx::Rect& frame)
    : View(frame), m_font(typeset::FontRegistry::shared().fallbackFont(kDefaultFontSize)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Redraw reruns drawRect on bounds changes, since the text frame depends on the bounds.
    setContentMode(ContentMode::Redraw);
}

void Label::setText(std::string_view text) {
    m_text = AttributedString(text);
    textDidChange();
}

void Label::setAttributedText(const AttributedString& text) {
    m_text = text;
    textDidChange();
}

AttributedString Label::attributedText() const {
    // The getter returns the text with the label's defaults merged in, not the stored runs.
    return filledText();
}

AttributedString Label::filledText() const {
    AttributedString out = m_text;
    for (const auto& run : m_text.runs()) {
        typeset::TextAttributes fill;
        // Attributes a run already has win; only missing ones are filled.
        if (!run.attributes.font) {
            fill.font = m_font;
        }
        if (!run.attributes.foregroundColor) {
            fill.foregroundColor = m_textColor;
        }
        if (!run.attributes.paragraphStyle) {
            fill.paragraphStyle = typeset::ParagraphStyle{m_alignment, 0};
        }
        if (!run.attributes.shadow && m_shadowColor) {
            fill.shadow = typeset::TextShadow{m_shadowOffset, 0, *m_shadowColor};
        }
        out.addAttributes(fill, run.range);
    }
    return out;
}

void Label::setFont(const typeset::Font& font) {
    m_font = font;
    if (!m_text.empty()) {
        // The font replaces every run's font, including fonts set through attributed text;
        // setTextColor does the same for colour.
        m_text.setFont(font, m_text.fullRange());
    }
    textDidChange();
}

void Label::setTextColor(const gfx::Color& color) {
    m_textColor = color;
    if (!m_text.empty()) {
        m_text.setForegroundColor(color, m_text.fullRange());
    }
    setNeedsDisplay();
}

void Label::setTextAlignment(typeset::TextAlignment alignment) {
    m_alignment = alignment;
    // The runs are copied because setParagraphStyle changes m_text while they are walked.
    const auto runs = m_text.runs();
    for (const auto& run : runs) {
        typeset::ParagraphStyle style = run.attributes.paragraphStyleOrDefault();
        style.alignment = alignment;
        m_text.setParagraphStyle(style, run.range);
    }
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<gfx::Color> color) {
    m_shadowColor = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(gfx::Size offset) {
    m_shadowOffset = offset;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<gfx::Color> color) {
    m_highlightedColor = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (m_highlighted != highlighted) {
        m_highlighted = highlighted;
        setNeedsDisplay();
    }
}

void Label::setEnabled(bool enabled) {
    if (m_enabled != enabled) {
        m_enabled = enabled;
        setNeedsDisplay();
    }
}

void Label::setNumberOfLines(int lines) {
    // A negative count becomes 0, which textFrameForSize treats as unlimited lines.
    m_numberOfLines = std::max(0, lines);
    textDidChange();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    m_lineBreakMode = mode;
    textDidChange();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_adjustsFontSize = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
    // A non-finite factor becomes 0, which makes shrinking use the kSmallestShrunkFontSize floor
    // instead.
    m_minimumScaleFactor = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
    setNeedsDisplay();
}

void Label::setBaselineAdjustment(BaselineAdjustment adjustment) {
    m_baselineAdjustment = adjustment;
    setNeedsDisplay();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    // Negative or non-finite widths become 0, meaning no preferred width.
    m_preferredMaxLayoutWidth = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    invalidateIntrinsicContentSize();
}

void Label::textDidChange() {
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

Label::TextFrame Label::textFrame() const {
    return textFrameForSize(bounds().size, true);
}

Label::TextFrame Label::textFrameForSize(gfx::Size size, bool fitToBox) const {
    TextFrame frame;
    const double boxWidth = isFiniteSide(size.width) ? size.width : TextLayout::kUnlimited;
    const double boxHeight = isFiniteSide(size.height) ? size.height : TextLayout::kUnlimited;
    // Zero lines (unlimited) count as multi-line too.
    const bool multiLine = m_numberOfLines != 1;
    const std::size_t maxLines = m_numberOfLines > 0 ? static_cast<std::size_t>(m_numberOfLines)
                                                     : std::numeric_limits<std::size_t>::max();

    AttributedString text = filledText();
    if (text.empty()) {
        // Empty text gives a zero-height rect across the box and no layout, so drawRect draws
        // nothing.
        frame.rect = gfx::Rect(0, 0, std::isfinite(boxWidth) ? boxWidth : 0, 0);
        return frame;
    }
    if (multiLine && m_lineBreakMode == LineBreakMode::CharWrap) {
        text = withBreaksEverywhere(text);
    }
    // A single-line label never wraps; its overflow is handled by truncation.
    const double wrap = multiLine && std::isfinite(boxWidth) ? boxWidth : TextLayout::kUnlimited;

    // --- Shrinking -------------------------------------------------------------------------
    double scale = 1;
    if (fitToBox && m_adjustsFontSize && std::isfinite(boxWidth)) {
        double largest = 0;
        for (const auto& run : text.runs()) {
            largest = std::max(largest, run.attributes.fontOrDefault().size());
        }
        // The floor is the minimum scale factor when one is set; otherwise it is the scale that
        // brings the largest font to kSmallestShrunkFontSize, never above 1.
        const double floor = m_minimumScaleFactor > 0
                                 ? m_minimumScaleFactor
                                 : std::min(1.0, kSmallestShrunkFontSize / std::max(largest, 1e-9));
        if (!multiLine) {
            // Widths grow in proportion to the font size (kern aside): solve for the scale,
            // then correct a few times for what does not scale.
            const double natural = firstLineWidth(text);
            if (natural > boxWidth) {
                // With a natural width of 200 and a box of 150 the scale is 0.75. If that lays out
                // at 152, the next try is about 0.740. At most four corrections are made, never
                // below the floor, and the 1 - 1e-9 nudges each try just under.
                scale = std::max(floor, boxWidth / natural);
                for (int i = 0; i < 4 && scale > floor; ++i) {
                    const double width = firstLineWidth(scaledText(text, scale));
                    if (width <= boxWidth) {
                        break;
                    }
                    scale = std::max(floor, scale * boxWidth / width * (1 - 1e-9));
                }
            }
        } else {
            // Fits when both the line count and the laid-out height stay within the limits.
            auto fits = [&](double k) {
                const TextLayout layout(scaledText(text, k), wrap);
                return layout.lines().size() <= maxLines &&
                       (!std::isfinite(boxHeight) ||
                        layout.size().height <= boxHeight + kFitEpsilon);
            };
            if (!fits(1)) {
                double high = 1;
                // FontFit is only used when every run has one size; its whole-point size becomes a
                // ratio clamped to floor..1.
                if (std::isfinite(boxHeight) && hasSingleFontSize(text)) {
                    // The height first, in whole points like the text tools do.
                    const double start = text.runs().front().attributes.fontOrDefault().size();
                    const double fitted = typeset::FontFit::largestFittingSize(
                        text, wrap, boxHeight + kFitEpsilon, start, start * floor);
                    high = std::clamp(fitted / start, floor, 1.0);
                }
                if (fits(high)) {
                    scale = high;
                } else if (!fits(floor)) {
                    scale = floor;
                } else {
                    // Halve the interval: bounded, and never below the floor.
                    double low = floor;
                    // Sixteen halvings leave an interval 1/65536 of the start; low always holds a
                    // scale that fits.
                    for (int i = 0; i < 16; ++i) {
                        const double mid = (low + high) / 2;
                        (fits(mid) ? low : high) = mid;
                    }
                    scale = low;
                }
            }
        }
    }

    // --- Lines shown and cutting ----------------------------------------------------------
    AttributedString shown = scaledText(text, scale);
    auto layout = std::make_shared<TextLayout>(shown, wrap);
    const auto& lines = layout->lines();
    std::size_t count = std::min(lines.size(), maxLines);
    if (fitToBox && std::isfinite(boxHeight)) {
        std::size_t fitting = 0;
        while (fitting < count &&
               lines[fitting].top + lines[fitting].height() <= boxHeight + kFitEpsilon) {
            ++fitting;
        }
        // Only lines whose bottom lies within the box are counted, but at least one line is always
        // kept, even if it overflows.
        count = std::max<std::size_t>(1, std::min(count, fitting));
    }
    bool truncated = false;
    // Cutting happens only when lines are hidden; a text that fits keeps its layout.
    if (count > 0 && count < lines.size()) {
        truncated = true;
        const typeset::LayoutLine& last = lines[count - 1];
        AttributedString head;
        if (count >= 2) {
            const typeset::LayoutLine& before = lines[count - 2];
            // After a hard break the head is simply everything before the last shown line.
            if (before.endsParagraph) {
                head = shown.substring({0, last.range.location});
            } else {
                // Keep the soft break where it was, whatever the cut line becomes.
                head = shown.substring({0, before.range.location + before.visibleLength});
                head.append(AttributedString(std::u32string(1, kLineSeparator),
                                             shown.attributesAt(before.range.location)));
            }
        }
        AttributedString tail;
        if (isTruncating(m_lineBreakMode)) {
            const AttributedString rest = withoutLineBreaks(
                shown.substring({last.range.location, shown.length() - last.range.location}));
            // (Without a width limit the whole rest goes on the last line.)
            tail = truncateToWidth(rest, boxWidth, m_lineBreakMode);
            // The rest may still fit on the last line (paragraphs side by side on one line).
            truncated = !(tail == rest);
        } else {
            // Non-truncating modes keep the last shown line as laid out and drop the rest.
            tail = shown.substring(last.range);
        }
        head.append(tail);
        shown = std::move(head);
        layout = std::make_shared<TextLayout>(shown, wrap);
    } else if (fitToBox && !multiLine && std::isfinite(boxWidth) && isTruncating(m_lineBreakMode) &&
               layout->size().width > boxWidth + kFitEpsilon) {
        truncated = true;
        shown = truncateToWidth(shown, boxWidth, m_lineBreakMode);
        layout = std::make_shared<TextLayout>(shown, wrap);
    }

    // --- Placement -------------------------------------------------------------------------
    const gfx::Size textSize = layout->size();
    const double width = std::isfinite(boxWidth) ? boxWidth : textSize.width;
    // Centred vertically in a finite box; with unlimited height the text starts at 0.
    double top = std::isfinite(boxHeight) ? (boxHeight - textSize.height) / 2 : 0;
    // Keeps a shrunk single line aligned to where the unshrunk one would sit. With a box of 40, an
    // original height of 20 and an ascent of 16, originalTop is 10; a shrunk ascent of 12 puts the
    // top at 14 when aligning baselines.
    if (scale < 1 && !multiLine && std::isfinite(boxHeight) && !layout->lines().empty() &&
        m_baselineAdjustment != BaselineAdjustment::AlignCenters) {
        const TextLayout unshrunk(text);
        if (!unshrunk.lines().empty()) {
            const typeset::LayoutLine& original = unshrunk.lines().front();
            const double originalTop = (boxHeight - original.height()) / 2;
            top = m_baselineAdjustment == BaselineAdjustment::AlignBaselines
                      ? originalTop + original.ascent - layout->lines().front().ascent
                      : originalTop;
        }
    }

    frame.text = std::move(shown);
    frame.layout = layout;
    frame.rect = gfx::Rect(0, top, width, textSize.height);
    frame.size = textSize;
    frame.scale = scale;
    frame.lineCount = layout->lines().size();
    frame.truncated = truncated;
    return frame;
}

gfx::Size Label::sizeThatFits(gfx::Size size) const {
    // fitToBox false means no shrinking and no height cropping, though the line limit still
    // applies.
    const TextFrame frame = textFrameForSize(gfx::Size(size.width, TextLayout::kUnlimited), false);
    // Rounded up to whole points so the measured text is not clipped.
    return {std::ceil(frame.size.width), std::ceil(frame.size.height)};
}

gfx::Size Label::intrinsicContentSize() const {
    const double width =
        m_numberOfLines != 1 && m_preferredMaxLayoutWidth > 0 ? m_preferredMaxLayoutWidth : 0;
    return sizeThatFits(gfx::Size(width, 0));
}

void Label::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    TextFrame frame = textFrame();
    if (!frame.layout || frame.text.empty()) {
        return;
    }
    std::shared_ptr<const TextLayout> layout = frame.layout;
    // The highlight colour needs a new layout of the same text, at the same wrap width.
    if (m_highlighted && m_highlightedColor) {
        frame.text.setForegroundColor(*m_highlightedColor, frame.text.fullRange());
        layout = std::make_shared<TextLayout>(frame.text, frame.layout->wrapWidth());
    }
    canvas.save();
    if (!m_enabled) {
        // Disabled text draws at half the current alpha; save and restore keep this from leaking
        // to later drawing.
        canvas.setAlpha(canvas.alpha() * 0.5);
    }
    layout->draw(canvas, frame.rect);
    canvas.restore();
}

} // namespace kit
