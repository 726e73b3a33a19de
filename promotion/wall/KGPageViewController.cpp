/*
 * Base controller for one wall page, created by the factory with the page's name. When its view
 * loads it adds a full-size background image view at the back and observes the wall's update
 * notices, and the observation reacts only to notices for its own page. Each appearance, and each
 * update while the view is in a window, posts a "page viewed" notice for the page. The background
 * is pushed to the back again before each appearance and each layout. Sheets are shown from the
 * controller the wall's delegate names, or from the wall itself.
 */
#include "promotion/wall/KGPageViewController.h"

#include "platform/kit/Screen.h"
#include "promotion/wall/KGContentUpdateAgent.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGKitegridViewController.h"

KGPageViewController::KGPageViewController(std::string page) : m_page(std::move(page)) {}

gfx::Image KGPageViewController::backgroundImage() const {
    const auto background = m_backgroundImageView.lock();
    return background ? background->image() : gfx::Image();
}

void KGPageViewController::setBackgroundImage(const gfx::Image& image) {
    // Loading the view first creates the image view, so an image set before the page is shown is
    // not lost.
    loadViewIfNeeded();
    if (const auto background = m_backgroundImageView.lock()) {
        background->setImage(image);
    }
}

void KGPageViewController::loadView() {
    setView(kit::View::make(kit::Screen::main().bounds()));
}

void KGPageViewController::viewDidLoad() {
    // The observer block holds only a weak pointer, so the observation does not keep the
    // controller alive.
    const std::weak_ptr<KGPageViewController> weak =
        std::static_pointer_cast<KGPageViewController>(sharedController());
    // The notice's page value is matched against this controller's page name, so an update of
    // another page leaves this one alone.
    m_updateObservation = kgKitegridCenter().observe(
        KGKitegridPageWasUpdatedNotification, nullptr, [weak](const base::Notification& note) {
            const auto self = weak.lock();
            const auto* page = note.value<std::string>(std::string(KGKitegridPageKey));
            if (self && page && *page == self->m_page) {
                self->pageDidUpdated();
            }
        });
    auto background = kit::ImageView::make();
    background->setFrame(view()->bounds());
    background->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                    kit::Autoresizing::FlexibleHeight);
    // Index 0 places the background under any content view already present.
    view()->insertSubview(background, 0);
    m_backgroundImageView = background;
    // The base viewDidLoad runs last, after the background exists.
    KGBaseViewController::viewDidLoad();
}

void KGPageViewController::viewWillAppear(bool animated) {
    KGBaseViewController::viewWillAppear(animated);
    // Subviews that subclasses add later can end up under the background, so it is pushed to the
    // back again here and before each layout.
    backgroundToBack();
}

void KGPageViewController::viewWillLayoutSubviews() {
    backgroundToBack();
}

void KGPageViewController::backgroundToBack() {
    const auto background = m_backgroundImageView.lock();
    // Moving a view asks for another layout pass: only when it is not at the back already.
    if (background && !view()->subviews().empty() && view()->subviews().front() != background) {
        view()->sendSubviewToBack(background);
    }
}

void KGPageViewController::viewDidAppear(bool animated) {
    KGBaseViewController::viewDidAppear(animated);
    postPageViewed();
}

void KGPageViewController::postPageViewed() {
    kgKitegridCenter().post(KGKitegridPageWasViewedNotification, this,
                            {{std::string(KGKitegridPageKey), m_page}});
}

void KGPageViewController::pageDidUpdated() {
    const auto view = viewIfLoaded();
    // A page updated while off screen is not counted as viewed; viewDidAppear posts the notice
    // when it is shown.
    if (view && view->window()) {
        postPageViewed();
    }
}

std::shared_ptr<kit::ViewController> KGPageViewController::presentingControllerForSheets() const {
    const auto wall = kitegridController();
    if (!wall) {
        return nullptr;
    }
    if (const auto delegate = wall->delegate()) {
        if (auto presenter =
                delegate->kgViewControllerForPresentationsOfKitegridController(*wall)) {
            return presenter;
        }
    }
    return wall;
}
