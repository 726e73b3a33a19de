/*
 * Splits the text into paragraphs at line breaks and lays out each one in turn, so that every call
 * appends its lines to m_lines and moves a shared running top down. Each paragraph is shaped once
 * as a Line. Per-character advances from that shaping drive greedy wrapping at Pango's break
 * opportunities. Drawing shapes each line again from its own substring. It then draws the lines
 * once per distinct shadow: every pass covers all lines but draws only the runs carrying that
 * pass's shadow, and justification spreads the gap over the spaces.
 */
#include "platform/typeset/TextLayout.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageContext.h"
#include "platform/typeset/PangoThreadContext.h"
#include "platform/typeset/Utf8.h"

#include <algorithm>
#include <cmath>

#include <pango/pango.h>

namespace typeset {

namespace {

// A \r\n pair also matches here at its \r; the constructor then skips the \n so that the pair ends
// only one paragraph.
bool isParagraphBreak(char32_t cp) {
    return cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029 || cp == 0x85;
}

bool isJustifiableSpace(char32_t cp) {
    return cp == U' ' || cp == 0xA0 || cp == 0x3000;
}

// Line-break opportunities, whitespace and grapheme boundaries of a paragraph, one entry per
// character plus one for the end.
std::vector<PangoLogAttr> logAttributes(const std::string& utf8, std::size_t length) {
    // Pango writes one attribute per character plus one for the position after the last, so length
    // must be the paragraph's code-point count, while the byte length of utf8 goes to Pango.
    std::vector<PangoLogAttr> attrs(length + 1);
    pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1,
                        pango_language_from_string("en"), attrs.data(),
                        static_cast<int>(attrs.size()));
    return attrs;
}

} // namespace

// A non-finite or non-positive wrap width becomes kUnlimited, so no character ever overflows a
// line. An empty text leaves m_lines empty and m_size at its default.
TextLayout::TextLayout(const AttributedString& text, double wrapWidth)
    : m_text(text),
      m_wrapWidth(std::isfinite(wrapWidth) && wrapWidth > 0 ? wrapWidth : kUnlimited) {
    const std::u32string& chars = m_text.characters();
    if (chars.empty()) {
        return;
    }
    double top = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!isParagraphBreak(chars[i])) {
            continue;
        }
        layoutParagraph(start, i, top);
        // Skipping the \n of a \r\n keeps the pair from producing an extra empty paragraph. For
        // "a\r\nb" the paragraphs are [0,1) and [3,4).
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
            ++i;
        }
        start = i + 1;
    }
    // The text after the last break is always laid out, even when empty. "ab\n" therefore gives
    // two lines, the second an empty line as high as its font.
    layoutParagraph(start, chars.size(), top);

    double width = 0;
    for (const LayoutLine& line : m_lines) {
        width = std::max(width, line.width);
    }
    // Safe because a non-empty text yields at least one paragraph, and every paragraph places at
    // least one line.
    const LayoutLine& last = m_lines.back();
    m_size = gfx::Size(width, last.top + last.height());
}

