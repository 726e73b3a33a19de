/*
 * Lays out and drives one artworks section header: a title label, an arrow label showing the fold
 * state, and a full-size button. The button flips the state and reports it to a weakly held
 * delegate. make() is the constructor to use, because the subviews are built only after a shared
 * pointer owns the view.
 */
#include "artworks/TSNArtworksHeaderView.h"

#include "ui/UIColor+TSNColors.h"
#include "ui/UIDevice+VXRAdditions.h"

#include "platform/base/Localization.h"
#include "platform/typeset/FontRegistry.h"

#include <algorithm>

namespace {

// These are the arrow glyphs for a closed section and an open section, chosen by setIsClosed.
constexpr std::string_view kArtworksHeaderClosedArrow = "\u25B8";
constexpr std::string_view kArtworksHeaderOpenArrow = "\u25BE";

double artworksHeaderArrowFontSize() {
    return vxr_systemVersionGreaterThanOrEqualTo("10.0") ? 30 : 15;
}

} // namespace

// setupSubviews runs after make_shared, since it needs sharedView() for the button's weak capture.
std::shared_ptr<TSNArtworksHeaderView> TSNArtworksHeaderView::make() {
    auto header = std::make_shared<TSNArtworksHeaderView>();
    header->setupSubviews();
    return header;
}

TSNArtworksHeaderView::TSNArtworksHeaderView() {
    // The background is semi-transparent black, so the list shows through the header.
    setBackgroundColor(tsn_defaultBlackColorWithAlpha(0.5));
}

void TSNArtworksHeaderView::setupSubviews() {
    m_titleLabel = kit::Label::make();
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Left);
    addSubview(m_titleLabel);

    m_arrowLabel = kit::Label::make();
    m_arrowLabel->setTextColor(gfx::Color::white());
    m_arrowLabel->setTextAlignment(typeset::TextAlignment::Right);
    m_arrowLabel->setFont(typeset::FontRegistry::shared().fallbackFont(artworksHeaderArrowFontSize()));
    addSubview(m_arrowLabel);
    // Sets the arrow's initial text to open; callers restore the real state with setIsClosed.
    setIsClosed(false);

    // The button is added last, so it lies above both labels and receives the taps.
    m_toggleButton = kit::Button::make();
    std::weak_ptr<TSNArtworksHeaderView> weak =
        std::static_pointer_cast<TSNArtworksHeaderView>(sharedView());
    // A weak capture, because the view owns the button; a strong one would keep the header alive
    // through its own subview.
    m_toggleButton->addAction(kit::ControlEvents::TouchUpInside,
                              [weak](kit::Control&, kit::ControlEvents) {
                                  if (const auto self = weak.lock()) {
                                      self->toggleButtonPressed();
                                  }
                              });
    addSubview(m_toggleButton);
}

void TSNArtworksHeaderView::setupWithText(std::string_view text, const typeset::Font& font) {
    m_titleLabel->setText(base::localized(text));
    m_titleLabel->setFont(font);
}

void TSNArtworksHeaderView::setIsClosed(bool closed) {
    m_isClosed = closed;
    // Only the arrow's text changes here. The delegate is not told, because that happens only in
    // toggleButtonPressed.
    m_arrowLabel->setText(closed ? kArtworksHeaderClosedArrow : kArtworksHeaderOpenArrow);
}

void TSNArtworksHeaderView::toggleButtonPressed() {
    // Holds the header alive while the delegate runs, since the delegate may reload the table that
    // owns it.
    const auto keep = sharedView();
    setIsClosed(!m_isClosed);
    if (const auto target = delegate()) {
        target->artworkHeaderViewDidChangeState(*this, m_isClosed);
    }
}

void TSNArtworksHeaderView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    // The title starts kTitleInset from the left edge. std::max clamps widths at zero: a width of
    // 5 with an inset of 10 gives 0, not -5.
    m_titleLabel->setFrame(gfx::Rect(kTitleInset, 0, std::max(0.0, size.width - kTitleInset),
                                     size.height));
    // Right alignment ends the arrow kArrowInset short of the right edge, because the frame starts
    // at 0 and is that much narrower.
    m_arrowLabel->setFrame(gfx::Rect(0, 0, std::max(0.0, size.width - kArrowInset), size.height));
    if (m_toggleButton) {
        // The button covers the whole header, so a tap anywhere toggles the section.
        m_toggleButton->setFrame(bounds());
    }
}
