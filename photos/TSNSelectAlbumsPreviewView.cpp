/*
 * Builds the album tiles. The base view stacks three image views: the front cover fills the view,
 * and two copies, each raised and narrowed a little more, show above it as thin photo edges. The
 * phone subclass adds a title and a count to the right of the picture, and moves their horizontal
 * constraints in layoutSubviews because they depend on the tile's width. The pad subclass centres
 * the title and count under the picture and lays a full-size button over the tile; the button
 * reports the tile's index through m_albumSelected. Each make creates the view and then calls the
 * virtual build, and each subclass build runs the base build first.
 */
#include "photos/TSNSelectAlbumsPreviewView.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/VisualFormat.h"
#include "ui/UIColor+TSNColors.h"

namespace {

// The front picture's hairline has the screen's colour: it parts the picture from the edges
// behind it. The edges of the pictures behind are drawn in the album grey, so that the two thin
// lines of the stack show on the list's background even while they hold no picture.
std::shared_ptr<kit::ImageView> stackImageView(const gfx::Color& border) {
    auto view = kit::ImageView::make();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Aspect-fill with clipping fills the square and crops the overflow instead of letting a wide
    // or tall photo spill past the frame.
    view->setClipsToBounds(true);
    view->setContentMode(kit::ContentMode::ScaleAspectFill);
    view->layer()->setBorderWidth(tsnphotos::hairline());
    view->layer()->setBorderColor(border);
    return view;
}

std::shared_ptr<kit::Label> tileLabel(double size, const gfx::Color& color,
                                      typeset::TextAlignment alignment) {
    auto label = kit::Label::make();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setTextColor(color);
    label->setFont(tsnphotos::robotoRegular(size));
    label->setTextAlignment(alignment);
    label->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    label->setBackgroundColor(gfx::Color::clear());
    // A title too long for its width stays on one line and ends in an ellipsis.
    label->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    return label;
}

} // namespace

// --- Stacked preview ---------------------------------------------------------------------------

std::shared_ptr<TSNSelectAlbumsPreviewView> TSNSelectAlbumsPreviewView::make() {
    auto view = std::make_shared<TSNSelectAlbumsPreviewView>();
    view->build();
    return view;
}

void TSNSelectAlbumsPreviewView::build() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    m_mainImageView = stackImageView(tsn_defaultBackgroundColor());
    // The front picture covers the ones behind, also where it is transparent or still empty:
    // only the two edges above it show.
    m_mainImageView->setBackgroundColor(tsn_defaultBackgroundColor());
    // The two pictures behind share the album grey for their border, so both edges show even while
    // empty.
    m_subImageView = stackImageView(tsn_albumTitleColor());
    m_subSubImageView = stackImageView(tsn_albumTitleColor());
    // Drawn back to front: the farthest edge first.
    addSubview(m_subSubImageView);
    addSubview(m_subImageView);
    addSubview(m_mainImageView);
    const kit::VisualFormat::Views views{{"_mainImageView", m_mainImageView},
                                         {"_subImageView", m_subImageView},
                                         {"_subSubImageView", m_subSubImageView}};
    // For a 100 by 100 tile, the middle picture spans x 2 to 98 and y -2 to 98, and the farthest
    // spans x 4 to 96 and y -4 to 96. Above the front picture, only the 2-high strips between y -4
    // and -2 and between -2 and 0 are visible.
    for (const char* format :
         {"H:|[_mainImageView]|", "V:|[_mainImageView]|", "H:|-(2)-[_subImageView]-(2)-|",
          "V:|-(-2)-[_subImageView]-(2)-|", "H:|-(4)-[_subSubImageView]-(4)-|",
          "V:|-(-4)-[_subSubImageView]-(4)-|"}) {
        addConstraints(kit::VisualFormat::constraints(format, {}, views));
    }
}

void TSNSelectAlbumsPreviewView::updateMainImage(const gfx::Image& main, const gfx::Image& sub,
                                                 const gfx::Image& subSub) {
    m_mainImageView->setImage(main);
    m_subImageView->setImage(sub);
    m_subSubImageView->setImage(subSub);
}

// Hides only the three pictures. The labels and the pad button keep their state.
void TSNSelectAlbumsPreviewView::hideImages(bool hide) {
    m_mainImageView->setHidden(hide);
    m_subImageView->setHidden(hide);
    m_subSubImageView->setHidden(hide);
}

// Whatever the front view holds now, which is empty until a cover has been set.
gfx::Image TSNSelectAlbumsPreviewView::getPreviewImage() const {
    return m_mainImageView->image();
}

// --- Phone ---------------------------------------------------------------------------------------

std::shared_ptr<TSNSelectAlbumsPreviewPhoneView> TSNSelectAlbumsPreviewPhoneView::make() {
    auto view = std::make_shared<TSNSelectAlbumsPreviewPhoneView>();
    view->build();
    return view;
}

