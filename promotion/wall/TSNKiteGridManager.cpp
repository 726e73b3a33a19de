/*
 * Carries the application's side of the banner wall: a process-wide manager, made once behind a
 * never-destroyed shared pointer, that starts the wall component, refreshes its content and
 * answers the wall's styling questions. Showing takes two steps. showInViewController records the
 * target screen, advances a show number and preloads a new wall controller. finishShow, run from
 * the preload callback, drops a stale or already-ended show before it pushes the wall on the
 * screen's navigation container and slides it in. onDone reverses the slide and pops the level
 * only if it is still on top.
 */
#include "promotion/wall/TSNKiteGridManager.h"

#include "app/TSNNavigationChildController.h"
#include "app/UIApplication+TSNElements.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Application.h"
#include "platform/kit/Device.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ViewAnimation.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGPageExpert.h"
#include "ui/UIColor+TSNColors.h"

#include <atomic>
#include <cmath>

namespace {

constexpr const char* kTSNKiteGridManagerLog = "promotion.wall";
constexpr std::string_view kTSNKiteGridButtonFont = "Roboto-Regular";
// Points between the logo and the name in the header picture.
constexpr double kTSNTitleGap = 5;

// Set by the constructor and read by exists(); atomic, so a read on another thread needs no lock.
std::atomic<bool>& made() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Decides the slide inset and the header picture's sizes.
bool tsnKiteGridIsPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

// The screen's navigation controller as the app's child container, found by dynamic cast. It is
// null when the screen is null, has no navigation controller, or has one of another type.
std::shared_ptr<TSNNavigationChildController>
tsnKiteGridContainer(const std::shared_ptr<kit::ViewController>& controller) {
    return controller ? std::dynamic_pointer_cast<TSNNavigationChildController>(
                            controller->navigationController())
                      : nullptr;
}

} // namespace

namespace {

/// Shared, so that the wall can hold its delegate weakly; never destroyed.
std::shared_ptr<TSNKiteGridManager>& tsnKiteGridShared() {
    // The shared pointer is reached through a pointer that is never deleted, so static destruction
    // at exit never resets it and the wall's weak reference can still be locked.
    static auto* manager = new std::shared_ptr<TSNKiteGridManager>();
    return *manager;
}

} // namespace

// callOnce runs the constructor once even when first calls race. The manager is built with
// reset(new ...) because make_shared cannot reach a private constructor.
TSNKiteGridManager& TSNKiteGridManager::instance() {
    static base::OnceFlag once;
    base::callOnce(once, [] { tsnKiteGridShared().reset(new TSNKiteGridManager()); });
    return *tsnKiteGridShared();
}

// Reads only the flag, so asking never makes the manager, unlike instance().
bool TSNKiteGridManager::exists() {
    return made().load();
}

// Sets the flag, starts the component, then runs a first update, so updateCount is 1 right after
// construction. Because foreground asserts the main thread, the first instance() call must come
// from it.
TSNKiteGridManager::TSNKiteGridManager() {
    made() = true;
    KGKitegrid::instance().initComponent();
    foreground();
}

void TSNKiteGridManager::foreground() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_updateCount;
    KGKitegrid::instance().updateContent();
}

// Width of the wall's strip left inside the screen at the start of the slide: 50 on a phone, 66 on
// a pad.
double TSNKiteGridManager::slideInset() {
    return tsnKiteGridIsPad() ? kSlideInsetPad : kSlideInsetPhone;
}

std::shared_ptr<kit::View> TSNKiteGridManager::badgeView() const {
    return KGKitegrid::instance().badgeViewWithSideLength(kBadgeSide);
}

// Looks only at the last shown-over screen, which is held weakly. A freed screen, a missing
// container or another level pushed over the wall all count as not visible.
bool TSNKiteGridManager::isVisible() const {
    const auto container = tsnKiteGridContainer(m_weakViewController.lock());
    return container && std::dynamic_pointer_cast<KGKitegridViewController>(
                            container->currentPushController()) != nullptr;
}

void TSNKiteGridManager::showInTopViewController() {
    showInViewController(tsn_topViewController(kit::Application::shared()));
}

void TSNKiteGridManager::showInViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    TSN_ASSERT_MAIN_THREAD();
    // A tap on More that lands while the wall slides in (its edge still uncovered) makes no
    // second wall over the first.
    if (!controller || m_showInProgress || isVisible()) {
        return;
    }
    m_weakViewController = controller;
    m_showInProgress = true;
    // finishShow ignores a callback whose number a later show or resetForTesting has moved past.
    const auto show = ++m_showNumber;
    auto wall = KGKitegridViewController::make();
    wall->view()->setBackgroundColor(gfx::Color::black());
    // The delegate is the process-wide shared pointer, cast up, so the wall can keep it weakly.
    wall->setDelegate(std::static_pointer_cast<IKGKitegridControllerDelegate>(tsnKiteGridShared()));
    // A preload that never finished used to block every later show: it ends after the timeout.
    wall->preloadWithTimeout(kPreloadTimeout, [this, show, wall, controller](bool ready) {
        finishShow(show, wall, controller, ready);
    });
}

