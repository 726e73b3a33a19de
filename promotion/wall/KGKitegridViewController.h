#pragma once

// The banner wall on screen: one unit (KGUnitViewController) per configured page, the selected
// one shown, a 0.35 s cross-dissolve between them, and the delegate's colours, pictures,
// orientations and appearance notices.
//
// Preloading builds the units and reports ready as soon as the selected page is ready; the
// other pages then load in the background. The delegate's background is asked again before
// every rotation. An empty page list shows the empty wall (a header
// with Done and an empty page; one log line) instead of indexing past the end. Page switches
// out of range, before the units exist or during a switch are ignored.
//
// The class-wide table of custom URL schemes lets links of the wall's web pages reach the
// application. Main thread.

#include "promotion/wall/KGBaseViewController.h"
#include "promotion/wall/KGKitegridControllerDelegate.h"

#include "platform/kit/ImageView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KGUnitViewController;

class KGKitegridViewController : public KGBaseViewController {
public:
    using CustomSchemeBlock =
        std::function<void(const std::string& url, KGKitegridViewController& controller)>;

    static std::shared_ptr<KGKitegridViewController> make();
    KGKitegridViewController();

    std::shared_ptr<IKGKitegridControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<IKGKitegridControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    /// The configured pages, read at each call.
    std::vector<std::string> kitegridPages() const;
    std::int64_t selectedPageIndex() const { return m_selectedPageIndex; }
    void setSelectedPageIndex(std::int64_t index);
    bool isPageSwitching() const { return m_isPageSwitching; }
    const std::vector<std::shared_ptr<KGUnitViewController>>& unitControllers() const {
        return m_unitControllers;
    }
    std::shared_ptr<KGUnitViewController> selectedUnitController() const {
        return m_selectedUnitController.lock();
    }

    gfx::Rect calculateUnitFrame() const;
    /// Pops the wall (fading out) when it is the level pushed on top of the application's
    /// container; dismisses it when it is presented.
    void closeBack();
    void closeBackButtonTouchUpInside();
    void pageSwitchButtonTouchUpInside();

    kit::InterfaceOrientationMask supportedUIOrientations();
    void setSupportedUIOrientations(kit::InterfaceOrientationMask mask) { m_orientations = mask; }
    kit::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    static void registerCustomURLScheme(const std::string& scheme, CustomSchemeBlock block);
    static CustomSchemeBlock blockForCustomURLScheme(const std::string& scheme);

    // Controller hooks.
    void loadView() override;
    void viewDidLoad() override;
    void initiatePreloading() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void sweepControllerOnMemoryWarning() override;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    void setupStatusBar();
    void setupBackgrounds();
    void setupContentUI();
    /// The number of units when they exist, else of the configured pages.
    std::size_t pageCount() const;

    std::weak_ptr<IKGKitegridControllerDelegate> m_delegate;
    std::int64_t m_selectedPageIndex = 0;
    std::vector<std::shared_ptr<KGUnitViewController>> m_unitControllers;
    std::weak_ptr<KGUnitViewController> m_selectedUnitController;
    std::weak_ptr<KGUnitViewController> m_nextUnitController;
    bool m_isPageSwitching = false;
    bool m_statusBarHidden = false;
    kit::StatusBarStyle m_statusBarStyle = kit::StatusBarStyle::Default;
    kit::InterfaceOrientationMask m_orientations{};
    std::weak_ptr<kit::View> m_statusBarUnderlyingView;
    std::weak_ptr<kit::ImageView> m_backgroundImageView;
};
