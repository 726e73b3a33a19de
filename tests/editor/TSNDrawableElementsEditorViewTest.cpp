// The canvas: selection by tap and drag, dragging with snapping and guide lines, routing of the
// two-finger gestures to the active element, z-order, deletion with the cross, the element
// list's notices and the editing state.

#include "EditorTestSupport.h"

#include "editor/UIView+TSNRotation.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editortest {
namespace {

// Short name for the one finger that the drags use.
constexpr std::uint64_t kF = kit::Fingers::kFirstFinger;

class CanvasTest : public EditorTest {
protected:
    // The list notices are cleared after subscribing, dropping anything delivered on subscription,
    // so counts start at the first add.
    CanvasTest() {
        m_canvas = TSNDrawableElementsEditorView::make(gfx::Rect(0, 0, 400, 600));
        m_canvas->setDelegate(m_delegate);
        m_window->addSubview(m_canvas);
        m_listSubscription = m_canvas->observableDrawableElements().subscribe(
            [this](const TSNDrawableElementsEditorView::Elements& list) {
                m_listNotices.push_back(list.size());
            });
        m_listNotices.clear();
        runUntilIdle();
    }

    // Only type 1 elements are editable. Idling lets the activation and list notices arrive before
    // returning.
    std::shared_ptr<BoxElement> add(gfx::Point at, gfx::Size content = {60, 40}, int type = 2) {
        auto element = BoxElement::make(content, type, type == 1);
        m_canvas->addDrawableElement(element, at);
        runUntilIdle();
        return element;
    }