void TSNKiteGridManager::finishShow(std::uint64_t show,
                                    const std::shared_ptr<KGKitegridViewController>& wall,
                                    const std::shared_ptr<kit::ViewController>& controller,
                                    bool ready) {
    // A number that no longer matches means a newer show or a reset took over; a cleared flag
    // means this show already ended.
    if (show != m_showNumber || !m_showInProgress) {
        return;
    }
    // Cleared before the ready check, so a timed-out preload still frees the next tap.
    m_showInProgress = false;
    if (!ready) {
        base::Log::warning(kTSNKiteGridManagerLog,
                           "the banner wall was not ready within 5 s; it is not shown");
        return;
    }
    const auto container = tsnKiteGridContainer(controller);
    // The wall starts transparent and off to the left. On a phone with bounds 375 wide it starts
    // at x = -(375 - 50) = -325, leaving 50 points showing, and then animates to the full bounds
    // at alpha 1.
    wall->view()->setAlpha(0);
    if (container) {
        container->pushChildViewController(wall);
    }
    const auto bounds = controller->view()->bounds();
    const double inset = slideInset();
    wall->view()->setFrame(gfx::Rect(-(bounds.size.width - inset), bounds.origin.y,
                                     bounds.size.width, bounds.size.height));
    kit::AnimationOptions options;
    // The slide continues from the view's present frame and alpha if another animation is running.
    options.beginFromCurrentState = true;
    kit::ViewAnimation::animate(kSlideDuration, 0, options, [&] {
        wall->view()->setFrame(bounds);
        wall->view()->setAlpha(1);
    });
}

// Does nothing unless the last shown-over screen still has a container with a pushed level. It
// slides out whatever level is on top, moving it back to x = -(width - inset) while it fades to 0.
void TSNKiteGridManager::onDone() {
    TSN_ASSERT_MAIN_THREAD();
    const auto controller = m_weakViewController.lock();
    const auto container = tsnKiteGridContainer(controller);
    const auto pushed = container ? container->currentPushController() : nullptr;
    if (!pushed) {
        return;
    }
    const auto bounds = controller->view()->bounds();
    const double inset = slideInset();
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    const std::weak_ptr<TSNNavigationChildController> weakContainer = container;
    const std::weak_ptr<kit::ViewController> weakPushed = pushed;
    // The completion holds only weak references, so a container or level freed during the 0.3 s
    // slide is skipped.
    kit::ViewAnimation::animate(
        kSlideDuration, 0, options,
        [&] {
            pushed->view()->setFrame(gfx::Rect(-(bounds.size.width - inset), bounds.origin.y,
                                               bounds.size.width, bounds.size.height));
            pushed->view()->setAlpha(0);
        },
        [weakContainer, weakPushed](bool) {
            const auto root = weakContainer.lock();
            const auto closing = weakPushed.lock();
            // Pops only the level it slid out: a second Done must not pop the screen below.
            if (root && closing && root->currentPushController() == closing) {
                static_cast<void>(root->popChildViewController());
            }
        });
}

// A null button is handed back unchanged. Otherwise the title is white normally and the app's
// highlight colour when pressed, set in the wall's font at 18 points.
std::shared_ptr<kit::Button>
TSNKiteGridManager::updateStyleButtonKG(std::shared_ptr<kit::Button> button) const {
    if (!button) {
        return button;
    }
    button->setTitleColor(gfx::Color::white(), kit::ControlState::Normal);
    button->setTitleColor(tsn_buttonHighlightColor(), kit::ControlState::Highlighted);
    button->setTitleFont(typeset::Font::named(kTSNKiteGridButtonFont, kButtonFontSize));
    return button;
}

