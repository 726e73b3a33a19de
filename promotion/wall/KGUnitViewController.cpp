/*
 * Hosts one wall page: a page controller built from the page name, a header above it, and the
 * backgrounds the delegate asks for. The wall is held weakly, and the delegate is reached through
 * it on each use, so both calls give nothing once the wall is gone. viewDidLoad installs the
 * header. initiatePreloading sets the backgrounds and embeds the page under the header before
 * completePreloading. Layout keeps the header across the top and the page in the rest of the view.
 */
#include "promotion/wall/KGUnitViewController.h"

#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGDefaultHeaderView.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGPageControllerFactory.h"
#include "promotion/wall/KGPageExpert.h"
#include "promotion/wall/KGPageViewController.h"
#include "promotion/wall/UIViewController+KGChild.h"

#include <algorithm>

// kgCreateControllerForPage may give no controller for a name it does not know, so every later use
// checks m_pageController.
KGUnitViewController::KGUnitViewController(std::string page,
                                           const std::shared_ptr<KGKitegridViewController>& wall)
    : m_page(std::move(page)), m_kitegridController(wall),
      m_pageController(kgCreateControllerForPage(m_page)) {
    if (m_pageController) {
        m_pageController->setKitegridController(wall);
    }
}

// Null when the wall is gone or has no delegate.
std::shared_ptr<IKGKitegridControllerDelegate> KGUnitViewController::delegate() const {
    const auto wall = m_kitegridController.lock();
    return wall ? wall->delegate() : nullptr;
}

void KGUnitViewController::viewDidLoad() {
    setupHeader();
    KGBaseViewController::viewDidLoad();
}

// A custom header from the delegate replaces the default one and gets no button wiring. The
// default header's buttons forward through a weak reference, so their actions never keep this
// controller alive.
void KGUnitViewController::setupHeader() {
    const auto delegate = this->delegate();
    const auto wall = m_kitegridController.lock();
    if (delegate && wall) {
        if (auto custom = delegate->kgCustomHeaderForPage(m_page, *wall)) {
            addHeaderView(*custom);
            return;
        }
    }
    auto header = KGDefaultHeaderView::make();
    const std::weak_ptr<KGUnitViewController> weak =
        std::static_pointer_cast<KGUnitViewController>(sharedController());
    header->backButton()->addAction(kit::ControlEvents::TouchUpInside,
                                    [weak](kit::Control&, kit::ControlEvents) {
                                        if (const auto self = weak.lock()) {
                                            self->closeBackButtonTouchUpInside();
                                        }
                                    });
    header->pagesButton()->addAction(kit::ControlEvents::TouchUpInside,
                                     [weak](kit::Control&, kit::ControlEvents) {
                                         if (const auto self = weak.lock()) {
                                             self->pageSwitchButtonTouchUpInside();
                                         }
                                     });
    configureDefaultHeader(*header);
    addHeaderView(header);
}

// Catalogue defaults are set first. Then the delegate receives the current label or button and
// returns the one to use.
void KGUnitViewController::configureDefaultHeader(KGDefaultHeaderView& header) {
    const auto delegate = this->delegate();
    if (delegate) {
        if (const auto color = delegate->kgDefaultHeaderBackgroundColorForPage(m_page)) {
            header.setBackgroundColor(*color);
        }
        if (const auto image = delegate->kgDefaultHeaderBackgroundImageForPage(m_page)) {
            header.setBackgroundImage(*image);
        }
    }
    header.titleLabel()->setText(
        KGLocalizedString(KGPageExpert::instance().defaultHeaderTitleForPage(m_page)));
    if (delegate) {
        header.setTitleLabel(
            delegate->kgDefaultHeaderTitleLabelForPage(m_page, header.titleLabel()));
        header.setTitlePictureView(delegate->kgDefaultHeaderTitlePictureViewForPage(m_page));
    }
    header.backButton()->setTitle(KGLocalizedString("Done"));
    if (delegate) {
        header.setBackButton(delegate->kgDefaultHeaderBackButtonWithCurrent(header.backButton()));
    }
    const auto wall = m_kitegridController.lock();
    const auto pages = wall ? wall->kitegridPages() : std::vector<std::string>();
    // The pages button names the next page, wrapping around: with pages ["a", "b", "c"] on "c", (2
    // + 1) % 3 = 0 gives "a". A page missing from the list keeps its title, and the delegate is
    // not asked.
    const auto found = std::find(pages.begin(), pages.end(), m_page);
    if (found != pages.end()) {
        const auto index = static_cast<std::size_t>(found - pages.begin());
        header.pagesButton()->setTitle(KGLocalizedString(pages[(index + 1) % pages.size()]));
        if (delegate) {
            header.setPagesButton(
                delegate->kgDefaultHeaderPagesButtonForPage(m_page, header.pagesButton()));
        }
    }
}

