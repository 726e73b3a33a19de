/*
 * Builds the hashtag box: a one-line centred prompt with the hashtag in bold, and a checkbox to
 * its left whose selected state mirrors m_needsToCopyHashtag. make() creates the view and then
 * calls build(). build() needs the view to be owned by a shared_ptr already, because it takes
 * shared_from_this() for the checkbox action. Tapping the checkbox toggles the flag through
 * setNeedsToCopyHashtag, which keeps the button in step. layoutSubviews sizes the prompt and
 * places the checkbox against its left edge.
 */
#include "share/TSNSharingHashtagView.h"

#include "platform/base/Localization.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NamedImage.h"
#include "platform/typeset/Font.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>

namespace {

// Replaces only the first "%@". A text without one comes back unchanged, and the bold step in
// hashtagAttributedString then finds no hashtag and leaves the whole prompt plain.
std::string filledHashtagText(std::string text, const std::string& value) {
    if (const auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// code points. For example, "é#" is 3 bytes but 2 code points. The bold range is built from these
// counts, not from byte offsets.
std::size_t codePointCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

std::shared_ptr<TSNSharingHashtagView> TSNSharingHashtagView::make() {
    auto view = std::make_shared<TSNSharingHashtagView>();
    view->build();
    return view;
}

TSNSharingHashtagView::TSNSharingHashtagView() = default;

typeset::AttributedString TSNSharingHashtagView::hashtagAttributedString() {
    const std::string text =
        filledHashtagText(base::localized("Use %@ hashtag to get more likes"), kTSNHashtag);
    typeset::TextAttributes attributes;
    attributes.font = typeset::Font::named("Roboto-Regular", 15);
    attributes.foregroundColor = tsn_hashtagPromptTextColor();
    typeset::ParagraphStyle paragraph;
    paragraph.alignment = typeset::TextAlignment::Center;
    attributes.paragraphStyle = paragraph;
    typeset::AttributedString string(text, attributes);
    if (const auto at = text.find(kTSNHashtag); at != std::string::npos) {
        typeset::TextAttributes bold;
        bold.font = typeset::Font::named("Roboto-Bold", 15);
        bold.foregroundColor = gfx::Color(1, 1, 1, 0.9);
        string.addAttributes(bold, typeset::TextRange{codePointCount(text.substr(0, at)),
                                                      codePointCount(kTSNHashtag)});
    }
    return string;
}

void TSNSharingHashtagView::build() {
    setBackgroundColor(tsn_transparentBlackColor());
    m_label = kit::Label::make();
    // One line: wrapped in two on a 320-point screen, the prompt crowds the box over the
    // picture; it shrinks a little instead.
    m_label->setNumberOfLines(1);
    m_label->setAdjustsFontSizeToFitWidth(true);
    m_label->setMinimumScaleFactor(kSmallestPromptScale);
    m_label->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    m_label->setAttributedText(hashtagAttributedString());
    addSubview(m_label);

    m_button = kit::Button::make();
    const auto catalog = kit::NamedImageCatalog::current();
    m_button->setImage(catalog->image("share_checkbox_normal"), kit::ControlState::Normal);
    const auto selected = catalog->image("share_checkbox_selected");
    m_button->setImage(selected, kit::ControlState::Selected);
    // The ticked image also shows while the button is pressed, whether or not it is selected.
    m_button->setImage(selected, kit::ControlState::Highlighted);
    m_button->setImage(selected, kit::ControlState::Selected | kit::ControlState::Highlighted);
    // Weak capture: the view owns the button and the button owns this action, so a strong capture
    // would keep both alive.
    std::weak_ptr<TSNSharingHashtagView> weakSelf =
        std::static_pointer_cast<TSNSharingHashtagView>(shared_from_this());
    m_button->addAction(kit::ControlEvents::TouchUpInside,
                        [weakSelf](kit::Control&, kit::ControlEvents) {
                            if (const auto self = weakSelf.lock()) {
                                self->hashtagPressed();
                            }
                        });
    addSubview(m_button);
    // Applies the flag to the new button; a value set while m_button was still null was only
    // stored.
    setNeedsToCopyHashtag(m_needsToCopyHashtag);
}

void TSNSharingHashtagView::setNeedsToCopyHashtag(bool needs) {
    m_needsToCopyHashtag = needs;
    if (m_button) {
        m_button->setSelected(needs);
    }
}

void TSNSharingHashtagView::hashtagPressed() {
    setNeedsToCopyHashtag(!m_needsToCopyHashtag);
}

void TSNSharingHashtagView::layoutSubviews() {
    kit::View::layoutSubviews();
    const auto b = bounds();
    // Worked case: bounds of 320 by 50 and a prompt that fits in 250 give maxWidth 270, centerX
    // 170, label x 45 and checkbox x 5 to 55. The checkbox therefore overlaps the label's left 10
    // points, and the pair sits 10 points right of centre.
    const double maxWidth = std::max(0.0, b.size.width - kCheckboxWidth);
    const auto fitted = m_label->sizeThatFits(gfx::Size(maxWidth, b.size.height));
    const double width = std::min(maxWidth, fitted.width);
    const double height = std::min(b.size.height, fitted.height);
    const double centerX = b.size.width / 2 + 10;
    m_label->setFrame(gfx::Rect(centerX - width / 2, (b.size.height - height) / 2, width, height));
    const double labelLeft = centerX - width / 2;
    m_button->setFrame(
        gfx::Rect(labelLeft + 10 - kCheckboxWidth, 0, kCheckboxWidth, b.size.height));
}
