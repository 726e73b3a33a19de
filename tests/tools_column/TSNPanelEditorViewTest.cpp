#include "tests/tools/ToolsTestSupport.h"

#include "tools/column/TSNPanelEditorView.h"

#include "analytics/ScopedRecordingAnalytics.h"
#include "text/TSNTextElementView.h"
#include "text/TSNTextPanelView.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The editor screen's side of the column: answers from two slots, every request logged.
class RecordingEditor : public TSNPanelEditorViewDataSource, public TSNPanelEditorViewDelegate {
public:
    std::shared_ptr<TSNDrawableElementView> panelEditorElementToEditWithType(TSNPanelEditorView&,
                                                                            int type) override {
        log.push_back("element " + std::to_string(type));
        return type == 1 ? text : type == 2 ? art : nullptr;
    }
    std::shared_ptr<TSNImageEditor> imageEditorToEditInPanelEditor(TSNPanelEditorView&) override {
        log.push_back("image editor");
        return nullptr;
    }
    void panelEditorAddTextPressed(TSNPanelEditorView&) override { log.push_back("add text"); }
    void panelEditorDidAddArtwork(TSNPanelEditorView&, const std::shared_ptr<TSNSVGArtwork>&) override {
        log.push_back("add artwork");
    }
    void panelEditorPickImagePressed(TSNPanelEditorView&) override { log.push_back("pick image"); }
    void panelEditorPickPresetPressed(TSNPanelEditorView&) override { log.push_back("pick preset"); }
    void panelEditorRestartPressed() override { log.push_back("restart"); }
    void panelEditorWillTakeWidth(TSNPanelEditorView&, double width) override {
        log.push_back("width " + std::to_string(static_cast<int>(width)));
    }

    std::shared_ptr<TSNDrawableElementView> text;
    std::shared_ptr<TSNDrawableElementView> art;
    std::vector<std::string> log;
};

class PanelEditorViewTest : public toolstest::ToolsTest {
protected:
    PanelEditorViewTest() {
        m_canvas = kit::View::make(m_window->bounds());
        m_window->addSubview(m_canvas);
        m_column = TSNPanelEditorView::make(nullptr, nullptr, nullptr);
        m_column->setDataSource(m_editor);
        m_column->setDelegate(m_editor);
        show(m_column, m_window->bounds());
    }
    gfx::Point menuButton(const std::string& title) const {
        for (const auto& element : m_column->menuPanel()->allPanelElements()) {
            if (element->title() == title) {
                return centerOf(*element);
            }
        }
        ADD_FAILURE() << "no menu button " << title;
        return {};
    }

    std::shared_ptr<RecordingEditor> m_editor = std::make_shared<RecordingEditor>();
    std::shared_ptr<kit::View> m_canvas;
    std::shared_ptr<TSNPanelEditorView> m_column;
};

TEST_F(PanelEditorViewTest, TextWithoutATextElementOpensThePanelAndAsksForOne) {
    EXPECT_EQ(m_column->presentedPanelView(), m_column->menuPanel());
    m_fingers.tap(menuButton("Text"));
    runFor(0.5);
    EXPECT_EQ(m_column->presentedPanelView(), m_column->textPanel());
    EXPECT_EQ(m_editor->log, (std::vector<std::string>{"element 1", "add text"}));
    EXPECT_FALSE(m_column->menuPanel()->superview()); // slid away and removed

    // With a text element the panel edits it and activates it.
    m_column->switchToMenuPanel();
    runFor(0.5);
    const auto element = TSNTextElementView::make();
    m_editor->text = element;
    m_editor->log.clear();
    m_fingers.tap(menuButton("Text"));
    runFor(0.5);
    EXPECT_EQ(m_editor->log, std::vector<std::string>{"element 1"});
    EXPECT_EQ(m_column->textPanel()->elementViewToEdit(), element);
    EXPECT_TRUE(element->isActive());
}

