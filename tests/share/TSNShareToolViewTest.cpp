// The share tool, the share panel with its hashtag box, and the editor's save-and-share answers
// with one composite per Send.

#include "ShareTestSupport.h"

#include "platform/gfx/ImageCodec.h"
#include "platform/kit/ProgressHUD.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/TSNShareToolView.h"
#include "share/TSNSharingHashtagView.h"
#include "share/VXRActivityViewController.h"
#include "tools/column/TSNFloatingActionView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using sharetest::solid;

/// The editor's side: renders a picture on a worker, counts renders and toasts.
class FakeEditor : public TSNShareEditorHost {
public:
    std::atomic<int> renders{0};
    int toasts = 0;
    std::vector<bool> chrome;
    gfx::Image picture = solid(64, 48, 30, 120, 200);
    std::shared_ptr<kit::ViewController> controller;

    void renderComposite(std::function<void(gfx::Image)> completion) override {
        ++renders;
        base::DispatchQueue::global().async(
            [picture = picture, completion = std::move(completion)] { completion(picture); });
    }
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override { return controller; }
    void setEditingChromeHidden(bool hidden) override { chrome.push_back(hidden); }
    void showSuccessToast() override { ++toasts; }
};

class TSNShareToolViewTest : public sharetest::ShareTest {
protected:
    TSNShareToolViewTest() {
        m_canvas = addView(m_root->view()->bounds(), "canvas", m_root->view().get());
        m_editor->controller = m_root;
        m_controller = TSNEditorShareController::make(m_editor);
        m_tool = TSNShareToolView::make();
        m_tool->setDataSource(m_controller);
        m_tool->setDelegate(m_controller);
        m_tool->presentInView(m_root->view());
        VXRShareAPI::sharedAPI().registerCustomSharers({});
        TSNNotecastManager::instance().resetForTesting();
        runUntilIdle();
    }

    gfx::Point sendCenter() const { return centerOf(*m_tool->sendButton()); }
    void send() {
        m_fingers.tap(sendCenter());
        runUntilIdle();
    }
    void openPanel() {
        // The notice a destination left (it takes every touch while shown) goes first; then
        // this Send's own render, not one an earlier opening made.
        waitFor([] { return !kit::ProgressHUD::shared()->isVisible(); });
        const int rendersBefore = m_editor->renders;
        send();
        waitFor([&] {
            return m_editor->renders > rendersBefore && m_controller->pendingSaves() == 0;
        });
        runFor(1);
    }
    void press(std::size_t destination) {
        m_fingers.tap(centerOf(*m_tool->shareView()->destinationButtons().at(destination)));
        runUntilIdle();
    }

    std::shared_ptr<kittest::LoggingView> m_canvas;
    std::shared_ptr<FakeEditor> m_editor = std::make_shared<FakeEditor>();
    std::shared_ptr<TSNEditorShareController> m_controller;
    std::shared_ptr<TSNShareToolView> m_tool;
};

TEST_F(TSNShareToolViewTest, IdleTouchesBesideTheButtonsReachTheCanvasAndHiddenButtonsTakeNone) {
    m_fingers.tap(gfx::Point(30, 300));
    EXPECT_EQ(m_log->size(), 2u); // canvas began, ended
    m_log->clear();

    m_tool->setButtonsHidden(true);
    runFor(0.5);
    m_fingers.tap(sendCenter());
    runFor(0.5);
    EXPECT_EQ(m_tool->state(), 0);
    EXPECT_EQ(m_log->size(), 2u); // the canvas got the tap on the hidden Send
    m_tool->setButtonsHidden(false);
    runFor(0.5);
    EXPECT_DOUBLE_EQ(m_tool->sendButton()->alpha(), 1);
}

