// The image panel: its column, the tools its buttons open and close, the delegate's buttons, and
// the slider tools on the photo's adjustment model.

#include "tests/adjustments/FilterTestSupport.h"
#include "tests/tools/ToolsTestSupport.h"

#include "adjustments/TSNBlurToolView.h"
#include "adjustments/TSNBrightnessToolView.h"
#include "adjustments/TSNContrastToolView.h"
#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNFilterToolView.h"
#include "adjustments/TSNImagePanelView.h"
#include "adjustments/chain/TSNImageEditor.h"

#include "content/filters/TSNFiltersCollection.h"

#include "platform/kit/LayoutAnchor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/// Counts how often the panel asks for thumbnails: the processor is asked for the photo once
/// per run.
class CountingProcessor : public ITSNImageProcessor {
public:
    // No filtering happens here: every call hands back an empty image, so the tests check which
    // calls are made, not pixels.
    gfx::Image processImage(const gfx::Image&, const std::shared_ptr<const ITSNFilter>&) override {
        return {};
    }
    gfx::Image originalImage() override {
        // The only counter; opening Filter is expected to raise it by exactly one.
        ++runs;
        return {};
    }
    gfx::Image processedImage() override { return {}; }
    gfx::Image processedPreviewImage() override { return {}; }
    std::atomic<int> runs{0};
};

// Records the three delegate calls in order, so a test can check both which buttons reached the
// delegate and whether a tool was still on show at that moment.
class RecordingDelegate : public TSNImagePanelDelegate {
public:
    void imagePanelBackPressed(TSNImagePanelView& panel) override { record("back", panel); }
    void imagePanelPickImagePressed(TSNImagePanelView& panel) override { record("photo", panel); }
    void imagePanelPickPresetPressed(TSNImagePanelView& panel) override { record("presets", panel); }
    /// Each message with whether a tool was on show when it came.
    std::vector<std::string> log;

private:
    void record(const std::string& message, TSNImagePanelView& panel) {
        // A message stays bare when no tool view is presented; the Photo/Presets test expects bare
        // messages, which shows the tool closed before the delegate call.
        log.push_back(message + (panel.presentedToolView() ? " with tool" : ""));
    }
};

class ImagePanelTest : public toolstest::ToolsTest {
protected:
    // Members with initializers (m_editor, m_delegate) are built before this body runs, so they
    // are ready for setDelegate and setImageEditorToEdit; the provider gets an empty collection
    // before the panel is created from it.
    ImagePanelTest() {
        m_processor = std::make_shared<CountingProcessor>();
        m_provider = TSNFilterPreviewsProvider::make(nullptr, m_processor);
        m_provider->collectionUpdated(std::make_shared<TSNFiltersCollection>());
        m_panel = TSNPanelView::create<TSNImagePanelView>(m_provider);
        m_panel->setDelegate(m_delegate);
        m_panel->setImageEditorToEdit(m_editor);
        showPanel(m_panel);
    }

    // Linear search by title: the first match wins, and nullptr comes back when no element has
    // that title, so callers that dereference the result rely on the title existing.
    std::shared_ptr<TSNPanelElementView> element(const std::string& title) const {
        for (const auto& candidate : m_panel->allPanelElements()) {
            if (candidate->title() == title) {
                return candidate;
            }
        }
        return nullptr;
    }
    void tapElement(const std::string& title) {
        const auto target = element(title);
        // ASSERT inside a void helper returns only from the helper, so a missing title logs a
        // failure but the calling test keeps going.
        ASSERT_TRUE(target) << title;
        m_fingers.tap(centerOf(*target));
        // One second of run loop lets the tap be handled before thumbnails are awaited.
        runFor(1);
        // Opening the Filter tool starts thumbnail work; waiting here keeps it from spilling into
        // the next step or test.
        filterstest::settleThumbnails(m_provider);
    }
    /// Moves the open slider tool's track to `value` and lets go.
    void slideTo(double value) {
        // Only slider tools pass; a presented filter tool or no tool at all fails the assert.
        const auto tool = std::dynamic_pointer_cast<TSNSliderToolView>(m_panel->presentedToolView());
        ASSERT_TRUE(tool);
        tool->sliderView()->slider()->setValue(value);
        // Setting the value and then calling the change handler stands in for a drag, without
        // sending touches.
        tool->sliderView()->valueDidChanged();
    }

    std::shared_ptr<CountingProcessor> m_processor;
    std::shared_ptr<TSNFilterPreviewsProvider> m_provider;
    std::shared_ptr<TSNImageEditor> m_editor = TSNImageEditor::make();
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TSNImagePanelView> m_panel;
};

// Photo and Presets act as buttons, not toggles, so they never become selected.
TEST_F(ImagePanelTest, TheColumnHoldsBackThenTheSixElements) {
    std::vector<std::string> titles;
    for (const auto& candidate : m_panel->allPanelElements()) {
        titles.push_back(candidate->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Photo", "Presets", "Filter", "Blur", "Brightness",
                                                "Contrast"}));
    EXPECT_FALSE(element("Photo")->selectable());
    EXPECT_FALSE(element("Presets")->selectable());
}

