#pragma once

// The photo screens in a headless window: a private library (PhotoLibraryFixture), a device
// profile, the root container with a photo roll as its root child, and helpers that let the
// thumbnails arrive and the animations run.

#include "app/TSNNavigationChildController.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/base/Clock.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "share/TSNNoAccessAlertView.h"
#include "tests/photos/PhotosTestSupport.h"
#include "tests/support/Settle.h"

#include <functional>
#include <memory>
#include <string>

namespace photostest {

class PhotoScreensFixture : public PhotoLibraryFixture {
protected:
    void SetUp() override {
        PhotoLibraryFixture::SetUp();
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
        TSNNoAccessAlertView::resetForTesting();
        TSNNotecastManager::instance().resetForTesting();
    }

    void TearDown() override {
        // Whatever this case presented (the camera screen) leaves before the next case: a
        // presentation still under way would hold back the next case's alerts.
        if (m_container && m_container->presentedViewController()) {
            m_container->dismissViewController(false);
        }
        base::RunLoop::main().runFor(1.0);
        // An alert left up (a no-access alert nobody answered) would stand in front of the
        // next case's alerts: the toolkit shows one at a time.
        while (const auto alert = kit::AlertController::currentAlert()) {
            alert->dismiss(false);
            base::RunLoop::main().runFor(0.5);
        }
        m_window.reset();
        m_container.reset();
        TSNNoAccessAlertView::resetForTesting();
        kit::Application::shared().resetForTesting();
        PhotoLibraryFixture::TearDown();
    }

    /// A window on `profile` with the container; the library's albums read afresh.
    void openWindow(const std::string& profile) {
        m_profile = std::make_unique<kit::ScopedDeviceProfile>(profile);
        TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
    }

    /// A roll of `album` as the container's root child, laid out, thumbnails arrived.
    std::shared_ptr<TSNSelectImageViewController> showRoll(long album) {
        auto roll = TSNSelectImageViewController::make(album);
        m_container->setChildViewController(roll);
        settle();
        return roll;
    }

    /// Lays out and lets worker answers come back over fifty short passes of the loop: a fixed
    /// stretch of real time, so an answer a loaded machine holds back longer is not waited for
    /// (`settleAll` and `settleUntil` wait for them).
    void settle(double clockSeconds = 0) {
        auto& loop = base::RunLoop::main();
        m_window->layoutIfNeeded();
        for (int pass = 0; pass < 50; ++pass) {
            loop.runUntilIdle();
            static_cast<void>(loop.runUntil([] { return false; }, 0.01));
            m_window->layoutIfNeeded();
        }
        if (clockSeconds > 0) {
            loop.runFor(clockSeconds);
            m_window->layoutIfNeeded();
        }
    }

    /// Lays out and waits until the workers have answered everything asked so far (no worker
    /// has work and the main queue is empty), then lets `clockSeconds` pass on the clock and
    /// waits for the answers of what that started. Not for a case that holds a worker on purpose
    /// (it would wait for the limit): `settle` is for those.
    void settleAll(double clockSeconds = 0) {
        m_window->layoutIfNeeded();
        EXPECT_TRUE(testsupport::settleWorkers()) << "the workers still have work";
        m_window->layoutIfNeeded();
        if (clockSeconds > 0) {
            base::RunLoop::main().runFor(clockSeconds);
            m_window->layoutIfNeeded();
            EXPECT_TRUE(testsupport::settleWorkers()) << "the workers still have work";
            m_window->layoutIfNeeded();
        }
    }

    /// Settles, then goes on until `done` holds (workers answer in their own time, and a
    /// loaded machine can hold them back well past a settle), for at most `realSeconds`.
    bool settleUntil(const std::function<bool()>& done, double realSeconds = 30) {
        settle();
        return base::RunLoop::main().runUntil(
            [&] {
                m_window->layoutIfNeeded();
                return done();
            },
            realSeconds);
    }

    base::ManualClockScope m_clock;
    std::unique_ptr<kit::ScopedDeviceProfile> m_profile;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
    kit::ScopedNamedImageCatalog m_catalog{TSN_RESOURCES_DIR};
};

} // namespace photostest