TEST_F(TSNShareToolViewTest, SendOpensOnePanelAndCloseBringsSendBack) {
    send();
    const auto panel = m_tool->shareView();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(m_tool->state(), 1);
    EXPECT_EQ(m_editor->chrome, std::vector<bool>{true});
    // A second Send during the slide makes no second panel, and a second tap at the same place
    // while the row fades in presses no destination.
    m_tool->sendPressed();
    EXPECT_EQ(m_tool->shareView(), panel);
    runFor(0.12);
    m_fingers.tap(centerOf(*panel->destinationButtons().at(2)));
    waitFor([&] { return m_controller->pendingSaves() == 0; });
    runFor(0.5);
    EXPECT_TRUE(m_client->calls.empty());
    runFor(1);
    EXPECT_DOUBLE_EQ(m_tool->sendButton()->alpha(), 0);
    EXPECT_FALSE(panel->isContentHidden());
    // The send button's centre lies in the panel's row.
    EXPECT_NEAR(m_tool->bounds().size.height - m_tool->sendButton()->frame().midY(), 47.5, 0.01);
    EXPECT_EQ(m_editor->renders, 1);

    // While sharing, a tap anywhere stays with the panel.
    m_log->clear();
    m_fingers.tap(gfx::Point(200, 300));
    runUntilIdle();
    EXPECT_TRUE(m_log->empty());

    m_tool->setPreviewButtonSelected(true);
    m_fingers.tap(centerOf(*panel->closeButton()));
    runFor(0.2);
    EXPECT_EQ(m_tool->state(), 0);
    EXPECT_EQ(m_editor->chrome.back(), true); // preview still on
    // Send is invisible, and cannot be pressed, until 0.3 s have passed.
    m_fingers.tap(sendCenter());
    runUntilIdle();
    EXPECT_EQ(m_tool->state(), 0);
    runFor(1);
    EXPECT_DOUBLE_EQ(m_tool->sendButton()->alpha(), 1);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(m_tool->shareView(), panel);
}

TEST_F(TSNShareToolViewTest, ThePanelOpensWithTheCircleRevealAndClosesIntoIt) {
    openPanel();
    const auto panel = m_tool->shareView();
    ASSERT_NE(panel, nullptr);
    const auto reveal = panel->floatingActionView();
    EXPECT_EQ(reveal->frame(), panel->buttonsContainer()->frame());
    EXPECT_EQ(reveal->superview().get(), panel.get());
    // The circle grows from Send's place in the row (half its side below the row's top) until
    // it covers the row, and stays.
    const double r = TSNShareToolView::sendSide() / 2;
    const double width = panel->bounds().width();
    const double R = std::hypot(width / 2, TSNShareView::kButtonsHeight - r);
    const auto grown = reveal->circleLayer();
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->position(), gfx::Point(width / 2, r));
    EXPECT_NEAR(grown->presentation().transform.affinePart().a, R / r, 1e-6);
    EXPECT_EQ(grown->superlayer(), reveal->layer());

    // Closing shrinks a covering circle back into that point and removes it.
    m_fingers.tap(centerOf(*panel->closeButton()));
    runFor(0.05);
    const auto shrinking = reveal->circleLayer();
    ASSERT_TRUE(shrinking);
    EXPECT_NE(shrinking, grown);
    EXPECT_FALSE(grown->superlayer());
    EXPECT_NEAR(shrinking->path().bounds().width(), 2 * R, 1e-6);
    runFor(1);
    EXPECT_FALSE(shrinking->superlayer());
}

TEST_F(TSNShareToolViewTest, ADoubleClickOnSendIsOneSendEvenWhenTheMainLoopStalls) {
    // The main loop is busy after the first click (the panel being built, a large picture on
    // its way): the slide and the fade both end on the first pass after a stall, and the
    // second click, queued meanwhile, arrives in that same pass.
    send();
    const auto panel = m_tool->shareView();
    ASSERT_NE(panel, nullptr);
    const gfx::Point underSend = sendCenter();
    for (int stall = 0; stall < 2; ++stall) {
        m_clock.advance(0.6);
        runUntilIdle();
    }
    EXPECT_FALSE(panel->isContentHidden());
    EXPECT_DOUBLE_EQ(panel->buttonsContainer()->alpha(), 1);
    m_fingers.tap(underSend); // the second click
    waitFor([&] { return m_controller->pendingSaves() == 0; });
    runFor(2.5);
    EXPECT_TRUE(m_client->calls.empty());
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
    EXPECT_EQ(m_tool->shareView(), panel);
    EXPECT_EQ(m_editor->renders, 1);

    // Once settled, a click on the same place is a real press of the destination there.
    EXPECT_TRUE(panel->takesTouches());
    panel->hashtagView()->hashtagPressed(); // no 2 s wait
    m_fingers.tap(centerOf(*panel->destinationButtons().at(2)));
    waitFor([&] { return !m_client->calls.empty(); });
    EXPECT_EQ(m_client->calls.size(), 1u);

    // Closing takes the panel's touches away at once.
    m_fingers.tap(centerOf(*panel->closeButton()));
    runUntilIdle();
    EXPECT_FALSE(panel->takesTouches());
}

