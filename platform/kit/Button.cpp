/*
 * Implements the custom push button. Each setter stores or erases one per-state entry and then
 * calls updateAppearance. updateAppearance resolves the current state's values through lookup and
 * pushes them into three children: a background image view, an image view and a title label. It
 * then reports any change of intrinsic size. layoutSubviews goes from bounds to a content
 * rectangle, then to a centred image+title group, then to each part shifted by its own insets.
 * Highlighted and disabled variants of images are drawn offscreen through redrawn.
 */
#include "platform/kit/Button.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageContext.h"
#include "platform/typeset/FontRegistry.h"

#include <algorithm>

namespace kit {

namespace {

/// Darkening of a highlighted image: black over its opaque parts at this alpha.
constexpr double kHighlightDarkening = 0.3;
constexpr double kDisabledAlpha = 0.5;

/// The rectangle inset by `insets`, never with a negative side.
gfx::Rect insetClamped(const gfx::Rect& rect, const gfx::EdgeInsets& insets) {
    // Each side shrinks to zero instead of going negative, while the origin still moves by the
    // insets: width 10 with left 6 and right 6 gives width 0 at x + 6.
    const double width = std::max(0.0, rect.width() - insets.left - insets.right);
    const double height = std::max(0.0, rect.height() - insets.top - insets.bottom);
    return {rect.minX() + insets.left, rect.minY() + insets.top, width, height};
}

// Draws a new image of the same point size and scale as `image`, using a translucent context, so
// the copy can replace the original one for one.
gfx::Image redrawn(const gfx::Image& image,
                   const std::function<void(gfx::Canvas&, const gfx::Rect&)>& draw) {
    // A null image stays null; if no offscreen context can be made, the original is returned
    // unchanged, so the button still shows the picture, only unadjusted.
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(size, gfx::Opacity::Translucent, image.scale());
    if (!context.isValid()) {
        return image;
    }
    draw(context.canvas(), gfx::Rect(0, 0, size.width, size.height));
    return context.takeImage();
}

} // namespace

gfx::Image darkenedImage(const gfx::Image& image) {
    return redrawn(image, [&](gfx::Canvas& canvas, const gfx::Rect& rect) {
        canvas.drawImage(image, rect);
        // SourceAtop paints the black only where the image already has coverage: transparent
        // pixels stay transparent and opaque ones keep 70% of their colour.
        canvas.setBlendMode(gfx::BlendMode::SourceAtop);
        canvas.setFillColor(gfx::Color(0, 0, 0, kHighlightDarkening));
        canvas.fillRect(rect);
    });
}

gfx::Image fadedImage(const gfx::Image& image) {
    return redrawn(image, [&](gfx::Canvas& canvas, const gfx::Rect& rect) {
        // The alpha is set before drawing, so the whole image lands at half opacity.
        canvas.setAlpha(kDisabledAlpha);
        canvas.drawImage(image, rect);
    });
}

std::shared_ptr<Button> Button::make(const gfx::Rect& frame) {
    auto button = std::make_shared<Button>(frame);
    // attachParts runs again here, once the button is owned by a shared pointer; the constructor's
    // updateAppearance has already called it before any shared pointer existed.
    button->attachParts();
    return button;
}

Button::Button(const gfx::Rect& frame)
    : Control(frame), m_backgroundView(ImageView::make()), m_imageView(ImageView::make()),
      m_titleLabel(std::make_shared<Label>()) {
    m_imageView->setContentMode(ContentMode::ScaleAspectFit);
    m_titleLabel->setFont(typeset::FontRegistry::shared().fallbackFont(kDefaultTitleFontSize));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    addPart(m_backgroundView);
    addPart(m_imageView);
    addPart(m_titleLabel);
    // Applies the initial state at once, so the empty title label and background view start
    // hidden.
    updateAppearance();
}

// Keys are whole combined states, so an exact match needs the same flags: a value set for
// Highlighted does not match Selected|Highlighted, which falls back to Selected and then Normal.
template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
    if (const auto it = values.find(state); it != values.end()) {
        return it->second;
    }
    if (hasFlag(state, ControlState::Selected)) {
        if (const auto it = values.find(ControlState::Selected); it != values.end()) {
            return it->second;
        }
    }
    if (const auto it = values.find(ControlState::Normal); it != values.end()) {
        return it->second;
    }
    return std::nullopt;
}

// --- Per-state values --------------------------------------------------------------------

void Button::setImage(const gfx::Image& image, ControlState state) {
    // Erasing rather than storing a null image lets lookup fall back to Selected or Normal for
    // this state.
    if (image.isNull()) {
        m_images.erase(state);
    } else {
        m_images[state] = image;
    }
    updateAppearance();
}

