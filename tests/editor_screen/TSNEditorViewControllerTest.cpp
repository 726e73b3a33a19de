// The editor screen: the double tap and the text input, the panel column's requests, Restart,
// the size change and the photo.

#include "tests/editor_screen/EditorScreenTestSupport.h"

#include "adjustments/TSNImageProcessor.h"
#include "analytics/ScopedRecordingAnalytics.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "share/TSNShareToolView.h"
#include "share/TSNShareView.h"
#include "share/TSNSharingHashtagView.h"
#include "share/VXRActivityViewController.h"
#include "text/TSNDefaultElementText.h"
#include "tools/TSNColorManager.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/TransitionCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace editorscreentest {
namespace {

using editortest::BoxElement;

// Fixture with nothing of its own: each test gets EditorScreenTest's window and editor helpers,
// the recording column and the ScopedActiveStyle member that puts the shared style back when the
// test ends.
class TSNEditorViewControllerTest : public EditorScreenTest {};

// Depth-first search of root's subviews for a button whose normal-state title equals title. Root
// itself is never checked, each child is checked before its own subtree, and the first match in
// subview order wins. It returns nullptr when nothing matches, which callers turn into a failed
// ASSERT_TRUE.
std::shared_ptr<kit::Button> buttonTitled(const kit::View& root, const std::string& title) {
    for (const auto& child : root.subviews()) {
        if (auto button = std::dynamic_pointer_cast<kit::Button>(child);
            button && button->title(kit::ControlState::Normal) == title) {
            return button;
        }
        if (auto found = buttonTitled(*child, title)) {
            return found;
        }
    }
    return nullptr;
}

// A double tap at canvas point (120, 90) must create a text element centred exactly on the tap,
// active and empty. It opens the overlay with its input as first responder, hides the column and
// puts the canvas in the editing state. Done with nothing typed removes the element again, brings
// the column back and leaves Restart disabled, because the canvas is empty.
TEST_F(TSNEditorViewControllerTest, DoubleTapOpensAnEmptyElementThatGoesWhenLeftEmpty) {
    showEditor();
    const gfx::Point p(120, 90);
    // The finger simulator works in window coordinates, so the canvas point is converted first.
    m_fingers.doubleTap(inWindow(p));
    runUntilIdle();

    ASSERT_EQ(canvas()->drawableElements().size(), 1u);
    const auto element =
        std::dynamic_pointer_cast<TSNTextElementView>(canvas()->drawableElements()[0]);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->center(), p);
    EXPECT_TRUE(element->isActive());
    EXPECT_EQ(element->text(), "");
    EXPECT_TRUE(m_column->hidden);
    EXPECT_EQ(canvas()->state(), TSNDrawableElementsEditorView::kStateEditing);
    auto overlay = m_editor->elementEditorView();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->inputTextView()->isFirstResponder());

    overlay->donePressed();
    // Releasing the test's own reference leaves the overlay held only by whatever the editor
    // keeps, which the check below then sees.
    overlay.reset();
    runUntilIdle();
    EXPECT_TRUE(canvas()->drawableElements().empty());
    EXPECT_FALSE(m_column->hidden);
    EXPECT_FALSE(m_editor->elementEditorView());
    EXPECT_FALSE(m_column->restartEnabled);
    EXPECT_EQ(canvas()->state(), TSNDrawableElementsEditorView::kStateNormal);
}