void TSNSelectAlbumsPreviewPhoneView::build() {
    TSNSelectAlbumsPreviewView::build();
    // The labels are added after the base build, so they sit above the pictures.
    m_nameLabel = tileLabel(18, gfx::Color::white(), typeset::TextAlignment::Left);
    m_countLabel = tileLabel(12, tsn_albumTitleColor(), typeset::TextAlignment::Left);
    addSubview(m_nameLabel);
    addSubview(m_countLabel);
    const kit::VisualFormat::Views views{{"_nameLabel", m_nameLabel},
                                         {"_countLabel", m_countLabel}};
    // Kept so that layoutSubviews can change their constants. The width of 50 only holds until the
    // first layout.
    m_nameHContstraints =
        kit::VisualFormat::constraints("H:|-(0)-[_nameLabel(==50)]", {}, views);
    m_countHContstraints = kit::VisualFormat::constraints("H:|-(0)-[_countLabel]", {}, views);
    addConstraints(m_nameHContstraints);
    addConstraints(m_countHContstraints);
    // The name sits 9 above the tile's vertical middle and the count 9 below it.
    m_nameLabel->centerYAnchor().constraintEqualTo(centerYAnchor(), -9)->setActive(true);
    m_countLabel->centerYAnchor().constraintEqualTo(centerYAnchor(), 9)->setActive(true);
}

void TSNSelectAlbumsPreviewPhoneView::layoutSubviews() {
    // Both labels start 20 to the right of the tile's own right edge. For a 69-wide tile, they
    // start at x 89.
    const double leading = bounds().width() + 20;
    // layoutSubviews treats the first constraint as the left gap and the second as the name's
    // width. It touches them only when build created both.
    if (m_nameHContstraints.size() >= 2) {
        m_nameHContstraints[0]->setConstant(leading);
        const auto host = superview();
        const double superWidth = host ? host->bounds().width() : bounds().width();
        // The name's width runs to 60 short of the superview's right edge, and never goes below 0.
        // For example, a tile at x 15 and 69 wide in a 375-wide superview has maxX 84, so the
        // width is 375 - 144 = 231. Without a superview, the tile's own width is used instead.
        m_nameHContstraints[1]->setConstant(std::max(0.0, superWidth - (frame().maxX() + 60)));
    }
    if (!m_countHContstraints.empty()) {
        m_countHContstraints[0]->setConstant(leading);
    }
    // Called after the constants change, so this layout pass already uses them.
    TSNSelectAlbumsPreviewView::layoutSubviews();
}

void TSNSelectAlbumsPreviewPhoneView::updateTitle(const std::string& title) {
    m_nameLabel->setText(title);
}

void TSNSelectAlbumsPreviewPhoneView::updateCount(const std::string& count) {
    m_countLabel->setText(count);
}

// --- Pad -----------------------------------------------------------------------------------------

std::shared_ptr<TSNSelectAlbumsPreviewPadView> TSNSelectAlbumsPreviewPadView::make() {
    auto view = std::make_shared<TSNSelectAlbumsPreviewPadView>();
    view->build();
    return view;
}

void TSNSelectAlbumsPreviewPadView::build() {
    TSNSelectAlbumsPreviewView::build();
    m_nameLabel = tileLabel(18, gfx::Color::white(), typeset::TextAlignment::Center);
    m_countLabel = tileLabel(12, tsn_albumTitleColor(), typeset::TextAlignment::Left);
    addSubview(m_nameLabel);
    addSubview(m_countLabel);
    m_actionBtn = kit::Button::make();
    m_actionBtn->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_actionBtn);
    const kit::VisualFormat::Views views{
        {"_nameLabel", m_nameLabel}, {"_countLabel", m_countLabel}, {"actionBtn", m_actionBtn}};
    // A gap of -36 puts the title's bottom 36 below the tile's bottom, and the count follows 6
    // below the title. The button fills the tile and is added last, so it takes touches anywhere
    // on the picture.
    for (const char* format : {"H:|[_nameLabel]|", "V:[_nameLabel]-(-36)-|",
                               "V:[_nameLabel]-(6)-[_countLabel]", "H:|[actionBtn]|",
                               "V:|[actionBtn]|"}) {
        addConstraints(kit::VisualFormat::constraints(format, {}, views));
    }
    m_nameLabel->centerXAnchor().constraintEqualTo(centerXAnchor())->setActive(true);
    m_countLabel->centerXAnchor().constraintEqualTo(centerXAnchor())->setActive(true);
    // shared_from_this needs the view to be owned by a shared_ptr already. make ensures this by
    // calling build after make_shared.
    std::weak_ptr<TSNSelectAlbumsPreviewPadView> weakSelf =
        std::static_pointer_cast<TSNSelectAlbumsPreviewPadView>(shared_from_this());
    m_actionBtn->addAction(kit::ControlEvents::TouchUpInside,
                           [weakSelf](kit::Control&, kit::ControlEvents) {
                               const auto self = weakSelf.lock();
                               if (self && self->m_albumSelected) {
                                   // The callback is copied before the call, so it stays alive
                                   // even if it replaces m_albumSelected while running.
                                   const auto block = self->m_albumSelected;
                                   // Passes m_index as it stands at tap time, so setIndex can be
                                   // called any time after build.
                                   block(self->m_index);
                               }
                           });
}

void TSNSelectAlbumsPreviewPadView::updateTitle(const std::string& title) {
    m_nameLabel->setText(title);
}

void TSNSelectAlbumsPreviewPadView::updateCount(const std::string& count) {
    m_countLabel->setText(count);
}
