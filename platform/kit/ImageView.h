#pragma once

// A view that shows an image (the stand-in for UIImageView). The picture is the layer's
// contents, placed by the view's content mode (ScaleToFill stretches, ScaleAspectFit shows all
// of it, ScaleAspectFill covers the bounds, Center and the edge modes place it unscaled), so a
// bounds change needs no redraw. A template image (rendering mode AlwaysTemplate) is shown as
// its alpha filled with the view's tint colour. While highlighted, the highlighted image is
// shown when there is one. The intrinsic size is the image's size in points. Image views take
// no touches by default.

#include "platform/gfx/Image.h"
#include "platform/kit/View.h"

#include <memory>

namespace kit {

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> make(gfx::Image image = {}, gfx::Image highlightedImage = {});

    explicit ImageView(gfx::Image image = {}, gfx::Image highlightedImage = {});

    const gfx::Image& image() const { return m_image; }
    void setImage(gfx::Image image);
    const gfx::Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(gfx::Image image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    /// The image on show (the highlighted one while highlighted, when there is one).
    const gfx::Image& displayedImage() const;

    /// Where an image of `imageSize` lands in `bounds` for a content mode.
    static gfx::Rect imageRect(ContentMode mode, gfx::Size imageSize, const gfx::Rect& bounds);
    /// The rectangle the displayed image takes in the bounds now (null without an image).
    gfx::Rect displayedImageRect() const;

    gfx::Size intrinsicContentSize() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void tintColorDidChange() override;

private:
    void updateContents();

    gfx::Image m_image;
    gfx::Image m_highlightedImage;
    bool m_highlighted = false;
};

/// The image's alpha filled with `color`, at the image's size and scale.
gfx::Image imageFilledWithColor(const gfx::Image& image, const gfx::Color& color);

} // namespace kit