// "  Summer \n" is stored as "Summer": the leading spaces, the trailing space and the newline are
// all trimmed. A non-empty text keeps the element and enables Restart both in the column and on
// the editor.
TEST_F(TSNEditorViewControllerTest, TypedTextIsStoredTrimmedAndTheElementStays) {
    showEditor();
    m_fingers.doubleTap(inWindow({150, 100}));
    runUntilIdle();
    const auto overlay = m_editor->elementEditorView();
    ASSERT_TRUE(overlay);
    overlay->inputTextView()->insertText("  Summer \n");
    // The element stays alive while the overlay finishes, even with nobody else holding it.
    overlay->donePressed();
    runUntilIdle();
    ASSERT_EQ(canvas()->drawableElements().size(), 1u);
    const auto element =
        std::static_pointer_cast<TSNTextElementView>(canvas()->drawableElements()[0]);
    EXPECT_EQ(element->text(), "Summer");
    // A width above 20 points shows the element was sized to hold its text.
    EXPECT_GT(element->size().width, 20);
    EXPECT_TRUE(m_column->restartEnabled);
    EXPECT_TRUE(m_editor->isRestartEnabled());
}

// For each tap near an edge, the element placed after Done must keep its cross button wholly
// inside the canvas bounds. Its frame must also stay inside whenever there is room for it.
TEST_F(TSNEditorViewControllerTest, TextTypedNearAnEdgeStaysInsideWithItsCross) {
    showEditor();
    const gfx::Rect area = canvas()->bounds();
    struct Case {
        const char* name;
        gfx::Point tap;
        const char* text;
    };
    const Case cases[] = {
        {"right edge", {area.maxX() - 4, area.midY()}, "Summer"},
        // (The panel column lies over the photo's left edge: a tap there does not reach it.)
        {"left side", {area.minX() + 70, area.midY()}, "Summer holidays"},
        {"top right corner", {area.maxX() - 10, area.minY() + 3}, "Summer"},
        {"bottom edge", {area.midX(), area.maxY() - 2}, "Two\nlines"},
        {"middle", {area.midX(), area.midY()}, "Summer"},
        {"wider than the photo",
         {area.midX(), area.midY()},
         "A line far too long for the photo to hold it whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fingers.doubleTap(inWindow(c.tap));
        runUntilIdle();
        const auto overlay = m_editor->elementEditorView();
        ASSERT_TRUE(overlay);
        overlay->inputTextView()->insertText(c.text);
        overlay->donePressed();
        // Half a second passes so the element's placement after Done has settled before any frames
        // are read.
        runFor(0.5);
        const auto element = canvas()->activeView();
        ASSERT_TRUE(element);
        const gfx::Rect content = element->frame();
        const auto& cross = element->crossButton();
        // The cross frame is in the element's coordinates. Converting it to the canvas lets it be
        // compared with area in one space.
        const gfx::Rect crossFrame = element->convertRectTo(cross->frame(), canvas().get());
        // The cross is whole inside the photo, and so is the text when it fits.
        EXPECT_EQ(area.intersection(crossFrame), crossFrame);
        // The fit condition is the content width plus half the cross width not exceeding the
        // canvas width. The "wider than the photo" text can fail this, and then only the cross is
        // checked.
        if (content.width() + cross->frame().width() / 2 <= area.width()) {
            EXPECT_EQ(area.intersection(content), content);
        }
        // Only the middle tap has room on every side, so only there must the centre equal the tap
        // exactly. Taps near an edge may have their element moved inward.
        if (std::string(c.name) == "middle") {
            EXPECT_EQ(element->center(), c.tap) << "a text with room where it was put stays";
        }
        // Clearing the canvas and waiting a second keeps one case's element and movement from
        // reaching the next tap.
        canvas()->removeAllElements();
        runFor(1);
    }
}

// Add Text puts an element with the default text at the canvas centre without opening the overlay.
// A later edit opens the overlay with an empty input rather than the default text. Done on that
// empty input keeps the element with the default text, unlike a double-tapped element, which goes.
TEST_F(TSNEditorViewControllerTest, AddTextKeepsTheDefaultTextThroughAnEmptyEdit) {
    showEditor();
    m_editor->panelEditorAddTextPressed();
    runUntilIdle();
    ASSERT_EQ(canvas()->drawableElements().size(), 1u);
    const auto element =
        std::static_pointer_cast<TSNTextElementView>(canvas()->drawableElements()[0]);
    const gfx::Rect b = canvas()->bounds();
    EXPECT_EQ(element->center(), gfx::Point(b.midX(), b.midY()));
    EXPECT_EQ(element->text(), TSNDefaultElementText());
    EXPECT_FALSE(m_editor->elementEditorView());
    EXPECT_EQ(m_editor->panelEditorElementToEditWithType(1), element);
    EXPECT_FALSE(m_editor->panelEditorElementToEditWithType(2));

    m_editor->editDrawableElement(element);
    const auto overlay = m_editor->elementEditorView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->inputTextView()->text(), "");
    overlay->donePressed();
    runUntilIdle();
    ASSERT_EQ(canvas()->drawableElements().size(), 1u);
    EXPECT_EQ(element->text(), TSNDefaultElementText());
}

