/*
 * Builds the editing geometry of a text from a typeset::TextLayout. The constructor turns each
 * laid-out line into a Line that holds one caret x per position, and adds a caret-only line when
 * the layout has none. It also records grapheme and word boundaries for every position 0 ...
 * length through Pango. After construction every method is const and reads only these tables.
 * lineIndexOf and caretX place positions, closestPosition inverts them for hit testing, and the
 * boundary walkers step through m_boundaries. Drawing goes to the shared TextLayout.
 */
#include "platform/kit/TextViewLayout.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/Line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <pango/pango.h>

namespace kit {

namespace {

using typeset::TextRange;

} // namespace

TextViewLayout::TextViewLayout(const typeset::AttributedString& text, double containerWidth,
                               const typeset::TextAttributes& emptyAttributes)
    : m_text(text), m_containerWidth(containerWidth),
      m_layout(std::make_shared<typeset::TextLayout>(text, containerWidth)) {
    // Alignment box: the container width when it is a positive finite number, else the layout's
    // own width, so lines in an unbounded container align within the widest line.
    const double boxWidth = std::isfinite(containerWidth) && containerWidth > 0
                                ? containerWidth
                                : m_layout->size().width;
    for (const typeset::LayoutLine& line : m_layout->lines()) {
        addLine(line, boxWidth);
    }
    if (m_lines.empty()) {
        // An empty text still has a line for the caret, as high as the typing font.
        const typeset::FontMetrics metrics = emptyAttributes.fontOrDefault().metrics();
        typeset::LayoutLine empty;
        empty.ascent = metrics.ascender;
        // Negated so that a font whose descender lies below the baseline (a negative value) gives
        // a positive descent.
        empty.descent = -metrics.descender;
        empty.leading = metrics.leading;
        empty.alignment = emptyAttributes.paragraphStyleOrDefault().alignment;
        empty.endsParagraph = true;
        addLine(empty, std::isfinite(containerWidth) && containerWidth > 0 ? containerWidth : 0);
    }
    double width = 0;
    for (const Line& line : m_lines) {
        width = std::max(width, line.width);
    }
    // m_lines holds at least one line here, so back() is valid; the used height is the bottom of
    // the last line.
    m_usedSize = gfx::Size(width, m_lines.back().bottom());

    // Grapheme and word boundaries of the whole text.
    const std::string utf8 = m_text.string();
    // Pango writes one entry per character plus one for the end, so the entries line up with
    // positions 0 ... length.
    std::vector<PangoLogAttr> attrs(m_text.length() + 1);
    pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1,
                        pango_language_from_string("en"), attrs.data(),
                        static_cast<int>(attrs.size()));
    m_boundaries.resize(attrs.size());
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        m_boundaries[i].cursor = attrs[i].is_cursor_position != 0;
        m_boundaries[i].wordStart = attrs[i].is_word_start != 0;
        m_boundaries[i].wordEnd = attrs[i].is_word_end != 0;
    }
    // Forces 0 and length to be caret stops, so the boundary walkers and closestPositionInLine
    // always find them.
    m_boundaries.front().cursor = true;
    m_boundaries.back().cursor = true;
}

