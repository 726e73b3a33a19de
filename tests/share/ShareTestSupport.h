/*
 * Supports the share tests with a fixture that installs a recording social network client and a
 * recording desktop as the shared services, sends the application's URL hand-offs through the
 * desktop services, points TMPDIR into the test's own folder and resets the share API state. Its
 * destructor dismisses alerts, runs the loop and restores the previous services. Each recording
 * class appends a short name to calls and answers with outcomes the test sets. The helpers wait
 * for work posted from workers, tap sheet rows and find the alert on screen.
 */
#pragma once

// Shared pieces of the share tests: a window with a root controller, a private picture library,
// a recording social network client and recording desktop services.

#include "../platform/kit/OverlayTestSupport.h"
#include "platform/base/UserDefaults.h"
#include "platform/sys/DesktopServices.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "share/TSNLastSavedPicture.h"
#include "share/VXRActionSheetController.h"
#include "share/VXRAlert.h"
#include "ui/VXRModestViewController.h"
#include "share/VXRShareAPI.h"
#include "share/VXRSocialNetworkClient.h"
#include "tests/support/PrivatePhotoLibrary.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Settle.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sharetest {

using testsupport::solid;

/// The alert on screen: the newest shown alert of the presenter (in its own window or
/// presented), else the toolkit's alert shown over the application (null when none).
inline std::shared_ptr<kit::AlertController> shownAlert() {
    // activeAlerts lists the newest last, so the search runs backwards; alerts without a
    // controller are skipped.
    const auto alerts = VXRAlert::activeAlerts();
    for (auto alert = alerts.rbegin(); alert != alerts.rend(); ++alert) {
        if (const auto controller = (*alert)->alertController()) {
            return controller;
        }
    }
    return kit::AlertController::currentAlert();
}

/// Records every call; outcomes are set by the test.
class RecordingSocialClient : public VXRSocialNetworkClient {
public:
    // Call names in order, such as "dialog native", "messenger" or "instagram offer".
    std::vector<std::string> calls;
    bool nativeDialog = true;
    VXRShareDialogOutcome dialogOutcome = VXRShareDialogOutcome::Completed;
    std::optional<VXRShareError> dialogError;
    VXRPhotoPost lastPost;
    std::vector<VXRMessengerContext> messengerContexts;
    bool instagramInstalled = true;
    bool instagramHandsOver = true;
    std::filesystem::path instagramFile;
    std::optional<std::string> instagramCaption;
    VXRMessengerHandover nextHandover;

    bool canShowShareDialog(VXRShareDialogMode mode) override {
        // The sheet mode is always available; the native dialog only while nativeDialog is true.
        return mode == VXRShareDialogMode::ShareSheet || nativeDialog;
    }
    void showShareDialog(const VXRPhotoPost& post, VXRShareDialogMode mode,
                         const std::shared_ptr<kit::ViewController>&,
                         DialogCompletion completion) override {
        calls.push_back(mode == VXRShareDialogMode::Native ? "dialog native" : "dialog sheet");
        lastPost = post;
        // Calls the completion before returning, with the outcome and error the test set.
        completion(dialogOutcome, dialogError);
    }
    bool messengerCanShareImages() override { return true; }
    void messengerShareImage(const gfx::Image&, const VXRMessengerContext& context) override {
        calls.push_back("messenger");
        messengerContexts.push_back(context);
    }
    bool messengerCanOpenURL(const std::string& url, const std::string&) override {
        // rfind from position 0 is a prefix test for "fb-messenger".
        return url.rfind("fb-messenger", 0) == 0;
    }
    VXRMessengerHandover messengerOpenURL(const std::string&, const std::string&) override {
        calls.push_back("messenger url");
        return nextHandover;
    }
    bool canOpenInstagram() override { return instagramInstalled; }
    void offerToInstagram(const std::filesystem::path& file,
                          const std::optional<std::string>& caption,
                          const std::shared_ptr<kit::ViewController>&, const gfx::Rect&,
                          std::function<void(bool)> completion) override {
        calls.push_back("instagram offer");
        instagramFile = file;
        instagramCaption = caption;
        // Completes at once with instagramHandsOver.
        completion(instagramHandsOver);
    }
    bool applicationDidFinishLaunching() override {
        calls.push_back("launch");
        return true;
    }
    bool applicationOpenURL(const std::string&, const std::string&) override {
        calls.push_back("open url");
        return true;
    }
};

