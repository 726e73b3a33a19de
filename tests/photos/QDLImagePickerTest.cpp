// The camera road with GStreamer's test source: the capture pipeline, the first request
// (granted or refused), a stored refusal, no device, and the roll's camera button with its
// no-access alert.

#include "photos/QDLImagePicker.h"
#include "adjustments/TSNCropViewController.h"
#include "photos/QDLImagePickerController.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Button.h"
#include "tests/photos/PhotoScreensTestSupport.h"

#include <gtest/gtest.h>

namespace {

using photostest::PhotoScreensFixture;

// Answers within the call with the answer fixed at construction, and counts how often it was
// asked, so a case can check that a stored answer stops further prompts.
class AnsweringCameraPrompt : public sys::CameraConsentPrompt {
public:
    explicit AnsweringCameraPrompt(bool grant) : m_grant(grant) {}
    void askForCameraAccess(Answer answer) override {
        ++asked;
        answer(m_grant);
    }
    int asked = 0;

private:
    bool m_grant;
};

class CameraTest : public PhotoScreensFixture {
protected:
    void SetUp() override {
        PhotoScreensFixture::SetUp();
        // Camera answers live in their own defaults file under this case's temporary folder, so
        // every case starts with no stored camera answer.
        m_cameraDefaults = std::make_shared<base::UserDefaults>(m_temp / "camera.json");
        m_camera = sys::CameraPermissions::make(m_cameraDefaults);
        // setShared hands back the permissions it replaces; they are kept so TearDown can put them
        // back.
        m_previousCamera = sys::CameraPermissions::setShared(m_camera);
        // A 64 x 48 test pattern stands as the device, which is why the pictures below are 64
        // pixels wide.
        sys::CameraDevices::setOverride(
            std::optional<sys::CameraSource>(sys::CameraSource::testPattern(64, 48)));
    }
    void TearDown() override {
        // The override and shared permissions are undone before the base TearDown, which clears
        // the window, alerts and library.
        sys::CameraDevices::setOverride(std::nullopt);
        sys::CameraPermissions::setShared(m_previousCamera);
        PhotoScreensFixture::TearDown();
    }

    /// Runs the loop (real time) until `done`.
    static bool waitFor(const std::function<bool()>& done) {
        // Returns false when 30 real seconds pass before `done` holds.
        return base::RunLoop::main().runUntil(done, 30.0);
    }

