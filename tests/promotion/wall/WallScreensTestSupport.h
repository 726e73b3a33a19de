#pragma once

// The banner-wall screen tests: the wall's private home (WallTestSupport.h) with built-in pages
// of three banners in solid colours, a manual clock, a device profile, a visible window holding
// the application's root container with a plain root screen, and synthetic fingers.

#include "tests/promotion/wall/WallTestSupport.h"
#include "tests/support/Settle.h"

#include "app/TSNNavigationChildController.h"
#include "platform/base/Clock.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "promotion/wall/KGBannerView.h"
#include "promotion/wall/KGBannersCarouselController.h"
#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGCarouselView.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGUnitViewController.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include <memory>
#include <string>
#include <vector>

namespace walltest {

inline const std::vector<gfx::Color>& bannerColors() {
    static const std::vector<gfx::Color> colors{
        gfx::Color(0.9, 0.2, 0.2), gfx::Color(0.2, 0.7, 0.3), gfx::Color(0.2, 0.3, 0.9)};
    return colors;
}

inline std::string bannerPictureURL(std::size_t index) {
    return "https://pictures.invalid/banner-" + std::to_string(index) + ".png";
}

/// The wall's banners page, when its unit has made it.
inline std::shared_ptr<KGBannersPageController> bannersPage(const KGKitegridViewController& wall) {
    for (const auto& unit : wall.unitControllers()) {
        if (auto page =
                std::dynamic_pointer_cast<KGBannersPageController>(unit->pageController())) {
            return page;
        }
    }
    return nullptr;
}

/// The carousel view the banners page shows now.
inline std::shared_ptr<KGCarouselView> carouselOf(const KGKitegridViewController& wall) {
    const auto page = bannersPage(wall);
    const auto carousel = page ? page->carouselController() : nullptr;
    return carousel ? carousel->carousel() : nullptr;
}

class WallScreensFixture : public WallFixture {
protected:
    explicit WallScreensFixture(std::string_view profile = "phone-667") : m_profile(profile) {}

    void SetUp() override {
        WallFixture::SetUp();
        writeBakedBanners(bannerColors().size());
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
        TSNKiteGridManager::instance().resetForTesting();
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_root = kit::ViewController::make();
        m_window->setRootViewController(m_container);
        m_container->setChildViewController(m_root);
        m_window->makeKeyAndVisible();
        runUntilIdle();
    }

    void TearDown() override {
        TSNKiteGridManager::instance().resetForTesting();
        kit::Layer::tickAnimations(m_clock.now() + 3600);
        kit::Application::shared().resetForTesting();
        base::RunLoop::main().discardPendingWork();
        WallFixture::TearDown();
    }

    /// Built-in "More" pages (phone and pad) of `count` banners, each a solid-colour picture.
    void writeBakedBanners(std::size_t count) {
        nlohmann::json slots = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            slots.push_back({{"banners",
                              {{"en",
                                {{"premium",
                                  {{{"banner_id", "banner-" + std::to_string(i)},
                                    {"type", "premium"},
                                    {"app_url", "https://apps.invalid/" + std::to_string(i)},
                                    {"images_set", {{"2000x1000", bannerPictureURL(i)}}}}}}}}}}});
        }
        const nlohmann::json document = {{"pageNumber", "0"},
                                         {"slots", {{"premium_with_filters", slots}}}};
        for (const auto* family : {"iphone", "ipad"}) {
            const auto more = resources() / "Baked" / family / "More";
            base::Files::createDirectories(more);
            base::Files::writeAtomically(more / "WW.json", base::Json::dump(document));
            for (std::size_t i = 0; i < count; ++i) {
                gfx::ImageContext picture(gfx::Size(200, 100), gfx::Opacity::Opaque, 1);
                picture.canvas().setFillColor(bannerColors()[i % bannerColors().size()]);
                picture.canvas().fillRect(gfx::Rect(0, 0, 200, 100));
                const auto png = gfx::encodePng(picture.takeImage());
                base::Files::writeAtomically(
                    more / KGCache::sha256HashFromString(bannerPictureURL(i)),
                    std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
            }
        }
    }

    void runUntilIdle() { base::RunLoop::main().runUntilIdle(); }
    void runFor(double seconds) { base::RunLoop::main().runFor(seconds); }

    /// Runs the loop without moving the clock until `done` (pictures are decoded on workers).
    static bool waitUntil(const std::function<bool()>& done) {
        return base::RunLoop::main().runUntil(done, testsupport::kWorkLimitSeconds);
    }

    /// Waits until every banner the wall's carousel shows has its picture drawn (decoded and
    /// its display copy made on workers), then until nothing else is in flight.
    static bool waitForBannerPictures(const KGKitegridViewController& wall) {
        const bool drawn = waitUntil([&wall] {
            const auto carousel = carouselOf(wall);
            if (!carousel || carousel->visibleItemViews().empty()) {
                return false;
            }
            for (const auto& item : carousel->visibleItemViews()) {
                const auto banner = std::dynamic_pointer_cast<KGBannerView>(item);
                // The card colour goes once the picture or its copy is in the image view.
                if (!banner || banner->image().isNull() || banner->backgroundColor().alpha > 0) {
                    return false;
                }
            }
            return true;
        });
        return testsupport::settleWorkers() && drawn;
    }

    std::shared_ptr<KGKitegridViewController> pushedWall() const {
        return std::dynamic_pointer_cast<KGKitegridViewController>(
            m_container->currentPushController());
    }

    /// Shows the wall over the root screen and lets the slide-in end.
    std::shared_ptr<KGKitegridViewController> showWall() {
        TSNKiteGridManager::instance().showInViewController(m_root);
        waitUntil([this] { return pushedWall() != nullptr; });
        runFor(0.5);
        return pushedWall();
    }

    /// Banners open nothing: the links they would open are kept in m_openedLinks.
    void recordOpenedLinks() {
        KGURLRoad::setShared(KGURLRoad{[](const std::string&) { return false; },
                                       [this](const std::string& url) {
                                           m_openedLinks.push_back(url);
                                           return true;
                                       }});
    }

    /// The centre of the part of item `index` inside the carousel, in window coordinates.
    static gfx::Point visibleCentreOfItem(const KGCarouselView& carousel, int index) {
        const auto visible =
            carousel.itemViewAtIndex(index)->frame().intersection(carousel.bounds());
        return carousel.convertPointTo(gfx::Point(visible.origin.x + visible.size.width / 2,
                                                  visible.origin.y + visible.size.height / 2),
                                       nullptr);
    }

    /// The left edge and alpha of a view as drawn now.
    static std::pair<double, double> onScreen(const kit::View& view) {
        const auto shown = view.layer()->presentation();
        return {shown.position.x - shown.bounds.size.width * 0.5, shown.opacity};
    }

    base::ManualClockScope m_clock;
    kit::ScopedDeviceProfile m_profile;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
    std::shared_ptr<kit::ViewController> m_root;
    kit::Fingers m_fingers;
    std::vector<std::string> m_openedLinks;
};

} // namespace walltest