// Draws one picture with the logo at the left and the display name right-aligned after it. Phone
// example: logo 31 x 27 and a name measured 80.3 wide, rounded up to 81, give a picture 31 + 81 +
// 5 = 117 by 27 points with the text at x = 117 - 81 = 36.
gfx::Image TSNKiteGridManager::getHeadTitlePicture() const {
    const bool pad = tsnKiteGridIsPad();
    const gfx::Size logo = pad ? gfx::Size(40, 35) : gfx::Size(31, 27);
    const double textSize = pad ? 23 : 18;
    auto name = base::Bundle::main().info().displayName();
    if (name.empty()) {
        // A fixed fallback name is used when the bundle has no display name.
        name = "tessivane";
    }
    const auto made = std::make_shared<kit::Label>();
    auto& label = *made;
    label.setFont(typeset::Font::named(kTSNKiteGridButtonFont, textSize));
    label.setTextColor(gfx::Color::white());
    label.setText(name);
    // Measured in a practically unbounded box to get the name's natural size.
    const auto text = label.sizeThatFits(gfx::Size(1e6, 1e6));
    const gfx::Size size(logo.width + std::ceil(text.width) + kTSNTitleGap, logo.height);
    gfx::ImageContext context(size);
    // The logo drawn at the size it takes here (the pad's is larger than the drawing).
    auto picture = KGBundle::kgBundle().image("logo_kg.png", context.scale());
    // When the logo's width differs from the target, it is loaded again at scale × target ÷
    // measured width, for example 2 × 40 ÷ 50 = 1.6.
    if (!picture.isNull() && picture.size().width > 0 && picture.size().width != logo.width) {
        picture = KGBundle::kgBundle().image(
            "logo_kg.png", context.scale() * logo.width / picture.size().width);
    }
    if (!picture.isNull()) {
        context.canvas().drawImage(picture, gfx::Rect(0, 0, logo.width, logo.height));
    } else {
        base::Log::warning(kTSNKiteGridManagerLog, "the wall's logo_kg picture is missing");
    }
    label.setFrame(gfx::Rect(0, 0, std::ceil(text.width), std::ceil(text.height)));
    const auto rendered = label.renderImage(label.bounds(), context.scale());
    // Centres the text vertically, rounded up: with logo height 27 and text height 21.5, (27 -
    // 21.5) × 0.5 = 2.75 becomes 3.
    const double y = std::ceil((logo.height - text.height) * 0.5);
    context.canvas().drawImage(rendered, gfx::Rect(size.width - std::ceil(text.width), y,
                                                   std::ceil(text.width), std::ceil(text.height)));
    return context.takeImage();
}

std::optional<gfx::Color> TSNKiteGridManager::kgBackgroundColorForPage(const std::string&) {
    return tsn_defaultBackgroundColor();
}

std::optional<gfx::Image> TSNKiteGridManager::kgBackgroundImageForPage(const std::string&,
                                                                       const gfx::Image&) {
    // Returns a filled optional that holds an empty image, not nullopt.
    return gfx::Image();
}

std::optional<gfx::Color>
TSNKiteGridManager::kgDefaultHeaderBackgroundColorForPage(const std::string&) {
    // The app's navigation-bar colour at alpha 0.9, the same on every page.
    return tsn_defaultNavBarColorWithAlpha(kHeaderBackgroundAlpha);
}

std::shared_ptr<kit::Label>
TSNKiteGridManager::kgDefaultHeaderTitleLabelForPage(const std::string&,
                                                     std::shared_ptr<kit::Label> current) {
    // A null label is returned unchanged.
    if (current) {
        current->setTextColor(gfx::Color::white());
    }
    return current;
}

std::shared_ptr<kit::View>
TSNKiteGridManager::kgDefaultHeaderTitlePictureViewForPage(const std::string& page) {
    // Only the Help page gets the logo-and-name picture; every other page gets null.
    if (page != KGPageExpert::kHelpPageName) {
        return nullptr;
    }
    auto view = kit::ImageView::make(getHeadTitlePicture());
    view->setContentMode(kit::ContentMode::Center);
    return view;
}

std::shared_ptr<kit::Button>
TSNKiteGridManager::kgDefaultHeaderBackButtonWithCurrent(std::shared_ptr<kit::Button> current) {
    if (current) {
        // The action calls instance() rather than capturing a manager, so it always acts on the
        // process-wide one.
        current->addAction(kit::ControlEvents::TouchUpInside,
                           [](kit::Control&, kit::ControlEvents) { instance().onDone(); });
    }
    return updateStyleButtonKG(std::move(current));
}

std::shared_ptr<kit::Button>
TSNKiteGridManager::kgDefaultHeaderPagesButtonForPage(const std::string& page,
                                                      std::shared_ptr<kit::Button> current) {
    // Only on the banners page does the button get the help action; it is styled on every page.
    if (current && page == KGPageExpert::kBannersPageName) {
        current->addAction(kit::ControlEvents::TouchUpInside,
                           [](kit::Control&, kit::ControlEvents) { instance().onHelp(); });
    }
    return updateStyleButtonKG(std::move(current));
}

std::optional<kit::InterfaceOrientationMask> TSNKiteGridManager::kgSupportedUIOrientations() {
    return kit::InterfaceOrientationMask::Portrait;
}

std::shared_ptr<kit::View> TSNKiteGridManager::kgUnderlyingViewForOverlappingStatusBar() {
    auto view = kit::View::make();
    view->setBackgroundColor(gfx::Color::black());
    return view;
}

// Advances the show number instead of zeroing it, so a preload callback from before the reset
// fails finishShow's check.
void TSNKiteGridManager::resetForTesting() {
    m_updateCount = 0;
    m_showInProgress = false;
    ++m_showNumber;
    m_weakViewController.reset();
}
