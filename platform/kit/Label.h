#pragma once

// A view that shows read-only text (the stand-in for UILabel).
//
// Text is plain (text/setText, drawn with the label's font, colour and alignment) or
// attributed (the label's font, colour, alignment and shadow fill in what a run lacks; setting
// one of them later applies it to the whole text). The text block is centred vertically in
// the bounds and aligned horizontally within the bounds' width.
//
// Lines: numberOfLines 1 (the default) keeps the text on one line (each paragraph break ends
// what is shown); n > 1 wraps at the bounds' width and shows at most n lines; 0 wraps without
// a limit. Only lines that fit in the bounds' height are shown (always at least one). When
// text is left out, the last line shown is cut by the line break mode: the truncating modes
// put an ellipsis at its end, start or middle so that it fits the width; Clip, WordWrap and
// CharWrap simply leave the rest out. CharWrap breaks wrapped lines between any two
// characters.
//
// Shrink-to-fit: with adjustsFontSizeToFitWidth, the fonts are scaled down (never up) just
// enough for the text to fit the width on one line (or the bounds with the line limit, for
// multi-line labels), but never below minimumScaleFactor times their size (with the factor 0,
// the default, never below kSmallestShrunkFontSize points); below that the line break mode
// cuts the text as usual. baselineAdjustment says
// where a shrunk single line sits: AlignCenters keeps its centre, AlignBaselines its baseline
// and None its top where the unshrunk line would be.
//
// sizeThatFits and intrinsicContentSize measure with the same layout as the drawing (without
// shrinking, wrapped at the width given, limited to numberOfLines), rounded up to whole
// points. Text and attribute changes redraw the label and invalidate its intrinsic size.

#include "platform/kit/View.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/TextLayout.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Label : public View {
public:
    static constexpr double kDefaultFontSize = 17;
    /// The floor of shrinking when no minimum scale factor is set.
    static constexpr double kSmallestShrunkFontSize = 4;

    static std::shared_ptr<Label> make(const gfx::Rect& frame = {}, std::string_view text = {});

    explicit Label(const gfx::Rect& frame = {});

    // --- Text ------------------------------------------------------------------------------
    std::string text() const { return m_text.string(); }
    void setText(std::string_view text);
    /// The text with the label's attributes filled in where runs lack them.
    typeset::AttributedString attributedText() const;
    void setAttributedText(const typeset::AttributedString& text);

    // --- Appearance ------------------------------------------------------------------------
    const typeset::Font& font() const { return m_font; }
    void setFont(const typeset::Font& font);
    const gfx::Color& textColor() const { return m_textColor; }
    void setTextColor(const gfx::Color& color);
    typeset::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(typeset::TextAlignment alignment);
    const std::optional<gfx::Color>& shadowColor() const { return m_shadowColor; }
    /// nullopt: no shadow.
    void setShadowColor(std::optional<gfx::Color> color);
    gfx::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(gfx::Size offset);
    const std::optional<gfx::Color>& highlightedTextColor() const { return m_highlightedColor; }
    void setHighlightedTextColor(std::optional<gfx::Color> color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    /// A disabled label draws its text at half strength.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // --- Lines and fitting -----------------------------------------------------------------
    int numberOfLines() const { return m_numberOfLines; }
    /// Negative values count as 0 (no limit).
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    /// Clamped to [0, 1]; 0 (the default): down to kSmallestShrunkFontSize.
    void setMinimumScaleFactor(double factor);
    BaselineAdjustment baselineAdjustment() const { return m_baselineAdjustment; }
    void setBaselineAdjustment(BaselineAdjustment adjustment);
    /// The wrap width the intrinsic size uses for multi-line labels (0: none).
    double preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width);

    /// What is drawn for a box: the text after shrinking and cutting, where, and how.
    struct TextFrame {
        /// The text as drawn (fonts scaled, ellipsis in place).
        typeset::AttributedString text;
        std::shared_ptr<const typeset::TextLayout> layout;
        /// Where the layout's top-left goes and the width it aligns in (bounds space).
        gfx::Rect rect;
        /// The text's own size.
        gfx::Size size;
        /// The font scale applied (1: not shrunk).
        double scale = 1;
        std::size_t lineCount = 0;
        /// Some text was left out.
        bool truncated = false;
    };
    /// The frame drawRect draws in the current bounds.
    TextFrame textFrame() const;
    /// The frame for a box of `size` (a non-positive or infinite side is unlimited).
    TextFrame textFrameForSize(gfx::Size size, bool fitToBox) const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

private:
    void textDidChange();
    /// The stored text with the label's attributes filled in.
    typeset::AttributedString filledText() const;

    typeset::AttributedString m_text;
    typeset::Font m_font;
    gfx::Color m_textColor = gfx::Color::black();
    typeset::TextAlignment m_alignment = typeset::TextAlignment::Natural;
    std::optional<gfx::Color> m_shadowColor;
    gfx::Size m_shadowOffset{0, -1};
    std::optional<gfx::Color> m_highlightedColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    bool m_adjustsFontSize = false;
    double m_minimumScaleFactor = 0;
    BaselineAdjustment m_baselineAdjustment = BaselineAdjustment::AlignBaselines;
    double m_preferredMaxLayoutWidth = 0;
};

/// `text` cut to fit `width` on one line with an ellipsis at the end, start or middle (other
/// modes: unchanged). Text that fits is returned as it is; when not even one character fits,
/// the ellipsis alone.
typeset::AttributedString truncateToWidth(const typeset::AttributedString& text, double width,
                                          LineBreakMode mode);

} // namespace kit