void TextLayout::layoutParagraph(std::size_t start, std::size_t end, double& top) {
    // An empty trailing paragraph starts at the text's length, so it takes its style from the last
    // character instead.
    const std::size_t styleIndex = start < m_text.length() ? start : m_text.length() - 1;
    const TextAttributes& paragraphAttributes = m_text.attributesAt(styleIndex);
    const ParagraphStyle style = paragraphAttributes.paragraphStyleOrDefault();
    // Non-finite spacing becomes 0 and negative spacing is clamped to 0, so lines never overlap.
    const double spacing = std::isfinite(style.lineSpacing) ? std::max(0.0, style.lineSpacing) : 0;

    // Spacing goes before every line except the first of the whole layout, so it also separates
    // paragraphs. The spacing used is that of the paragraph the line belongs to.
    auto place = [this, &top, spacing](LayoutLine line) {
        if (!m_lines.empty()) {
            top += spacing;
        }
        line.top = top;
        top += line.height();
        m_lines.push_back(line);
    };

    if (start == end) {
        // An empty paragraph is one empty line as high as its font.
        const FontMetrics metrics = paragraphAttributes.fontOrDefault().metrics();
        LayoutLine line;
        line.range = {start, 0};
        line.ascent = metrics.ascender;
        // The descender is negated before it enters height() = ascent + descent + leading.
        line.descent = -metrics.descender;
        line.leading = metrics.leading;
        line.alignment = style.alignment;
        line.endsParagraph = true;
        place(line);
        return;
    }

    // Shaping and break analysis work on the paragraph alone, so the indices below are relative to
    // start until line.range adds start back.
    const AttributedString paragraph = m_text.substring({start, end - start});
    const std::u32string& chars = paragraph.characters();
    const std::size_t length = chars.size();
    const std::string utf8 = paragraph.string();
    // The direction is judged once for the whole paragraph and copied onto every one of its lines
    // for alignment.
    const bool rightToLeft =
        PangoThreadContext::startsRightToLeft(utf8.data(), static_cast<int>(utf8.size()));
    const Line shaped(paragraph);

    // Advance of every character (a cluster's advance goes to its first character) and the
    // run that set it.
    std::vector<double> advances(length, 0.0);
    for (const GlyphRun& run : shaped.runs()) {
        for (const GlyphInfo& glyph : run.glyphs()) {
            // Glyphs whose character index falls outside the paragraph are ignored instead of
            // indexing past the vector.
            if (glyph.characterIndex < length) {
                advances[glyph.characterIndex] += glyph.advance;
            }
        }
    }
    const std::vector<PangoLogAttr> attrs = logAttributes(utf8, length);

    std::size_t i = 0;
    while (i < length) {
        const std::size_t lineStart = i;
        std::size_t lineEnd = length;
        // A break at lineStart itself is never recorded (j > lineStart below), so a value not
        // above lineStart means no break opportunity has been seen on this line.
        std::size_t lastBreak = 0;
        double width = 0;
        for (std::size_t j = lineStart; j < length; ++j) {
            // The break is recorded before the overflow test at the same j, so an overflowing word
            // that starts at j breaks right before itself.
            if (j > lineStart && attrs[j].is_line_break) {
                lastBreak = j;
            }
            // With advances of 10 and a wrap of 55, "hello world" fits "hello" (50), the space
            // brings the width to 60 without a test, and 'w' then overflows. The line ends at the
            // break before 'w', index 6.
            if (attrs[j].is_white) {
                width += advances[j]; // whitespace hangs: it never overflows a line
                continue;
            }
            // The first character of a line is never tested, so a glyph wider than the wrap width
            // still sits alone on its line and the loop always advances.
            if (j > lineStart && width + advances[j] > m_wrapWidth) {
                if (lastBreak > lineStart) {
                    lineEnd = lastBreak;
                } else {
                    // A word longer than the line: break it between graphemes.
                    std::size_t k = j;
                    // Backs up to a grapheme boundary but never below lineStart + 1, keeping at
                    // least one character per line. With "abcdefgh", advances of 10 and a wrap of
                    // 35, the line is "abc".
                    while (k > lineStart + 1 && !attrs[k].is_cursor_position) {
                        --k;
                    }
                    lineEnd = k;
                }
                break;
            }
            width += advances[j];
        }

        // Widths are summed in the same order as the fitting above, so a layout at a
        // measured width breaks the same way.
        std::size_t lastInk = lineStart;
        double trimmed = 0;
        double full = 0;
        // full includes trailing whitespace and trimmed stops at the last non-white character. For
        // "hello " these are 60 and 50, with visibleLength 5.
        for (std::size_t j = lineStart; j < lineEnd; ++j) {
            full += advances[j];
            if (!attrs[j].is_white) {
                trimmed = full;
                lastInk = j + 1;
            }
        }
        LayoutLine line;
        line.range = {start + lineStart, lineEnd - lineStart};
        line.endsParagraph = lineEnd == length;
        line.visibleLength = lastInk - lineStart;
        // A wrapped line measures without its hanging whitespace. A paragraph's last line keeps
        // trailing whitespace only up to the wrap width: with a wrap of 55, trimmed 30 and full
        // 60, the width is 55. Without wrapping it is the full 60.
        line.width = line.endsParagraph ? std::min(full, std::max(m_wrapWidth, trimmed)) : trimmed;
        line.alignment = style.alignment;
        line.rightToLeft = rightToLeft;
        // Run ranges and line bounds are both paragraph-relative. The line takes the largest
        // ascent, descent and leading of the runs it overlaps.
        for (const GlyphRun& run : shaped.runs()) {
            const TextRange r = run.stringRange();
            if (r.location < lineEnd && r.end() > lineStart) {
                const TypographicBounds bounds = run.typographicBounds();
                line.ascent = std::max(line.ascent, bounds.ascent);
                line.descent = std::max(line.descent, bounds.descent);
                line.leading = std::max(line.leading, bounds.leading);
            }
        }
        place(line);
        i = lineEnd;
    }
}

