// The preset picker and the custom colour creator: what the screen opens on, the colour,
// pattern, custom and close roads with the crop screen and the creator pushed above, one
// result however fast the taps come, the grid's cell sizes, and the creator's slider tracks on
// every device in both orientations.

#include "tests/adjustments/CropTestSupport.h"
#include "tests/support/TempDir.h"

#include "adjustments/TSNCropViewController.h"
#include "adjustments/TSNImagePresetCreateViewController.h"
#include "adjustments/TSNImagePresetViewController.h"

#include "ui/UIColor+TSNColors.h"

#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/CollectionViewFlowLayout.h"
#include "platform/kit/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One call of the picker's completion: whether an image came back, its pixel size (an empty size
// when the image is null) and the source string passed beside it.
struct Result {
    bool hasImage;
    gfx::Size pixels;
    std::optional<std::string> source;
};

// Each test pushes a real picker into the crop fixture's container and drives it with taps from
// m_fingers, while results keeps every completion call so a test can count them.
class PresetPickerTest : public croptest::CropTest {
protected:
    // The profile picks the simulated device: phone-667 by default, while CreatorTrackTest passes
    // its parameter. Both providers are loaded here, before any picker is made, so the grid has
    // items when it first lays out.
    explicit PresetPickerTest(std::string_view profile = "phone-667") : CropTest(profile) {
        m_colors->loadPresets();
        m_patterns->loadPatterns();
    }

    // Builds the picker over the fixture's providers, records each completion call into results,
    // pushes it and turns the run loop once so its views are laid out before a test looks up cells
    // or buttons.
    std::shared_ptr<TSNImagePresetViewController> pushPicker() {
        auto picker = TSNImagePresetViewController::make(m_colors, m_patterns);
        picker->setSelectImageComletion(
            [this](const gfx::Image& image, const std::optional<std::string>& source) {
                results.push_back({!image.isNull(),
                                   image.isNull() ? gfx::Size()
                                                  : gfx::Size(image.pixelWidth(), image.pixelHeight()),
                                   source});
            });
        m_container->pushChildViewController(picker);
        runFor(1);
        return picker;
    }
    // Centre of a view's bounds in window coordinates, which is where m_fingers taps land.
    static gfx::Point centerOf(const kit::View& view) {
        return view.convertPointTo(
            gfx::Point(view.bounds().size.width / 2, view.bounds().size.height / 2), nullptr);
    }
    // Every tap is sent before the run loop turns, so two taps check that quick repeated taps on
    // one cell still give a single result or a single push. If no cell exists at the index path,
    // the assertion ends the helper.
    void tapItem(const TSNImagePresetViewController& picker, int item, int taps = 1) {
        const auto cell = picker.collectionView()->cellForItem(kit::IndexPath(0, item));
        ASSERT_TRUE(cell);
        const gfx::Point where = centerOf(*cell);
        for (int i = 0; i < taps; ++i) {
            m_fingers.tap(where);
        }
        runFor(1);
    }
    // The controller on top of the container's push stack, used to see what a tap pushed or
    // popped.
    std::shared_ptr<kit::ViewController> top() const { return m_container->currentPushController(); }

    // Made once per fixture and shared with every picker the test pushes; a test may replace
    // m_patterns before pushing.
    std::shared_ptr<TSNColorPresetsProvider> m_colors = TSNColorPresetsProvider::make();
    std::shared_ptr<TSNPatternsProvider> m_patterns = TSNPatternsProvider::make();
    std::vector<Result> results;
};

