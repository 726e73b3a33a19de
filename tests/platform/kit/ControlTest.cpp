// Controls: touch tracking and control events through the real dispatch, target/action
// lifetime, and the button's per-state values, appearance and layout.

#include "GestureTestSupport.h"

#include "platform/base/Clock.h"
#include "platform/kit/Button.h"
#include "platform/kit/Control.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/typeset/FontRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::Button;
using kit::Control;
using kit::ControlEvents;
using kit::ControlState;
using kittest::GestureTest;
using kittest::solidImage;

// Drives controls through the GestureTest fixture's simulated fingers and window, so every touch
// reaches a control through the same hit-testing and recognizer dispatch as real input. Each
// expectation is a list of entries compared with the shared log, or values read back from the
// control or button. The ControlTest fixture puts one control in the window and logs every event
// it sends. Button tests check per-state value fallback, the title label and image view following
// the current state, layout arithmetic inside the content rect, and a rendered strip compared with
// a stored golden image.
constexpr std::uint64_t kFinger = kit::Fingers::kFirstFinger;

// Gives each event a short token for the log, so every expected entry below depends on these
// spellings; any value not listed, including combined flags, logs as "?".
const char* eventName(ControlEvents event) {
    switch (event) {
    case ControlEvents::TouchDown:
        return "down";
    case ControlEvents::TouchDownRepeat:
        return "down-repeat";
    case ControlEvents::TouchDragInside:
        return "drag-inside";
    case ControlEvents::TouchDragOutside:
        return "drag-outside";
    case ControlEvents::TouchDragEnter:
        return "enter";
    case ControlEvents::TouchDragExit:
        return "exit";
    case ControlEvents::TouchUpInside:
        return "up-inside";
    case ControlEvents::TouchUpOutside:
        return "up-outside";
    case ControlEvents::TouchCancel:
        return "cancel";
    case ControlEvents::ValueChanged:
        return "value";
    default:
        return "?";
    }
}

class ControlTest : public GestureTest {
protected:
    ControlTest() {
        // The control covers x 100..200 and y 100..150 in the window, so the test point (150, 125)
        // lands inside it.
        m_control = std::make_shared<Control>(gfx::Rect(100, 100, 100, 50));
        m_window->addSubview(m_control);
        // AllEvents makes this action see every event the control sends. It copies the log pointer
        // rather than capturing this. The " (lit)" suffix records whether the control was
        // highlighted at the moment of sending, which is how the tests check that highlight is set
        // on down and cleared before up-inside, exit or cancel.
        m_control->addAction(ControlEvents::AllEvents,
                             [log = m_log](Control& control, ControlEvents event) {
                                 log->push_back(std::string(eventName(event)) +
                                                (control.isHighlighted() ? " (lit)" : ""));
                             });
    }

    std::shared_ptr<Control> m_control;
};

TEST_F(ControlTest, EventsFollowTheFingerInsideAndOutside) {
    // One finger action; the point is ignored for Cancel.
    struct Step {
        enum Kind { Down, Move, Up, Cancel } kind;
        gfx::Point point;
    };
    // Each case names its steps and the exact log the control must produce for them.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        kittest::Log expected;
    };
    // Inside the bounds: (150, 125); inside the slop: (230, 125); outside: (300, 125).
    const Case cases[] = {
        {"tap", {{Step::Down, {150, 125}}, {Step::Up, {150, 125}}}, {"down (lit)", "up-inside"}},
        {"release in the slop counts as inside",
         {{Step::Down, {150, 125}}, {Step::Move, {230, 125}}, {Step::Up, {230, 125}}},
         {"down (lit)", "drag-inside (lit)", "up-inside"}},
        {"drag out and release",
         {{Step::Down, {150, 125}}, {Step::Move, {300, 125}}, {Step::Up, {300, 125}}},
         {"down (lit)", "exit", "drag-outside", "up-outside"}},
        {"drag out and back in",
         {{Step::Down, {150, 125}},
          {Step::Move, {300, 125}},
          {Step::Move, {150, 130}},
          {Step::Up, {150, 130}}},
         {"down (lit)", "exit", "drag-outside", "enter (lit)", "drag-inside (lit)", "up-inside"}},
        {"second tap",
         {{Step::Down, {150, 125}},
          {Step::Up, {150, 125}},
          {Step::Down, {150, 125}},
          {Step::Up, {150, 125}}},
         {"down (lit)", "up-inside", "down (lit)", "down-repeat (lit)", "up-inside"}},
        {"cancelled", {{Step::Down, {150, 125}}, {Step::Cancel, {}}}, {"down (lit)", "cancel"}},
    };
    // Every case starts from an empty log, and none may leave the control highlighted or tracking.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the pause, each case's first Down would follow the previous case's tap closely
        // enough to count as a repeat. Inside "second tap" there is no pause, so its second touch
        // logs both down and down-repeat.
        m_fingers.wait(1); // separate touches, not a multi-tap
        m_log->clear();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Down:
                m_fingers.down(kFinger, step.point);
                break;
            case Step::Move:
                m_fingers.move(kFinger, step.point);
                break;
            case Step::Up:
                m_fingers.up(kFinger, step.point);
                break;
            case Step::Cancel:
                m_fingers.cancel(kFinger);
                break;
            }
        }
        // Exact equality also proves that no extra events, such as a drag event on release, were
        // sent.
        EXPECT_EQ(*m_log, c.expected);
        EXPECT_FALSE(m_control->isHighlighted());
        EXPECT_FALSE(m_control->isTracking());
    }
}

