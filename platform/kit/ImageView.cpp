/*
 * Shows an image as the layer's contents instead of drawing it. updateContents chooses the
 * displayed image (the highlighted one while highlighted, when it exists). For a template image it
 * uses a copy tinted by imageFilledWithColor. Each setter that can change what is shown, and a
 * tint change for templates, calls updateContents again.
 */
#include "platform/kit/ImageView.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageContext.h"

namespace kit {

// Paints `color` through the image used as a mask in a translucent offscreen context of the same
// size and scale. A null image or a context that cannot be made gives a null image.
gfx::Image imageFilledWithColor(const gfx::Image& image, const gfx::Color& color) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(size, gfx::Opacity::Translucent, image.scale());
    if (!context.isValid()) {
        return {};
    }
    context.canvas().setFillColor(color);
    context.canvas().fillMaskedByImage(image, gfx::Rect(0, 0, size.width, size.height));
    return context.takeImage();
}

std::shared_ptr<ImageView> ImageView::make(gfx::Image image, gfx::Image highlightedImage) {
    return std::make_shared<ImageView>(std::move(image), std::move(highlightedImage));
}

ImageView::ImageView(gfx::Image image, gfx::Image highlightedImage)
    : View(gfx::Rect(0, 0, image.size().width, image.size().height)), m_image(std::move(image)),
      m_highlightedImage(std::move(highlightedImage)) {
    // Transparent pixels show what lies behind, so the view is not opaque; touches pass through.
    setOpaque(false);
    setUserInteractionEnabled(false);
    updateContents();
}

void ImageView::setImage(gfx::Image image) {
    m_image = std::move(image);
    updateContents();
    invalidateIntrinsicContentSize();
}

void ImageView::setHighlightedImage(gfx::Image image) {
    m_highlightedImage = std::move(image);
    updateContents();
}

void ImageView::setHighlighted(bool highlighted) {
    // Repeating the current state does no work.
    if (m_highlighted != highlighted) {
        m_highlighted = highlighted;
        updateContents();
    }
}

const gfx::Image& ImageView::displayedImage() const {
    // While highlighted without a highlighted image, the plain image stays on show.
    return m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
}

gfx::Rect ImageView::imageRect(ContentMode mode, gfx::Size imageSize, const gfx::Rect& bounds) {
    return rectForGravity(contentsGravityFor(mode), imageSize, bounds);
}

gfx::Rect ImageView::displayedImageRect() const {
    const gfx::Image& image = displayedImage();
    if (image.isNull()) {
        return gfx::Rect::null();
    }
    return imageRect(contentMode(), image.size(), bounds());
}

gfx::Size ImageView::intrinsicContentSize() const {
    const gfx::Image& image = displayedImage();
    if (image.isNull()) {
        return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    }
    return image.size();
}

gfx::Size ImageView::sizeThatFits(gfx::Size size) const {
    // The proposed size is ignored: the answer is always the displayed image's size, or zero
    // without one.
    static_cast<void>(size);
    const gfx::Image& image = displayedImage();
    return image.isNull() ? gfx::Size{} : image.size();
}

void ImageView::tintColorDidChange() {
    // Only template images depend on the tint colour.
    if (displayedImage().renderingMode() == gfx::RenderingMode::AlwaysTemplate) {
        updateContents();
    }
}

void ImageView::updateContents() {
    const gfx::Image& image = displayedImage();
    if (image.renderingMode() == gfx::RenderingMode::AlwaysTemplate) {
        // The tinted copy is made anew on every update.
        layer()->setContents(imageFilledWithColor(image, tintColor()));
    } else {
        layer()->setContents(image);
    }
}

} // namespace kit