TEST_F(PresetPickerTest, OpensOnTemplatesAndTheAddButtonShowsOnlyOnColors) {
    const auto picker = pushPicker();
    EXPECT_EQ(picker->state(), TSNImagePresetViewController::StateTemplates);
    EXPECT_TRUE(picker->barView()->addButon()->isHidden());
    EXPECT_EQ(picker->collectionView()->numberOfItemsInSection(0),
              static_cast<int>(m_patterns->patterns()->size()));
    EXPECT_EQ(picker->barView()->titleLabel()->text(), "Presets");

    // A point a quarter of the way across the segmented control lands on the segment that switches
    // to colours. The add button then shows, and the grid holds one item per colour preset.
    const auto& control = *picker->segmentedControl();
    m_fingers.tap(control.convertPointTo(
        gfx::Point(control.bounds().size.width / 4, control.bounds().size.height / 2), nullptr));
    runFor(1);
    EXPECT_EQ(picker->state(), TSNImagePresetViewController::StateColors);
    EXPECT_FALSE(picker->barView()->addButon()->isHidden());
    EXPECT_EQ(picker->collectionView()->numberOfItemsInSection(0),
              static_cast<int>(m_colors->presets()->size()));
}

TEST_F(PresetPickerTest, AColourReturnsAtOnceAndOnlyOnce) {
    const auto picker = pushPicker();
    picker->setState(TSNImagePresetViewController::StateColors);
    runFor(1);
    // Two taps on the second colour: the picker must call back once, with no crop screen, and with
    // a 2048 pixel square.
    tapItem(*picker, 1, 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].hasImage);
    EXPECT_EQ(results[0].pixels, gfx::Size(2048, 2048));
    const auto& preset = *(*m_colors->presets())[1];
    EXPECT_EQ(results[0].source, preset.source());
    // The source must hold no lower-case letter, as the provider test shows with #ff8800 coming
    // back as #FF8800.
    for (const char c : results[0].source.value_or("")) {
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(top(), picker); // the picker never removes itself
}

TEST_F(PresetPickerTest, APatternGoesThroughTheCropScreenAndBackReturnsToThePicker) {
    const auto picker = pushPicker();
    // A pattern needs cropping, so two quick taps must push exactly one crop screen; a second push
    // would show up as a third push controller in the container.
    tapItem(*picker, 2, 2);
    const auto crop = std::dynamic_pointer_cast<TSNCropViewController>(top());
    ASSERT_TRUE(crop);
    EXPECT_FALSE(m_container->activeChildThirdPushViewController()); // pushed once
    // Going back from the crop screen returns to the picker without calling the completion.
    crop->backPressed();
    runFor(1);
    EXPECT_EQ(top(), picker);
    EXPECT_TRUE(results.empty());

    tapItem(*picker, 2);
    const auto again = std::dynamic_pointer_cast<TSNCropViewController>(top());
    ASSERT_TRUE(again);
    again->donePressed();
    // The cropped result comes later than the tap, so the loop runs until a result shows up, with
    // 20 as the limit passed to runUntil. The extra turn after it would catch a second call.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !results.empty(); }, 20));
    runFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].hasImage);
    EXPECT_EQ(results[0].source, (*m_patterns->patterns())[2]->source());
}

TEST_F(PresetPickerTest, CloseReturnsNothingOnce) {
    const auto picker = pushPicker();
    // Two taps on close before the loop turns: the completion must run once, with a null image and
    // no source.
    const gfx::Point close = centerOf(*picker->barView()->closeBtn());
    m_fingers.tap(close);
    m_fingers.tap(close);
    runFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].hasImage);
    EXPECT_FALSE(results[0].source);
}

TEST_F(PresetPickerTest, APatternWithoutItsPictureReturnsNothingWithoutCropping) {
    // A temporary bundle whose pattern list names only id 4242, with no picture beside it. It
    // replaces the fixture's pattern provider before the picker is built.
    testsupport::TempDir folder;
    folder.write("patterns/patterns.json", R"({"patterns":[{"id":4242}]})");
    base::Bundle bundle(folder.path());
    m_patterns = TSNPatternsProvider::make(bundle);
    m_patterns->loadPatterns();
    const auto picker = pushPicker();
    // The item is selected through the delegate method rather than a tap. With no picture there is
    // nothing to crop, so the picker stays on top and reports one empty result.
    picker->collectionViewDidSelectItemAtIndexPath(*picker->collectionView(), kit::IndexPath(0, 0));
    runFor(1);
    EXPECT_EQ(top(), picker);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].hasImage);
    EXPECT_FALSE(results[0].source);
}