TEST_F(ControlTest, TrackingHooksSeeTheWholeTouch) {
    // Records each tracking hook in order, so the test can see which hooks a whole touch reaches.
    class TrackingControl : public Control {
    public:
        using Control::Control;
        // Calls the base so the decision to begin tracking stays the base control's.
        bool beginTracking(const kit::Touch& touch, const kit::Event& event) override {
            calls.push_back("begin");
            return Control::beginTracking(touch, event);
        }
        bool continueTracking(const kit::Touch& touch, const kit::Event&) override {
            calls.push_back("continue");
            // Returning false ends tracking for the rest of this touch. The control starts at x =
            // 0, so its local x equals the window x here.
            return touch.locationInView(this).x < 180; // stops tracking past x = 180
        }
        void endTracking(const kit::Touch*, const kit::Event*) override { calls.push_back("end"); }
        void cancelTracking(const kit::Event*) override { calls.push_back("cancel"); }
        std::vector<std::string> calls;
    };
    // Its frame spans x 0..200 and y 300..350, so y = 320 is inside.
    auto control = std::make_shared<TrackingControl>(gfx::Rect(0, 300, 200, 50));
    m_window->addSubview(control);

    // A two-move drag gives one continue call per move, and the release gives end.
    m_fingers.drag({20, 320}, {60, 320}, 2);
    EXPECT_EQ(control->calls, (std::vector<std::string>{"begin", "continue", "continue", "end"}));

    control->calls.clear();
    m_fingers.drag({20, 320}, {195, 320}, 2); // the second move leaves the tracking zone
    // Once continueTracking has returned false, releasing the finger reaches no further hook, not
    // even end.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"begin", "continue", "continue"}));

    control->calls.clear();
    m_fingers.down(kFinger, {20, 320});
    m_fingers.cancel(kFinger);
    // A cancelled touch goes to cancelTracking instead of endTracking.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"begin", "cancel"}));
}

TEST_F(ControlTest, DisabledControlTakesNoTouchesAndLetsThemThrough) {
    // The "behind" view has the control's frame, so the only question is which view receives the
    // touch.
    auto behind = addView({100, 100, 100, 50}, "behind");
    // Moves the control on top so that, if it were enabled, it would be hit first.
    m_window->bringSubviewToFront(m_control);
    m_control->setEnabled(false);
    EXPECT_EQ(m_control->state(), ControlState::Disabled);

    m_fingers.tap({150, 125});
    // No control events reach the log, only the view behind, so the disabled control was passed
    // over by hit-testing.
    EXPECT_EQ(*m_log, (kittest::Log{"behind began", "behind ended"}));
    EXPECT_FALSE(m_control->isHighlighted());
}

TEST_F(ControlTest, DisablingWhileTrackingCancels) {
    m_fingers.down(kFinger, {150, 125});
    ASSERT_TRUE(m_control->isHighlighted());
    // Disabling mid-touch must drop the highlight at once, not on release.
    m_control->setEnabled(false);
    EXPECT_FALSE(m_control->isHighlighted());
    m_fingers.up(kFinger, {150, 125});
    // The release after disabling adds nothing; the only event after down is the cancel sent by
    // disabling.
    EXPECT_EQ(*m_log, (kittest::Log{"down (lit)", "cancel"}));
}

