// The free-text view: free-mode frames, the centred text block, the limit area, font fitting
// and refused typing, rotation snapping, its own end of editing, forwarded pans, line boxes.

#include "tests/platform/kit/KitTestSupport.h"

#include "ui/QDLTextView.h"
#include "ui/UITextView+QDLTextInput.h"

#include "platform/kit/Fingers.h"
#include "platform/kit/Window.h"
#include "platform/typeset/FontRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Every view in this suite uses this face, and SetUp skips each test when the font registry does
// not have it installed.
constexpr const char* kFace = "Roboto-Regular";

// A delegate that records what the view asks of it: how many closes, how many neighbour lookups,
// and each view a pan was handed to. It answers the limit area with whatever the test stored in
// area.
class RecordingDelegate : public QDLTextViewDelegate {
public:
    void didCloseTextView(QDLTextView&) override { ++closed; }
    void textViewBeginPanTouch(QDLTextView& view) override { panned.push_back(&view); }
    // Asked from first it returns second, and from any other view it returns first. The weak
    // pointers leave the views owned by the test, and lock() gives null once a view is gone.
    std::shared_ptr<QDLTextView> textViewNearForTouchPoint(gfx::Point, QDLTextView& view) override {
        ++nearAsked;
        return &view == first.lock().get() ? second.lock() : first.lock();
    }
    // Stays nullopt until a test sets an area.
    std::optional<gfx::Rect> rectAreaTextViewLimit(QDLTextView&) override { return area; }

    int closed = 0;
    int nearAsked = 0;
    std::vector<QDLTextView*> panned;
    std::weak_ptr<QDLTextView> first;
    std::weak_ptr<QDLTextView> second;
    std::optional<gfx::Rect> area;
};

class QDLTextViewTest : public kittest::KitTest {
protected:
    // The 375 by 667 window is made key and visible before SetUp runs, so each view a test adds
    // already has a visible window.
    QDLTextViewTest() {
        m_window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
        m_window->makeKeyAndVisible();
    }
    // GTEST_SKIP inside SetUp skips the test body as well.
    void SetUp() override {
        if (!typeset::FontRegistry::shared().isInstalled(kFace)) {
            GTEST_SKIP() << kFace << " is not installed";
        }
    }
    // Builds a non-editable view, which the tests call free mode, and puts it in the window. The
    // delegate is attached only after the text is set, so setText runs with no delegate.
    std::shared_ptr<QDLTextView> freeView(const std::string& text, double size = 30) {
        auto view = QDLTextView::initWithFont(typeset::Font::named(kFace, size));
        view->setEditable(false);
        m_window->addSubview(view);
        view->setText(text);
        view->setTextViewDelegate(m_delegate);
        return view;
    }

    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    kit::Fingers m_fingers;
};

// A 100 by 100 request grows to the 125 by 150 minimum. A 1000 wide request is cut to 375, the
// window's width. Frame equals bounds, so the origin stays at zero with no transform.
TEST_F(QDLTextViewTest, AFreeFrameKeepsWithinTheSmallestAndLargestBox) {
    const auto view = freeView("Hi");
    view->setFrame(gfx::Rect(0, 0, 100, 100));
    EXPECT_EQ(view->bounds().size, gfx::Size(125, 150));
    view->setFrame(gfx::Rect(0, 0, 1000, 200));
    EXPECT_EQ(view->bounds().size, gfx::Size(375, 200)); // the phone's shorter side
    EXPECT_EQ(view->frame(), view->bounds());
}

// The same clamping applies when setFrame, setCenter and sizeToFit are called through the
// kit::View base as when called on the QDLTextView. sizeToFit gives the text width at the maximum
// width plus one phone side margin on each side.
TEST_F(QDLTextViewTest, CallsThroughAPlainViewKeepTheFreeModesLimits) {
    const auto view = freeView("Edge");
    m_delegate->area = gfx::Rect(50, 0, 300, 600);
    kit::View& plain = *view;
    plain.setFrame(gfx::Rect(0, 0, 100, 100));
    EXPECT_EQ(view->bounds().size, gfx::Size(125, 150));
    EXPECT_EQ(plain.frame(), view->bounds());
    const double half = view->textSize().width / 2;
    plain.setCenter({20, 300});
    EXPECT_DOUBLE_EQ(view->center().x, 50 + half);
    EXPECT_EQ(view->previousPositionCenter(), view->center());
    plain.sizeToFit();
    EXPECT_DOUBLE_EQ(view->bounds().width(),
                     view->textSizeWithFont(view->font(), view->maxSize().width).width +
                         2 * QDLTextView::kPhoneSideMargin);
}

