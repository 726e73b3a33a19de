#pragma once

// The application's side of the banner wall (the menu's More button).
//
// - Made once, at the end of the launch sequence: it starts the wall component and updates its
//   content; `foreground` updates it again on every return to the foreground.
// - `showInTopViewController` / `showInViewController`: the wall controller is preloaded, then
//   pushed on the root container and slid in from the left over 0.3 s (its right-hand 50-point
//   strip, 66 on a pad, inside the screen at the start) while it fades in. Only one show runs
//   at a time; a preload that does not finish within kPreloadTimeout ends the show with one log
//   line, so the next tap works. `onDone` (the header's back button) slides it out and pops it.
// - `badgeView`: a new 20-point badge for the menu's More icon.
// - `isVisible`: whether the wall is the container's top pushed level (the in-app messages
//   show no spot meanwhile).
// - It answers the wall's questions with the application's colours, fonts, logo and portrait
//   orientation.
//
// Main thread.

#include "promotion/wall/KGKitegridControllerDelegate.h"

#include "platform/kit/Button.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"

#include <cstdint>
#include <memory>

class KGKitegridViewController;

class TSNKiteGridManager final : public IKGKitegridControllerDelegate {
public:
    static constexpr double kBadgeSide = 20;
    static constexpr double kSlideInsetPhone = 50;
    static constexpr double kSlideInsetPad = 66;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kPreloadTimeout = 5;
    static constexpr double kHeaderBackgroundAlpha = 0.9;
    static constexpr double kButtonFontSize = 18;

    /// The manager, made on first use (starting the wall and updating its content).
    static TSNKiteGridManager& instance();
    /// Whether instance() has made the manager in this process.
    static bool exists();

    TSNKiteGridManager(const TSNKiteGridManager&) = delete;
    TSNKiteGridManager& operator=(const TSNKiteGridManager&) = delete;

    /// Asks the wall to refresh its content (every return to the foreground).
    void foreground();
    /// The same; kept for the launch sequence's callers.
    void updateContent() { foreground(); }
    std::uint64_t updateCount() const { return m_updateCount; }

    /// Whether the wall is the top pushed level of the container of the last shown-over screen.
    bool isVisible() const;
    /// Whether a show is waiting for its wall to preload.
    bool showInProgress() const { return m_showInProgress; }
    void showInTopViewController();
    void showInViewController(const std::shared_ptr<kit::ViewController>& controller);
    /// A new badge view (20 points square).
    std::shared_ptr<kit::View> badgeView() const;
    void onDone();
    void onHelp() {}
    std::shared_ptr<kit::Button> updateStyleButtonKG(std::shared_ptr<kit::Button> button) const;
    /// The logo and the application's name, for the "Help" page's header.
    gfx::Image getHeadTitlePicture() const;

    std::shared_ptr<kit::ViewController> weakViewController() const {
        return m_weakViewController.lock();
    }
    void setWeakViewController(const std::shared_ptr<kit::ViewController>& controller) {
        m_weakViewController = controller;
    }

    // The wall's questions.
    std::optional<gfx::Color> kgBackgroundColorForPage(const std::string& page) override;
    std::optional<gfx::Image> kgBackgroundImageForPage(const std::string& page,
                                                       const gfx::Image& defaultImage) override;
    std::optional<gfx::Color>
    kgDefaultHeaderBackgroundColorForPage(const std::string& page) override;
    std::shared_ptr<kit::Label>
    kgDefaultHeaderTitleLabelForPage(const std::string& page,
                                     std::shared_ptr<kit::Label> current) override;
    std::shared_ptr<kit::View>
    kgDefaultHeaderTitlePictureViewForPage(const std::string& page) override;
    std::shared_ptr<kit::Button>
    kgDefaultHeaderBackButtonWithCurrent(std::shared_ptr<kit::Button> current) override;
    std::shared_ptr<kit::Button>
    kgDefaultHeaderPagesButtonForPage(const std::string& page,
                                      std::shared_ptr<kit::Button> current) override;
    std::optional<kit::InterfaceOrientationMask> kgSupportedUIOrientations() override;
    std::optional<bool> kgStatusBarHidden() override { return true; }
    std::shared_ptr<kit::View> kgUnderlyingViewForOverlappingStatusBar() override;

    /// Forgets the counters and any show in progress (tests).
    void resetForTesting();

private:
    TSNKiteGridManager();
    static double slideInset();
    void finishShow(std::uint64_t show, const std::shared_ptr<KGKitegridViewController>& wall,
                    const std::shared_ptr<kit::ViewController>& controller, bool ready);

    std::weak_ptr<kit::ViewController> m_weakViewController;
    bool m_showInProgress = false;
    std::uint64_t m_showNumber = 0;
    std::uint64_t m_updateCount = 0;
};