TEST_F(PresetPickerTest, TheCreatorShowsItsColourLiveAndDoneHandsOverOneCustomPicture) {
    const auto picker = pushPicker();
    picker->setState(TSNImagePresetViewController::StateColors);
    runFor(1);
    m_fingers.tap(centerOf(*picker->barView()->addButon()));
    runFor(1);
    const auto creator = std::dynamic_pointer_cast<TSNImagePresetCreateViewController>(top());
    ASSERT_TRUE(creator);
    // Colour the creator opens with; its background and its colour picker must both show it.
    const gfx::Color initial = gfx::Color::fromRGBA8(0x92, 0x08, 0x90, 0xff);
    EXPECT_TRUE(tsn_isEqualToColor(creator->view()->backgroundColor(), initial));
    EXPECT_TRUE(tsn_isEqualToColor(creator->colorPicker()->selectedColor(), initial));
    EXPECT_EQ(creator->navBar()->titleLabel()->text(), "Custom");

    // Back, then in again: the picker stays and hears nothing.
    const gfx::Point back = centerOf(*creator->navBar()->backButton());
    m_fingers.tap(back);
    m_fingers.tap(back);
    runFor(1);
    EXPECT_EQ(top(), picker);
    EXPECT_TRUE(results.empty());

    m_fingers.tap(centerOf(*picker->barView()->addButon()));
    runFor(1);
    const auto second = std::dynamic_pointer_cast<TSNImagePresetCreateViewController>(top());
    ASSERT_TRUE(second);
    // Moving the hue slider and regenerating must change the current colour and repaint the
    // background to match, which is the live preview.
    second->colorPicker()->hueSlider()->setValue(0.1);
    second->colorPicker()->generateColor();
    const gfx::Color made = second->currentColor();
    EXPECT_EQ(second->view()->backgroundColor(), made);
    EXPECT_FALSE(tsn_isEqualToColor(made, initial));

    // Done tapped twice gives a single 2048 pixel square result whose source is Custom.
    const gfx::Point done = centerOf(*second->doneButton());
    m_fingers.tap(done);
    m_fingers.tap(done);
    runFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].hasImage);
    EXPECT_EQ(results[0].pixels, gfx::Size(2048, 2048));
    EXPECT_EQ(results[0].source, "Custom");
}

// The expected sides leave 60 points beside three cells on a phone (375 - 3 x 105, 667 - 3 x
// 202.333), 70 beside four on a pad in portrait (768 - 4 x 174.5) and 80 beside five in landscape
// (1024 - 5 x 188.8). The picker is made without providers because only its size computation is
// used.
TEST(PresetPickerCells, ThreeColumnsOnAPhoneFourOrFiveElsewhere) {
    struct Case {
        const char* profile;
        bool portrait;
        double width;
        double side;
    };
    const Case cases[] = {
        {"phone-667", true, 375, 105},
        {"phone-667", false, 667, 202.333},
        {"pad", true, 768, 174.5},
        {"pad", false, 1024, 188.8},
    };
    for (const auto& c : cases) {
        // The scoped profile sets the device for this case only and goes out of scope at the end
        // of each loop pass.
        kit::ScopedDeviceProfile profile(c.profile);
        const auto picker = TSNImagePresetViewController::make(nullptr, nullptr);
        const gfx::Size size = picker->cellSizeForPortrait(c.portrait, c.width);
        EXPECT_NEAR(size.width, c.side, 0.001) << c.profile << " " << c.width;
        EXPECT_EQ(size.width, size.height);
    }
}

/// One device and the orientation the creator is checked in.
struct CreatorTrackCase {
    const char* profile;
    bool landscape;
};

// Lets gtest print a case as its profile and orientation in failure messages.
void PrintTo(const CreatorTrackCase& c, std::ostream* out) {
    *out << c.profile << (c.landscape ? " landscape" : " portrait");
}

/// A track is long enough to choose a colour when, less its thumb, it is four thumbs long: a
/// 20 point drag then moves the value by less than a fifth of its range.
constexpr double kCreatorThumbsPerTrack = 4;
// Points of drag, one per move. The drag check also uses it to bound the whole drag at 20 x
// perPoint.
constexpr int kCreatorDragPoints = 20;