TEST_F(TSNShareToolViewTest, TickedHashtagIsCopiedWithANoticeAndTheDestinationWaitsTwoSeconds) {
    openPanel();
    kit::Application::shared().setClipboardText("");
    press(3); // Other
    EXPECT_EQ(kit::Application::shared().clipboardText(), "#tessivane");
    EXPECT_EQ(kit::ProgressHUD::shared()->text(), "Hashtag #tessivane is copied to Clipboard");
    EXPECT_FALSE(m_tool->shareView()->isUserInteractionEnabled());
    runFor(1.9);
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
    runFor(0.2);
    waitFor([&] { return m_root->presentedViewController() != nullptr; });
    const auto sheet =
        std::dynamic_pointer_cast<VXRActivityViewController>(m_root->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(m_tool->shareView()->isUserInteractionEnabled());
    EXPECT_EQ(m_tool->shareView()->lastState(), TSNShareView::Other);
    sheet->cancel();
    runFor(1);

    // Unticked: nothing copied, the sheet at once; Facebook never copies.
    m_tool->shareView()->hashtagView()->hashtagPressed();
    kit::Application::shared().setClipboardText("");
    press(3);
    waitFor([&] { return m_root->presentedViewController() != nullptr; });
    EXPECT_EQ(kit::Application::shared().clipboardText(), "");
    std::dynamic_pointer_cast<VXRActivityViewController>(m_root->presentedViewController())
        ->cancel();
    runFor(1);
    m_tool->shareView()->hashtagView()->hashtagPressed();
    press(2);
    waitFor([&] { return !m_client->calls.empty(); });
    EXPECT_EQ(kit::Application::shared().clipboardText(), "");
    EXPECT_EQ(m_client->lastPost.hashtag, "#tessivane");
}

TEST_F(TSNShareToolViewTest, OneCompositePerSendServesTheSaveAndEveryDestination) {
    openPanel();
    EXPECT_EQ(savedPhotos().size(), 1u);
    EXPECT_EQ(m_editor->toasts, 1);
    m_tool->shareView()->hashtagView()->hashtagPressed(); // no 2 s waits
    press(2); // Facebook
    waitFor([&] { return m_client->calls.size() == 1; });
    press(0); // Messenger
    waitFor([&] { return m_client->calls.size() == 2; });
    ASSERT_EQ(m_client->calls.size(), 2u);
    EXPECT_EQ(m_editor->renders, 1);
    ASSERT_EQ(m_client->lastPost.photos.size(), 1u);
    EXPECT_EQ(TSNEditorShareController::pixelDigest(m_client->lastPost.photos.front()),
              TSNEditorShareController::pixelDigest(m_editor->picture));

    // Closed, the panel lets the full-size picture go.
    EXPECT_FALSE(m_controller->shareToolImageToShare(*m_tool).isNull());
    m_fingers.tap(centerOf(*m_tool->shareView()->closeButton()));
    runFor(1);
    EXPECT_TRUE(m_controller->shareToolImageToShare(*m_tool).isNull());

    // The same picture again: rendered for this Send, but not saved again and no toast.
    openPanel();
    EXPECT_EQ(m_editor->renders, 2);
    EXPECT_EQ(savedPhotos().size(), 1u);
    EXPECT_EQ(m_editor->toasts, 1);

    // A changed picture is saved.
    m_fingers.tap(centerOf(*m_tool->shareView()->closeButton()));
    runFor(1);
    m_editor->picture = solid(64, 48, 31, 120, 200);
    openPanel();
    EXPECT_EQ(savedPhotos().size(), 2u);
    EXPECT_EQ(m_editor->toasts, 2);
}

TEST_F(TSNShareToolViewTest, TheOpenPanelKeepsThePictureInAFileAndDestinationsGetItUnchanged) {
    // A picture with translucent, premultiplied pixels: any lossy road would show.
    auto picture = [](std::uint8_t seed) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 64 * 48; ++i) {
            const auto alpha = static_cast<std::uint8_t>(128 + i % 128);
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>((i + seed) % alpha),
                                     static_cast<std::uint8_t>((i * 7) % alpha),
                                     static_cast<std::uint8_t>((i / 64) % alpha), alpha});
        }
        return gfx::Image::fromRGBA8(rgba, 64, 48, 64 * 4, gfx::AlphaMode::Premultiplied);
    };
    // A destination's completion comes back to the main loop after its worker's effect (the
    // clipboard, the mail's file) is seen, and its notice takes every touch while it shows: a
    // press made before the notice came was swallowed when the notice came late. Wait for the
    // notice, then for it to go.
    auto waitForHandOff = [&](const std::function<bool()>& handedOff) {
        waitFor([&] { return handedOff() && kit::ProgressHUD::shared()->isVisible(); });
        waitFor([] { return !kit::ProgressHUD::shared()->isVisible(); });
    };
    auto tapSheetRow = [&](const std::string& title) {
        waitFor([&] { return m_root->presentedViewController() != nullptr; });
        tapRow(
            std::dynamic_pointer_cast<VXRActivityViewController>(m_root->presentedViewController()),
            title);
    };
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool inFile;
    };
    const Case cases[] = {{"in a file", {}, true},
                          {"no place for the file: kept in memory", m_temp / "missing", false}};
    std::uint8_t seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->picture = picture(++seed);
        const auto& sent = m_editor->picture;
        m_controller->setKeptPictureFolder(c.folder);
        const std::size_t savedBefore = savedPhotos().size();
        openPanel();
        EXPECT_EQ(m_controller->keptPicture() != nullptr, c.inFile);
        EXPECT_EQ(m_controller->holdsPicturePixels(), !c.inFile);
        // The save is the JPEG of the rendered picture.
        const auto saved = savedPhotos();
        ASSERT_EQ(saved.size(), savedBefore + 1);
        const auto jpeg = gfx::encodeJpeg(sent, TSNImageGalleryProvider::kJpegQuality);
        ASSERT_TRUE(jpeg);
        const auto newest = *std::max_element(saved.begin(), saved.end(), [](auto& a, auto& b) {
            return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
        });
        EXPECT_EQ(testsupport::readFile(newest), std::string(jpeg->begin(), jpeg->end()));

        m_tool->shareView()->hashtagView()->hashtagPressed(); // no 2 s waits
        m_client->calls.clear();
        press(2); // Facebook: the post carries the picture itself
        waitFor([&] { return !m_client->calls.empty(); });
        ASSERT_EQ(m_client->lastPost.photos.size(), 1u);
        const auto& posted = m_client->lastPost.photos.front();
        EXPECT_EQ(TSNEditorShareController::pixelDigest(posted),
                  TSNEditorShareController::pixelDigest(sent));
        EXPECT_EQ(posted.scale(), sent.scale());
        // Other, Copy: the clipboard gets the PNG of the picture.
        // (The recording desktop is written on the workers that hand the picture off.)
        auto clipboard = [&] {
            std::lock_guard lock(m_desktop->mutex);
            return m_desktop->clipboardPng;
        };
        auto attachment = [&] {
            std::lock_guard lock(m_desktop->mutex);
            return m_desktop->lastFileBytes;
        };
        press(3);
        tapSheetRow("Copy");
        waitForHandOff([&] { return !clipboard().empty(); });
        const auto png = gfx::encodePng(sent);
        ASSERT_TRUE(png);
        EXPECT_TRUE(clipboard() == *png);
        runFor(2);
        // Other, Mail: the attachment is the same JPEG as the saved photo.
        press(3);
        tapSheetRow("Mail");
        waitForHandOff([&] { return !attachment().empty(); });
        EXPECT_EQ(attachment(), std::string(jpeg->begin(), jpeg->end()));
        {
            std::lock_guard lock(m_desktop->mutex);
            m_desktop->clipboardPng.clear();
            m_desktop->lastFileBytes.clear();
        }
        runFor(2);

        // Closed, the panel lets the file go.
        m_fingers.tap(centerOf(*m_tool->shareView()->closeButton()));
        runFor(1);
        EXPECT_EQ(m_controller->keptPicture(), nullptr);
        EXPECT_FALSE(m_controller->holdsPicturePixels());
    }
}

