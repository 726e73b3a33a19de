/*
 * Turns a text element's content into typeset attributes and a VXRAttributedString. The live view
 * draws that string at factor 1. A snapshot draws it at any factor k, scaled into a target
 * rectangle. Each setter stores one value and calls updateContent. The content a snapshot or
 * attribute set uses always takes its font name and size from m_font at the time of the call.
 */
#include "text/TSNTextElementView.h"

#include "text/TSNDefaultElementText.h"

#include "platform/typeset/FontRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

// Values outside 1–4, including 0, give Left; for example, 3 gives Justified and 7 gives Left.
typeset::TextAlignment textAlignmentFrom(std::int64_t alignment) {
    switch (alignment) {
    case 1:
        return typeset::TextAlignment::Center;
    case 2:
        return typeset::TextAlignment::Right;
    case 3:
        return typeset::TextAlignment::Justified;
    case 4:
        return typeset::TextAlignment::Natural;
    default:
        return typeset::TextAlignment::Left;
    }
}

// A NaN side, or one below kTSNNothingValue, becomes kTSNNothingValue, so a measured size never
// falls under it.
double atLeastNothing(double side) {
    return std::isnan(side) ? kTSNNothingValue : std::max(side, kTSNNothingValue);
}

} // namespace

double TSNTextElementContent::bendValue() const {
    // The expression reduces to 2 × curve: a curve of -1 gives -2, 0 gives 0 and 0.5 gives 1. A
    // curve beyond ±1 is clamped to ±2, and NaN gives no bend.
    const double bend = 4 * (curve + 1) * 0.5 - 2;
    return std::isnan(bend) ? 0 : std::clamp(bend, -2.0, 2.0);
}

typeset::TextAttributes
TSNTextElementContent::textAttributesScaledBy(const TSNDrawableElementState& state,
                                              double k) const {
    // Example: fontSize 40, state scale 1.5 and k 2 give 120 points. Line spacing and kerning are
    // multiples of this same size, so characterSpacing 0.05 gives a kern of 6.
    const double size = fontSize * state.scale * k;
    typeset::TextAttributes attributes;
    attributes.custom[std::string(VXRAttributedString::kBendValueAttribute)] = bendValue();
    // The element's opacity is folded into the colour's alpha rather than applied separately.
    attributes.foregroundColor = state.color.withAlpha(state.opacity);
    attributes.font = typeset::FontRegistry::shared().font(fontName, size);
    attributes.paragraphStyle =
        typeset::ParagraphStyle{textAlignmentFrom(textAlignment), size * lineSpacing};
    attributes.kern = size * characterSpacing;
    // A shadow is added only above kTSNNothingValue; it has zero offset, and its blur grows with
    // k.
    if (state.shadowRadius > kTSNNothingValue) {
        // A copy of the element's shadow (black) with the blur of the picture's factor; the
        // element's own shadow, which places the cross, stays as it is.
        attributes.shadow =
            typeset::TextShadow{gfx::Size(0, 0), state.shadowRadius * k, gfx::Color::black()};
    }
    return attributes;
}

VXRAttributedString
TSNTextElementContent::attributedStringScaledBy(const TSNDrawableElementState& state,
                                                double k) const {
    return VXRAttributedString(text, textAttributesScaledBy(state, k), k);
}

gfx::Image TSNTextElementSnapshot::processedImageScaledBy(double k) const {
    return m_content.attributedStringScaledBy(state(), k).image();
}

void TSNTextElementSnapshot::drawScaledBy(double k, gfx::Canvas& canvas,
                                          const gfx::Rect& rect) const {
    const VXRAttributedString text = m_content.attributedStringScaledBy(state(), k);
    const gfx::Size box = text.size();
    // The negated comparisons also reject a NaN box, so nothing is drawn for an empty or
    // unmeasurable text or an empty target.
    if (!(box.width > 0) || !(box.height > 0) || rect.size.isEmpty()) {
        return;
    }
    canvas.save();
    // Clipping to the box and the shadow's reach keeps the shadow's scratch area to the element
    // instead of the whole picture, and leaves the shadow's tail whole.
    const double outset = shadowOutset(k);
    // The clip is widened by the shadow's outset on every side around the target rectangle.
    canvas.clipToRect(rect.insetBy(-outset, -outset));
    canvas.translate(rect.origin.x, rect.origin.y);
    // The box at factor k is k times the box at 1, so this scale is 1 up to rounding.
    canvas.scale(rect.size.width / box.width, rect.size.height / box.height);
    // These two steps flip the vertical axis inside the box: the text's origin lands on the box's
    // bottom edge, and y grows upward.
    canvas.translate(0, box.height);
    canvas.scale(1, -1);
    text.drawAtPoint(canvas, gfx::Point(0, 0));
    // Restoring undoes the clip, the translations, the scales and the flip, so the caller's canvas
    // is unchanged.
    canvas.restore();
}