// Runs the picker fixture on the device profile given by the parameter. m_portrait keeps the
// screen size read when the fixture starts, and turn() swaps its sides for landscape.
class CreatorTrackTest : public PresetPickerTest,
                         public ::testing::WithParamInterface<CreatorTrackCase> {
protected:
    CreatorTrackTest() : PresetPickerTest(GetParam().profile) {
        // Read before any turn, so this is the profile's starting screen size, taken as portrait.
        m_portrait = kit::Screen::main().bounds().size;
    }

    /// A size transition of the application, as a turn of the device or of the window.
    void turn(bool landscape) {
        const gfx::Size size =
            landscape ? gfx::Size(m_portrait.height, m_portrait.width) : m_portrait;
        // The window must have the new size before the helper returns, or the layout checks that
        // follow would measure the old orientation.
        kit::Application::shared().transitionToSize(size);
        runFor(1);
        ASSERT_EQ(m_window->bounds().size, size);
    }

    // Taps the add button, which the picker shows in its colour state, and returns the pushed
    // creator, or null when something else is on top.
    std::shared_ptr<TSNImagePresetCreateViewController>
    openCreator(const TSNImagePresetViewController& picker) {
        m_fingers.tap(centerOf(*picker.barView()->addButon()));
        runFor(1);
        return std::dynamic_pointer_cast<TSNImagePresetCreateViewController>(top());
    }

    static gfx::Rect inWindow(const kit::View& view) {
        return view.convertRectTo(view.bounds(), nullptr);
    }
    /// The outer side of the thumb's ring.
    static double thumbSide(const TSNGradientSlider& slider) {
        // Twice the radius plus the ring's thickness: for example, a radius of 14 and a thickness
        // of 3 give 31 points.
        return 2 * slider.thumbRadius() + slider.thumbThickness();
    }

    /// Each track, less its thumb, is at least four thumbs long, lies between the bar and Done
    /// inside the screen in a slider at least a thumb wide, and the two sliders do not overlap.
    static void expectUsableTracks(const TSNImagePresetCreateViewController& creator) {
        const auto& picker = *creator.colorPicker();
        const gfx::Rect bar = inWindow(*creator.navBar());
        const gfx::Rect done = inWindow(*creator.doneButton());
        const gfx::Size screen = kit::Screen::main().bounds().size;
        const std::pair<const char*, const TSNGradientSlider*> sliders[] = {
            {"hue", picker.hueSlider().get()}, {"lightness", picker.lightSlider().get()}};
        for (const auto& [name, slider] : sliders) {
            const double side = thumbSide(*slider);
            // A track's height is taken as its length, so the tracks are checked as running
            // vertically.
            const double track = slider->trackLayer()->bounds().size.height;
            EXPECT_GE(track - side, kCreatorThumbsPerTrack * side)
                << name << " track " << track << ", thumb " << side;
            const gfx::Rect frame = inWindow(*slider);
            // Each slider's frame, in window coordinates, must start below the bar and end above
            // Done.
            EXPECT_GE(frame.minY(), bar.maxY()) << name;
            EXPECT_LE(frame.maxY(), done.minY()) << name;
            EXPECT_GE(frame.minX(), 0) << name;
            EXPECT_LE(frame.maxX(), screen.width) << name;
            EXPECT_GE(frame.size.width, side) << name;
        }
        EXPECT_FALSE(inWindow(*picker.hueSlider()).intersects(inWindow(*picker.lightSlider())));
    }

    /// A drag from the thumb along the track towards its farther end, a point per move: each
    /// move changes the value by at most a point's worth of the shortest usable track, and the
    /// whole drag by at most 20 points' worth (and by something).
    void expectGradualDrag(const TSNGradientSlider& slider, const char* name) {
        SCOPED_TRACE(name);
        // The value change that one point of drag may cause on the shortest track the test
        // accepts: range / (4 x thumb side). With a range of 0 to 1 and a 30 point thumb, that is
        // 1/120 per point and 1/6 for the whole drag.
        const double perPoint =
            (slider.maxValue() - slider.minValue()) / (kCreatorThumbsPerTrack * thumbSide(slider));
        const gfx::Point thumb = slider.thumbPosition();
        // Drags up when the thumb sits in the lower half and down otherwise, so 20 points of room
        // lie ahead of it and the value has to change.
        const double direction = thumb.y > slider.bounds().size.height / 2 ? -1 : 1;
        const gfx::Point start = slider.convertPointTo(thumb, nullptr);
        const double before = slider.value();
        double last = before;
        double largestStep = 0;
        m_fingers.down(kit::Fingers::kFirstFinger, start);
        for (int i = 1; i <= kCreatorDragPoints; ++i) {
            m_fingers.move(kit::Fingers::kFirstFinger, {start.x, start.y + direction * i});
            // The value is read after each move without turning the run loop, so the slider must
            // update its value while the finger is still down.
            largestStep = std::max(largestStep, std::abs(slider.value() - last));
            last = slider.value();
        }
        m_fingers.up(kit::Fingers::kFirstFinger);
        runFor(1);
        const double moved = std::abs(slider.value() - before);
        EXPECT_LE(largestStep, perPoint + 1e-9) << "from " << before << " to " << slider.value();
        // The whole drag must move the value, and by no more than 20 points' worth of the shortest
        // usable track.
        EXPECT_GT(moved, 0);
        EXPECT_LE(moved, kCreatorDragPoints * perPoint + 1e-9)
            << "from " << before << " to " << slider.value();
    }

    // Screen size when the fixture started, before any turn.
    gfx::Size m_portrait;
};