TEST_F(ControlTest, RecognizerThatTakesTheTouchCancelsTracking) {
    // A pan on the window can claim a vertical drag that began on the control.
    auto pan = attach<kit::PanGestureRecognizer>(*m_window, "pan");
    m_fingers.drag({150, 125}, {150, 200}, 5);
    // The control starts tracking first. Once the pan recognizes, the control is cancelled and
    // never sends up-inside, even though the drag ends inside its bounds at y 200? No: the drag
    // ends at y = 200, outside the bounds, but no up-outside is checked either, only that cancel
    // came and up-inside did not.
    EXPECT_EQ(m_log->at(0), "down (lit)");
    EXPECT_NE(std::find(m_log->begin(), m_log->end(), "cancel"), m_log->end());
    EXPECT_EQ(std::find(m_log->begin(), m_log->end(), "up-inside"), m_log->end());
    EXPECT_FALSE(m_control->isHighlighted());
    m_window->removeGestureRecognizer(pan);
}

TEST_F(ControlTest, ActionsWithTargetsRunOnlyWhileTheTargetLives) {
    struct Target {
        int taps = 0;
    };
    auto target = std::make_shared<Target>();
    // The target is passed as a shared pointer, but the action receives a plain reference. The
    // action only runs while the target is still alive.
    m_control->addTarget<Target>(target, ControlEvents::TouchUpInside,
                                 [](Target& t, Control&, ControlEvents) { ++t.taps; });
    m_fingers.tap({150, 125});
    EXPECT_EQ(target->taps, 1);

    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired()); // the control does not keep it
    // Nothing can be counted here, because the target is gone; the tap checks only that dispatch
    // copes with the expired target.
    m_fingers.tap({150, 125});   // and does not run its action any more

    // addAction returns an id so that this one action can be removed later.
    const auto id =
        m_control->addAction(ControlEvents::ValueChanged, [](Control&, ControlEvents) {});
    // allControlEvents is the union of the events that registered actions listen for.
    EXPECT_TRUE(kit::intersects(m_control->allControlEvents(), ControlEvents::ValueChanged));
    m_control->removeAction(id);
    // AllEvents also removes the fixture's logging action and the expired target's entry, which is
    // why the union drops to None.
    m_control->removeActions(ControlEvents::AllEvents);
    EXPECT_EQ(m_control->allControlEvents(), ControlEvents::None);
}

TEST_F(ControlTest, ActionMayDropTheLastReferenceToItsControl) {
    // This runs after the fixture's action, which was added first, has already logged "down
    // (lit)". It then drops the test's own reference while the control is still dispatching.
    m_control->addAction(ControlEvents::TouchDown, [this](Control& control, ControlEvents) {
        control.removeFromSuperview();
        m_control.reset();
    });
    m_fingers.down(kFinger, {150, 125});
    m_fingers.up(kFinger, {150, 125});
    // The control was really released, yet dispatching the down and the following up did not fail.
    EXPECT_EQ(m_control, nullptr);
    // Leaving the window while tracking cancels; nothing follows.
    EXPECT_EQ(*m_log, (kittest::Log{"down (lit)", "cancel"}));
}

TEST_F(ControlTest, ActionsSeeWhenTheirTouchWasMadeNotWhenItIsHandled) {
    std::vector<double> times;
    m_control->addAction(ControlEvents::TouchDown | ControlEvents::TouchUpInside,
                         [&times](Control& control, ControlEvents) {
                             // actionTime is read while the action runs, that is, while the event
                             // is being handled.
                             times.push_back(control.actionTime());
                         });
    // Taken before the wait, so the touch's timestamp lies in the past when it is handled.
    const double madeAt = base::Clock::currentTime();
    m_fingers.wait(2); // the main loop was busy; the tap waited in the queue
    // The down is stamped madeAt and the up madeAt + kTapHold, and actionTime must return these
    // stamps, not the clock at handling time.
    m_fingers.tapMadeAt({150, 125}, madeAt);
    EXPECT_EQ(times, (std::vector<double>{madeAt, madeAt + kit::Fingers::kTapHold}));
    // Actions sent by code happen now.
    times.clear();
    m_control->sendActionsForControlEvents(ControlEvents::TouchUpInside);
    // With no touch behind it, actionTime is the current clock.
    EXPECT_EQ(times, std::vector<double>{base::Clock::currentTime()});
}