// A new element starts in the registry's default style font at kDefaultFontSize, with the default
// element text.
TSNTextElementView::TSNTextElementView()
    : m_font(typeset::Font::named(typeset::FontRegistry::kDefaultStyleFontName, kDefaultFontSize)) {
    m_content.text = TSNDefaultElementText();
}

void TSNTextElementView::didInit() {
    TSNDrawableElementView::didInit();
    // updateContent runs after the base initialisation, so the first content shown already carries
    // the default text and font.
    updateContent();
}

void TSNTextElementView::setLineSpacing(double lineSpacing) {
    m_content.lineSpacing = lineSpacing;
    updateContent();
}

void TSNTextElementView::setCharacterSpacing(double characterSpacing) {
    m_content.characterSpacing = characterSpacing;
    updateContent();
}

void TSNTextElementView::setCurve(double curve) {
    m_content.curve = curve;
    updateContent();
}

void TSNTextElementView::setTextAlignment(std::int64_t alignment) {
    m_content.textAlignment = alignment;
    updateContent();
}

void TSNTextElementView::setText(std::string_view text) {
    m_content.text = std::string(text);
    updateContent();
}

void TSNTextElementView::setFont(const typeset::Font& font) {
    m_font = font;
    updateContent();
}

void TSNTextElementView::updateFontName(std::string_view fontName) {
    // Only the face changes; the element keeps its current point size.
    setFont(typeset::Font::named(fontName, m_font.size()));
}

double TSNTextElementView::currentBandValue() const {
    // This is the same 2 × curve mapping as bendValue, but without the clamp or the NaN check: a
    // curve of 1.5 gives 3 here, and 2 there.
    return 4 * (m_content.curve + 1) * 0.5 - 2;
}

TSNTextElementContent TSNTextElementView::content() const {
    TSNTextElementContent content = m_content;
    // requestedName is the name the font was asked for; together with the size, it overrides
    // whatever m_content holds in the returned copy.
    content.fontName = m_font.requestedName();
    content.fontSize = m_font.size();
    return content;
}

TSNDrawableElementState TSNTextElementView::styleState() const {
    // The style only: currentState() also measures the element, which needs these attributes.
    TSNDrawableElementState state;
    state.type = type();
    state.scale = scale();
    state.color = color();
    state.opacity = opacity();
    state.shadowRadius = shadowRadius();
    return state;
}

typeset::TextAttributes TSNTextElementView::textAttributesScaledBy(double k) const {
    // styleState is used rather than currentState, because currentState measures the element
    // through these same attributes.
    return content().textAttributesScaledBy(styleState(), k);
}

VXRAttributedString TSNTextElementView::attributedStringScaledBy(double k) const {
    return content().attributedStringScaledBy(styleState(), k);
}

gfx::Size TSNTextElementView::size() const {
    const gfx::Size measured = attributedString().size();
    return {atLeastNothing(measured.width), atLeastNothing(measured.height)};
}

void TSNTextElementView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    // A zero-width or zero-height rectangle draws nothing.
    if (rect.size.width == 0 || rect.size.height == 0) {
        return;
    }
    canvas.save();
    // The string is always drawn at factor 1; the flip uses the rectangle's height, so the text's
    // origin sits on its bottom edge.
    canvas.translate(0, rect.size.height);
    canvas.scale(1, -1);
    attributedStringScaledBy(1).drawAtPoint(canvas, gfx::Point(0, 0));
    canvas.restore();
}

std::shared_ptr<const TSNDrawableElementSnapshot> TSNTextElementView::renderSnapshot() const {
    // The snapshot receives the full current state and the content with the font as it is now, for
    // drawing at any factor later.
    return std::make_shared<TSNTextElementSnapshot>(currentState(), content());
}