// With a font name that no face matches, the element built from the active style must still
// measure more than 20 x 10 points.
TEST_F(TSNEditorViewControllerTest, AnUnresolvableActiveFontStillGivesAVisibleElement) {
    showEditor();
    TSNElementsConfigurations::sharedConfigs().setActiveFontName("No-Such-Face-Anywhere");
    const auto element = m_editor->actualTextElement();
    EXPECT_GT(element->size().width, 20);
    EXPECT_GT(element->size().height, 10);
}

// Three boxes enable Restart. The confirmation is added as the topmost subview of the editor's
// view and fades in: partly opaque at 0.15 s and fully at 0.35 s. Cancel takes it away and keeps
// the three elements. Remove takes every element and disables Restart.
TEST_F(TSNEditorViewControllerTest, RestartFadesInCancelKeepsAndRemoveTakesEverything) {
    showEditor();
    for (double x : {60.0, 120.0, 180.0}) {
        canvas()->addDrawableElement(BoxElement::make({30, 20}), {x, 60});
    }
    EXPECT_TRUE(m_column->restartEnabled);

    m_editor->panelEditorRestartPressed();
    const auto confirmation = m_editor->restartView();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->superview(), m_editor->view());
    EXPECT_EQ(m_editor->view()->subviews().back(), confirmation);
    // At 0.15 s the presentation layer's opacity lies between 0.2 and 0.8, which shows the fade is
    // animated rather than set at once.
    runFor(0.15);
    EXPECT_GT(confirmation->layer()->presentation().opacity, 0.2);
    EXPECT_LT(confirmation->layer()->presentation().opacity, 0.8);
    runFor(0.2);
    EXPECT_DOUBLE_EQ(confirmation->alpha(), 1);

    auto cancel = buttonTitled(*confirmation, "Cancel");
    ASSERT_TRUE(cancel);
    // Tapping the button's centre in window coordinates goes through hit testing, not through the
    // action directly.
    m_fingers.tap(
        cancel->convertPointTo({cancel->bounds().midX(), cancel->bounds().midY()}, m_window.get()));
    runFor(0.4);
    EXPECT_FALSE(m_editor->restartView());
    EXPECT_FALSE(confirmation->superview());
    EXPECT_EQ(canvas()->drawableElements().size(), 3u);

    m_editor->panelEditorRestartPressed();
    runFor(0.4);
    auto remove = buttonTitled(*m_editor->restartView(), "Remove");
    ASSERT_TRUE(remove);
    m_fingers.tap(
        remove->convertPointTo({remove->bounds().midX(), remove->bounds().midY()}, m_window.get()));
    runFor(0.4);
    EXPECT_TRUE(canvas()->drawableElements().empty());
    EXPECT_FALSE(m_editor->restartView());
    EXPECT_FALSE(m_column->restartEnabled);
}

