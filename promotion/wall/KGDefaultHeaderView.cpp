/*
 * Builds a header bar over a background image, with a centred title label, the pages button on the
 * left and the back button on the right. It fits one font size shared by every live header. Each
 * header made by make() joins a process-wide weak registry. When a header's width or texts change,
 * layout asks every registered header for the largest size that fits and lays them all out with
 * the smallest. A static flag and a per-view flag stop the layout that font changes trigger from
 * recursing. Replacement labels, pictures and buttons are swapped in place, keeping frames.
 */
#include "promotion/wall/KGDefaultHeaderView.h"

#include "platform/kit/Screen.h"
#include "promotion/wall/KGConfig.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kKGHeaderFontName = "Roboto-Regular";
// Fitting tries sizes from kLargestFontSize downward in steps of this size.
constexpr double kKGHeaderFontStep = 0.5;
// The least space the title must leave on each side for the buttons.
constexpr double kKGHeaderMinimumSideSpace = 40;
constexpr double kKGHeaderGap = 6;

// Weak entries let headers die freely; make() prunes the expired ones.
std::vector<std::weak_ptr<KGDefaultHeaderView>>& kgHeaderRegistry() {
    static std::vector<std::weak_ptr<KGDefaultHeaderView>> headers;
    return headers;
}

// True while a shared fit runs, so a layout the fit itself triggers does not start another.
bool& kgHeaderFittingNow() {
    static bool fitting = false;
    return fitting;
}

gfx::Size kgFittingSize(kit::View& view) {
    // A huge proposal measures the unconstrained size; rounding up keeps fractional widths from
    // clipping text.
    const auto size = view.sizeThatFits(gfx::Size(1e6, 1e6));
    return gfx::Size(std::ceil(size.width), std::ceil(size.height));
}

} // namespace

std::shared_ptr<KGDefaultHeaderButton> KGDefaultHeaderButton::make() {
    auto button = std::make_shared<KGDefaultHeaderButton>();
    button->setContentEdgeInsets(gfx::EdgeInsets(0, kTitleMargin, 0, kTitleMargin));
    return button;
}

bool KGDefaultHeaderButton::pointInside(gfx::Point point, const kit::Event*) const {
    // A negative inset widens the hit area by kTouchOutset on every side, so taps just outside the
    // button still count.
    const auto area = bounds().insetBy(-kTouchOutset, -kTouchOutset);
    return area.contains(point);
}

std::shared_ptr<KGDefaultHeaderView> KGDefaultHeaderView::make() {
    auto header = std::make_shared<KGDefaultHeaderView>();
    header->build();
    auto& registry = kgHeaderRegistry();
    // Pruning on each make() keeps the registry from growing as headers are made and destroyed.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [](const auto& weak) { return weak.expired(); }),
                   registry.end());
    registry.push_back(header);
    return header;
}

// Width comes from the main screen when the view is made, height from the device class.
KGDefaultHeaderView::KGDefaultHeaderView()
    : kit::View(gfx::Rect(0, 0, kit::Screen::main().bounds().size.width,
                          KGConfig::instance().isPad() ? kPadHeight : kPhoneHeight)) {}

void KGDefaultHeaderView::build() {
    m_backgroundImageView = kit::ImageView::make();
    m_backgroundImageView->setFrame(bounds());
    addSubview(m_backgroundImageView);
    const auto font = typeset::Font::named(kKGHeaderFontName, kLargestFontSize);
    m_titleLabel = std::make_shared<kit::Label>();
    m_titleLabel->setFont(font);
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    addSubview(m_titleLabel);
    // Both buttons are made alike; each is added as a subview, then stored into its member through
    // the pointer.
    for (auto* slot : {&m_pagesButton, &m_backButton}) {
        auto button = KGDefaultHeaderButton::make();
        button->setTitleFont(font);
        button->setTitleColor(gfx::Color::white());
        addSubview(button);
        *slot = button;
    }
}

std::vector<std::shared_ptr<KGDefaultHeaderView>> KGDefaultHeaderView::allDefaultHeaderViews() {
    std::vector<std::shared_ptr<KGDefaultHeaderView>> headers;
    for (const auto& weak : kgHeaderRegistry()) {
        if (auto header = weak.lock()) {
            headers.push_back(std::move(header));
        }
    }
    return headers;
}

