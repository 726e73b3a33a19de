#include "ui/NSString+TSNImageRender.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/TextLayout.h"

#include <string>
#include <utility>

// Renders text in one font into an image with an even margin on every side. It can run
// synchronously, or on a background queue with the result delivered on the main queue. The
// asynchronous overload only wraps the synchronous one.
gfx::Image tsn_imageWithFont(std::string_view text, const typeset::Font& font, double offset) {
    typeset::TextAttributes attributes;
    attributes.font = font;
    const typeset::AttributedString string(text, attributes);
    const gfx::Size size =
        typeset::TextLayout::boundingRect(
            string, {typeset::TextLayout::kUnlimited, typeset::TextLayout::kUnlimited})
            .size;
    // The canvas grows by the margin on each side. Example: a 50 x 12 text with offset 4 gets a 58
    // x 20 image, and the text is drawn at (4, 4).
    gfx::ImageContext context({size.width + 2 * offset, size.height + 2 * offset});
    typeset::TextLayout::drawInRect(context.canvas(), string, gfx::Rect({offset, offset}, size));
    return context.takeImage();
}

void tsn_imageWithFont(std::string_view text, const typeset::Font& font, double offset,
                       std::function<void(gfx::Image)> completion) {
    base::DispatchQueue::global().async(
        [text = std::string(text), font, offset, completion = std::move(completion)] {
            gfx::Image image = tsn_imageWithFont(text, font, offset);
            // Without a completion the image is still rendered, and then dropped.
            if (completion) {
                base::DispatchQueue::main().async(
                    [completion, image = std::move(image)] { completion(image); });
            }
        });
}