// On "pad", exactly one subview of the confirmation's background that is neither a button nor a
// label has a 2-point border. It has a corner radius of 30 and a left edge 30 points left of the
// Cancel button. On "phone-667" no such subview exists.
TEST_F(TSNEditorViewControllerTest, ThePadConfirmationHasABorderedFrameAndThePhoneNone) {
    for (const char* profile : {"pad", "phone-667"}) {
        SCOPED_TRACE(profile);
        // The profile scope must be in place before showEditor, so the window is made at that
        // profile's screen size.
        kit::ScopedDeviceProfile device(profile);
        showEditor();
        m_editor->panelEditorRestartPressed();
        runFor(0.4);
        const auto background = m_editor->restartView()->subviews().front();
        int bordered = 0;
        for (const auto& part : background->subviews()) {
            if (!std::dynamic_pointer_cast<kit::Button>(part) &&
                !std::dynamic_pointer_cast<kit::Label>(part) && part->layer()->borderWidth() == 2) {
                ++bordered;
                EXPECT_DOUBLE_EQ(part->layer()->cornerRadius(), 30);
                const auto cancel = buttonTitled(*background, "Cancel");
                EXPECT_DOUBLE_EQ(part->frame().minX(), cancel->frame().minX() - 30);
            }
        }
        EXPECT_EQ(bordered, std::string(profile) == "pad" ? 1 : 0);
    }
}

TEST_F(TSNEditorViewControllerTest, SizeChangeScalesTheElementsOnceByTheFittingFactor) {
    kit::ScopedDeviceProfile pad("pad");
    struct Case {
        int photoWidth;
        int photoHeight;
        double factor;
    };
    // A 3:2 photo fills 768 x 512 of the portrait pad: the landscape pad lets it grow by
    // 1024 / 768 (768 / 512 = 1.5 is larger). A square photo of 768 x 768 cannot grow.
    for (const Case& c : {Case{1536, 1024, 4.0 / 3}, Case{1024, 1024, 1.0}}) {
        SCOPED_TRACE(c.photoWidth);
        showEditor(kittest::solidImage(c.photoWidth, c.photoHeight, gfx::Color(0.3, 0.5, 0.7)));
        // In portrait the photo view is 768 wide for both photos, which is the base the factor is
        // measured from.
        ASSERT_DOUBLE_EQ(m_editor->imageEditorView()->bounds().size.width, 768);
        auto element = BoxElement::make({40, 20});
        canvas()->addDrawableElement(element, {300, 200});
        const auto coordinator =
            std::make_shared<kit::TransitionCoordinator>(gfx::Size(1024, 768), 0);
        m_editor->viewWillTransitionToSize({1024, 768}, coordinator);
        // If the second delivery scaled again, the 3:2 photo's element would reach (4/3)² and fail
        // the check.
        m_editor->viewWillTransitionToSize({1024, 768}, coordinator); // delivered again
        EXPECT_NEAR(element->scale(), c.factor, 1e-9);
        // The centre x of 300 becomes 400 for the 3:2 photo and stays 300 for the square one, so
        // positions scale by the same factor as sizes.
        EXPECT_NEAR(element->center().x, 300 * c.factor, 1e-9);
    }
}

// Replacing the photo keeps the elements, resets the panel adjustments (blur 5 back to 0) and
// resizes the photo view to the new 1:2 aspect. An empty image leaves both the photo and the
// elements as they were.
TEST_F(TSNEditorViewControllerTest, ANewPhotoKeepsTheElementsAndANilOneChangesNothing) {
    showEditor();
    canvas()->addDrawableElement(BoxElement::make({30, 20}), {60, 60});
    const auto model = m_editor->imageEditorToEditInPanelEditor();
    model->setBlurRadius(5);

    const gfx::Image portrait = landscapePhoto(300, 600);
    // The count is taken before the new photo, so waitForPhoto waits for a picture after the one
    // already shown.
    const auto shown = shownPictures();
    TSNScopedRateReviewEvents events;
    m_editor->editImage(portrait);
    // The photo under the elements was replaced: the spot "AdsAfterUpdateImage" is offered.
    EXPECT_EQ(events.events(), std::vector<std::int64_t>{4});
    waitForPhoto(shown);
    EXPECT_EQ(m_editor->imageToEdit().pixelWidth(), 300);
    EXPECT_DOUBLE_EQ(model->blurRadius(), 0); // the adjustments start again
    const gfx::Size view = m_editor->imageEditorView()->bounds().size;
    EXPECT_NEAR(view.width / view.height, 0.5, 1e-3);
    EXPECT_EQ(canvas()->drawableElements().size(), 1u);

    // A nil image from a closed picker keeps the photo and the elements.
    m_editor->editImage({});
    EXPECT_TRUE(m_editor->imageToEdit().sharesPixelsWith(portrait));
    EXPECT_EQ(canvas()->drawableElements().size(), 1u);
}

