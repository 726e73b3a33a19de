/*
 * Wraps a font and an alignment into text attributes and hands the measurement to
 * tsn_sizeWithAttributes, so both measurements wrap at maxSize's width the same way.
 */
#include "ui/NSString+QDLFontSize.h"

#include "ui/NSString+TSNSize.h"

gfx::Size qdl_getFontSize(std::string_view text, gfx::Size maxSize, const typeset::Font& font,
                          typeset::TextAlignment alignment) {
    typeset::TextAttributes attributes;
    attributes.font = font;
    attributes.paragraphStyle = typeset::ParagraphStyle{alignment, 0};
    return tsn_sizeWithAttributes(text, attributes, maxSize);
}