// Copies the layout line's metrics, computes one caret x per position from range.location to
// range.end() in container coordinates, then appends the Line. Example: a left-to-right line "ab"
// with advances 5 and 6, placed at x 10, gets carets 10, 15 and 21.
void TextViewLayout::addLine(const typeset::LayoutLine& layoutLine, double boxWidth) {
    Line line;
    line.range = layoutLine.range;
    line.endsParagraph = layoutLine.endsParagraph;
    line.top = layoutLine.top;
    line.height = layoutLine.height();
    line.ascent = layoutLine.ascent;
    line.descent = layoutLine.descent;
    line.width = layoutLine.width;
    line.x = layoutLine.alignedX(boxWidth);

    const std::size_t count = layoutLine.range.length;
    const double unset = std::numeric_limits<double>::quiet_NaN();
    // NaN marks positions that no cluster has claimed yet; the fill loop below replaces them.
    std::vector<double> carets(count + 1, unset);
    double pen = 0;
    if (count > 0) {
        // Glyphs come in visual order; a cluster's caret is its left edge in left-to-right
        // runs and its right edge in right-to-left ones.
        const typeset::Line shaped(m_text.substring(layoutLine.range));
        for (const typeset::GlyphRun& run : shaped.runs()) {
            const auto& glyphs = run.glyphs();
            std::size_t g = 0;
            while (g < glyphs.size()) {
                // Consecutive glyphs with the same characterIndex form one cluster; the inner loop
                // consumes them all and advances the pen by their total width.
                const std::size_t cluster = glyphs[g].characterIndex;
                const double left = pen;
                while (g < glyphs.size() && glyphs[g].characterIndex == cluster) {
                    pen += glyphs[g].advance;
                    ++g;
                }
                // Only the first cluster seen for a character sets its caret, and indexes past the
                // line's length are ignored.
                if (cluster < count && std::isnan(carets[cluster])) {
                    carets[cluster] = run.isRightToLeft() ? pen : left;
                }
            }
        }
    }
    // The line's end is the visual left edge of a right-to-left line, and the full advance of a
    // left-to-right one.
    carets[count] = layoutLine.rightToLeft ? 0 : pen;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(carets[i])) {
            // Inside a cluster (or a character that makes no glyph): where the one before is.
            carets[i] = i > 0 ? carets[i - 1] : (layoutLine.rightToLeft ? pen : 0);
        }
    }
    // Carets are capped at the wider of the container and the line's right edge, and are not
    // capped when there is no usable container. Example: container 100, line at x 0 and 80 wide,
    // trailing space pushing the pen to 104: that caret becomes 100.
    const double limit = std::isfinite(boxWidth) && boxWidth > 0
                             ? std::max(boxWidth, line.x + line.width)
                             : std::numeric_limits<double>::infinity();
    for (double& caret : carets) {
        // Whitespace hanging past the line's end keeps the caret at the container's edge.
        caret = std::min(line.x + caret, limit);
    }
    line.carets = std::move(carets);
    m_lines.push_back(std::move(line));
}

std::size_t TextViewLayout::lineIndexOf(std::size_t position, bool upstream) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (position < line.range.location) {
            return i; // a position between two lines (a line break) shows on the later one
        }
        if (position < line.range.end()) {
            return i;
        }
        if (position == line.range.end() && (line.endsParagraph || upstream)) {
            return i;
        }
    }
    return m_lines.size() - 1;
}

double TextViewLayout::caretX(std::size_t lineIndex, std::size_t position) const {
    const Line& line = m_lines[std::min(lineIndex, m_lines.size() - 1)];
    // Clamped into the line and made relative to its start, so it indexes carets, which has length
    // + 1 entries.
    const std::size_t clamped =
        std::clamp(position, line.range.location, line.range.end()) - line.range.location;
    return line.carets[clamped];
}

gfx::Rect TextViewLayout::caretRect(std::size_t position, bool upstream, double width) const {
    const std::size_t index = lineIndexOf(position, upstream);
    const Line& line = m_lines[index];
    double x = caretX(index, position);
    // Keeps the whole caret inside the container: x is at most containerWidth − width and never
    // below 0.
    if (std::isfinite(m_containerWidth) && m_containerWidth > 0) {
        x = std::min(x, std::max(0.0, m_containerWidth - width));
    }
    const double height = line.ascent + line.descent > 0 ? line.ascent + line.descent : line.height;
    return gfx::Rect(x, line.top, width, height);
}

std::vector<gfx::Rect> TextViewLayout::rangeRects(TextRange range) const {
    std::vector<gfx::Rect> rects;
    if (range.length == 0) {
        return rects;
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        const std::size_t start = std::max(range.location, line.range.location);
        const std::size_t end = std::min(range.end(), line.range.end());
        // An empty line (a blank paragraph) has no characters, so it counts when the range covers
        // its start. min and abs keep the rectangle valid when the end's caret lies left of the
        // start's, as in right-to-left text.
        const bool touches =
            start < end || (line.range.length == 0 && range.location <= line.range.location &&
                            range.end() > line.range.location);
        if (!touches) {
            continue;
        }
        const double a = caretX(i, start);
        const double b = caretX(i, end);
        rects.emplace_back(std::min(a, b), line.top, std::abs(b - a), line.height);
    }
    return rects;
}

std::size_t TextViewLayout::closestPositionInLine(std::size_t lineIndex, double x,
                                                  bool* upstream) const {
    const std::size_t index = std::min(lineIndex, m_lines.size() - 1);
    const Line& line = m_lines[index];
    std::size_t best = line.range.location;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Tries every caret stop of the line, its end included; strict < keeps the earlier position on
    // a tie. When no position is a stop, the line's start is returned.
    for (std::size_t p = line.range.location; p <= line.range.end(); ++p) {
        if (!isCursorPosition(p)) {
            continue;
        }
        const double distance = std::abs(line.carets[p - line.range.location] - x);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = p;
        }
    }
    if (upstream != nullptr) {
        *upstream = best == line.range.end() && !line.endsParagraph;
    }
    return best;
}