// A detection for an older photo that reports after a newer photo was given must not change the
// active colour. Only the newest photo's detail colour becomes active, and the text element built
// afterwards takes it.
TEST_F(TSNEditorViewControllerTest, TheDetailColourOfTheNewestPhotoOnlyBecomesTheActiveColour) {
    // White with dark blocks gives a detail colour (dark green); a flat picture gives none.
    gfx::ImageContext context(gfx::Size(200, 150), gfx::Opacity::Opaque, 1);
    auto& canvas = context.canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, 200, 150));
    const std::pair<gfx::Rect, gfx::Color> blocks[] = {
        {{40, 20, 140, 40}, gfx::Color(0.1, 0.1, 0.5)},
        {{40, 70, 100, 25}, gfx::Color(0.6, 0.1, 0.1)},
        {{40, 110, 60, 20}, gfx::Color(0.1, 0.45, 0.1)}};
    for (const auto& [rect, color] : blocks) {
        canvas.setFillColor(color);
        canvas.fillRect(rect);
    }
    const gfx::Image withDetail = context.takeImage();
    const gfx::Image flat = kittest::solidImage(200, 150, gfx::Color(0.1, 0.1, 0.5));
    auto& configs = TSNElementsConfigurations::sharedConfigs();
    // This colour differs from every block, so any change caused by the stale detection would
    // show.
    const gfx::Color before(0.9, 0.9, 0.2);

    configs.setActiveColor(before);
    m_editor = TSNEditorViewController::make();
    m_editor->editImage(withDetail);
    m_editor->editImage(flat); // before the first detection can report
    show();
    // Both detections have reported, the stale one with its detail colour included.
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] { return m_editor->colorDetectionsReported() >= 2; }, testsupport::kWorkLimitSeconds));
    ASSERT_EQ(m_editor->colorDetectionsReported(), 2u);
    // The flat photo gives no detail colour and the first result is stale, so the active colour
    // stays at before.
    EXPECT_EQ(configs.activeColor(), before);

    m_editor->editImage(withDetail);
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] { return m_editor->colorDetectionsReported() >= 3; }, testsupport::kWorkLimitSeconds));
    // The expected colour is the green block's own. Red and green are printed to help read a
    // failure.
    EXPECT_TRUE(tsn_isEqualToColor(configs.activeColor(), gfx::Color(0.1, 0.45, 0.1)))
        << configs.activeColor().red << " " << configs.activeColor().green;
    EXPECT_EQ(m_editor->actualTextElement()->color(), configs.activeColor());
}

// Turning Preview on hides the column and puts the canvas in the editing state. A text added by
// double tap during preview must not bring back the column or the normal state. Only a second tap
// on Preview does.
TEST_F(TSNEditorViewControllerTest, PreviewStaysOnThroughTextInput) {
    showEditor();
    const auto preview = m_editor->shareToolView()->previewButton();
    m_fingers.tap(preview->convertPointTo(preview->bounds().center(), nullptr));
    runUntilIdle();
    ASSERT_TRUE(m_editor->shareToolView()->previewButtonSelected());
    EXPECT_TRUE(m_column->hidden);
    EXPECT_EQ(canvas()->state(), TSNDrawableElementsEditorView::kStateEditing);

    m_fingers.doubleTap(inWindow({150, 100}));
    runUntilIdle();
    auto overlay = m_editor->elementEditorView();
    ASSERT_TRUE(overlay);
    overlay->inputTextView()->insertText("Dusk");
    overlay->donePressed();
    overlay.reset();
    runUntilIdle();
    ASSERT_EQ(canvas()->drawableElements().size(), 1u);
    // Still in preview: no cross, no column.
    EXPECT_EQ(canvas()->state(), TSNDrawableElementsEditorView::kStateEditing);
    EXPECT_TRUE(m_column->hidden);

    m_fingers.tap(preview->convertPointTo(preview->bounds().center(), nullptr));
    runUntilIdle();
    EXPECT_EQ(canvas()->state(), TSNDrawableElementsEditorView::kStateNormal);
    EXPECT_FALSE(m_column->hidden);
}