TEST_F(ImagePanelTest, FilterTwiceRefreshesAndShowsTheListThenHidesIt) {
    const int before = m_processor->runs;
    tapElement("Filter");
    // The provider asks the processor for the photo once per refresh, so one tap adds exactly one
    // run.
    EXPECT_EQ(m_processor->runs, before + 1);
    const auto tool = std::dynamic_pointer_cast<TSNFilterToolView>(m_panel->presentedToolView());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->imageEditorToEdit(), m_editor);

    // A second tap on the selected element closes the tool and clears its selection.
    tapElement("Filter");
    EXPECT_FALSE(m_panel->presentedToolView());
    EXPECT_FALSE(element("Filter")->isSelect());
}

TEST_F(ImagePanelTest, ASliderToolReplacesTheOneOnShowAndStartsAtTheModelsValue) {
    // Set before the tool opens, so the tool must read the model when shown: 7.5 on a slider whose
    // full travel is 15 gives 0.5.
    m_editor->setBlurRadius(7.5);
    tapElement("Brightness");
    ASSERT_TRUE(std::dynamic_pointer_cast<TSNBrightnessToolView>(m_panel->presentedToolView()));
    // Opening another slider tool swaps the presented tool and moves the selection rather than
    // stacking tools.
    tapElement("Blur");
    const auto blur = std::dynamic_pointer_cast<TSNBlurToolView>(m_panel->presentedToolView());
    ASSERT_TRUE(blur);
    EXPECT_DOUBLE_EQ(blur->value(), 0.5);
    EXPECT_TRUE(element("Blur")->isSelect());
    EXPECT_FALSE(element("Brightness")->isSelect());
}

TEST_F(ImagePanelTest, SlidersWriteTheModelAndAskForARedraw) {
    struct Case {
        const char* title;
        double slider;
        std::function<double(const TSNImageEditor&)> read;
        double expected;
    };
    // Blur radius is the slider times 15 (1.0 gives 15, 0.2 gives 3); brightness and contrast
    // store the slider position unchanged.
    const Case cases[] = {
        {"Blur", 1.0, [](const TSNImageEditor& e) { return e.blurRadius(); }, 15},
        {"Blur", 0.2, [](const TSNImageEditor& e) { return e.blurRadius(); }, 3},
        {"Brightness", 0.8, [](const TSNImageEditor& e) { return e.brightnessValue(); }, 0.8},
        {"Brightness", 0.0, [](const TSNImageEditor& e) { return e.brightnessValue(); }, 0},
        {"Contrast", 0.25, [](const TSNImageEditor& e) { return e.contrastValue(); }, 0.25},
    };
    for (const Case& c : cases) {
        // Tapping an already selected element would close its tool, so the second Blur case reuses
        // the open one.
        if (!element(c.title)->isSelect()) {
            tapElement(c.title);
        }
        int redraws = 0;
        // The subscription lives only for this iteration, so each case counts its own emissions,
        // and every emission counts whatever its bool.
        base::ScopedDisposable watch = m_editor->needDisplay().subscribe([&redraws](bool) { ++redraws; });
        slideTo(c.slider);
        EXPECT_NEAR(c.read(*m_editor), c.expected, 1e-6) << c.title << " " << c.slider;
        EXPECT_EQ(redraws, 2) << c.title << " " << c.slider;
    }
    // A tool opened again shows the model's value.
    tapElement("Contrast");
    // The loop leaves Contrast open, so the first tap closes it and this one opens a fresh tool
    // that must read 0.25 back from the model.
    tapElement("Contrast");
    const auto contrast = std::dynamic_pointer_cast<TSNContrastToolView>(m_panel->presentedToolView());
    ASSERT_TRUE(contrast);
    EXPECT_NEAR(contrast->value(), 0.25, 1e-6);
}

TEST_F(ImagePanelTest, PhotoAndPresetsHideTheToolBeforeTheDelegateHears) {
    tapElement("Contrast");
    ASSERT_TRUE(m_panel->presentedToolView());
    // Photo is tapped while Contrast is open; the tool must be gone both afterwards and when the
    // delegate is called.
    tapElement("Photo");
    EXPECT_FALSE(m_panel->presentedToolView());
    // Reopens a tool so that Presets is also tried with one on show.
    tapElement("Blur");
    tapElement("Presets");
    EXPECT_FALSE(m_panel->presentedToolView());
    EXPECT_EQ(m_delegate->log, (std::vector<std::string>{"photo", "presets"}));
}

TEST_F(ImagePanelTest, AToolOnShowKeepsTheModelItWasGiven) {
    tapElement("Brightness");
    const auto other = TSNImageEditor::make();
    // Swapping the panel's editor does not rebind the tool already open, so the slide below still
    // writes to m_editor.
    m_panel->setImageEditorToEdit(other);
    slideTo(0.9);
    EXPECT_NEAR(m_editor->brightnessValue(), 0.9, 1e-6);
    // The new editor keeps its default brightness of 0.5.
    EXPECT_DOUBLE_EQ(other->brightnessValue(), 0.5);
}

} // namespace