// --- Button ------------------------------------------------------------------------------

TEST(ButtonStateTest, ValuesFallBackByState) {
    const ControlState kSelectedHighlighted = ControlState::Selected | ControlState::Highlighted;
    const ControlState kSelectedDisabled = ControlState::Selected | ControlState::Disabled;
    struct Case {
        ControlState state;
        const char* withNormalAndSelected;
        const char* withHighlightedToo;
    };
    // Each row gives the title expected with only the Normal and Selected titles set, then with a
    // Highlighted title added. Any state containing Selected falls back to the Selected title,
    // even when it is also highlighted. Disabled with no entry of its own falls back to Normal.
    const Case cases[] = {
        {ControlState::Normal, "n", "n"},   {ControlState::Highlighted, "n", "h"},
        {ControlState::Disabled, "n", "n"}, {ControlState::Selected, "s", "s"},
        {kSelectedHighlighted, "s", "s"},   {kSelectedDisabled, "s", "s"},
    };
    auto button = Button::make();
    button->setTitle("n", ControlState::Normal);
    button->setTitle("s", ControlState::Selected);
    for (const Case& c : cases) {
        // The state is streamed as an int so that a failing row can be identified.
        EXPECT_EQ(button->title(c.state), c.withNormalAndSelected) << static_cast<int>(c.state);
    }
    button->setTitle("h", ControlState::Highlighted);
    for (const Case& c : cases) {
        EXPECT_EQ(button->title(c.state), c.withHighlightedToo) << static_cast<int>(c.state);
    }
    // An exact entry wins; removing it falls back again; colours default to white.
    button->setTitle("sh", kSelectedHighlighted);
    EXPECT_EQ(button->title(kSelectedHighlighted), "sh");
    // Passing nullopt removes the entry, so the lookup falls back to the Selected title again.
    button->setTitle(std::nullopt, kSelectedHighlighted);
    EXPECT_EQ(button->title(kSelectedHighlighted), "s");
    EXPECT_EQ(button->titleColor(ControlState::Disabled), gfx::Color::white());
    button->setTitleColor(gfx::Color(1, 0, 0), ControlState::Normal);
    // Once a Normal colour is set, Disabled, which has no entry of its own, follows it instead of
    // the white default.
    EXPECT_EQ(button->titleColor(ControlState::Disabled), gfx::Color(1, 0, 0));
}

class ButtonTest : public GestureTest {};

TEST_F(ButtonTest, ShowsTheValuesOfItsCurrentState) {
    // (100, 70) lies inside this frame, which spans x 50..170 and y 50..90.
    auto button = Button::make({50, 50, 120, 40});
    m_window->addSubview(button);
    const auto bold = typeset::FontRegistry::shared().fallbackFont(22);
    button->setTitle("Save");
    button->setTitle("Saving", ControlState::Highlighted);
    button->setTitleColor(gfx::Color(0, 0, 1), ControlState::Highlighted);
    button->setTitleFont(bold, ControlState::Highlighted);
    // This is read before any touch, so it is the label's font in the normal state.
    const typeset::Font plainFont = button->titleLabel()->font();

    int taps = 0;
    button->addAction(ControlEvents::TouchUpInside, [&](Control&, ControlEvents) { ++taps; });
    // The down highlights the button, and the label takes all three highlighted values together.
    m_fingers.down(kFinger, {100, 70});
    EXPECT_EQ(button->titleLabel()->text(), "Saving");
    EXPECT_EQ(button->titleLabel()->textColor(), gfx::Color(0, 0, 1));
    EXPECT_EQ(button->titleLabel()->font(), bold);
    m_fingers.move(kFinger, {300, 300}); // outside: no longer highlighted
    EXPECT_EQ(button->titleLabel()->text(), "Save");
    // Moving back inside highlights the button again.
    m_fingers.move(kFinger, {110, 70});
    EXPECT_EQ(button->titleLabel()->text(), "Saving");
    m_fingers.up(kFinger, {110, 70});
    EXPECT_EQ(taps, 1);
    // After up-inside the button is back in the normal state. The colour returns to white because
    // no Normal colour was set.
    EXPECT_EQ(button->titleLabel()->text(), "Save");
    EXPECT_EQ(button->titleLabel()->textColor(), gfx::Color::white());
    EXPECT_EQ(button->titleLabel()->font(), plainFont);
}

