/*
 * Renders an attributed string into an image. The context takes the string's size with shadow, and
 * the text is laid out at its plain size, offset by the shadow radius on both axes.
 */
#include "ui/UIImage+TSNAttributedString.h"

#include "platform/gfx/ImageContext.h"
#include "platform/typeset/TextLayout.h"
#include "ui/NSAttributedString+TSNSize.h"

gfx::Image tsn_imageWithAttributedString(const typeset::AttributedString& text) {
    if (text.empty()) {
        return {};
    }
    const double radius = tsn_shadowRadius(text);
    gfx::ImageContext context(tsn_sizeWithShadow(text));
    typeset::TextLayout::drawInRect(context.canvas(), text,
                                    gfx::Rect({radius, radius}, tsn_size(text)));
    return context.takeImage().withRenderingMode(gfx::RenderingMode::AlwaysOriginal);
}