std::size_t TextViewLayout::closestPosition(gfx::Point point, bool* upstream) const {
    std::size_t index = m_lines.size() - 1;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (point.y < m_lines[i].bottom()) {
            index = i;
            break;
        }
    }
    return closestPositionInLine(index, point.x, upstream);
}

bool TextViewLayout::isCursorPosition(std::size_t position) const {
    return position < m_boundaries.size() && m_boundaries[position].cursor;
}

// Moves at least one position, then on to the next grapheme stop, and stops at the end at the
// latest.
std::size_t TextViewLayout::nextCursorPosition(std::size_t position) const {
    const std::size_t end = length();
    std::size_t p = std::min(position, end);
    if (p == end) {
        return end;
    }
    ++p;
    while (p < end && !isCursorPosition(p)) {
        ++p;
    }
    return p;
}

// Mirror of nextCursorPosition; 0 is always a stop, so the result is never below it.
std::size_t TextViewLayout::previousCursorPosition(std::size_t position) const {
    std::size_t p = std::min(position, length());
    if (p == 0) {
        return 0;
    }
    --p;
    while (p > 0 && !isCursorPosition(p)) {
        --p;
    }
    return p;
}

// Steps at least once and stops at the first word end or at the text's end.
std::size_t TextViewLayout::nextWordEnd(std::size_t position) const {
    const std::size_t end = length();
    std::size_t p = std::min(position, end);
    while (p < end) {
        ++p;
        if (m_boundaries[p].wordEnd) {
            break;
        }
    }
    return p;
}

// Steps back at least once to the first word start, else to 0.
std::size_t TextViewLayout::previousWordStart(std::size_t position) const {
    std::size_t p = std::min(position, length());
    while (p > 0) {
        --p;
        if (m_boundaries[p].wordStart) {
            break;
        }
    }
    return p;
}

TextRange TextViewLayout::wordRange(std::size_t position) const {
    const std::size_t end = length();
    if (end == 0) {
        return {0, 0};
    }
    // Which characters belong to a word.
    std::vector<bool> inWord(end, false);
    bool state = false;
    for (std::size_t i = 0; i < end; ++i) {
        if (m_boundaries[i].wordEnd) {
            state = false;
        }
        if (m_boundaries[i].wordStart) {
            state = true;
        }
        inWord[i] = state;
    }
    std::size_t c = std::min(position, end - 1);
    // At the end, or just behind a word with a non-word character at the position, take the
    // character before, so a caret right after a word selects that word.
    if (position > 0 && (position == end || (!inWord[c] && inWord[position - 1]))) {
        c = position - 1; // just after a word: that word
    }
    const bool word = inWord[c];
    std::size_t start = c;
    // Grows over characters of the same kind; inside words a start or end flag stops the growth,
    // which splits adjacent words. Example "ab cd", position 2: inWord is [1,1,0,1,1], c becomes 1
    // and the range is {0, 2}.
    while (start > 0 && inWord[start - 1] == word && !(word && m_boundaries[start].wordStart)) {
        --start;
    }
    std::size_t stop = c + 1;
    while (stop < end && inWord[stop] == word && !(word && m_boundaries[stop].wordEnd)) {
        ++stop;
    }
    // Widens the range to grapheme stops so it never splits a cluster.
    while (start > 0 && !isCursorPosition(start)) {
        --start;
    }
    while (stop < end && !isCursorPosition(stop)) {
        ++stop;
    }
    return {start, stop - start};
}

void TextViewLayout::draw(gfx::Canvas& canvas, gfx::Point origin) const {
    // A default layout has no m_layout, and an empty text has only the synthetic caret line, which
    // m_layout does not hold; neither draws.
    if (!m_layout || m_layout->lines().empty()) {
        return;
    }
    const double boxWidth = std::isfinite(m_containerWidth) && m_containerWidth > 0
                                ? m_containerWidth
                                : m_layout->size().width;
    m_layout->draw(canvas, gfx::Rect(origin, gfx::Size(boxWidth, m_usedSize.height)));
}

} // namespace kit
