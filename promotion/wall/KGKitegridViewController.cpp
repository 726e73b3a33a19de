/*
 * Runs the wall's top controller. `loadView` builds a full-screen background picture, and
 * `initiatePreloading` asks the delegate for status-bar settings, backgrounds and an optional
 * strip under the status bar, then makes one `KGUnitViewController` per configured page. The
 * selected unit preloads first; its completion embeds it through `setSelectedPageIndex`, sizes and
 * preloads every unit, then calls `completePreloading`. Page switches go through
 * `setSelectedPageIndex`, whose `m_isPageSwitching` flag blocks further switches and frame updates
 * until the switch finishes. A file-wide map holds custom URL scheme handlers, keyed in lower
 * case.
 */
#include "promotion/wall/KGKitegridViewController.h"

#include "app/TSNNavigationChildController.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/Strings.h"
#include "platform/kit/Screen.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGUnitViewController.h"
#include "promotion/wall/UIViewController+KGChild.h"

#include <cmath>
#include <map>

namespace {

constexpr const char* kKGKitegridViewLog = "promotion.wall";
/// The status bar's thickness while the wall shows it.
constexpr double kKGStatusBarThickness = 20;

std::map<std::string, KGKitegridViewController::CustomSchemeBlock>& kgCustomSchemes() {
    // Built on first use and shared by every wall controller.
    static std::map<std::string, KGKitegridViewController::CustomSchemeBlock> schemes;
    return schemes;
}

} // namespace

std::shared_ptr<KGKitegridViewController> KGKitegridViewController::make() {
    return std::make_shared<KGKitegridViewController>();
}

// This default index is checked against the real unit count only in `setupContentUI`.
KGKitegridViewController::KGKitegridViewController()
    : m_selectedPageIndex(KGConfig::instance().defaultPageIndex()) {}

std::vector<std::string> KGKitegridViewController::kitegridPages() const {
    return KGConfig::instance().kitegridPages();
}

std::size_t KGKitegridViewController::pageCount() const {
    // Before the units exist, or after a memory warning clears them, the count falls back to the
    // configured page list.
    return m_unitControllers.empty() ? kitegridPages().size() : m_unitControllers.size();
}

void KGKitegridViewController::loadView() {
    // The view owns the background picture, and the controller keeps it only weakly. Flexible
    // width and height keep the picture full-size through rotations.
    auto view = kit::View::make(kit::Screen::main().bounds());
    auto background = kit::ImageView::make();
    background->setFrame(view->bounds());
    background->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                    kit::Autoresizing::FlexibleHeight);
    view->addSubview(background);
    m_backgroundImageView = background;
    setView(view);
}

void KGKitegridViewController::viewDidLoad() {
    // Set clear before the base class's setup, so the delegate's common colour in
    // `setupBackgrounds` is the only background colour applied later.
    view()->setBackgroundColor(gfx::Color::clear());
    KGBaseViewController::viewDidLoad();
}

void KGKitegridViewController::initiatePreloading() {
    setupStatusBar();
    setupContentUI();
}

void KGKitegridViewController::setupStatusBar() {
    const auto delegate = this->delegate();
    // Without a delegate, the status bar shows in the default style and no strip is added.
    m_statusBarHidden = delegate ? delegate->kgStatusBarHidden().value_or(false) : false;
    m_statusBarStyle = delegate
                           ? delegate->kgStatusBarStyle().value_or(kit::StatusBarStyle::Default)
                           : kit::StatusBarStyle::Default;
    setPrefersStatusBarHidden(m_statusBarHidden);
    setPreferredStatusBarStyle(m_statusBarStyle);
    if (!delegate) {
        return;
    }
    if (const auto strip = delegate->kgUnderlyingViewForOverlappingStatusBar()) {
        // The strip spans the view's width and stays at the top. Its height is 0 while the status
        // bar is hidden and 20 otherwise, and `calculateUnitFrame` starts the units below it.
        strip->setFrame(gfx::Rect(0, 0, view()->bounds().size.width,
                                  m_statusBarHidden ? 0 : kKGStatusBarThickness));
        strip->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                   kit::Autoresizing::FlexibleBottomMargin);
        view()->addSubview(strip);
        m_statusBarUnderlyingView = strip;
    }
}

void KGKitegridViewController::setupBackgrounds() {
    const auto delegate = this->delegate();
    if (!delegate) {
        return;
    }
    if (const auto color = delegate->kgCommonBackgroundColor()) {
        view()->setBackgroundColor(*color);
    }
    if (const auto image = delegate->kgCommonBackgroundImage()) {
        if (const auto background = m_backgroundImageView.lock()) {
            background->setImage(*image);
        }
    }
}