TEST_F(ButtonTest, KeepsItsTapFromAnAncestorsTapRecognizer) {
    auto panel = addView({0, 0, 400, 300}, "panel");
    // The recognizer sits on the button's ancestor, so it also sees touches that begin on the
    // button.
    auto tap = attach<kit::TapGestureRecognizer>(*panel, "tap");
    auto button = Button::make({50, 50, 100, 40});
    panel->addSubview(button);
    button->addAction(ControlEvents::TouchUpInside,
                      [log = m_log](Control&, ControlEvents) { log->push_back("button tapped"); });

    // Only one "tap ended" appears in the expected log, and it comes from the tap beside the
    // button. So the button's own tap fired its action without the recognizer recognizing it.
    m_fingers.tap({100, 70});
    // Keeps the two taps from counting as one double tap.
    m_fingers.wait(1);
    m_fingers.tap({300, 200}); // beside the button the recognizer still works
    EXPECT_EQ(collapsed(),
              (kittest::Log{"button tapped", "panel began", "panel cancelled", "tap ended"}));

    // A disabled button claims nothing (and takes no touches): the panel gets the tap.
    m_log->clear();
    button->setEnabled(false);
    m_fingers.wait(1);
    m_fingers.tap({100, 70});
    // When disabled, a tap on the button's area reaches the panel and its recognizer like any
    // other tap.
    EXPECT_EQ(collapsed(), (kittest::Log{"panel began", "panel cancelled", "tap ended"}));
}

TEST_F(ButtonTest, AdjustsImagesOnlyWhereNoStateImageWasSet) {
    auto button = Button::make({0, 0, 40, 40});
    const gfx::Image grey = solidImage(20, 20, gfx::Color(0.8, 0.8, 0.8));
    button->setImage(grey);
    // Samples the centre pixel of whatever image the image view currently shows.
    auto shown = [&] { return kittest::pixel(button->imageView()->image(), 10, 10); };
    const kittest::Rgba normal = shown();

    button->setHighlighted(true);
    // With no Highlighted image set, the Normal image is darkened: its red channel drops by more
    // than 40.
    EXPECT_LT(shown()[0], normal[0] - 40); // darkened
    button->setAdjustsImageWhenHighlighted(false);
    // With adjustment off, the highlighted button shows the Normal image unchanged.
    EXPECT_TRUE(kittest::near(shown(), normal));
    button->setAdjustsImageWhenHighlighted(true);
    const gfx::Image red = solidImage(20, 20, gfx::Color(1, 0, 0));
    // An image set for the state itself is shown as it is, with no darkening, even with adjustment
    // on.
    button->setImage(red, ControlState::Highlighted);
    EXPECT_TRUE(kittest::near(shown(), kittest::kRed)); // its own image, not darkened

    button->setHighlighted(false);
    button->setEnabled(false);
    // Disabled with no image of its own, the Normal image is faded to about half alpha.
    EXPECT_NEAR(shown()[3], 128, 2); // faded
    button->setImage(red, ControlState::Disabled);
    EXPECT_TRUE(kittest::near(shown(), kittest::kRed));
}

