#include "photos/TSNCellImageView.h"

#include "platform/kit/Button.h"
#include "platform/kit/VisualFormat.h"
#include "ui/UIImage+TSNColoredImage.h"

std::shared_ptr<TSNCellImageView> TSNCellImageView::make() {
    auto view = std::make_shared<TSNCellImageView>();
    view->build();
    return view;
}

void TSNCellImageView::build() {
    // Placed by constraints; set before any constraint names the view.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setUserInteractionEnabled(true);
    setBackgroundColor(gfx::Color::clear());
    setContentMode(kit::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    m_targetBtn = kit::Button::make();
    m_targetBtn->setExclusiveTouch(true);
    m_targetBtn->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::weak_ptr<TSNCellImageView> weakSelf =
        std::static_pointer_cast<TSNCellImageView>(shared_from_this());
    m_targetBtn->addAction(kit::ControlEvents::TouchUpInside,
                           [weakSelf](kit::Control&, kit::ControlEvents) {
                               if (const auto self = weakSelf.lock()) {
                                   self->onClick();
                               }
                           });
    addSubview(m_targetBtn);
    const kit::VisualFormat::Views views{{"targetBtn", m_targetBtn}};
    addConstraints(kit::VisualFormat::constraints("H:|[targetBtn]|", {}, views));
    addConstraints(kit::VisualFormat::constraints("V:|[targetBtn]|", {}, views));
}

gfx::Image TSNCellImageView::placeholderImage() {
    static const gfx::Image image = tsn_imageWithColor(gfx::Color(0.25, 0.27, 0.32, 1), {8, 8});
    return image;
}

void TSNCellImageView::showPlaceholder() {
    m_placeholder = true;
    setImage(placeholderImage());
}

void TSNCellImageView::showImage(const gfx::Image& image) {
    m_placeholder = false;
    setImage(image);
}

void TSNCellImageView::onClick() {
    if (m_placeholder) {
        if (m_placeholderTappedBlock) {
            const auto block = m_placeholderTappedBlock;
            block();
        }
        return;
    }
    if (m_imageSelectedBlock && !image().isNull()) {
        const auto block = m_imageSelectedBlock;
        block();
    }
}