void KGKitegridViewController::setupContentUI() {
    setupBackgrounds();
    // Rerunning the setup replaces every unit.
    m_unitControllers.clear();
    auto pages = kitegridPages();
    const auto self = std::static_pointer_cast<KGKitegridViewController>(sharedController());
    if (pages.empty()) {
        // An empty page list used to index past the end: the wall shows one empty page with its
        // header (Done still closes it).
        base::Log::warning(kKGKitegridViewLog,
                           "the wall has no pages configured; showing it empty");
        // The empty name stands for a single page, so exactly one unit is built and index 0 is
        // valid.
        pages.emplace_back();
        m_selectedPageIndex = 0;
    }
    for (const auto& page : pages) {
        m_unitControllers.push_back(std::make_shared<KGUnitViewController>(page, self));
    }
    // A default index outside the units falls back to 0, e.g. a default of 5 with 3 pages.
    if (m_selectedPageIndex < 0 ||
        m_selectedPageIndex >= static_cast<std::int64_t>(m_unitControllers.size())) {
        m_selectedPageIndex = 0;
    }
    const std::weak_ptr<KGKitegridViewController> weak = self;
    // Only the selected page is waited for. The weak capture turns the completion into a no-op
    // when the wall is gone before preloading ends.
    m_unitControllers[static_cast<std::size_t>(m_selectedPageIndex)]->preloadWithCompletion([weak] {
        const auto wall = weak.lock();
        if (!wall) {
            return;
        }
        // No unit is selected yet, so this embeds the unit directly instead of fading.
        wall->setSelectedPageIndex(wall->m_selectedPageIndex);
        for (const auto& unit : wall->m_unitControllers) {
            unit->view()->setFrame(wall->calculateUnitFrame());
            unit->view()->layoutIfNeeded();
            // Every unit, the selected one included, is sized to the unit frame and preloaded
            // again without a completion. Readiness is reported right after, without waiting for
            // these.
            unit->preloadWithCompletion(nullptr);
        }
        wall->completePreloading();
    });
}

gfx::Rect KGKitegridViewController::calculateUnitFrame() const {
    const auto strip = m_statusBarUnderlyingView.lock();
    // The strip's height is narrowed to float precision. For example, a 20-point strip on 320×480
    // bounds gives (0, 20, 320, 460). With no strip, the top is 0.
    const double top =
        strip ? static_cast<double>(static_cast<float>(strip->frame().size.height)) : 0;
    const auto bounds = viewIfLoaded() ? viewIfLoaded()->bounds() : kit::Screen::main().bounds();
    return gfx::Rect(0, top, bounds.size.width, bounds.size.height - top);
}

void KGKitegridViewController::setSelectedPageIndex(std::int64_t index) {
    TSN_ASSERT_MAIN_THREAD();
    // A call during a switch is dropped rather than queued.
    if (index < 0 || index >= static_cast<std::int64_t>(pageCount()) || m_isPageSwitching) {
        return;
    }
    // Units do not exist yet, so the index is only stored for `setupContentUI` to use.
    if (index >= static_cast<std::int64_t>(m_unitControllers.size())) {
        m_selectedPageIndex = index;
        return;
    }
    const auto unit = m_unitControllers[static_cast<std::size_t>(index)];
    const auto selected = m_selectedUnitController.lock();
    if (unit == selected) {
        return;
    }
    // The flag and `m_nextUnitController` stay set until `finish` runs. Until then,
    // `viewWillLayoutSubviews` leaves frames alone and other switches are ignored.
    m_isPageSwitching = true;
    m_nextUnitController = unit;
    const std::weak_ptr<KGKitegridViewController> weak =
        std::static_pointer_cast<KGKitegridViewController>(sharedController());
    auto finish = [weak, unit, index] {
        const auto wall = weak.lock();
        if (!wall) {
            return;
        }
        wall->m_selectedUnitController = unit;
        wall->m_selectedPageIndex = index;
        wall->m_nextUnitController.reset();
        wall->m_isPageSwitching = false;
    };
    // With a unit already on screen, the switch fades from it to the new one and finishes later.
    // The first selection embeds the unit at the unit frame and finishes at once.
    if (selected) {
        fadeOutChildController(*this, selected, unit, std::move(finish));
    } else {
        kgEmbedChildController(*this, unit, calculateUnitFrame());
        finish();
    }
}

void KGKitegridViewController::pageSwitchButtonTouchUpInside() {
    const auto count = static_cast<std::int64_t>(pageCount());
    // The pages wrap around: with 3 pages, index 2 goes to 0. With no pages, every index is out of
    // range, so `setSelectedPageIndex` ignores the call.
    setSelectedPageIndex(count > 0 ? (m_selectedPageIndex + 1) % count : m_selectedPageIndex + 1);
}