    /// Finger down at `from`, moved in steps to `to`, not lifted.
    void dragWithoutLifting(gfx::Point from, gfx::Point to, int steps = 8) {
        m_fingers.down(kF, from);
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            m_fingers.wait(0.02);
            m_fingers.move(kF, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
    }

    // Returns the subview count when the view is not found.
    std::size_t subviewIndex(const std::shared_ptr<kit::View>& view) const {
        const auto& subviews = m_canvas->subviews();
        return std::size_t(std::find(subviews.begin(), subviews.end(), view) - subviews.begin());
    }

    std::shared_ptr<RecordingCanvasDelegate> m_delegate =
        std::make_shared<RecordingCanvasDelegate>();
    std::shared_ptr<TSNDrawableElementsEditorView> m_canvas;
    // Held by the fixture so the subscription lasts as long as the test.
    base::Disposable m_listSubscription;
    std::vector<std::size_t> m_listNotices;
};

// Each add publishes the new list size and activates the newest element. That element is wired to
// the canvas as delegate, data source and grid view. Without a point, the element is centred on
// the canvas at (200, 300).
TEST_F(CanvasTest, AddingWiresActivatesAndPublishesTheElement) {
    auto a = add({100, 100});
    auto b = add({300, 400});
    EXPECT_EQ(m_canvas->drawableElements(), (TSNDrawableElementsEditorView::Elements{a, b}));
    EXPECT_EQ(m_listNotices, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(m_delegate->log, (Log{"activate", "activate"}));
    EXPECT_EQ(m_canvas->activeView(), b);
    EXPECT_FALSE(a->isActive());
    EXPECT_DOUBLE_EQ(a->crossButton()->alpha(), 0);
    EXPECT_DOUBLE_EQ(b->crossButton()->alpha(), 1);
    EXPECT_EQ(b->delegate().get(), m_canvas.get());
    EXPECT_EQ(b->autoAlignableViewDataSource().get(), m_canvas.get());
    EXPECT_EQ(b->autoAlignableViewDelegate(), m_canvas->autoAlignableGridView());

    auto centred = BoxElement::make({10, 10});
    m_canvas->addDrawableElement(centred);
    EXPECT_EQ(centred->center(), gfx::Point(200, 300));
}

TEST_F(CanvasTest, SelectingTheBottomElementPutsItOnTopWithoutANotice) {
    auto a = add({100, 100});
    auto b = add({200, 300});
    auto c = add({300, 500});
    m_delegate->log.clear();
    m_listNotices.clear();

    m_fingers.tap({100, 100});
    runFor(1);

    EXPECT_EQ(m_canvas->activeView(), a);
    // Selecting moves an element to the end of the list and to the top of the subviews. The
    // reorder publishes no notice.
    EXPECT_EQ(m_canvas->drawableElements(), (TSNDrawableElementsEditorView::Elements{b, c, a}));
    EXPECT_TRUE(m_listNotices.empty());
    EXPECT_EQ(m_delegate->log, (Log{"activate"}));
    // The active element lies above the guide lines, which lie above the other elements.
    const std::size_t last = m_canvas->subviews().size() - 1;
    EXPECT_EQ(subviewIndex(a), last);
    EXPECT_EQ(subviewIndex(m_canvas->autoAlignableGridView()), last - 1);
    EXPECT_EQ(m_canvas->lastUsedElementForType(2), a);
    EXPECT_EQ(m_canvas->lastUsedElementForType(1), nullptr);
    EXPECT_EQ(m_canvas->elementAtPoint({300, 500}), c);
    EXPECT_EQ(m_canvas->elementAtPoint({10, 590}), nullptr);
}

TEST_F(CanvasTest, TapOnEmptyCanvasDeselectsButADragMovesTheActiveElement) {
    auto a = add({100, 100});
    m_delegate->log.clear();

    // The drag starts on empty canvas yet moves the active element by the finger's travel (30,
    // 40), from (100, 100) to (130, 140).
    m_fingers.drag({300, 400}, {330, 440});
    runFor(1);
    EXPECT_EQ(m_canvas->activeView(), a) << "a tap that becomes a drag does not deselect";
    EXPECT_NEAR(a->center().x, 130, 1e-6);
    EXPECT_NEAR(a->center().y, 140, 1e-6);
    EXPECT_TRUE(m_delegate->log.empty());

    m_fingers.tap({300, 400});
    runFor(1);
    EXPECT_EQ(m_canvas->activeView(), nullptr);
    EXPECT_EQ(m_delegate->log, (Log{"deactivate"}));
}

TEST_F(CanvasTest, APanSelectsTheElementItBeginsOnAndNothingOnEmptyCanvas) {
    auto a = add({100, 100});
    auto b = add({300, 400});
    m_canvas->deactivateElements();
    m_delegate->log.clear();

    // With nothing active, a pan on empty canvas moves no element.
    m_fingers.drag({300, 500}, {200, 550});
    runFor(1);
    EXPECT_EQ(m_canvas->activeView(), nullptr);
    EXPECT_EQ(a->center(), gfx::Point(100, 100));
    EXPECT_EQ(b->center(), gfx::Point(300, 400));

    // The drag from a's centre travels (60, 80), a length of 100. The element therefore moves up
    // to 100 points along a 4 : 3 direction, less any hysteresis.
    m_fingers.drag({100, 100}, {160, 180});
    runFor(1);
    EXPECT_EQ(m_canvas->activeView(), a);
    EXPECT_EQ(m_delegate->log, (Log{"activate"}));
    // It follows the finger from where it stood; the travel before the pan began (the pan's
    // hysteresis) is dropped when it is selected.
    const double moved = std::hypot(a->center().x - 100, a->center().y - 100);
    EXPECT_LE(moved, 100 + 1e-6);
    EXPECT_GE(moved, 100 - kit::PanGestureRecognizer::kHysteresis - 1);
    EXPECT_NEAR((a->center().y - 100) / (a->center().x - 100), 80.0 / 60.0, 0.05);
}

TEST_F(CanvasTest, DraggingNearAnotherCentreSnapsAndShowsTheGuidesUntilLifted) {
    struct Case {
        const char* name;
        double offset;
        bool snaps;
    };
    const std::vector<Case> cases{{"3.9 points away", 3.9, true},
                                  {"4.0 points away", 4.0, false},
                                  {"3.9 points on the other side", -3.9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = add({100, 100});
        auto b = add({300, 400}); // active
        const auto& grid = m_canvas->autoAlignableGridView();

        // b is dragged onto a's centre plus the offset on both axes, so each axis is tested
        // against the 4-point snap edge.
        dragWithoutLifting({300, 400}, {100 + c.offset, 100 + c.offset});
        if (c.snaps) {
            EXPECT_NEAR(b->center().x, 100, 1e-6);
            EXPECT_NEAR(b->center().y, 100, 1e-6);
            ASSERT_NE(grid->horizontalLine(), nullptr);
            ASSERT_NE(grid->verticalLine(), nullptr);
            // The line named horizontalLine is 1 wide and spans the 600-point height at x 100.
            // verticalLine is 1 high and spans the 400-point width at y 100.
            EXPECT_EQ(grid->horizontalLine()->frame(), gfx::Rect(100, 0, 1, 600));
            EXPECT_EQ(grid->verticalLine()->frame(), gfx::Rect(0, 100, 400, 1));
        } else {
            EXPECT_NEAR(b->center().x, 100 + c.offset, 1e-6);
            EXPECT_NEAR(b->center().y, 100 + c.offset, 1e-6);
            EXPECT_EQ(grid->horizontalLine(), nullptr);
            EXPECT_EQ(grid->verticalLine(), nullptr);
        }

        // Moving on past the snap distance takes the line away at once.
        m_fingers.move(kF, {100 + c.offset, 130});
        EXPECT_EQ(grid->verticalLine(), nullptr);
        EXPECT_EQ(grid->horizontalLine() != nullptr, c.snaps);
        m_fingers.up(kF);
        EXPECT_EQ(grid->horizontalLine(), nullptr);
        EXPECT_EQ(grid->verticalLine(), nullptr);
        runFor(1);
        // Clears the canvas so each case starts with a fresh pair.
        m_canvas->removeAllElements();
    }
}

TEST_F(CanvasTest, ALoneElementSnapsToTheCanvasCentre) {
    auto a = add({100, 100});
    // (197, 302) is 3 and 2 points from the canvas centre. A lone element therefore snaps to it on
    // both axes.
    dragWithoutLifting({100, 100}, {197, 302});
    EXPECT_EQ(a->center(), gfx::Point(200, 300));
    EXPECT_NE(m_canvas->autoAlignableGridView()->horizontalLine(), nullptr);
    // Deactivating ends the guides.
    m_canvas->activateElement(nullptr);
    EXPECT_EQ(m_canvas->autoAlignableGridView()->horizontalLine(), nullptr);
    EXPECT_EQ(m_canvas->autoAlignableGridView()->verticalLine(), nullptr);
    m_fingers.up(kF);
}

TEST_F(CanvasTest, TheCrossDeletesOnlyTheActiveElement) {
    auto a = add({100, 100});
    auto b = add({300, 400});
    m_delegate->log.clear();
    m_listNotices.clear();

    // The inactive element's cross is hidden: pressing where it would be does not delete.
    const gfx::Point crossOfA = a->convertPointTo(a->crossButton()->center(), nullptr);
    m_fingers.longPress(crossOfA, 0.3);
    runFor(1);
    EXPECT_EQ(m_canvas->drawableElements().size(), 2u);

    m_canvas->activateElement(b);
    m_delegate->log.clear();
    const gfx::Point crossOfB = b->convertPointTo(b->crossButton()->center(), nullptr);
    m_fingers.longPress(crossOfB, 0.3);
    runFor(1);

    // Deleting removes b from both the list and the view tree and leaves nothing active. It
    // publishes a list of size 1 and activates no other element.
    EXPECT_EQ(m_canvas->drawableElements(), (TSNDrawableElementsEditorView::Elements{a}));
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(m_canvas->activeView(), nullptr);
    EXPECT_EQ(m_listNotices.back(), 1u);
    EXPECT_EQ(m_delegate->log.back(), "deactivate");
    EXPECT_EQ(std::count(m_delegate->log.begin(), m_delegate->log.end(), "activate"), 0);
}

TEST_F(CanvasTest, DoubleTapOnAnElementEditsItInsteadOfCreatingOne) {
    // The editor creates a text element on a double tap on the canvas.
    int created = 0;
    // Stands in for the editor's creating double tap. It counts how many times it fires.
    auto create = std::make_shared<kit::TapGestureRecognizer>(
        [&created](kit::GestureRecognizer&) { ++created; });
    create->setNumberOfTapsRequired(2);
    m_canvas->addGestureRecognizer(create);
    auto text = add({200, 300}, {120, 60}, 1);
    auto art = add({100, 100}, {60, 60}, 2);
    m_canvas->deactivateElements();
    m_delegate->log.clear();

    m_fingers.doubleTap({200, 300});
    runFor(1);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(m_canvas->activeView(), text);
    EXPECT_EQ(m_delegate->log, (Log{"activate", "edit"}));

    m_delegate->log.clear();
    m_fingers.doubleTap({100, 100});
    runFor(1);
    EXPECT_EQ(created, 0) << "an artwork takes the double tap without editing";
    EXPECT_EQ(m_delegate->log, (Log{"activate"}));

    // On empty canvas the double tap reaches the creating recognizer.
    m_fingers.doubleTap({300, 550});
    runFor(1);
    EXPECT_EQ(created, 1);
}

TEST_F(CanvasTest, InTheEditingStateTheActiveCrossStaysHidden) {
    auto a = add({100, 100});
    m_canvas->setState(TSNDrawableElementsEditorView::kStateEditing);
    // In the editing state the cross stays hidden for the active element, for a newly added one
    // and for one activated again.
    EXPECT_DOUBLE_EQ(a->crossButton()->alpha(), 0);
    auto b = add({300, 400});
    EXPECT_DOUBLE_EQ(b->crossButton()->alpha(), 0);
    m_canvas->activateElement(a);
    EXPECT_DOUBLE_EQ(a->crossButton()->alpha(), 0);

    m_canvas->setState(TSNDrawableElementsEditorView::kStateNormal);
    // Returning to normal shows only the active element's cross, animated. b stays hidden.
    EXPECT_DOUBLE_EQ(a->crossButton()->alpha(), 1);
    EXPECT_NE(a->crossButton()->layer()->animation("opacity"), nullptr) << "shown animated";
    EXPECT_DOUBLE_EQ(b->crossButton()->alpha(), 0);
}

TEST_F(CanvasTest, TwoFingerGesturesGoToTheActiveElementOnly) {
    auto a = add({200, 300}, {100, 50});
    m_canvas->deactivateElements();

    // The fingers move from 60 to 120 points apart, a scale of 2, while nothing is selected.
    m_fingers.pinch({200, 300}, 60, 120);
    runFor(1);
    EXPECT_DOUBLE_EQ(a->scale(), 1) << "nothing selected: nothing changes";

    m_canvas->activateElement(a);
    m_fingers.pinch({200, 300}, 60, 120);
    runFor(1);
    // The pinch begins after its hysteresis, so the scale grows by a little less than 2.
    EXPECT_GT(a->scale(), 1.8);
    EXPECT_LE(a->scale(), 2.0 + 1e-9);
    // The bounds follow the last rendered scale, not the live scale.
    EXPECT_NEAR(a->bounds().size.width, 100 * a->lastUpdatedScale(), 1e-6);

    // The rotation begins after its hysteresis; the travel before that is dropped when the
    // gesture is set to the element's angle.
    constexpr double kDegree = std::numbers::pi / 180;
    m_fingers.rotate({200, 300}, 60, 0, 60 * kDegree, 30);
    runFor(1);
    const double first = tsn_transformAngle(*a);
    EXPECT_GT(first, 50 * kDegree);
    EXPECT_LE(first, 60 * kDegree + 1e-6);
    // The cross is counter-rotated by the element's angle.
    EXPECT_NEAR(a->crossButton()->transform().rotationAngle(), -first, 1e-6) << "kept upright";

    m_fingers.rotate({200, 300}, 60, 0, 30 * kDegree, 30);
    runFor(1);
    const double turned = tsn_transformAngle(*a) - first;
    EXPECT_GT(turned, 20 * kDegree) << "turns on from the current angle";
    EXPECT_LE(turned, 30 * kDegree + 1e-6);
}

TEST_F(CanvasTest, ScalingAndClearing) {
    auto a = add({100, 100});
    auto b = add({50, 200});
    b->setScale(1.5);
    // Centres are multiplied about the origin and scales are multiplied: (100, 100) becomes (200,
    // 200) and b's 1.5 becomes 3.
    m_canvas->scaleElementsBy(2);
    EXPECT_EQ(a->center(), gfx::Point(200, 200));
    EXPECT_EQ(b->center(), gfx::Point(100, 400));
    EXPECT_DOUBLE_EQ(a->scale(), 2);
    EXPECT_DOUBLE_EQ(b->scale(), 3);

    m_delegate->log.clear();
    m_listNotices.clear();
    m_canvas->removeAllElements();
    EXPECT_TRUE(m_canvas->drawableElements().empty());
    EXPECT_EQ(a->superview(), nullptr);
    // Clearing publishes once, with size 0, and reports one deactivation.
    EXPECT_EQ(m_listNotices, (std::vector<std::size_t>{0}));
    EXPECT_EQ(m_delegate->log, (Log{"deactivate"}));
}

TEST_F(CanvasTest, AnElementIsMovedInAsLittleAsItTakesToShowItAndItsCross) {
    // The canvas is 400 x 600; its left 60 points lie under a column. A 60 x 40 box has its
    // 33-point cross sticking out 33 to the right and 16.5 above.
    const auto column = kit::View::make({0, 0, 60, 600});
    m_window->addSubview(column);
    m_canvas->setCoveredLeftEdge(column, 60);
    struct Case {
        const char* name;
        gfx::Point at;
        gfx::Size content;
        gfx::Point expected;
    };
    // Worked bounds for a 60 x 40 box: the centre x is kept within 90..337 (60 + 30, 400 - 33 -
    // 30) and y within 36.5..580. When the element cannot fit, the side with the cross wins. A
    // width of 350 gives 192, leaving the left edge under the column. A height of 700 gives 366.5,
    // leaving the bottom off the canvas.
    const Case cases[] = {
        {"inside already", {200, 300}, {60, 40}, {200, 300}},
        {"off the right edge", {390, 300}, {60, 40}, {400 - 33 - 30, 300}},
        {"under the column", {40, 300}, {60, 40}, {60 + 30, 300}},
        {"off the top", {200, 5}, {60, 40}, {200, 16.5 + 20}},
        {"off the bottom", {200, 595}, {60, 40}, {200, 600 - 20}},
        {"wider than the room right of the column", {200, 300}, {350, 40}, {400 - 33 - 175, 300}},
        {"wider than the canvas: the cross stays", {200, 300}, {500, 40}, {400 - 33 - 250, 300}},
        {"taller than the canvas: the cross stays", {200, 300}, {60, 700}, {200, 16.5 + 350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = add(c.at, c.content);
        m_canvas->keepElementInside(*element);
        EXPECT_NEAR(element->center().x, c.expected.x, 1e-9);
        EXPECT_NEAR(element->center().y, c.expected.y, 1e-9);
        // Removed so that each case is checked alone.
        m_canvas->removeElement(element);
    }
}

TEST_F(CanvasTest, FirstSessionHintsFollowTheUsersSteps) {
    // A new canvas is made after the first-session launch, so it is created under the new session
    // state.
    startSession(true);
    m_canvas = TSNDrawableElementsEditorView::make(gfx::Rect(0, 0, 400, 600));
    m_canvas->setDelegate(m_delegate);
    m_window->addSubview(m_canvas);

    auto text = add({200, 300}, {120, 60}, 1);
    auto hint = m_canvas->presentedHintView();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Double tap to edit text");
    EXPECT_EQ(hint->superview(), m_window) << "placed where the clipping canvas does not cut it";
    // Above the element, centred on it, clear of the cross sticking out above its top.
    EXPECT_NEAR(hint->frame().midX(), 200, 1e-6);
    // The element's top is 270. The hint's bottom sits half the cross's height above it, at 253.5.
    EXPECT_NEAR(hint->frame().maxY(), 270 - 33 / 2.0, 1e-6);

    m_fingers.doubleTap({200, 300});
    runFor(0.5);
    // The hint's success is recorded in the standard defaults under the key checked here.
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("0_hint_key"));
    EXPECT_EQ(hint->superview(), nullptr);
    // The next hint comes when the one before succeeds.
    ASSERT_NE(m_canvas->presentedHintView(), nullptr);
    EXPECT_EQ(m_canvas->presentedHintView()->text(), "Rotate & Resize with two fingers");

    hint = m_canvas->presentedHintView();
    m_fingers.pinch({200, 300}, 60, 90);
    runFor(0.5);
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("1_hint_key"));
    EXPECT_EQ(hint->superview(), nullptr);
    // Asking again after both hints succeeded hands back the same detached hint and presents
    // nothing new.
    m_canvas->showTextHintIfNeeded();
    EXPECT_EQ(m_canvas->presentedHintView(), hint) << "no new hint once both succeeded";
    EXPECT_EQ(hint->superview(), nullptr);
}

TEST_F(CanvasTest, HintsForArtworksAndOutsideTheFirstSession) {
    add({200, 300});
    EXPECT_EQ(m_canvas->presentedHintView(), nullptr) << "not the first session";

    startSession(true);
    m_canvas = TSNDrawableElementsEditorView::make(gfx::Rect(0, 0, 400, 600));
    m_window->addSubview(m_canvas);
    // For a type 2 element, the first hint shown is the two-finger one.
    add({200, 300}); // an artwork
    ASSERT_NE(m_canvas->presentedHintView(), nullptr);
    EXPECT_EQ(m_canvas->presentedHintView()->text(), "Rotate & Resize with two fingers");

    // A pinch with nothing selected still counts for the two-finger hint.
    m_canvas->deactivateElements();
    m_fingers.pinch({100, 100}, 60, 90);
    runFor(0.5);
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("1_hint_key"));
    EXPECT_EQ(m_canvas->presentedHintView()->superview(), nullptr);

    m_canvas->setState(TSNDrawableElementsEditorView::kStateEditing);
    // In the editing state, removing every element leaves no presented hint.
    m_canvas->removeAllElements();
    EXPECT_EQ(m_canvas->presentedHintView(), nullptr);
}

} // namespace
} // namespace editortest