double LayoutLine::alignedX(double boxWidth) const {
    if (!std::isfinite(boxWidth)) {
        return 0;
    }
    TextAlignment effective = alignment;
    // Justified lines are spread in drawLine and begin flush left, except the paragraph's last
    // line, which aligns as Natural.
    if (effective == TextAlignment::Justified) {
        effective = endsParagraph ? TextAlignment::Natural : TextAlignment::Left;
    }
    if (effective == TextAlignment::Natural) {
        effective = rightToLeft ? TextAlignment::Right : TextAlignment::Left;
    }
    switch (effective) {
    case TextAlignment::Right:
        // With a box of 200 and a line of 150, Right starts at 50 and Center at 25.
        return boxWidth - width;
    case TextAlignment::Center:
        return (boxWidth - width) / 2;
    default:
        return 0;
    }
}

void TextLayout::drawLine(cairo_t* cr, const LayoutLine& line, const Line& shaped,
                          gfx::Point origin, double boxWidth,
                          const std::optional<TextShadow>& shadow) const {
    const double x = origin.x + line.alignedX(boxWidth);
    const double baseline = origin.y + line.baseline();
    // Runs whose shadow differs are skipped in this pass, but their glyphs still count toward
    // justification below, so every pass places glyphs at the same x.
    auto wanted = [&shadow](const GlyphRun& run) { return run.attributes().shadow == shadow; };

    double extra = 0;
    if (line.alignment == TextAlignment::Justified && !line.endsParagraph &&
        std::isfinite(boxWidth) && boxWidth > line.width) {
        // shaped was built from the line's own substring, so glyph character indices are offset by
        // line.range.location to reach m_text. A wrapped line was shaped without its trailing
        // whitespace, so those spaces take no share.
        std::size_t spaces = 0;
        for (std::size_t c = 0; c < shaped.runs().size(); ++c) {
            for (const GlyphInfo& glyph : shaped.runs()[c].glyphs()) {
                spaces += isJustifiableSpace(
                    m_text.characters()[line.range.location + glyph.characterIndex]);
            }
        }
        if (spaces > 0) {
            // With a box of 200, a line of 170 and 3 spaces, each space adds 10.
            extra = (boxWidth - line.width) / static_cast<double>(spaces);
        }
    }
    // Unjustified lines, and justified lines without spaces, draw whole runs at their shaped
    // positions.
    if (extra == 0) {
        for (const GlyphRun& run : shaped.runs()) {
            if (wanted(run)) {
                run.draw(cr, {x, baseline}, YAxis::Down);
            }
        }
        return;
    }
    // The shift grows after each justifiable space, so the glyphs following it move right. Glyph y
    // is subtracted from the baseline because this user space is y down.
    double shift = 0;
    for (const GlyphRun& run : shaped.runs()) {
        for (std::size_t g = 0; g < run.glyphCount(); ++g) {
            const GlyphInfo& glyph = run.glyphs()[g];
            if (wanted(run)) {
                run.drawGlyph(cr, g,
                              gfx::AffineTransform::makeTranslation(x + glyph.position.x + shift,
                                                                    baseline - glyph.position.y),
                              YAxis::Down);
            }
            if (isJustifiableSpace(
                    m_text.characters()[line.range.location + glyph.characterIndex])) {
                shift += extra;
            }
        }
    }
}