gfx::Image Button::image(ControlState state) const {
    return lookup(m_images, state).value_or(gfx::Image{});
}

void Button::setBackgroundImage(const gfx::Image& image, ControlState state) {
    if (image.isNull()) {
        m_backgroundImages.erase(state);
    } else {
        m_backgroundImages[state] = image;
    }
    updateAppearance();
}

gfx::Image Button::backgroundImage(ControlState state) const {
    return lookup(m_backgroundImages, state).value_or(gfx::Image{});
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        // An empty string is stored, not erased: the title is then hidden for this state, but it
        // still blocks the fallback to the Normal title.
        m_titles[state] = std::move(*title);
    } else {
        m_titles.erase(state);
    }
    updateAppearance();
}

std::optional<std::string> Button::title(ControlState state) const {
    return lookup(m_titles, state);
}

void Button::setAttributedTitle(std::optional<typeset::AttributedString> title,
                                ControlState state) {
    if (title) {
        m_attributedTitles[state] = std::move(*title);
    } else {
        m_attributedTitles.erase(state);
    }
    updateAppearance();
}

std::optional<typeset::AttributedString> Button::attributedTitle(ControlState state) const {
    return lookup(m_attributedTitles, state);
}

void Button::setTitleColor(std::optional<gfx::Color> color, ControlState state) {
    if (color) {
        m_titleColors[state] = *color;
    } else {
        m_titleColors.erase(state);
    }
    updateAppearance();
}

gfx::Color Button::titleColor(ControlState state) const {
    // With no entry on any fallback path the colour is white.
    return lookup(m_titleColors, state).value_or(gfx::Color::white());
}

void Button::setTitleFont(std::optional<typeset::Font> font, ControlState state) {
    if (font) {
        m_titleFonts.insert_or_assign(state, *font);
    } else {
        m_titleFonts.erase(state);
    }
    updateAppearance();
}

std::optional<typeset::Font> Button::titleFont(ControlState state) const {
    return lookup(m_titleFonts, state);
}

// --- Insets and options ------------------------------------------------------------------

void Button::setContentEdgeInsets(const gfx::EdgeInsets& insets) {
    m_contentInsets = insets;
    setNeedsLayout();
    // Insets change the fitting size without going through updateAppearance, so the reported size
    // is refreshed here and the intrinsic size always invalidated.
    m_reportedSize = sizeThatFits({});
    invalidateIntrinsicContentSize();
}

void Button::setImageEdgeInsets(const gfx::EdgeInsets& insets) {
    m_imageInsets = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const gfx::EdgeInsets& insets) {
    m_titleInsets = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    m_adjustWhenHighlighted = adjusts;
    updateAppearance();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    m_adjustWhenDisabled = adjusts;
    updateAppearance();
}

void Button::stateDidChange() {
    updateAppearance();
}

// --- Appearance --------------------------------------------------------------------------

gfx::Image Button::adjustedImage(const std::map<ControlState, gfx::Image>& images) const {
    const ControlState current = state();
    // The adjustment only applies to an image reached by fallback; an entry set for exactly this
    // state is shown as set. Example: Highlighted with only a Normal image gives the Normal image
    // darkened.
    gfx::Image image = lookup(images, current).value_or(gfx::Image{});
    if (image.isNull() || images.count(current) != 0) {
        return image;
    }
    // When both flags apply, fading wins and the image is not also darkened.
    const bool fade = hasFlag(current, ControlState::Disabled) && m_adjustWhenDisabled;
    const bool darken = hasFlag(current, ControlState::Highlighted) && m_adjustWhenHighlighted;
    if (!fade && !darken) {
        return image;
    }
    // A template image is filled with the tint colour first, so the adjusted copy carries that
    // colour.
    if (image.renderingMode() == gfx::RenderingMode::AlwaysTemplate) {
        image = imageFilledWithColor(image, tintColor());
    }
    return fade ? fadedImage(image) : darkenedImage(image);
}

bool Button::hasTitle() const {
    const ControlState current = state();
    // An attributed title found for the state, even by fallback, decides alone: an empty one hides
    // the title even when a plain title is set.
    if (const auto attributed = lookup(m_attributedTitles, current)) {
        return !attributed->empty();
    }
    const auto plain = lookup(m_titles, current);
    return plain && !plain->empty();
}