// After Send, nothing is reported at 1.9 s. By 2.1 s there is one "Colors. Custom VS Preset" event
// for each element on the canvas, and exactly as many carry Type "custom" as have a colour the
// manager counts as custom.
TEST_F(TSNEditorViewControllerTest, TwoSecondsAfterSendEveryElementsColourIsReported) {
    analytics::ScopedRecordingAnalytics analytics;
    showEditor();
    const gfx::Color custom(0.2, 0.7, 0.4);
    TSNColorManager::sharedManager().addCustomColor(custom);
    auto mine = BoxElement::make({30, 20});
    mine->setColor(custom);
    canvas()->addDrawableElement(mine, {60, 60});
    canvas()->addDrawableElement(BoxElement::make({30, 20}), {160, 60});
    // This collects the Type parameter of each colour event in call order. at() throws if an event
    // has no Type.
    const auto colourReports = [&analytics] {
        std::vector<std::string> types;
        for (const auto& call : analytics.calls()) {
            if (call.name == "Colors. Custom VS Preset") {
                types.push_back(call.parameters.at("Type"));
            }
        }
        return types;
    };

    m_editor->shareToolView()->sendPressed();
    runFor(1.9);
    EXPECT_TRUE(colourReports().empty());
    // The canvas at that moment: an element added after Send counts too.
    canvas()->addDrawableElement(BoxElement::make({30, 20}), {260, 60});
    runFor(0.2);
    const auto reports = colourReports();
    ASSERT_EQ(reports.size(), 3u);
    // The number of custom colours is counted from the canvas rather than assumed to be 1, because
    // every element's colour is checked against the same manager.
    std::ptrdiff_t customs = 0;
    for (const auto& element : canvas()->drawableElements()) {
        customs += TSNColorManager::sharedManager().colorIsCustom(element->color()) ? 1 : 0;
    }
    EXPECT_GE(customs, 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "custom"), customs);
    // The custom colour is removed so it does not stay in the shared manager for later tests. The
    // wait lets the remaining work end while the screen is still up.
    TSNColorManager::sharedManager().removeCustomColor(custom);
    runFor(2);
}

// On the pad, the activity sheet opened from More is dismissed during a window size change. A new
// sheet instance is then presented after the turned editor's picture is rendered.
TEST_F(TSNEditorViewControllerTest, ThePadShareSheetGoesForARotationAndComesBackAfterIt) {
    kit::ScopedDeviceProfile pad("pad");
    showEditor();
    const auto tool = m_editor->shareToolView();
    tool->sendPressed();
    runFor(1);
    ASSERT_TRUE(tool->shareView());
    tool->shareView()->moreAction();
    // The result of runUntil is not asserted here. The ASSERT on the cast below fails if no sheet
    // came up.
    base::RunLoop::main().runUntil([&] { return m_editor->presentedViewController() != nullptr; },
                                   testsupport::kWorkLimitSeconds);
    const auto first =
        std::dynamic_pointer_cast<VXRActivityViewController>(m_editor->presentedViewController());
    ASSERT_TRUE(first);

    m_window->transitionToSize({1024, 768});
    runFor(1);
    EXPECT_FALSE(first->presentingViewController()); // taken away for the turn
    // It comes back once the picture of the turned editor is rendered (on a worker).
    base::RunLoop::main().runUntil(
        [&] {
            const auto shown = m_editor->presentedViewController();
            return shown != nullptr && shown != first;
        },
        testsupport::kWorkLimitSeconds);
    const auto restored =
        std::dynamic_pointer_cast<VXRActivityViewController>(m_editor->presentedViewController());
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, first);
    // Dismissing without animation and waiting 3 s lets the sheet and its work end within this
    // test.
    m_editor->dismissViewController(false);
    runFor(3);
}