/// Records hand-offs instead of starting programs.
class RecordingDesktop : public sys::DesktopServices {
public:
    // Guards every recorded field, so the calls may come from any thread.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::uint8_t> clipboardPng;
    std::filesystem::path lastFile;
    std::string lastFileBytes;
    sys::HandoffResult result = sys::HandoffResult::success();
    std::vector<sys::DesktopApplication> applications{{"viewer.desktop", "Viewer"},
                                                      {"painter.desktop", "Painter"}};

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy taken under the lock.
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }

    sys::HandoffResult copyImagePng(std::span<const std::uint8_t> png) override {
        // record releases the mutex before the next lock is taken; std::mutex is not recursive, so
        // nesting the two would deadlock.
        record("copy png");
        std::lock_guard lock(mutex);
        clipboardPng.assign(png.begin(), png.end());
        return result;
    }
    // isAllowedURL comes from sys::DesktopServices.
    bool canOpenURL(const std::string& url) override { return isAllowedURL(url); }
    sys::HandoffResult openURL(const std::string& url) override {
        record("open " + url);
        return result;
    }
    std::vector<sys::DesktopApplication> applicationsForType(const std::string& type) override {
        record("apps " + type);
        return applications;
    }
    sys::HandoffResult openWith(const std::string& id, const std::string&,
                                const std::filesystem::path& file) override {
        record("open with " + id);
        keepFile(file);
        return result;
    }
    sys::HandoffResult mail(const std::filesystem::path& file, const std::string& subject,
                            const std::string& body) override {
        record("mail [" + subject + "] [" + body + "]");
        keepFile(file);
        return result;
    }

private:
    void keepFile(const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        lastFile = file;
        // Reads the file's contents at hand-off time, so tests can check them afterwards.
        lastFileBytes = testsupport::readFile(file);
    }
};

/// A window, a private library (authorized), the recording client and desktop.
class ShareTest : public kittest::OverlayTest {
protected:
    ShareTest() {
        // Files the code writes under TMPDIR land in the test's folder.
        m_environment.set("TMPDIR", (m_temp / "tmp").string());
        std::filesystem::create_directories(m_temp / "tmp");
        // setShared returns the service it replaces; the destructor restores both services in
        // reverse order.
        m_previousClient = VXRSocialNetworkClient::setShared(m_client);
        m_previousDesktop = sys::DesktopServices::setShared(m_desktop);
        kit::Application::shared().setURLHandOff(
            [](const std::string& url) { return sys::DesktopServices::handOffURL(url); });
        VXRShareAPI::sharedAPI().resetForTesting();
        TSNLastSavedPicture::resetForTesting();
    }
    ~ShareTest() override {
        // Dismisses the alerts without animation, then runs the loop so the dismissals finish
        // before the services are restored.
        for (const auto& alert : VXRAlert::activeAlerts()) {
            alert->dismissAnimated(false);
        }
        runFor(1);
        VXRShareAPI::sharedAPI().resetForTesting();
        sys::DesktopServices::setShared(m_previousDesktop);
        VXRSocialNetworkClient::setShared(m_previousClient);
    }

    std::filesystem::path library() const { return m_library.folder(); }
    /// The photos written to the library's application album.
    std::vector<std::filesystem::path> savedPhotos() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // With the error_code overload, a missing album gives an empty list instead of throwing.
        for (const auto& entry :
             std::filesystem::directory_iterator(library() / "tessivane", error)) {
            // Names beginning with '.' are skipped.
            if (entry.path().filename().string().front() != '.') {
                files.push_back(entry.path());
            }
        }
        return files;
    }
    /// Runs the loop until `done` (work posted back from worker threads).
    /// Lets clock time pass in small steps as well (at most 100 s), for work scheduled with a
    /// delay; each step only once the workers have answered, so that the clock never runs ahead
    /// of a slow worker.
    void waitFor(const std::function<bool()>& done) {
        // At most 2000 steps of 0.05 s, so at most 100 s of clock time, and never past
        // kWorkLimitSeconds of real time.
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::duration<double>(testsupport::kWorkLimitSeconds);
        for (int step = 0; step < 2000 && !done(); ++step) {
            static_cast<void>(testsupport::settleWorkers());
            if (done() || std::chrono::steady_clock::now() > giveUp) {
                break;
            }
            runFor(0.05);
        }
        runUntilIdle();
    }
    /// Taps the sheet's row titled `title`.
    void tapRow(const std::shared_ptr<VXRActionSheetController>& sheet, const std::string& title) {
        ASSERT_NE(sheet, nullptr);
        for (std::size_t i = 0; i < sheet->choices().size(); ++i) {
            if (sheet->choices()[i].title == title) {
                // Taps the centre of the row's button with the simulated fingers, so the tap goes
                // through hit-testing rather than calling the sheet's choose().
                m_fingers.tap(centerOf(*sheet->rowButtons()[i]));
                runUntilIdle();
                return;
            }
        }
        // Fails the test without leaving it.
        ADD_FAILURE() << "no row " << title;
    }
    /// Titles of the alert on screen ("" when none).
    static std::string currentAlertTitle() {
        const auto alert = shownAlert();
        return alert ? alert->title() : std::string{};
    }

    testsupport::TempDir m_temp;
    testsupport::ScopedEnvironment m_environment;
    testsupport::PrivatePhotoLibrary m_library{m_temp.path()};
    std::shared_ptr<base::UserDefaults> m_defaults = m_library.defaults;
    std::shared_ptr<sys::PhotoPermissions> m_permissions = m_library.permissions;
    std::shared_ptr<sys::PhotoStore> m_store = m_library.store;
    std::shared_ptr<RecordingSocialClient> m_client = std::make_shared<RecordingSocialClient>();
    std::shared_ptr<VXRSocialNetworkClient> m_previousClient;
    std::shared_ptr<RecordingDesktop> m_desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<sys::DesktopServices> m_previousDesktop;
};

} // namespace sharetest