// The offset centres the text block both ways. With Left alignment and a text 100 wide in a 300
// frame, x is -(300 - 100) / 2 = -100, Right gives +100, and Center gives 0. y is always -(200 -
// h) / 2.
TEST_F(QDLTextViewTest, TheTextBlockSitsInTheMiddleWhateverTheAlignment) {
    const auto view = freeView("Middle");
    view->setFrame(gfx::Rect(0, 0, 300, 200));
    const double w = view->textSize().width;
    const double h = view->textSize().height;
    ASSERT_LT(w, 300);
    const struct {
        typeset::TextAlignment alignment;
        double x;
    } cases[] = {{typeset::TextAlignment::Left, -(300 - w) / 2},
                 {typeset::TextAlignment::Right, (300 - w) / 2},
                 {typeset::TextAlignment::Center, 0}};
    for (const auto& c : cases) {
        view->setTextAlignment(c.alignment);
        EXPECT_DOUBLE_EQ(view->contentOffset().x, c.x);
        EXPECT_DOUBLE_EQ(view->contentOffset().y, -(200 - h) / 2);
    }
}

// The area spans x 50 to 350. A centre asked at 20 moves to 50 + half the text width, so the
// text's left edge sits on the area's left edge. A centre asked at 340 moves to 350 - half.
// previousPositionCenter records the clamped centre, not the requested one.
TEST_F(QDLTextViewTest, AMovedCentreKeepsTheTextInsideTheLimitArea) {
    const auto view = freeView("Edge");
    m_delegate->area = gfx::Rect(50, 0, 300, 600);
    const double half = view->textSize().width / 2;
    view->setCenter({20, 300});
    EXPECT_DOUBLE_EQ(view->center().x, 50 + half);
    view->setCenter({340, 300});
    EXPECT_DOUBLE_EQ(view->center().x, 350 - half);
    EXPECT_EQ(view->previousPositionCenter(), view->center());
}

// Four hundred 'w' characters cannot fit a 200 by 40 area, so asking for 60 points ends at
// kMinimumFontSize. The face stays the same.
TEST_F(QDLTextViewTest, FontFittingStopsAtTheSmallestTypingSize) {
    const auto view = freeView("");
    m_delegate->area = gfx::Rect(0, 0, 200, 40);
    view->setText(std::string(400, 'w'));
    view->setFont(typeset::Font::named(kFace, 60));
    EXPECT_DOUBLE_EQ(view->font().size(), QDLTextView::kMinimumFontSize);
    EXPECT_EQ(view->font().postScriptName(), kFace);
}

// The area is 1.3 line heights tall, so one line fits and a second line does not. Range {8, 0} is
// an insertion at the end of the 8-character "one line". {40, 1} lies past that end.
TEST_F(QDLTextViewTest, TypingThatWouldNeedAFontBelow15IsRefused) {
    auto view = QDLTextView::initWithFont(typeset::Font::named(kFace, 16));
    m_window->addSubview(view);
    view->setTextViewDelegate(m_delegate);
    view->setFrame(gfx::Rect(0, 0, 300, 300));
    view->setText("one line");
    m_delegate->area = gfx::Rect(0, 0, 300, view->textSize().height * 1.3);
    // A second line fits neither at 16 nor at 15 points: refused, text and font unchanged.
    EXPECT_FALSE(view->textViewShouldChangeTextInRangeReplacementText(*view, {8, 0}, "\ntwo"));
    // The refused edit leaves both the stored text and the 16-point font as they were.
    EXPECT_EQ(view->privateText(), "one line");
    EXPECT_DOUBLE_EQ(view->font().size(), 16);
    // A word that fits is taken.
    EXPECT_TRUE(view->textViewShouldChangeTextInRangeReplacementText(*view, {8, 0}, "!"));
    // A range beyond the text is refused.
    EXPECT_FALSE(view->textViewShouldChangeTextInRangeReplacementText(*view, {40, 1}, "x"));
}