TEST_F(TSNShareToolViewTest, TwoQuickSendsOfOnePictureSaveItOnce) {
    m_controller->saveImageToPhotoLibrary();
    m_controller->saveImageToPhotoLibrary();
    waitFor([&] { return m_controller->pendingSaves() == 0; });
    runFor(0.5);
    EXPECT_EQ(m_editor->renders, 2);
    EXPECT_EQ(savedPhotos().size(), 1u);
    EXPECT_EQ(m_editor->toasts, 1);
}

TEST_F(TSNShareToolViewTest, AChangeAnywhereInThePictureIsSavedAndAnUnchangedPictureIsNot) {
    // The change lies on a sampled pixel, off every sampled pixel, or nowhere.
    const auto base = solid(64, 48, 30, 120, 200);
    auto changedAt = [&](int x, int y) {
        auto rgba = base.toRGBA8(gfx::AlphaMode::Straight);
        rgba[(static_cast<std::size_t>(y) * 64 + x) * 4] ^= 0x40;
        return gfx::Image::fromRGBA8(rgba, 64, 48, 64 * 4, gfx::AlphaMode::Straight);
    };
    // A pixel whose change the sample sees, and one whose change it does not.
    std::optional<gfx::Image> seen;
    std::optional<gfx::Image> unseen;
    const auto baseSample = TSNEditorShareController::pixelSample(base);
    for (int y = 0; y < 48 && (!seen || !unseen); ++y) {
        for (int x = 0; x < 64 && (!seen || !unseen); ++x) {
            auto changed = changedAt(x, y);
            auto& slot =
                TSNEditorShareController::pixelSample(changed) == baseSample ? unseen : seen;
            if (!slot) {
                slot = changed;
            }
        }
    }
    ASSERT_TRUE(seen && unseen);

    struct Case {
        const char* name;
        gfx::Image second;
        std::size_t files;
    };
    const Case cases[] = {{"changed where sampled", *seen, 2},
                          {"changed between the samples", *unseen, 2},
                          {"unchanged", base, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : savedPhotos()) {
            std::filesystem::remove(file);
        }
        m_controller = TSNEditorShareController::make(m_editor);
        m_editor->picture = base;
        m_controller->saveImageToPhotoLibrary();
        m_editor->picture = c.second;
        m_controller->saveImageToPhotoLibrary();
        waitFor([&] { return m_controller->pendingSaves() == 0; });
        runFor(0.5);
        EXPECT_EQ(savedPhotos().size(), c.files);
        EXPECT_EQ(m_controller->lastSavedDigest(),
                  TSNEditorShareController::pixelDigest(c.files == 2 ? c.second : base));
    }
}