void TextLayout::draw(gfx::Canvas& canvas, const gfx::Rect& rect) const {
    if (m_lines.empty() || !rect.origin.isFinite()) {
        return;
    }
    double boxWidth = rect.size.width;
    // The fallback box is the wrap width, or the widest line when there is no wrapping.
    if (!(std::isfinite(boxWidth) && boxWidth > 0)) {
        boxWidth = std::isfinite(m_wrapWidth) ? m_wrapWidth : m_size.width;
    }
    // Wrapped lines are shaped without the whitespace that hangs at their end.
    std::vector<Line> shaped;
    shaped.reserve(m_lines.size());
    // The last line of a paragraph is shaped with its trailing whitespace, and a wrapped line only
    // up to its last visible character.
    for (const LayoutLine& line : m_lines) {
        const TextRange range{line.range.location,
                              line.endsParagraph ? line.range.length : line.visibleLength};
        shaped.emplace_back(m_text.substring(range));
    }
    // One pass per distinct shadow (the runs without one first), each composited by the canvas
    // with that shadow.
    std::vector<std::optional<TextShadow>> groups{std::nullopt};
    // Collects each distinct shadow once, in the order of first use; nullopt heads the list, so
    // unshadowed runs draw first.
    for (const AttributeRun& run : m_text.runs()) {
        if (std::find(groups.begin(), groups.end(), run.attributes.shadow) == groups.end()) {
            groups.push_back(run.attributes.shadow);
        }
    }
    // Each group redraws all lines, and drawLine keeps only the runs whose shadow matches the
    // group.
    for (const std::optional<TextShadow>& group : groups) {
        auto drawGroup = [&](cairo_t* cr) {
            for (std::size_t i = 0; i < m_lines.size(); ++i) {
                drawLine(cr, m_lines[i], shaped[i], rect.origin, boxWidth, group);
            }
        };
        if (!group) {
            canvas.drawCustom(drawGroup);
            continue;
        }
        // save/restore confines the shadow to this group's pass.
        canvas.save();
        canvas.setShadow(group->offset, group->blurRadius, group->color);
        canvas.drawCustom(drawGroup);
        canvas.restore();
    }
}

void TextLayout::draw(cairo_t* cr, const gfx::Rect& rect) const {
    if (cr == nullptr) {
        return;
    }
    // The canvas lives inside the block, so it is destroyed before cairo_restore brings back the
    // context's state.
    cairo_save(cr);
    {
        gfx::Canvas canvas(cr);
        draw(canvas, rect);
    }
    cairo_restore(cr);
}

gfx::Image TextLayout::image(double scale) const {
    // An empty text or a zero-sized layout yields a null image, as does a context that fails to be
    // made.
    if (m_lines.empty() || m_size.isEmpty()) {
        return {};
    }
    gfx::ImageContext context(m_size, gfx::Opacity::Translucent, scale);
    if (!context.isValid()) {
        return {};
    }
    draw(context.canvas(), gfx::Rect(gfx::Point(0, 0), m_size));
    return context.takeImage();
}

gfx::Rect TextLayout::boundingRect(const AttributedString& text, gfx::Size constraint) {
    // Only the constraint's width is used, and the height never limits the result.
    const TextLayout layout(text, constraint.width);
    return gfx::Rect(gfx::Point(0, 0), layout.size());
}

void TextLayout::drawInRect(gfx::Canvas& canvas, const AttributedString& text,
                            const gfx::Rect& rect) {
    // A rectangle width that is not positive and finite lays the text out without wrapping.
    TextLayout(text, rect.size.width).draw(canvas, rect);
}

void TextLayout::drawInRect(cairo_t* cr, const AttributedString& text, const gfx::Rect& rect) {
    TextLayout(text, rect.size.width).draw(cr, rect);
}

} // namespace typeset
