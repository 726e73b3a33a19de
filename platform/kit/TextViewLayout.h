#pragma once

// The geometry of an editable text: the text laid out in a container of a given width (lines
// wrapped as typeset::TextLayout wraps them), the caret offset of every position, character
// (grapheme) and word boundaries, and hit testing. TextView keeps one and rebuilds it when the
// text, its attributes or the container width change.
//
// Positions count code points of the text, 0 ... length: a character above U+FFFF is one
// position, so no position ever falls inside one. Caret moves and deletions go by grapheme
// clusters (an emoji with modifiers, a flag, a letter with combining marks), as the boundaries
// below report them.
//
// Coordinates are the container's: y down, (0, 0) the top-left corner of the text area. Lines
// are aligned within the container width (a width that is not a positive finite number aligns
// within the widest line).
//
// A position at the end of a wrapped line is also the start of the next line; `upstream` asks
// for the end of the first of the two (where End and a click past a line's end put the caret).

#include "platform/gfx/Geometry.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/TextLayout.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace gfx {
class Canvas;
}

namespace kit {

class TextViewLayout {
public:
    struct Line {
        /// The characters of the line without the line break that ends it.
        typeset::TextRange range;
        bool endsParagraph = true;
        double top = 0;
        double height = 0;
        double ascent = 0;
        double descent = 0;
        /// Left edge of the line's ink (alignment applied) and its width (whitespace that
        /// hangs at the end of a wrapped line excluded).
        double x = 0;
        double width = 0;
        /// Caret x of each position range.location ... range.end() (container coordinates).
        std::vector<double> carets;

        double bottom() const { return top + height; }
    };

    /// An empty layout (no text, no lines).
    TextViewLayout() = default;
    /// `emptyAttributes` give the height and alignment of the caret line of an empty text.
    TextViewLayout(const typeset::AttributedString& text, double containerWidth,
                   const typeset::TextAttributes& emptyAttributes);

    std::size_t length() const { return m_text.length(); }
    const typeset::AttributedString& text() const { return m_text; }
    /// At least one line, also for an empty text.
    const std::vector<Line>& lines() const { return m_lines; }
    /// Widest line and total height (an empty text is one line high and 0 wide).
    gfx::Size usedSize() const { return m_usedSize; }
    double containerWidth() const { return m_containerWidth; }

    /// The line a position is shown on.
    std::size_t lineIndexOf(std::size_t position, bool upstream = false) const;
    /// The caret x of a position in line `lineIndex` (clamped to the line's positions).
    double caretX(std::size_t lineIndex, std::size_t position) const;
    /// The caret at a position: `width` wide, from the top of its line's tallest font to its
    /// descent.
    gfx::Rect caretRect(std::size_t position, bool upstream, double width) const;
    /// One rectangle per line the range touches (empty range: none). A line break inside the
    /// range adds no width.
    std::vector<gfx::Rect> rangeRects(typeset::TextRange range) const;

    /// The position nearest to `point` (the line under it, or the first or last line);
    /// `upstream` tells whether it is the end of a wrapped line.
    std::size_t closestPosition(gfx::Point point, bool* upstream = nullptr) const;
    /// The position of line `lineIndex` whose caret is nearest to `x`.
    std::size_t closestPositionInLine(std::size_t lineIndex, double x,
                                      bool* upstream = nullptr) const;

    /// Grapheme boundaries: the next / previous one (the end / 0 at the edges).
    std::size_t nextCursorPosition(std::size_t position) const;
    std::size_t previousCursorPosition(std::size_t position) const;
    bool isCursorPosition(std::size_t position) const;
    /// The end of the next word after `position` (the text's end when none).
    std::size_t nextWordEnd(std::size_t position) const;
    /// The start of the word before `position` (0 when none).
    std::size_t previousWordStart(std::size_t position) const;
    /// The word around a position, else the run of non-word characters (whitespace,
    /// punctuation) there; an empty range at the position for an empty text.
    typeset::TextRange wordRange(std::size_t position) const;

    /// Draws the text with the container's top-left corner at `origin`.
    void draw(gfx::Canvas& canvas, gfx::Point origin) const;

private:
    struct Boundary {
        bool cursor = true;
        bool wordStart = false;
        bool wordEnd = false;
    };

    void addLine(const typeset::LayoutLine& line, double boxWidth);

    typeset::AttributedString m_text;
    double m_containerWidth = 0;
    std::shared_ptr<typeset::TextLayout> m_layout;
    std::vector<Line> m_lines;
    std::vector<Boundary> m_boundaries;
    gfx::Size m_usedSize;
};

} // namespace kit