TEST_F(PanelEditorViewTest, ArtWithoutAnArtworkPressesAddAndImageAsksForTheModel) {
    m_fingers.tap(menuButton("Art"));
    runFor(0.5);
    EXPECT_EQ(m_column->presentedPanelView(), m_column->artPanel());
    bool addSelected = false;
    for (const auto& element : m_column->artPanel()->allPanelElements()) {
        addSelected = addSelected || (element->title() == "Add" && element->isSelect());
    }
    EXPECT_TRUE(addSelected);

    m_column->switchToMenuPanel();
    runFor(0.5);
    m_fingers.tap(menuButton("Image"));
    runFor(0.5);
    EXPECT_EQ(m_column->presentedPanelView(), m_column->imagePanel());
    EXPECT_EQ(m_editor->log.back(), "image editor");
}

TEST_F(PanelEditorViewTest, BackReturnsToTheMenuAndToolWidthsReachTheEditor) {
    m_column->startEditTextElement(TSNTextElementView::make());
    runFor(0.5);
    m_column->textPanel()->callActionWithTitle("Opacity");
    runFor(0.5);
    EXPECT_EQ(m_editor->log.back(), "width 115");
    m_column->textPanel()->backButtonPressed();
    runFor(0.5);
    EXPECT_EQ(m_column->presentedPanelView(), m_column->menuPanel());
    EXPECT_EQ(m_editor->log.back(), "width 50");

    // Switching to the panel already shown does nothing: the menu stays where it is.
    m_editor->log.clear();
    m_column->switchToMenuPanel();
    runFor(0.5);
    EXPECT_TRUE(m_editor->log.empty());
    const auto menu = m_column->menuPanel();
    EXPECT_EQ(menu->superview(), m_column->panelContainer());
    EXPECT_DOUBLE_EQ(menu->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(menu->alpha(), 1);
}

TEST_F(PanelEditorViewTest, TouchesOutsideTheColumnReachTheCanvasAndHiddenColumnsTakeNone) {
    EXPECT_EQ(m_window->hitTest({200, 300}, nullptr), m_canvas);
    EXPECT_NE(m_window->hitTest({25, 330}, nullptr), m_canvas);
    EXPECT_NE(m_window->hitTest({25, 330}, nullptr), nullptr);

    m_column->setPanelHidden(true);
    runFor(0.5);
    EXPECT_TRUE(m_column->isPanelHidden());
    EXPECT_EQ(m_window->hitTest({25, 330}, nullptr), m_canvas);
    EXPECT_DOUBLE_EQ(m_column->panelContainer()->frame().origin.x, -50);

    m_column->setPanelHidden(false);
    runFor(0.5);
    EXPECT_DOUBLE_EQ(m_column->panelContainer()->frame().origin.x, 0);

    // The same value again changes nothing: a tool open in the shown column stays open.
    m_column->startEditTextElement(TSNTextElementView::make());
    runFor(0.5);
    m_column->textPanel()->callActionWithTitle("Opacity");
    runFor(0.5);
    const auto tool = m_column->textPanel()->presentedToolView();
    ASSERT_TRUE(tool);
    m_editor->log.clear();
    m_column->setPanelHidden(false);
    runFor(0.5);
    EXPECT_EQ(m_column->textPanel()->presentedToolView(), tool);
    EXPECT_TRUE(tool->superview());
    EXPECT_TRUE(m_editor->log.empty());
}

TEST_F(PanelEditorViewTest, RestartFollowsTheFlagAndEveryOptionIsLoggedAfterTheEditorHearsOfIt) {
    analytics::ScopedRecordingAnalytics analytics;
    EXPECT_EQ(m_column->menuPanel()->allPanelElements().size(), 4u);
    m_column->setIsRestartEnabled(true);
    runFor(0.5);
    ASSERT_EQ(m_column->menuPanel()->allPanelElements().size(), 5u);
    m_fingers.tap(menuButton("Restart"));
    EXPECT_EQ(m_editor->log.back(), "restart");
    m_fingers.tap(menuButton("More"));
    std::vector<std::string> options;
    for (const auto& call : analytics.calls()) {
        if (call.name == "Most Used Menu Options" &&
            (options.empty() || options.back() != call.parameters.at("Type"))) {
            options.push_back(call.parameters.at("Type"));
        }
    }
    EXPECT_EQ(options, std::vector<std::string>{"Restart"});
    m_column->setIsRestartEnabled(false);
    EXPECT_EQ(m_column->menuPanel()->allPanelElements().size(), 4u);
}

TEST_F(PanelEditorViewTest, TheRevealGrowsOverTheViewAndReportsItsEnd) {
    const auto reveal = TSNFloatingActionView::make();
    show(reveal, gfx::Rect(0, 0, 100, 200));
    reveal->setFloatingRadius(10);
    reveal->setFloatingAnchor({50, 10});
    int ends = 0;
    reveal->setCompletion([&] { ++ends; });
    reveal->setRemoveOnCompletion(false);
    reveal->animateFloatingAction();
    ASSERT_TRUE(reveal->circleLayer());
    runFor(0.5);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(reveal->circleLayer()->superlayer());

    // Without a radius nothing is animated (it would divide by it) and the end comes at once.
    reveal->setFloatingRadius(0);
    reveal->animateFloatingAction();
    EXPECT_EQ(ends, 2);
}

} // namespace

