/*
 * Shows one tappable thumbnail that can switch between a real picture and a placeholder tile. make
 * builds the view; build lays a transparent button over the whole view, and the button calls
 * onClick. showPlaceholder and showImage switch the content mode and background, and record the
 * mode in m_placeholder. onClick reads that flag to choose which of the two stored blocks to run.
 */
#include "photos/TSNCellImageView.h"

#include "platform/kit/Button.h"
#include "photos/TSNPhotoScreens.h"

// Construction goes through make because build calls shared_from_this, which needs the view to be
// owned by a shared_ptr already.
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
    // The button is owned by the view and holds this action. Capturing the view weakly avoids a
    // cycle that would keep both alive.
    std::weak_ptr<TSNCellImageView> weakSelf =
        std::static_pointer_cast<TSNCellImageView>(shared_from_this());
    m_targetBtn->addAction(kit::ControlEvents::TouchUpInside,
                           [weakSelf](kit::Control&, kit::ControlEvents) {
                               if (const auto self = weakSelf.lock()) {
                                   self->onClick();
                               }
                           });
    // The button covers the view whatever its size: it follows the view's bounds by its
    // resizing mask, which costs the constraint solver nothing (a grid makes many of these).
    m_targetBtn->setFrame({{0, 0}, bounds().size});
    m_targetBtn->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                     kit::Autoresizing::FlexibleHeight);
    addSubview(m_targetBtn);
}

gfx::Image TSNCellImageView::placeholderImage() {
    return tsnphotos::namedImage("photo_placeholder.svg");
}

void TSNCellImageView::showPlaceholder() {
    // The flag lets showImage restore aspect fill and a clear background only when leaving the
    // placeholder look.
    m_placeholder = true;
    setContentMode(kit::ContentMode::Center);
    setBackgroundColor(gfx::Color(0.2, 0.22, 0.27, 1));
    setImage(placeholderImage());
}

void TSNCellImageView::showImage(const gfx::Image& image) {
    if (m_placeholder) {
        m_placeholder = false;
        setContentMode(kit::ContentMode::ScaleAspectFill);
        setBackgroundColor(gfx::Color::clear());
    }
    setImage(image);
}

void TSNCellImageView::onClick() {
    if (m_placeholder) {
        if (m_placeholderTappedBlock) {
            // The block is copied before it is called, so it may replace itself through the setter
            // without destroying the function that is running.
            const auto block = m_placeholderTappedBlock;
            block();
        }
        return;
    }
    // A tap on a view with a null image reaches no block.
    if (m_imageSelectedBlock && !image().isNull()) {
        const auto block = m_imageSelectedBlock;
        block();
    }
}