    std::shared_ptr<base::UserDefaults> m_cameraDefaults;
    std::shared_ptr<sys::CameraPermissions> m_camera;
    std::shared_ptr<sys::CameraPermissions> m_previousCamera;
};

TEST_F(CameraTest, TheTestSourceDeliversFramesOnTheMainThreadUntilStopped) {
    const auto capture = sys::CameraCapture::make(sys::CameraSource::testPattern(64, 48));
    std::vector<gfx::Image> frames;
    bool onMain = true;
    // start gives no value on success and a failure value otherwise; a missing device shows the
    // failure case below.
    ASSERT_EQ(capture->start([&](const gfx::Image& frame) {
        // One frame delivered off the main thread turns this false for the rest of the case.
        onMain = onMain && base::isMainThread();
        frames.push_back(frame);
    }),
              std::nullopt);
    // Two frames show delivery keeps going after the first.
    ASSERT_TRUE(waitFor([&] { return frames.size() >= 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(frames.front().pixelWidth(), 64);
    EXPECT_EQ(frames.front().pixelHeight(), 48);
    capture->stop();
    const auto delivered = frames.size();
    // Work queued before stop runs here, then the loop runs for 0.2 real seconds; the count must
    // not grow, so stop also keeps already queued frames from arriving.
    base::RunLoop::main().runUntilIdle();
    // The predicate never holds, so this only lets time pass; the false result is discarded.
    static_cast<void>(base::RunLoop::main().runUntil([] { return false; }, 0.2));
    EXPECT_EQ(frames.size(), delivered);
    EXPECT_FALSE(capture->isRunning());
}

TEST_F(CameraTest, ACameraThatFailsLaterStopsAndSaysSoWhileThePickerStaysUsable) {
    auto source = sys::CameraSource::testPattern(32, 24);
    // The source fails after three frames, so the capture stops on its own while the picker is
    // showing.
    source.failAfterFrames = 3;
    int cancels = 0;
    int pictures = 0;
    const auto controller = QDLImagePickerController::make(
        [&](QDLImagePickerController*, const gfx::Image& image, const gfx::Image&, bool cancelled) {
            cancels += cancelled ? 1 : 0;
            pictures += image.isNull() ? 0 : 1;
        },
        source);
    controller->loadViewIfNeeded();
    controller->viewWillAppear(false);
    ASSERT_TRUE(controller->capture());
    ASSERT_TRUE(waitFor([&] { return !controller->capture()->isRunning(); }));
    // At least one frame arrived before the failure.
    EXPECT_GE(controller->capture()->frameCount(), 1u);
    EXPECT_EQ(controller->messageLabel()->text(),
              "The camera was disconnected or stopped working.");
    // The shutter takes no stale frame; Cancel still closes the picker.
    controller->takePicture();
    // No image reached the callback, so the last frame from before the failure was not used.
    EXPECT_EQ(pictures, 0);
    controller->cancel();
    EXPECT_EQ(cancels, 1);
}

// A device path that does not exist must come back as a failure from start and leave the capture
// not running.
TEST_F(CameraTest, AMissingDeviceIsAnErrorNotACrash) {
    const auto capture = sys::CameraCapture::make(
        sys::CameraSource{sys::CameraSource::Kind::Device, "/nonexistent/video9", 0, 0});
    const auto failure = capture->start([](const gfx::Image&) {});
    EXPECT_TRUE(failure.has_value());
    EXPECT_FALSE(capture->isRunning());
}

// The name field becomes the instantiated test's suffix, Granted or Refused.
struct FirstRequestCase {
    const char* name;
    bool grant;
};

class FirstRequest : public CameraTest, public testing::WithParamInterface<FirstRequestCase> {};

TEST_P(FirstRequest, AsksOnceThenShowsThePickerOrTheAlertAndReportsTheAnswer) {
    openWindow("phone-667");
    const auto prompt = std::make_shared<AnsweringCameraPrompt>(GetParam().grant);
    m_camera->setConsentPrompt(prompt);
    const auto picker = QDLImagePicker::make();
    std::vector<std::string> events;
    gfx::Image picked;
    picker->setImageSelectedBlock([&](const gfx::Image& image) {
        events.push_back("image");
        picked = image;
    });
    picker->setNoAccessBlock([&] { events.push_back("no access"); });
    picker->setRegistrationBlock(
        [&](bool granted) { events.push_back(granted ? "granted" : "refused"); });
    picker->showImagePicker(QDLImagePicker::SourceType::Camera, m_container, m_container->view());
    // The prompt answers at once, but the events may come through queued work, so the case waits
    // for the first one.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 1; }));
    EXPECT_EQ(prompt->asked, 1);
    if (!GetParam().grant) {
        // The alert comes first, then the report; the answer is kept.
        EXPECT_EQ(events, (std::vector<std::string>{"no access", "refused"}));
        // The refusal is stored in the camera permissions, which is what makes the second show
        // skip the prompt.
        EXPECT_EQ(m_camera->status(), sys::AuthorizationStatus::Denied);
        EXPECT_EQ(m_container->presentedViewController(), nullptr);
        // A second show asks nobody and reports nothing more.
        events.clear();
        picker->showImagePicker(QDLImagePicker::SourceType::Camera, m_container,
                                m_container->view());
        EXPECT_EQ(events, std::vector<std::string>{"no access"});
        EXPECT_EQ(prompt->asked, 1);
        return;
    }
    EXPECT_EQ(events, std::vector<std::string>{"granted"});
    EXPECT_EQ(m_camera->status(), sys::AuthorizationStatus::Authorized);
    const auto controller = picker->pickerController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(m_container->presentedViewController(), controller);
    // Lets the presentation finish on the manual clock before the capture is checked.
    settle(0.5);
    EXPECT_TRUE(controller->isActive());
    ASSERT_TRUE(
        waitFor([&] { return controller->capture() && controller->capture()->frameCount() > 0; }));
    controller->takePicture();
    settle(0.5);
    // Taking the picture dismisses the picker, stops its capture and reports the image after the
    // earlier "granted".
    EXPECT_EQ(m_container->presentedViewController(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"granted", "image"}));
    EXPECT_EQ(picked.pixelWidth(), 64);
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(controller->capture()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Answers, FirstRequest,
                         testing::Values(FirstRequestCase{"Granted", true},
                                         FirstRequestCase{"Refused", false}),
                         [](const testing::TestParamInfo<FirstRequestCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CameraTest, APickerDestroyedWhileShowingReportsACancel) {
    int cancels = 0;
    {
        // The callback checks the picker pointer is null and the image empty, the form a report
        // takes when the controller goes away while showing.
        auto controller = QDLImagePickerController::make(
            [&](QDLImagePickerController* picker, const gfx::Image& image, const gfx::Image&,
                bool cancelled) {
                EXPECT_EQ(picker, nullptr);
                EXPECT_TRUE(image.isNull());
                cancels += cancelled ? 1 : 0;
            },
            sys::CameraSource::testPattern(32, 24));
        controller->loadViewIfNeeded();
        controller->viewWillAppear(false);
        EXPECT_TRUE(controller->isActive());
    }
    // The controller's destruction at the end of the block reported exactly one cancel.
    EXPECT_EQ(cancels, 1);
}

TEST_F(CameraTest, TheRollsCameraButtonTakesAPictureToTheCropScreen) {
    // Stored as authorized before the roll opens, so no prompt is asked.
    m_camera->setStatus(sys::AuthorizationStatus::Authorized);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    kit::Button button;
    // Calls the bar's camera handler directly with a local button in place of a tap.
    roll->cameraAlbumsNavigationBarViewDelegate(button);
    const auto picker = roll->imagePicker();
    ASSERT_TRUE(picker);
    const auto controller = picker->pickerController();
    settle(0.5);
    ASSERT_TRUE(
        waitFor([&] { return controller->capture() && controller->capture()->frameCount() > 0; }));
    controller->takePicture();
    settle(0.5);
    // The taken picture ends on the crop screen pushed on the container, not back in the roll.
    const auto crop =
        std::dynamic_pointer_cast<TSNCropViewController>(m_container->currentPushController());
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->imageToCrop().pixelWidth(), 64);
}

TEST_F(CameraTest, WithoutACameraTheButtonDoesNothingAndARefusalShowsTheCameraAlert) {
    openWindow("phone-667");
    const auto roll = showRoll(0);
    kit::Button button;
    // An empty override means no camera device: the handler makes no picker and shows no alert.
    sys::CameraDevices::setOverride(std::optional<sys::CameraSource>());
    roll->cameraAlbumsNavigationBarViewDelegate(button);
    EXPECT_EQ(roll->imagePicker(), nullptr);
    EXPECT_TRUE(TSNNoAccessAlertView::shownAlerts().empty());

    sys::CameraDevices::setOverride(
        std::optional<sys::CameraSource>(sys::CameraSource::testPattern(64, 48)));
    // With a device present and a stored refusal, the handler shows one no-access alert, expected
    // to be of type 0.
    m_camera->setStatus(sys::AuthorizationStatus::Denied);
    roll->cameraAlbumsNavigationBarViewDelegate(button);
    ASSERT_EQ(TSNNoAccessAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(TSNNoAccessAlertView::shownAlerts().front()->alertType(), 0);
    // The Notecast manager is disabled while the alert is up and enabled again once it is
    // answered.
    EXPECT_FALSE(TSNNotecastManager::instance().isEnabled());
    // The user answers once the alert is on screen.
    settle(0.5);
    TSNNoAccessAlertView::shownAlerts().front()->answer(TSNNoAccessAlertView::Button::Cancel);
    settle(0.5);
    EXPECT_EQ(kit::AlertController::currentAlert(), nullptr);
    EXPECT_TRUE(TSNNotecastManager::instance().isEnabled());
    EXPECT_EQ(m_container->presentedViewController(), nullptr);
}

} // namespace