void Button::updateAppearance() {
    attachParts();
    const ControlState current = state();
    const gfx::Image background = adjustedImage(m_backgroundImages);
    m_backgroundView->setImage(background);
    m_backgroundView->setHidden(background.isNull());
    m_imageView->setImage(adjustedImage(m_images));

    // The label's own font is saved the first time a per-state font applies and is restored when
    // no per-state font does. A font set directly on the label while a per-state font shows is
    // therefore replaced by the saved one.
    if (const auto font = lookup(m_titleFonts, current)) {
        if (!m_plainTitleFont) {
            m_plainTitleFont = m_titleLabel->font();
        }
        m_titleLabel->setFont(*font);
    } else if (m_plainTitleFont) {
        m_titleLabel->setFont(*m_plainTitleFont);
        m_plainTitleFont.reset();
    }
    if (const auto attributed = lookup(m_attributedTitles, current)) {
        // The attributed path sets no text colour; colours come from the string's attributes.
        m_titleLabel->setAttributedText(*attributed);
    } else {
        m_titleLabel->setText(lookup(m_titles, current).value_or(std::string{}));
        m_titleLabel->setTextColor(titleColor(current));
    }
    m_titleLabel->setHidden(!hasTitle());
    setNeedsLayout();
    // Highlighting usually changes no size: spare the constraint layout a pass then.
    const gfx::Size size = sizeThatFits({});
    // The first call has no reported size, so it always invalidates.
    if (!m_reportedSize || *m_reportedSize != size) {
        m_reportedSize = size;
        invalidateIntrinsicContentSize();
    }
}

// --- Geometry ----------------------------------------------------------------------------

gfx::Rect Button::backgroundRectForBounds(const gfx::Rect& rect) const {
    return rect;
}

gfx::Rect Button::contentRectForBounds(const gfx::Rect& rect) const {
    return insetClamped(rect, m_contentInsets);
}

void Button::contentSizes(const gfx::Rect& contentRect, gfx::Size& imageSize,
                          gfx::Size& titleSize) const {
    imageSize = {};
    titleSize = {};
    // The view's image is the already adjusted one for the current state, so sizes follow what is
    // shown.
    const gfx::Image& image = m_imageView->image();
    if (!image.isNull()) {
        imageSize = image.size();
        if (imageSize.width > contentRect.width() || imageSize.height > contentRect.height()) {
            // The image scales uniformly to fit: 80x40 in a 40x40 content rect gives k = min(0.5,
            // 1) = 0.5, so 40x20. An image with a zero side gets k = 0, so 0x0.
            const double k = imageSize.width > 0 && imageSize.height > 0
                                 ? std::min(contentRect.width() / imageSize.width,
                                            contentRect.height() / imageSize.height)
                                 : 0;
            imageSize = imageSize * k;
        }
    }
    if (hasTitle()) {
        // The title gets only the width left beside the image: content 100 wide with a 40 wide
        // image caps it at 60.
        const double available = std::max(0.0, contentRect.width() - imageSize.width);
        const gfx::Size natural = m_titleLabel->sizeThatFits({0, 0});
        titleSize = {std::min(natural.width, available),
                     std::min(natural.height, contentRect.height())};
    }
}

gfx::Rect Button::groupRect(const gfx::Rect& contentRect, gfx::Size groupSize) const {
    double x = contentRect.minX();
    double y = contentRect.minY();
    double width = groupSize.width;
    double height = groupSize.height;
    // Content 100 wide at x 10 with a 60 wide group gives Center x 30, Right x 50, and Fill x 10
    // at width 100.
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center:
        x += (contentRect.width() - width) / 2;
        break;
    case ContentHorizontalAlignment::Right:
        x = contentRect.maxX() - width;
        break;
    case ContentHorizontalAlignment::Fill:
        width = contentRect.width();
        break;
    case ContentHorizontalAlignment::Left:
        break;
    }
    switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Center:
        y += (contentRect.height() - height) / 2;
        break;
    case ContentVerticalAlignment::Bottom:
        y = contentRect.maxY() - height;
        break;
    case ContentVerticalAlignment::Fill:
        height = contentRect.height();
        break;
    case ContentVerticalAlignment::Top:
        break;
    }
    return {x, y, width, height};
}