// On "phone-480", a 1000 x 1000 photo is shown 320 points wide between the top of the window and
// the Send button. It stays above the hashtag view while the share panel is open. After close it
// comes back to within 20 points above Send.
TEST_F(TSNEditorViewControllerTest, OnTheShortPhoneSendAndTheSharePanelLeaveTheSquarePhotoClear) {
    kit::ScopedDeviceProfile phone("phone-480");
    showEditor(kittest::solidImage(1000, 1000, gfx::Color(0.3, 0.5, 0.7)));
    const auto tool = m_editor->shareToolView();
    const auto photoInWindow = [&] {
        const auto photo = m_editor->imageEditorView();
        return photo->convertRectTo(photo->bounds(), nullptr);
    };
    ASSERT_DOUBLE_EQ(photoInWindow().width(), 320);
    const gfx::Rect send = tool->sendButton()->convertRectTo(tool->sendButton()->bounds(), nullptr);
    // The 1e-9 allowance absorbs rounding in the converted rectangles.
    EXPECT_LE(photoInWindow().maxY(), send.minY() + 1e-9);
    EXPECT_GE(photoInWindow().minY(), 0);

    tool->sendPressed();
    runFor(1);
    ASSERT_TRUE(tool->shareView());
    const auto hashtag = tool->shareView()->hashtagView();
    EXPECT_LE(photoInWindow().maxY(),
              hashtag->convertRectTo(hashtag->bounds(), nullptr).minY() + 1e-9);
    EXPECT_GE(photoInWindow().minY(), 0);

    tool->closeShareView(*tool->shareView());
    runFor(1);
    EXPECT_LE(photoInWindow().maxY(), send.minY() + 1e-9);
    EXPECT_GT(photoInWindow().maxY(), send.minY() - 20); // back down, as near Send as it may be
    runFor(2);
}

TEST_F(TSNEditorViewControllerTest, TheActiveStyleATestChangesIsPutBack) {
    auto& configs = TSNElementsConfigurations::sharedConfigs();
    const gfx::Color color = configs.activeColor();
    const std::string font = configs.activeFontName();
    const std::int64_t alignment = configs.activeAlignment();
    {
        ScopedActiveStyle style;
        configs.setActiveColor(gfx::Color(0.3, 0.2, 0.1));
        configs.setActiveFontName("Lobster-Regular");
        // The alignment is changed to a value different from the current one (2 if it was 0,
        // otherwise 0), so that putting it back is really tested.
        configs.setActiveAlignment(alignment == 0 ? 2 : 0);
    }
    EXPECT_EQ(configs.activeColor(), color);
    EXPECT_EQ(configs.activeFontName(), font);
    EXPECT_EQ(configs.activeAlignment(), alignment);
}