namespace {

TEST_F(PanelEditorViewTest, TheFirstRunMenuHintGoesAtTheFirstTouchOnTheColumn) {
    // A first session: the menu hint is due.
    TSNUserSessionManager::resetForTesting(
        std::make_shared<base::UserDefaults>(m_temp / "first-launch.json"), "1");
    TSNHintManager::resetForTesting();
    const auto column = TSNPanelEditorView::make(nullptr, nullptr, nullptr);
    show(column, m_window->bounds());
    ASSERT_TRUE(column->presentedHintView());
    const auto hint = column->presentedHintView();

    // A touch on the canvas leaves it; one on the column takes it away for good.
    m_fingers.tap({300, 600});
    EXPECT_TRUE(column->presentedHintView());
    m_fingers.tap(menuButton("More"));
    EXPECT_FALSE(column->presentedHintView());
    EXPECT_FALSE(hint->superview());
    EXPECT_FALSE(TSNHintManager::sharedManager()->needMenuHint());
}

/// The column on each device: making it, opening every panel and every text tool leaves the
/// layout engine nothing it cannot satisfy (a broken constraint means a view sits where no
/// constraint put it).
class PanelLayoutTest : public toolstest::ToolsTest, public ::testing::WithParamInterface<const char*> {
protected:
    PanelLayoutTest() : ToolsTest(GetParam()) {}
};

TEST_P(PanelLayoutTest, EveryPanelAndToolOpensWithItsConstraintsSatisfied) {
    std::vector<std::string> warnings;
    const base::ScopedLogSink sink(
        [&](base::LogLevel level, std::string_view category, std::string_view line) {
            if (level >= base::LogLevel::Warning && category == "kit.layout") {
                warnings.emplace_back(line);
            }
        });
    const auto column = TSNPanelEditorView::make(nullptr, nullptr, nullptr);
    show(column, m_window->bounds());
    const auto text = TSNTextElementView::make();
    m_window->addSubview(text);

    column->startEditTextElement(text);
    runFor(1);
    for (const char* tool : {"Font", "Align", "Color", "Opacity", "Shadow", "Shadow"}) {
        column->textPanel()->callActionWithTitle(tool);
        runFor(0.5);
    }
    column->textPanel()->backButtonPressed();
    runFor(1);
    column->startEditArtElement(nullptr);
    runFor(1);
    column->switchToMenuPanel();
    runFor(1);
    column->startEditImage(nullptr);
    runFor(1);
    column->switchToMenuPanel();
    runFor(1);

    std::string all;
    for (const auto& warning : warnings) {
        all += warning + "\n";
    }
    EXPECT_TRUE(warnings.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(Devices, PanelLayoutTest,
                         ::testing::Values("phone-480", "phone-667", "phone-736", "pad"));

} // namespace