namespace {

/// Moves (or, for Fill, insets) a part's rectangle by its edge insets.
gfx::Rect applyPartInsets(gfx::Rect rect, const gfx::EdgeInsets& insets,
                          ContentHorizontalAlignment horizontal,
                          ContentVerticalAlignment vertical) {
    // Center moves by half the difference of opposite insets: left 10, right 4 shifts 3 right.
    // Left and Right use only their own side; Fill insets both and never goes negative.
    switch (horizontal) {
    case ContentHorizontalAlignment::Center:
        rect.origin.x += (insets.left - insets.right) / 2;
        break;
    case ContentHorizontalAlignment::Left:
        rect.origin.x += insets.left;
        break;
    case ContentHorizontalAlignment::Right:
        rect.origin.x -= insets.right;
        break;
    case ContentHorizontalAlignment::Fill:
        rect.origin.x += insets.left;
        rect.size.width = std::max(0.0, rect.size.width - insets.left - insets.right);
        break;
    }
    switch (vertical) {
    case ContentVerticalAlignment::Center:
        rect.origin.y += (insets.top - insets.bottom) / 2;
        break;
    case ContentVerticalAlignment::Top:
        rect.origin.y += insets.top;
        break;
    case ContentVerticalAlignment::Bottom:
        rect.origin.y -= insets.bottom;
        break;
    case ContentVerticalAlignment::Fill:
        rect.origin.y += insets.top;
        rect.size.height = std::max(0.0, rect.size.height - insets.top - insets.bottom);
        break;
    }
    return rect;
}

} // namespace

gfx::Rect Button::imageRectForContentRect(const gfx::Rect& contentRect) const {
    gfx::Size imageSize;
    gfx::Size titleSize;
    contentSizes(contentRect, imageSize, titleSize);
    const gfx::Rect group = groupRect(contentRect, {imageSize.width + titleSize.width,
                                                    std::max(imageSize.height, titleSize.height)});
    // The image starts at the group's left edge, centred vertically within the group's height.
    gfx::Rect rect(group.minX(), group.minY() + (group.height() - imageSize.height) / 2,
                   imageSize.width, imageSize.height);
    // Under Fill the image spans the whole group only when there is no title; with a title it
    // keeps its own width.
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill && titleSize.width == 0) {
        rect.size.width = group.width();
    }
    if (contentVerticalAlignment() == ContentVerticalAlignment::Fill) {
        rect.origin.y = group.minY();
        rect.size.height = group.height();
    }
    return applyPartInsets(rect, m_imageInsets, contentHorizontalAlignment(),
                           contentVerticalAlignment());
}

gfx::Rect Button::titleRectForContentRect(const gfx::Rect& contentRect) const {
    gfx::Size imageSize;
    gfx::Size titleSize;
    contentSizes(contentRect, imageSize, titleSize);
    const gfx::Rect group = groupRect(contentRect, {imageSize.width + titleSize.width,
                                                    std::max(imageSize.height, titleSize.height)});
    // The title starts right after the image and, under Fill, takes the rest of the group's width.
    gfx::Rect rect(group.minX() + imageSize.width,
                   group.minY() + (group.height() - titleSize.height) / 2, titleSize.width,
                   titleSize.height);
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill) {
        rect.size.width = std::max(0.0, group.width() - imageSize.width);
    }
    if (contentVerticalAlignment() == ContentVerticalAlignment::Fill) {
        rect.origin.y = group.minY();
        rect.size.height = group.height();
    }
    return applyPartInsets(rect, m_titleInsets, contentHorizontalAlignment(),
                           contentVerticalAlignment());
}

// The argument is ignored. Widths add and heights take the maximum, then the content insets are
// added, never going below the background image. Example: image 20x20, title 50x18, all insets 5:
// 80x30. The image is not scaled here.
gfx::Size Button::sizeThatFits(gfx::Size size) const {
    static_cast<void>(size);
    gfx::Size content;
    const gfx::Image& image = m_imageView->image();
    if (!image.isNull()) {
        content = image.size();
    }
    if (hasTitle()) {
        const gfx::Size title = m_titleLabel->sizeThatFits({0, 0});
        content.width += title.width;
        content.height = std::max(content.height, title.height);
    }
    gfx::Size result(content.width + m_contentInsets.left + m_contentInsets.right,
                     content.height + m_contentInsets.top + m_contentInsets.bottom);
    const gfx::Image& background = m_backgroundView->image();
    if (!background.isNull()) {
        result.width = std::max(result.width, background.size().width);
        result.height = std::max(result.height, background.size().height);
    }
    return result;
}

gfx::Size Button::intrinsicContentSize() const {
    return sizeThatFits({0, 0});
}

void Button::layoutSubviews() {
    // Frames come from the virtual geometry methods, so a subclass's overrides decide where the
    // parts go.
    Control::layoutSubviews();
    const gfx::Rect& b = bounds();
    m_backgroundView->setFrame(backgroundRectForBounds(b));
    const gfx::Rect content = contentRectForBounds(b);
    m_imageView->setFrame(imageRectForContentRect(content));
    m_titleLabel->setFrame(titleRectForContentRect(content));
}

} // namespace kit