void KGDefaultHeaderView::adjustGlobalFontSizeUsingBounds(const gfx::Rect& bounds) {
    // A fit already running returns at once, e.g. when the font changes below ask for layout
    // again.
    if (kgHeaderFittingNow()) {
        return;
    }
    kgHeaderFittingNow() = true;
    const auto headers = allDefaultHeaderViews();
    // Starting high, the loop keeps the smallest size any header asks for, so the shared size
    // suits the header with least room.
    double size = 1000;
    for (const auto& header : headers) {
        size = std::min(size, header->computeMaxSuitableFontSizeInRect(bounds));
    }
    for (const auto& header : headers) {
        header->layoutWithGeneralFontSize(size);
        // Recording the key after layout makes that header's next layoutSubviews skip fitting
        // until its width or texts change.
        header->m_fittedFor = header->fittingKey();
    }
    kgHeaderFittingNow() = false;
}

double KGDefaultHeaderView::computeMaxSuitableFontSizeInRect(const gfx::Rect& rect) {
    const double width = rect.size.width;
    // The 0.1 margin makes sure kSmallestFontSize itself is tried despite floating-point steps.
    for (double size = kLargestFontSize; size > kSmallestFontSize - 0.1;
         size -= kKGHeaderFontStep) {
        m_titleLabel->setFont(m_titleLabel->font().withSize(size));
        const auto natural = kgFittingSize(*m_titleLabel);
        // The title shrinks to the width, but not below the smallest size.
        double used = size;
        double titleWidth = natural.width;
        if (natural.width > width && natural.width > 0) {
            used = std::max(kSmallestFontSize, size * width / natural.width);
            titleWidth = std::ceil(natural.width * used / size);
        }
        // E.g. width 375 and title width 200 leave 87.5 on each side, enough for the 40 minimum.
        const double side = (width - titleWidth) / 2;
        if (side < kKGHeaderMinimumSideSpace) {
            continue;
        }
        double buttonWidths[2] = {0, 0};
        int i = 0;
        for (const auto& button : {m_backButton, m_pagesButton}) {
            button->setTitleFont(typeset::Font::named(kKGHeaderFontName, used));
            button->layoutIfNeeded();
            buttonWidths[i++] = kgFittingSize(*button).width;
        }
        const double back = buttonWidths[0];
        const double pages = buttonWidths[1];
        // The pages button must fit into the left side with a gap, all three widths with two gaps
        // must fit the width, and the title with its right side must end a gap before the back
        // button.
        if (side >= pages + kKGHeaderGap && back + titleWidth + pages + 2 * kKGHeaderGap <= width &&
            titleWidth + side <= width - back - kKGHeaderGap) {
            return size;
        }
    }
    // Returned when no size in the range passes the checks.
    return kNoFittingFontSize;
}

void KGDefaultHeaderView::layoutWithGeneralFontSize(double size) {
    const auto bounds = this->bounds();
    const auto font = typeset::Font::named(kKGHeaderFontName, size);
    m_titleLabel->setFont(m_titleLabel->font().withSize(size));
    const auto title = kgFittingSize(*m_titleLabel);
    for (const auto& button : {m_backButton, m_pagesButton}) {
        button->setTitleFont(font);
        const auto fit = kgFittingSize(*button);
        // Pages sits at the left edge and back flush right, both vertically centred.
        const double x = button == m_pagesButton ? 0 : bounds.size.width - fit.width;
        button->setFrame(
            gfx::Rect(x, (bounds.size.height - fit.height) / 2, fit.width, fit.height).integral());
    }
    auto titleFrame = gfx::Rect((bounds.size.width - title.width) / 2,
                                (bounds.size.height - title.height) / 2, title.width, title.height)
                          .integral();
    // The title's baseline follows a button's title.
    const auto& reference = !m_pagesButton->currentTitle().value_or("").empty()  ? m_pagesButton
                            : !m_backButton->currentTitle().value_or("").empty() ? m_backButton
                                                                                 : nullptr;
    if (reference && reference->titleLabel()) {
        const auto labelFrame = reference->titleLabel()->frame();
        // The label frame is in button coordinates; adding the button's origin gives the bottom of
        // its text in header coordinates.
        const double bottom =
            labelFrame.origin.y + reference->frame().origin.y + labelFrame.size.height;
        titleFrame.origin.y = bottom - titleFrame.size.height;
    }
    m_titleLabel->setFrame(titleFrame);
}