// Only first-responder changes of the QDLTextView itself count. A plain kit::TextView resigning,
// placed below it at y 200, does not call didCloseTextView.
TEST_F(QDLTextViewTest, OnlyItsOwnEndOfEditingReachesTheDelegate) {
    auto view = QDLTextView::initWithFont(typeset::Font::named(kFace, 20));
    view->setFrame(gfx::Rect(0, 0, 200, 100));
    view->setEditable(true);
    m_window->addSubview(view);
    view->setTextViewDelegate(m_delegate);
    auto other = kit::TextView::make(gfx::Rect(0, 200, 200, 100));
    m_window->addSubview(other);

    ASSERT_TRUE(other->becomeFirstResponder());
    other->resignFirstResponder();
    EXPECT_EQ(m_delegate->closed, 0);
    ASSERT_TRUE(view->becomeFirstResponder());
    view->resignFirstResponder();
    EXPECT_EQ(m_delegate->closed, 1);
}

// A non-editable view neither takes first responder nor scrolls.
TEST_F(QDLTextViewTest, AFreeViewRefusesTheFirstResponder) {
    const auto view = freeView("Still");
    EXPECT_FALSE(view->canBecomeFirstResponder());
    EXPECT_FALSE(view->isScrollEnabled());
}

// Angles within a few degrees of a multiple of 90 snap to it: 88 becomes 90, -3 becomes 0 and 178
// becomes 180. A 120 degree turn is left as it is.
TEST_F(QDLTextViewTest, RotationSnapsNearStraightAngles) {
    const struct {
        double degrees;
        double shown;
    } cases[] = {{88, 90}, {-3, 0}, {120, 120}, {178, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const auto view = freeView("Turn me");
        view->rotateTextEnable = true;
        view->setFrame(gfx::Rect(0, 0, 200, 150));
        view->setCenter({187, 333});
        const gfx::Point centre = view->center();
        // Gives two points 60 away from the centre on opposite sides, along the given angle.
        // Moving both fingers to at(d) turns the line between them by d degrees.
        const auto at = [&](double degrees) {
            const double a = degrees * std::numbers::pi / 180;
            return std::pair{gfx::Point(centre.x - 60 * std::cos(a), centre.y - 60 * std::sin(a)),
                             gfx::Point(centre.x + 60 * std::cos(a), centre.y + 60 * std::sin(a))};
        };
        m_fingers.down(kit::Fingers::kFirstFinger, at(0).first);
        m_fingers.down(kit::Fingers::kSecondFinger, at(0).second);
        // Twenty moves, 10 ms apart, turn the fingers gradually from 0 to the full angle.
        for (int step = 1; step <= 20; ++step) {
            const auto [a, b] = at(c.degrees * step / 20);
            m_fingers.wait(0.01);
            m_fingers.move(kit::Fingers::kFirstFinger, a);
            m_fingers.move(kit::Fingers::kSecondFinger, b);
        }
        const double shown = view->transform().rotationAngle() * 180 / std::numbers::pi;
        // A snapped angle must match exactly. An unsnapped one, where shown equals degrees, only
        // has to come within 1.5 degrees.
        EXPECT_NEAR(shown, c.shown, c.shown == c.degrees ? 1.5 : 1e-9);
        m_fingers.up(kit::Fingers::kFirstFinger);
        m_fingers.up(kit::Fingers::kSecondFinger);
        view->removeFromSuperview();
        // The next case's fingers come a while later, not as the second tap of a double tap on
        // a view that is gone.
        m_fingers.wait(1.0);
    }
}

// The first view spans x 37 to 337 and y 100 to 300. The drag starts inside it at (60, 130), far
// from its one-letter text. The pan goes to the neighbour exactly once, the neighbour moves, and
// the first view stays where it was.
TEST_F(QDLTextViewTest, APanThatMissesTheTextMovesTheNeighbourOnceWithoutForwardingAgain) {
    const auto first = freeView("A");
    const auto second = freeView("B");
    m_delegate->first = first;
    m_delegate->second = second;
    first->setFrame(gfx::Rect(0, 0, 300, 200));
    first->setCenter({187, 200});
    second->setCenter({187, 500});
    const gfx::Point secondStart = second->center();
    // Start in the first view, far from its short text.
    m_fingers.drag({60, 130}, {100, 150});
    // Lets queued gesture work run before anything is checked.
    runUntilIdle();
    EXPECT_GE(m_delegate->nearAsked, 1);
    // A single entry shows the neighbour did not forward the pan back or on again.
    ASSERT_EQ(m_delegate->panned.size(), 1u);
    EXPECT_EQ(m_delegate->panned[0], second.get());
    EXPECT_NE(second->center(), secondStart);
    EXPECT_EQ(first->center(), gfx::Point(187, 200));
}

// The first view covers y 200 to 400 and the second covers y 290 to 490, so they overlap. The
// first was added later and is on top. Only a tap on the neighbour's own text starts its selection
// bounce. Point (187, 210) lies only inside the first view.
TEST_F(QDLTextViewTest, ATouchThatMissesTheTextGoesToWhatTheNeighbourHasThereOnlyOnce) {
    // The neighbour lies partly under the first view (added first, so drawn below it).
    const auto second = freeView("B");
    const auto first = freeView("A");
    m_delegate->first = first;
    m_delegate->second = second;
    first->setFrame(gfx::Rect(0, 0, 300, 200));
    first->setCenter({187, 300});
    second->setFrame(gfx::Rect(0, 0, 300, 200));
    second->setCenter({187, 390});
    const gfx::Rect secondText = second->realTextRect();
    // The two text boxes do not overlap, so a point on the neighbour's text is never on the first
    // view's text.
    ASSERT_FALSE(first->realTextRect().intersects(secondText));
    const struct {
        const char* where;
        gfx::Point point;
        bool secondBounces;
    } cases[] = {
        {"on the neighbour's text", {secondText.midX(), secondText.midY()}, true},
        {"on the neighbour, off its text", {60, secondText.midY()}, false},
        {"beside the neighbour", {187, 210}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Every test point lands on the top view first, so each case starts from the same view.
        ASSERT_EQ(m_window->hitTest(c.point, nullptr), first);
        // Clears selection marks left by the previous case, so isTouchSelectAnimation reflects
        // this tap only.
        first->removeMarkSelectText();
        second->removeMarkSelectText();
        m_delegate->nearAsked = 0;
        m_fingers.tap(c.point);
        runUntilIdle();
        EXPECT_EQ(m_delegate->nearAsked, 1); // the neighbour does not hand it back
        EXPECT_EQ(second->isTouchSelectAnimation(), c.secondBounces);
        EXPECT_FALSE(first->isTouchSelectAnimation());
    }
}

// In "one\n\ntwo" the lines start at 0, 4 and 5. The empty line at 4 gets no box, and the starts
// arrive last line first: 5, then 0.
TEST_F(QDLTextViewTest, LineBoxesLeaveOutEmptyLines) {
    const auto view = freeView("");
    view->setFrame(gfx::Rect(0, 0, 300, 300));
    view->setText("one\n\ntwo");
    std::vector<std::size_t> starts;
    qdl_getLineRectsWithOfset(*view, 25, [&](std::size_t start, const gfx::Rect& rect) {
        starts.push_back(start);
        EXPECT_GT(rect.size.width, 50);
        return false;
    });
    EXPECT_EQ(starts, (std::vector<std::size_t>{5, 0}));
    // qdl_rect widens a rect by the given amount on the left and the right only. x 10 becomes 6
    // and width 20 becomes 28, while y and height stay the same.
    EXPECT_EQ(qdl_rect(gfx::Rect(10, 5, 20, 8), 4), gfx::Rect(6, 5, 28, 8));
}

} // namespace