// Re-adding the current header only lays it out again; null removes the current one. The header is
// held weakly, so the view hierarchy owns it.
void KGUnitViewController::addHeaderView(const std::shared_ptr<kit::View>& header) {
    const auto current = m_headerView.lock();
    if (header && header == current) {
        adjustHeaderFrame();
        view()->setNeedsLayout();
        return;
    }
    if (current) {
        current->removeFromSuperview();
    }
    m_headerView = header;
    if (header) {
        header->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                    kit::Autoresizing::FlexibleBottomMargin);
        view()->addSubview(header);
        adjustHeaderFrame();
    }
}

// The header keeps its own height unless the delegate answers a positive one, and it always spans
// the view's width from the top.
void KGUnitViewController::adjustHeaderFrame() {
    const auto header = m_headerView.lock();
    if (!header) {
        return;
    }
    double height = header->frame().size.height;
    if (const auto delegate = this->delegate()) {
        if (const auto answer = delegate->kgHeaderResultHeight(); answer && *answer > 0) {
            height = *answer;
        }
    }
    header->setFrame(gfx::Rect(0, 0, view()->bounds().size.width, height));
}

// Example: an 800×600 view under a 64-high header at y 0 gives (0, 64, 800, 536). Before the view
// loads, the frame has zero size.
gfx::Rect KGUnitViewController::calculatePageFrame() const {
    const auto header = m_headerView.lock();
    const double top = header ? header->frame().origin.y + header->frame().size.height : 0;
    const auto bounds = viewIfLoaded() ? viewIfLoaded()->bounds() : gfx::Rect();
    return gfx::Rect(0, top, bounds.size.width, bounds.size.height - top);
}

// A page with no controller completes at once.
void KGUnitViewController::initiatePreloading() {
    if (!m_pageController) {
        // A page the catalogue does not know: the header alone.
        setupUnitBackgrounds();
        completePreloading();
        return;
    }
    const std::weak_ptr<KGUnitViewController> weak =
        std::static_pointer_cast<KGUnitViewController>(sharedController());
    // The weak capture lets the unit go while a preload is pending; the completion then does
    // nothing.
    m_pageController->preloadWithCompletion([weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->setupUnitBackgrounds();
        // After a memory warning the unit's view is a new one while the page may still be its
        // child with its view in the old one: the page is embedded again, or it stays blank.
        const auto& page = self->m_pageController;
        if (page->parentViewController().get() != self.get() ||
            page->view()->superview() != self->view()) {
            kgRemoveChildController(page);
            kgEmbedChildController(*self, page, self->calculatePageFrame());
        }
        self->completePreloading();
    });
}

// The page's frame is set only while this controller is its parent, so layouts before preloading
// embeds the page leave it alone.
void KGUnitViewController::viewWillLayoutSubviews() {
    adjustHeaderFrame();
    if (m_pageController && m_pageController->parentViewController().get() == this) {
        m_pageController->view()->setFrame(calculatePageFrame());
    }
}

void KGUnitViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    // The delegate's backgrounds and header may depend on the orientation: asked again before
    // the rotation, for the screen as it will be.
    if (isPreloaded()) {
        setupUnitBackgrounds();
    }
    KGBaseViewController::willTransitionToSize(size, coordinator);
}

// The default header's image is updated only when the current header is a KGDefaultHeaderView. The
// page gets the catalogue colour unless the delegate answers one. Its image is the delegate's or
// an empty one, so no answer clears an earlier image.
void KGUnitViewController::setupUnitBackgrounds() {
    view()->setBackgroundColor(gfx::Color::clear());
    const auto delegate = this->delegate();
    const auto wall = m_kitegridController.lock();
    if (delegate && wall) {
        if (auto custom = delegate->kgCustomHeaderForPage(m_page, *wall)) {
            addHeaderView(*custom);
        } else if (const auto image = delegate->kgDefaultHeaderBackgroundImageForPage(m_page)) {
            if (const auto header =
                    std::dynamic_pointer_cast<KGDefaultHeaderView>(m_headerView.lock())) {
                header->setBackgroundImage(*image);
            }
        }
    }
    if (!m_pageController) {
        return;
    }
    m_pageController->view()->setBackgroundColor(
        KGPageExpert::instance().defaultBackgroundColorForPage(m_page));
    gfx::Image background;
    if (delegate) {
        if (const auto color = delegate->kgBackgroundColorForPage(m_page)) {
            m_pageController->view()->setBackgroundColor(*color);
        }
        background =
            delegate->kgBackgroundImageForPage(m_page, gfx::Image()).value_or(gfx::Image());
    }
    m_pageController->setBackgroundImage(background);
}

// Does nothing once the wall is gone.
void KGUnitViewController::closeBackButtonTouchUpInside() {
    if (const auto wall = m_kitegridController.lock()) {
        wall->closeBackButtonTouchUpInside();
    }
}

// Does nothing once the wall is gone.
void KGUnitViewController::pageSwitchButtonTouchUpInside() {
    if (const auto wall = m_kitegridController.lock()) {
        wall->pageSwitchButtonTouchUpInside();
    }
}
