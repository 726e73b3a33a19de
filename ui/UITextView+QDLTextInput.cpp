/*
 * Finds the rectangles of a text view's lines, widens them sideways by a margin, and hands them to
 * a caller's block, last line first.
 */
#include "ui/UITextView+QDLTextInput.h"

#include "platform/typeset/AttributedString.h"

gfx::Rect qdl_getFrameForTextRange(const kit::TextView& textView, kit::TextRange range) {
    return textView.firstRectForRange(range);
}

gfx::Rect qdl_rect(const gfx::Rect& rect, double margin) {
    // Only x and width change: margin 4 turns (10, 20, 100, 16) into (6, 20, 108, 16).
    return gfx::Rect(rect.origin.x - margin, rect.origin.y, rect.size.width + 2 * margin,
                     rect.size.height);
}

void qdl_getLineRectsWithOfset(const kit::TextView& textView, double margin,
                               const std::function<bool(std::size_t, const gfx::Rect&)>& block) {
    if (!block) {
        return;
    }
    const auto lines = textView.lineRects();
    const std::u32string& text = textView.attributedText().characters();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const kit::TextRange range = it->range;
        // The bounds test comes before the index, so the text is never read past its end.
        if (range.length == 0 || range.location >= text.size() || text[range.location] == U'\n') {
            continue;
        }
        if (block(range.location, qdl_rect(qdl_getFrameForTextRange(textView, range), margin))) {
            return;
        }
    }
}