TEST_F(TSNShareToolViewTest, WithoutAccessTheAlertShowsAndThePanelStillShares) {
    m_permissions->setStatus(sys::AuthorizationStatus::Denied);
    TSNNotecastManager::instance().setEnabled(true);
    openPanel();
    EXPECT_EQ(m_editor->toasts, 0);
    EXPECT_TRUE(savedPhotos().empty());
    EXPECT_FALSE(TSNNotecastManager::instance().isEnabled());
    const auto alerts = TSNNoAccessAlertView::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alerts.front()->answer(TSNNoAccessAlertView::Button::Cancel);
    TSNNoAccessAlertView::resetForTesting();
    runFor(1);

    m_tool->shareView()->hashtagView()->hashtagPressed();
    press(2);
    waitFor([&] { return !m_client->calls.empty(); });
    EXPECT_EQ(m_client->lastPost.photos.size(), 1u);
}

TEST_F(TSNShareToolViewTest, AFailedWriteSaysThePictureWasNotSavedAndNothingElse) {
    {
        std::ofstream blocker(library() / "tessivane");
        blocker << "not a folder";
    }
    openPanel();
    EXPECT_EQ(m_editor->toasts, 0);
    EXPECT_EQ(currentAlertTitle(), "Picture not saved");
    const auto alert = sharetest::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->message().find("not saved"), std::string::npos);
    alert->dismiss(false);
    runFor(1);
    // Nothing was remembered as saved: the next Send tries again.
    EXPECT_TRUE(m_controller->lastSavedDigest().empty());
}