TEST_F(TSNEditorViewControllerTest, TheFinalPictureDrawsElementsAtThePhotosFactor) {
    // A 1200-pixel photo at the screen's scale 2 is 600 points wide; the photo view is 375: the
    // factor is 1.6.
    showEditor(kittest::solidImage(1200, 800, gfx::Color(0, 0, 1)));
    auto element = BoxElement::make({50, 25});
    element->setColor(gfx::Color(1, 0, 0));
    canvas()->addDrawableElement(element, {100, 50});
    gfx::Image picture;
    // The picture comes back through the callback, so the run loop is spun until it arrives.
    m_editor->imageProcessor()->processedImage([&](const gfx::Image& image) { picture = image; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !picture.isNull(); },
                                               testsupport::kWorkLimitSeconds));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelWidth(), 1200);
    EXPECT_DOUBLE_EQ(picture.scale(), 2);
    // Centre (160, 80) points, size 80 x 40 points: pixels 240..400 x 120..200.
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 320, 160), kittest::kRed));
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 243, 123), kittest::kRed));
    // Probes four pixels beyond the left (236), right (404) and top (116) edges must still be
    // photo blue, so the element is neither larger than 240..400 x 120..200 nor shifted. Pixel
    // (243, 123) checks just inside its corner.
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 236, 160), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 404, 160), kittest::kBlue));
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 320, 116), kittest::kBlue));
}

} // namespace
} // namespace editorscreentest

namespace editorscreentest {
namespace {

// Processing an empty image gives a null result. The preview thumbnail is not null and at most 300
// wide, and the original image shares pixels with the panel model's preview. A filter stage that
// yields no recipe makes the preview null.
TEST_F(TSNEditorViewControllerTest, ThumbnailsOfNothingOrOfAFilterThatGivesNothingAreNull) {
    showEditor();
    canvas()->addDrawableElement(editortest::BoxElement::make({30, 20}), {60, 60});
    const auto& processor = m_editor->imageProcessor();
    EXPECT_TRUE(processor->processImage({}, nullptr).isNull());
    const gfx::Image preview = processor->processedPreviewImage();
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(preview.size().width, 300);
    EXPECT_TRUE(processor->originalImage().sharesPixelsWith(
        m_editor->imageEditorToEditInPanelEditor()->previewImage()));

    // The stage ignores its input and returns an empty optional for every recipe.
    m_editor->imageEditorToEditInPanelEditor()->setActiveFilterStage(
        [](const imaging::Recipe&) { return std::optional<imaging::Recipe>(); });
    EXPECT_TRUE(processor->processedPreviewImage().isNull());
}

} // namespace
} // namespace editorscreentest

namespace editorscreentest {
namespace {

TEST_F(TSNEditorViewControllerTest, TheCrossOfTheActiveElementRemovesIt) {
    showEditor();
    auto element = editortest::BoxElement::make({60, 30});
    canvas()->addDrawableElement(element, {150, 100});
    runFor(1);
    // The cross centre is in element coordinates and is converted to the window for the finger.
    const gfx::Point cross = element->convertPointTo(element->crossButton()->center(), nullptr);
    // The cross is held for 0.1 s rather than tapped.
    m_fingers.longPress(cross, 0.1);
    runFor(1);
    EXPECT_TRUE(canvas()->drawableElements().empty());
}

// With the hint for a new element on screen, tapping Send must take the hint off its superview and
// mark it dismissed without success. Hint type 0 stays available afterwards.
TEST_F(TSNEditorViewControllerTest, SendTakesAwayTheHintOfANewElementWithoutCountingIt) {
    startSession(true);
    showEditor();
    m_editor->panelEditorAddTextPressed();
    runUntilIdle();
    const auto hint = canvas()->presentedHintView();
    ASSERT_TRUE(hint);
    ASSERT_TRUE(hint->window());

    const auto send = m_editor->shareToolView()->sendButton();
    m_fingers.tap(send->convertPointTo(
        gfx::Point(send->bounds().width() / 2, send->bounds().height() / 2), nullptr));
    runUntilIdle();
    ASSERT_FALSE(m_editor->presentedViewController());
    EXPECT_EQ(hint->superview(), nullptr) << "the share panel covers the element";
    EXPECT_TRUE(hint->isDismissed());
    EXPECT_FALSE(hint->hasSucceeded());
    EXPECT_TRUE(TSNHintManager::sharedManager()->isAvailibleForType(0));
    // The saved picture's work ends before the screen goes.
    runFor(2);
}

} // namespace
} // namespace editorscreentest
