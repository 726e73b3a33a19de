#pragma once

// The text element of the canvas: a text with its font, alignment, line spacing, letter
// spacing and curve, laid out and drawn bent along arcs (VXRAttributedString) with the base's
// scale, colour, opacity and shadow, on screen and at the factor of the final picture.
//
// Font size, line spacing and letter spacing scale with scale x k, the shadow blur with k
// alone (a bigger element keeps its shadow radius on the canvas), the bend not at all.

#include "editor/TSNDrawableElementView.h"
#include "text/VXRAttributedString.h"

#include "platform/typeset/Font.h"
#include "platform/typeset/TextAttributes.h"

#include <cstdint>
#include <string>
#include <string_view>

/// What a text element draws, apart from the base's style.
struct TSNTextElementContent {
    std::string text;
    /// The font's name as asked for (it may be an alias such as the default style font).
    std::string fontName;
    double fontSize = 40;
    /// 0 left, 1 centre, 2 right (3 justified, 4 natural).
    std::int64_t textAlignment = 0;
    /// Extra space between lines, as a fraction of the font size.
    double lineSpacing = kTSNNothingValue;
    /// Letter spacing, as a fraction of the font size.
    double characterSpacing = kTSNNothingValue;
    /// -1 (bowl) to 1 (arch); the bend is twice the curve, clamped to [-2, 2].
    double curve = 0;

    /// 2 x curve, clamped to [-2, 2].
    double bendValue() const;
    /// The attributes of the text at factor k for an element in `state`.
    typeset::TextAttributes textAttributesScaledBy(const TSNDrawableElementState& state,
                                                   double k) const;
    VXRAttributedString attributedStringScaledBy(const TSNDrawableElementState& state,
                                                 double k) const;
};

/// An immutable copy of a text element for the final render.
class TSNTextElementSnapshot : public TSNDrawableElementSnapshot {
public:
    TSNTextElementSnapshot(TSNDrawableElementState state, TSNTextElementContent content)
        : TSNDrawableElementSnapshot(std::move(state)), m_content(std::move(content)) {}

    const TSNTextElementContent& content() const { return m_content; }
    /// The bent text at factor k, at the screen's scale.
    gfx::Image processedImageScaledBy(double k) const override;
    /// The bent text laid out at factor k and drawn straight into the canvas.
    void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const override;

private:
    TSNDrawableElementState styleState() const;

    TSNTextElementContent m_content;
};

class TSNTextElementView : public TSNDrawableElementView {
public:
    static constexpr double kDefaultFontSize = 40;

    /// Use create<TSNTextElementView>(): the default text in the default style font at 40
    /// points, left aligned.
    TSNTextElementView();

    static std::shared_ptr<TSNTextElementView> make() { return create<TSNTextElementView>(); }

    double lineSpacing() const { return m_content.lineSpacing; }
    void setLineSpacing(double lineSpacing);
    double characterSpacing() const { return m_content.characterSpacing; }
    void setCharacterSpacing(double characterSpacing);
    double curve() const { return m_content.curve; }
    void setCurve(double curve);
    std::int64_t textAlignment() const { return m_content.textAlignment; }
    void setTextAlignment(std::int64_t alignment);
    const std::string& text() const { return m_content.text; }
    void setText(std::string_view text);
    /// Only the font's requested name and size are used.
    const typeset::Font& font() const { return m_font; }
    void setFont(const typeset::Font& font);
    /// The named font at the current font's size.
    void updateFontName(std::string_view fontName);

    /// 2 x curve.
    double currentBandValue() const;
    typeset::TextAttributes textAttributesScaledBy(double k) const;
    typeset::TextAttributes textAttributes() const { return textAttributesScaledBy(1); }
    VXRAttributedString attributedStringScaledBy(double k) const;
    VXRAttributedString attributedString() const { return attributedStringScaledBy(1); }

    /// The laid-out text's size at factor 1, each side at least 2^-23.
    gfx::Size size() const override;
    /// True when the text has at least one character.
    bool isValid() const override { return !m_content.text.empty(); }
    int type() const override { return 1; }
    bool editable() const override { return true; }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

    TSNTextElementContent content() const;
    std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const override;

    /// Run by create(): the base's setup, then the first layout of the text.
    void didInit() override;

private:
    TSNDrawableElementState styleState() const;

    TSNTextElementContent m_content;
    typeset::Font m_font;
};