TEST_F(ButtonTest, LaysOutImageAndTitleInTheContentRect) {
    auto button = Button::make({0, 0, 200, 60});
    m_window->addSubview(button);
    button->setImage(solidImage(20, 20, gfx::Color(1, 0, 0)));
    button->setTitle("Go");
    // The content rect becomes x 10..190 and y 5..55, that is, 180 by 50.
    button->setContentEdgeInsets({5, 10, 5, 10});
    button->layoutIfNeeded();
    const gfx::Size title = button->titleLabel()->sizeThatFits({0, 0});
    ASSERT_GT(title.width, 0);

    // Centred as a group, image first.
    const double groupWidth = 20 + title.width;
    // The image and title are centred as one group. For example, a 30-wide title gives groupWidth
    // 50 and left = 10 + 65 = 75. The image y of 20 is 5 + (50 - 20) / 2.
    const double left = 10 + (180 - groupWidth) / 2;
    EXPECT_TRUE(gfx::approxEqual(button->imageView()->frame(), gfx::Rect(left, 20, 20, 20)));
    EXPECT_TRUE(
        gfx::approxEqual(button->titleLabel()->frame(),
                         gfx::Rect(left + 20, (60 - title.height) / 2, title.width, title.height)));
    // The fitting size is the group plus the insets: width groupWidth + 10 + 10, and height the
    // taller of the image and title plus 5 + 5.
    EXPECT_TRUE(gfx::approxEqual(button->sizeThatFits({0, 0}),
                                 gfx::Size(groupWidth + 20, std::max(20.0, title.height) + 10)));

    struct Case {
        kit::ContentHorizontalAlignment alignment;
        gfx::EdgeInsets imageInsets;
        double imageX;
    };
    // Left places the image at the content edge, 10, and a left image inset of 4 moves it to 14.
    // Right makes the group end at 190. In the centred case, insets of 8 and 2 shift the image by
    // (8 - 2) / 2 = 3.
    const Case cases[] = {
        {kit::ContentHorizontalAlignment::Left, {}, 10},
        {kit::ContentHorizontalAlignment::Left, {0, 4, 0, 0}, 14},
        {kit::ContentHorizontalAlignment::Right, {}, 190 - groupWidth},
        {kit::ContentHorizontalAlignment::Center, {0, 8, 0, 2}, left + 3},
    };
    for (const Case& c : cases) {
        // Alignment and insets stay set after the loop; the last case leaves the button centred.
        button->setContentHorizontalAlignment(c.alignment);
        button->setImageEdgeInsets(c.imageInsets);
        button->layoutIfNeeded();
        EXPECT_NEAR(button->imageView()->frame().minX(), c.imageX, 1e-9)
            << static_cast<int>(c.alignment);
    }

    // A title wider than the button gets the room there is and may shrink into it.
    auto narrow = Button::make({0, 100, 60, 30});
    m_window->addSubview(narrow);
    narrow->setTitle("Reset everything");
    narrow->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    narrow->titleLabel()->setMinimumScaleFactor(0.5);
    narrow->layoutIfNeeded();
    // With no insets, the label frame is clamped to the button's 60-point width.
    EXPECT_EQ(narrow->titleLabel()->frame().width(), 60);
    // The label shrinks its font instead of overflowing, but never below the 0.5 minimum scale.
    const kit::Label::TextFrame shrunk = narrow->titleLabel()->textFrame();
    EXPECT_LT(shrunk.scale, 1);
    EXPECT_GE(shrunk.scale, 0.5);

    // An image larger than the content rect is scaled down to fit it.
    button->setImageEdgeInsets({});
    button->setTitle(std::nullopt);
    button->setImage(solidImage(100, 200, gfx::Color(0, 1, 0)));
    button->layoutIfNeeded();
    // A 100 by 200 image in the 180 by 50 content rect keeps its aspect ratio: 50 / 200 = 0.25
    // gives 25 by 50.
    EXPECT_TRUE(gfx::approxEqual(button->imageView()->frame().size, gfx::Size(25, 50)));
}

TEST_F(ButtonTest, GoldenStatesSideBySide) {
    // Four buttons (normal, highlighted, selected, disabled) built from solid pictures only.
    auto strip = kit::View::make({0, 0, 200, 50});
    strip->setBackgroundColor(gfx::Color(0.95, 0.95, 0.95));
    m_window->addSubview(strip);
    // Each button is 40 by 40 and inset 5 points in its own 50-point slot of the strip.
    auto makeButton = [&](double x) {
        auto button = Button::make({x + 5, 5, 40, 40});
        button->setBackgroundImage(solidImage(8, 8, gfx::Color(0.2, 0.4, 0.9)));
        button->setImage(solidImage(16, 16, gfx::Color(1, 0.85, 0.2)));
        // The Selected image differs from the Normal one, so the selected button is visibly
        // distinct in the golden image.
        button->setImage(solidImage(16, 16, gfx::Color(0.1, 0.8, 0.3)), ControlState::Selected);
        strip->addSubview(button);
        return button;
    };
    makeButton(0);
    makeButton(50)->setHighlighted(true);
    makeButton(100)->setSelected(true);
    makeButton(150)->setEnabled(false);
    // Lets pending work finish before the strip is rendered.
    runUntilIdle();
    // Rendered at scale 2 and compared with the stored reference image named "button_states".
    kittest::expectMatchesGolden(strip->renderImage(strip->bounds(), 2), "button_states");
}

} // namespace