TEST_F(TSNShareToolViewTest, PreviewHidesTheChromeAndFiresTheMessagesEvent) {
    TSNScopedRateReviewEvents events;
    m_fingers.tap(centerOf(*m_tool->previewButton()));
    runUntilIdle();
    EXPECT_TRUE(m_tool->previewButtonSelected());
    EXPECT_TRUE(m_tool->previewButton()->isSelected());
    EXPECT_EQ(m_editor->chrome, std::vector<bool>{true});
    EXPECT_EQ(events.events(), std::vector<std::int64_t>{1}); // only when it is switched on
    m_fingers.tap(centerOf(*m_tool->previewButton()));
    runUntilIdle();
    EXPECT_EQ(m_editor->chrome, (std::vector<bool>{true, false}));
    EXPECT_EQ(events.events(), std::vector<std::int64_t>{1});

    TSNEditorShareController::panelEditorWillTakeWidth(*m_tool, m_tool->frame().midX());
    runFor(0.5);
    EXPECT_DOUBLE_EQ(m_tool->sendButton()->alpha(), 0);
    TSNEditorShareController::panelEditorWillTakeWidth(*m_tool, 10);
    runFor(0.5);
    EXPECT_DOUBLE_EQ(m_tool->sendButton()->alpha(), 1);
}

TEST_F(TSNShareToolViewTest, ADestinationsOwnNoticeIsNotReplacedBySuccess) {
    openPanel();
    const auto hud = kit::ProgressHUD::shared();
    const auto completion = m_tool->shareView()->sharingCompletion();
    kit::ProgressHUD::showSuccessWithText("Picture copied");
    completion(true, UIActivityTypeCopyToPasteboard, std::nullopt);
    EXPECT_EQ(hud->text(), "Picture copied");
    // The hashtag gate's notice is not the destination's own: a success replaces it.
    kit::ProgressHUD::showSuccessWithText("Hashtag #tessivane is copied to Clipboard");
    completion(true, "Instagram", std::nullopt);
    EXPECT_EQ(hud->text(), "Success");
    kit::ProgressHUD::dismissShared();
    runFor(1);
}

TEST_F(TSNShareToolViewTest, OnANarrowScreenTheHashtagPromptStaysOnOneLineInsideItsBox) {
    const auto box = TSNSharingHashtagView::make();
    m_root->view()->addSubview(box);
    const auto label = box->hashtagLabel();
    const double lineHeight = label->sizeThatFits({1000, 1000}).height;
    for (const double width : {320.0, 375.0, 768.0}) {
        SCOPED_TRACE(width);
        box->setFrame(gfx::Rect(0, 0, width, TSNShareView::kHashtagHeight));
        box->layoutIfNeeded();
        EXPECT_LE(label->frame().height(), lineHeight);
        EXPECT_GE(label->frame().minY(), 0);
        EXPECT_LE(label->frame().maxY(), TSNShareView::kHashtagHeight);
        EXPECT_LE(label->frame().maxX(), width);
    }
    box->removeFromSuperview();
}

TEST(TSNEditorShareController, PixelDigestTellsPicturesApart) {
    const auto a = solid(4, 4, 1, 2, 3);
    EXPECT_EQ(TSNEditorShareController::pixelDigest(a),
              TSNEditorShareController::pixelDigest(solid(4, 4, 1, 2, 3)));
    EXPECT_NE(TSNEditorShareController::pixelDigest(a),
              TSNEditorShareController::pixelDigest(solid(4, 4, 1, 2, 4)));
    EXPECT_NE(TSNEditorShareController::pixelDigest(a),
              TSNEditorShareController::pixelDigest(solid(2, 8, 1, 2, 3)));
}

} // namespace