void KGKitegridViewController::closeBackButtonTouchUpInside() {
    const auto delegate = this->delegate();
    // When the delegate reports that it closed the wall itself, the wall's own close is skipped.
    if (delegate && delegate->kgOnDefaultHeaderBackButtonPressForController(*this)) {
        return;
    }
    closeBack();
}

void KGKitegridViewController::closeBack() {
    // Pushed into the application's container: popped, fading out; presented: dismissed.
    const auto self = sharedController();
    // The two checks are independent, so a wall both pushed and presented is popped and also
    // dismissed.
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
        container && container->currentPushController() == self) {
        static_cast<void>(container->popChildViewControllerDefaultTransition());
    }
    if (presentingViewController()) {
        dismissViewController(true);
    }
}

kit::InterfaceOrientationMask KGKitegridViewController::supportedUIOrientations() {
    // A mask of 0 means the delegate has not been asked yet. The answer, or All, is cached, and
    // `setSupportedUIOrientations` can preset it.
    if (static_cast<unsigned>(m_orientations) == 0) {
        const auto delegate = this->delegate();
        const auto answer = delegate ? delegate->kgSupportedUIOrientations() : std::nullopt;
        m_orientations = answer.value_or(kit::InterfaceOrientationMask::All);
    }
    return m_orientations;
}

kit::InterfaceOrientationMask KGKitegridViewController::supportedInterfaceOrientations() const {
    // The const_cast lets this const override fill the cache.
    return const_cast<KGKitegridViewController*>(this)->supportedUIOrientations();
}

void KGKitegridViewController::registerCustomURLScheme(const std::string& scheme,
                                                       CustomSchemeBlock block) {
    // Schemes are case-insensitive: the table keeps them in lower case.
    if (!scheme.empty()) {
        kgCustomSchemes()[base::toLowerAscii(scheme)] = std::move(block);
    }
}

KGKitegridViewController::CustomSchemeBlock
KGKitegridViewController::blockForCustomURLScheme(const std::string& scheme) {
    const auto found = kgCustomSchemes().find(base::toLowerAscii(scheme));
    // An unknown scheme yields an empty function, which callers must test before calling.
    return found == kgCustomSchemes().end() ? CustomSchemeBlock() : found->second;
}

void KGKitegridViewController::viewWillAppear(bool animated) {
    KGBaseViewController::viewWillAppear(animated);
    const auto delegate = this->delegate();
    // No notice is sent while the wall itself presents another controller; the same rule holds for
    // all four appearance hooks.
    if (delegate && !presentedViewController()) {
        delegate->kgControllerWillShow(*this);
    }
}

void KGKitegridViewController::viewDidAppear(bool animated) {
    KGBaseViewController::viewDidAppear(animated);
    const auto delegate = this->delegate();
    if (delegate && !presentedViewController()) {
        delegate->kgControllerDidShow(*this);
    }
}

void KGKitegridViewController::viewWillDisappear(bool animated) {
    KGBaseViewController::viewWillDisappear(animated);
    const auto delegate = this->delegate();
    if (delegate && !presentedViewController()) {
        delegate->kgControllerWillHide(*this);
    }
}

void KGKitegridViewController::viewDidDisappear(bool animated) {
    KGBaseViewController::viewDidDisappear(animated);
    const auto delegate = this->delegate();
    if (delegate && !presentedViewController()) {
        delegate->kgControllerDidHide(*this);
    }
}

void KGKitegridViewController::viewWillLayoutSubviews() {
    // The unit is resized at each layout, except during a switch, when frames are left to the
    // switch.
    if (const auto selected = m_selectedUnitController.lock(); selected && !m_isPageSwitching) {
        selected->view()->setFrame(calculateUnitFrame());
    }
}

void KGKitegridViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    // The delegate's background may depend on the orientation: asked again before the
    // rotation (the screen already has its new size).
    if (isViewLoaded()) {
        // Only when the view exists, since `setupBackgrounds` reads `view()`.
        setupBackgrounds();
    }
    KGBaseViewController::willTransitionToSize(size, coordinator);
}

void KGKitegridViewController::sweepControllerOnMemoryWarning() {
    // The shown unit is taken off screen and every unit is dropped. `pageCount` then falls back to
    // the configured pages, and a later `setupContentUI` rebuilds the units.
    kgRemoveChildController(m_selectedUnitController.lock());
    m_unitControllers.clear();
    m_selectedUnitController.reset();
    KGBaseViewController::sweepControllerOnMemoryWarning();
}