std::string KGDefaultHeaderView::fittingKey() const {
    // The width and the three texts, joined by newlines; a change to any of them makes
    // layoutSubviews fit again.
    return std::to_string(bounds().size.width) + "\n" + m_titleLabel->text() + "\n" +
           m_backButton->currentTitle().value_or("") + "\n" +
           m_pagesButton->currentTitle().value_or("");
}

void KGDefaultHeaderView::layoutSubviews() {
    kit::View::layoutSubviews();
    // Setting frames below can ask for layout again; this flag stops that nested pass.
    if (m_isUnderLayouting) {
        return;
    }
    m_isUnderLayouting = true;
    // Frames are set only when they differ, to avoid needless layout passes.
    if (m_backgroundImageView->frame() != bounds()) {
        m_backgroundImageView->setFrame(bounds());
    }
    if (m_titlePictureView && m_titlePictureView->frame() != bounds()) {
        m_titlePictureView->setFrame(bounds());
    }
    // Fitting sets fonts, which asks for layout again: fit only when the texts or the width
    // changed since the last fit.
    if (fittingKey() != m_fittedFor) {
        adjustGlobalFontSizeUsingBounds(bounds());
    }
    m_isUnderLayouting = false;
}

void KGDefaultHeaderView::setBackgroundImage(const gfx::Image& image) {
    m_backgroundImageView->setImage(image);
    // A non-null image sets the header's height to the image's height; a null image is shown but
    // leaves the frame as it is.
    if (!image.isNull()) {
        auto frame = this->frame();
        frame.size.height = image.size().height;
        setFrame(frame);
        setNeedsLayout();
    }
}

void KGDefaultHeaderView::replaceSubview(const std::shared_ptr<kit::View>& old,
                                         const std::shared_ptr<kit::View>& view) {
    // The new view takes the old one's frame; with no old view it keeps its own frame.
    if (old) {
        view->setFrame(old->frame());
        old->removeFromSuperview();
    }
    addSubview(view);
}

void KGDefaultHeaderView::setTitleLabel(const std::shared_ptr<kit::Label>& label) {
    // A null label or the current one only asks for layout.
    if (!label || label == m_titleLabel) {
        setNeedsLayout();
        return;
    }
    replaceSubview(m_titleLabel, label);
    // A new label starts hidden while a title picture is shown.
    label->setHidden(m_titlePictureView != nullptr);
    m_titleLabel = label;
    setNeedsLayout();
}

void KGDefaultHeaderView::setTitlePictureView(const std::shared_ptr<kit::View>& view) {
    if (m_titlePictureView) {
        m_titlePictureView->removeFromSuperview();
    }
    m_titlePictureView = view;
    // The title label is hidden while a picture is present; a null view removes the picture and
    // shows the label again.
    m_titleLabel->setHidden(view != nullptr);
    if (view) {
        view->setFrame(bounds());
        view->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                  kit::Autoresizing::FlexibleHeight);
        // Placed just above the background, so the buttons stay on top of it.
        insertSubviewAbove(view, m_backgroundImageView);
    }
}

void KGDefaultHeaderView::replaceButton(std::shared_ptr<kit::Button>& slot,
                                        const std::shared_ptr<kit::Button>& button) {
    if (!button || button == slot) {
        return;
    }
    // The new button's own TouchUpInside actions are dropped; its taps are forwarded to the
    // replaced button through a weak pointer, so actions wired to that button keep firing.
    button->removeActions(kit::ControlEvents::TouchUpInside);
    const std::weak_ptr<kit::Button> replaced = slot;
    button->addAction(kit::ControlEvents::TouchUpInside,
                      [replaced](kit::Control&, kit::ControlEvents) {
                          if (const auto old = replaced.lock()) {
                              old->sendActionsForControlEvents(kit::ControlEvents::TouchUpInside);
                          }
                      });
    // The replaced button goes into m_replacedButtons before the slot is overwritten; the forward
    // above reaches it only while something still owns it.
    m_replacedButtons.push_back(slot);
    replaceSubview(slot, button);
    slot = button;
}

void KGDefaultHeaderView::setBackButton(const std::shared_ptr<kit::Button>& button) {
    replaceButton(m_backButton, button);
}

void KGDefaultHeaderView::setPagesButton(const std::shared_ptr<kit::Button>& button) {
    replaceButton(m_pagesButton, button);
}