TEST_P(CreatorTrackTest, TracksStayLongEnoughToChooseAColourThroughTurns) {
    const bool landscape = GetParam().landscape;
    // Starts in the opposite orientation, so the first creator is opened there and then turned
    // into the parameter's orientation.
    turn(!landscape);
    const auto picker = pushPicker();
    picker->setState(TSNImagePresetViewController::StateColors);
    runFor(1);

    // Opened in the other orientation, then turned.
    const auto turned = openCreator(*picker);
    ASSERT_TRUE(turned);
    turn(landscape);
    {
        SCOPED_TRACE("turned while open");
        expectUsableTracks(*turned);
    }
    // Backing out must return to the picker before the second creator is opened in this
    // orientation.
    turned->backPressed();
    runFor(1);
    ASSERT_EQ(top(), picker);

    // Opened anew in this orientation; the finger walks each slider.
    const auto creator = openCreator(*picker);
    ASSERT_TRUE(creator);
    SCOPED_TRACE("opened");
    expectUsableTracks(*creator);
    expectGradualDrag(*creator->colorPicker()->hueSlider(), "hue");
    expectGradualDrag(*creator->colorPicker()->lightSlider(), "lightness");
    // After both drags, the creator's current colour must still match the colour its picker has
    // selected.
    EXPECT_TRUE(tsn_isEqualToColor(creator->currentColor(), creator->colorPicker()->selectedColor()));
}

// Five profiles, each in both orientations.
INSTANTIATE_TEST_SUITE_P(
    Devices, CreatorTrackTest,
    ::testing::Values(CreatorTrackCase{"phone-480", false}, CreatorTrackCase{"phone-480", true},
                      CreatorTrackCase{"phone-568", false}, CreatorTrackCase{"phone-568", true},
                      CreatorTrackCase{"phone-667", false}, CreatorTrackCase{"phone-667", true},
                      CreatorTrackCase{"phone-736", false}, CreatorTrackCase{"phone-736", true},
                      CreatorTrackCase{"pad", false}, CreatorTrackCase{"pad", true}),
    [](const ::testing::TestParamInfo<CreatorTrackCase>& testCase) {
        // gtest accepts only letters, digits and underscores in parameter names, so the dash of a
        // profile is dropped: phone-480 in landscape becomes phone480Landscape.
        std::string name;
        for (const char* c = testCase.param.profile; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name += *c;
            }
        }
        return name + (testCase.param.landscape ? "Landscape" : "Portrait");
    });

} // namespace
