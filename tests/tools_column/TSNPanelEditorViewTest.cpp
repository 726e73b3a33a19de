#include "tests/tools/ToolsTestSupport.h"

#include "tools/column/TSNPanelEditorView.h"

#include "analytics/ScopedRecordingAnalytics.h"
#include "text/TSNTextElementView.h"
#include "text/TSNTextPanelView.h"
#include "ui/UIView+TSNAligning.h"

#include "platform/base/Log.h"
#include "promotion/messages/TSNRateReviewEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

/// The editor screen's side of the column: answers from two slots, every request logged.
class RecordingEditor : public TSNPanelEditorViewDataSource, public TSNPanelEditorViewDelegate {
public:
    std::shared_ptr<TSNDrawableElementView> panelEditorElementToEditWithType(TSNPanelEditorView&,
                                                                            int type) override {
        request("element " + std::to_string(type));
        return type == 1 ? text : type == 2 ? art : nullptr;
    }
    std::shared_ptr<TSNImageEditor> imageEditorToEditInPanelEditor(TSNPanelEditorView&) override {
        request("image editor");
        return nullptr;
    }
    void panelEditorAddTextPressed(TSNPanelEditorView&) override { request("add text"); }
    void panelEditorDidAddArtwork(TSNPanelEditorView&, const std::shared_ptr<TSNSVGArtwork>&) override {
        log.push_back("add artwork");
    }
    void panelEditorPickImagePressed(TSNPanelEditorView&) override { log.push_back("pick image"); }
    void panelEditorPickPresetPressed(TSNPanelEditorView&) override { log.push_back("pick preset"); }
    void panelEditorRestartPressed() override { request("restart"); }
    void panelEditorWillTakeWidth(TSNPanelEditorView&, double width) override {
        log.push_back("width " + std::to_string(static_cast<int>(width)));
    }

    void request(const std::string& line) {
        if (onRequest) {
            onRequest();
        }
        log.push_back(line);
    }

    std::shared_ptr<TSNDrawableElementView> text;
    std::shared_ptr<TSNDrawableElementView> art;
    std::vector<std::string> log;
    /// Runs as each request arrives, before it is logged.
    std::function<void()> onRequest;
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
    // The option's log lines so far, written into the editor's log when it hears of a press:
    // a line logged before the editor heard of the press would show up there.
    const auto loggedOptions = [&analytics] {
        std::vector<std::string> options;
        for (const auto& call : analytics.calls()) {
            if (call.name == "Most Used Menu Options" &&
                (options.empty() || options.back() != call.parameters.at("Type"))) {
                options.push_back(call.parameters.at("Type"));
            }
        }
        return options;
    };
    const auto optionsLine = [&loggedOptions] {
        std::string line = "logged:";
        for (const auto& option : loggedOptions()) {
            line += " " + option;
        }
        return line;
    };
    m_editor->onRequest = [&] { m_editor->log.push_back(optionsLine()); };

    EXPECT_EQ(m_column->menuPanel()->allPanelElements().size(), 4u);
    m_column->setIsRestartEnabled(true);
    runFor(0.5);
    ASSERT_EQ(m_column->menuPanel()->allPanelElements().size(), 5u);
    m_fingers.tap(menuButton("Restart"));
    EXPECT_EQ(m_editor->log, (std::vector<std::string>{"logged:", "restart"}));
    EXPECT_EQ(loggedOptions(), std::vector<std::string>{"Restart"});

    // The other options: the editor hears first, then the option is logged; More logs nothing.
    for (const std::string option : {"Image", "Text", "Art"}) {
        SCOPED_TRACE(option);
        m_column->switchToMenuPanel();
        runFor(0.5);
        const std::string before = optionsLine();
        m_editor->log.clear();
        m_fingers.tap(menuButton(option));
        ASSERT_FALSE(m_editor->log.empty());
        EXPECT_EQ(m_editor->log.front(), before);
        EXPECT_EQ(loggedOptions().back(), option);
    }
    m_column->switchToMenuPanel();
    runFor(0.5);
    const auto logged = loggedOptions();
    m_fingers.tap(menuButton("More"));
    EXPECT_EQ(loggedOptions(), logged);
    m_column->setIsRestartEnabled(false);
    EXPECT_EQ(m_column->menuPanel()->allPanelElements().size(), 4u);
}

TEST_F(PanelEditorViewTest, EachBackButtonReturnsToTheMenuAndAsksForTheMessagesSpotEachTime) {
    TSNScopedRateReviewEvents events;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [open, back] :
             std::vector<std::pair<std::function<void()>, std::function<void()>>>{
                 {[&] { m_column->startEditTextElement(TSNTextElementView::make()); },
                  [&] { m_column->textPanelBackPressed(*m_column->textPanel()); }},
                 {[&] { m_column->startEditArtElement(nullptr); },
                  [&] { m_column->artPanelBackPressed(*m_column->artPanel()); }},
                 {[&] { m_column->startEditImage(nullptr); },
                  [&] { m_column->imagePanelBackPressed(*m_column->imagePanel()); }}}) {
            open();
            runFor(0.5);
            events.clear();
            back();
            runFor(0.5);
            EXPECT_EQ(m_column->presentedPanelView(), m_column->menuPanel());
            EXPECT_EQ(events.events(), std::vector<std::int64_t>{3});
        }
    }
}

TEST_F(PanelEditorViewTest, TheRevealGrowsOverTheViewAndReportsItsEnd) {
    const auto reveal = TSNFloatingActionView::make();
    show(reveal, gfx::Rect(0, 0, 100, 200));
    reveal->setFloatingRadius(10);
    reveal->setFloatingAnchor({50, 10});
    int ends = 0;
    reveal->setCompletion([&] { ++ends; });
    reveal->setRemoveOnCompletion(false);
    // R: from the anchor to the farthest corner, (0, 200) or (100, 200).
    const double R = std::hypot(50.0, 190.0);
    const auto scaleOf = [](const kit::ShapeLayer& layer) {
        return layer.presentation().transform.affinePart().a;
    };
    reveal->animateFloatingAction();
    const auto grown = reveal->circleLayer();
    ASSERT_TRUE(grown);
    EXPECT_DOUBLE_EQ(grown->path().bounds().width(), 20); // the small circle, scaled up
    EXPECT_EQ(grown->position(), gfx::Point(50, 10));
    runFor(0.1);
    EXPECT_EQ(ends, 0);
    EXPECT_GT(scaleOf(*grown), 1.5);
    EXPECT_LT(scaleOf(*grown), R / 10 - 1);
    runFor(0.4);
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(scaleOf(*grown), R / 10, 1e-6); // R / r: it covers the view, and stays
    EXPECT_EQ(grown->superlayer(), reveal->layer());

    // The shrink: a circle of radius R scaled down to r / R, removed at its end.
    reveal->setActionType(1);
    reveal->setRemoveOnCompletion(true);
    reveal->animateFloatingActionWithDelay(0.1);
    EXPECT_FALSE(grown->superlayer()); // the previous reveal is taken away
    const auto shrunk = reveal->circleLayer();
    ASSERT_TRUE(shrunk);
    EXPECT_NEAR(shrunk->path().bounds().width(), 2 * R, 1e-6);
    runFor(0.2);
    EXPECT_EQ(ends, 1);
    EXPECT_LT(scaleOf(*shrunk), 0.9);
    EXPECT_GT(scaleOf(*shrunk), 10 / R);
    runFor(0.3);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(shrunk->superlayer());

    // Without a radius nothing is animated (it would divide by it) and the end comes at once.
    reveal->setFloatingRadius(0);
    reveal->animateFloatingAction();
    EXPECT_EQ(ends, 3);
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

/// The rows of the menu and of the text panel (seven views: back, Add and five tools) on one
/// device, in portrait and in landscape. The menu needs room for five rows in either case: its
/// centre stack is centred, with More above it.
struct RotationCase {
    const char* profile;
    double menuPortrait;
    double menuLandscape;
    double textPortrait;
    double textLandscape;
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.profile; }

class PanelRotationTest : public toolstest::ToolsTest,
                          public ::testing::WithParamInterface<RotationCase> {
protected:
    PanelRotationTest() : ToolsTest(GetParam().profile) {
        m_column = TSNPanelEditorView::make(nullptr, nullptr, nullptr);
        m_column->setDataSource(m_editor);
        m_column->setDelegate(m_editor);
        tsn_addFillingView(*m_window, *m_column);
        m_window->layoutIfNeeded();
        runFor(1);
        m_portrait = kit::Screen::main().bounds().size;
    }

    /// A size transition of the application, as a turn of the device or a resize of the window.
    void turn(bool landscape) {
        const gfx::Size size = landscape ? gfx::Size(m_portrait.height, m_portrait.width)
                                         : m_portrait;
        kit::Application::shared().transitionToSize(size);
        runFor(1);
        ASSERT_EQ(m_window->bounds().size, size);
    }

    static gfx::Rect inWindow(const kit::View& view) {
        return view.convertRectTo(view.bounds(), nullptr);
    }

    /// Every button of `panel` is `height` high with its icon and title inside it; top to
    /// bottom, none runs into the next one or past the screen's bottom edge.
    static void expectRows(const TSNPanelView& panel, double height, const char* what) {
        SCOPED_TRACE(what);
        const double screen = kit::Screen::main().bounds().size.height;
        ASSERT_FALSE(panel.allPanelElements().empty());
        std::vector<gfx::Rect> rows;
        for (const auto& element : panel.allPanelElements()) {
            rows.push_back(inWindow(*element));
            EXPECT_NEAR(rows.back().size.height, height, 1e-6) << element->title();
            const gfx::Rect icon = inWindow(*element->iconView());
            const gfx::Rect title = inWindow(*element->titleLabel());
            EXPECT_GE(icon.origin.y, rows.back().origin.y) << element->title();
            EXPECT_LE(icon.maxY(), title.origin.y) << element->title();
            EXPECT_LE(title.maxY(), rows.back().maxY()) << element->title();
        }
        std::sort(rows.begin(), rows.end(),
                  [](const gfx::Rect& a, const gfx::Rect& b) { return a.origin.y < b.origin.y; });
        EXPECT_GE(rows.front().origin.y, -1e-6);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_LE(rows[i - 1].maxY(), rows[i].origin.y + 1e-6) << "row " << i;
        }
        EXPECT_LE(rows.back().maxY(), screen + 1e-6);
    }

    std::shared_ptr<RecordingEditor> m_editor = std::make_shared<RecordingEditor>();
    std::shared_ptr<TSNPanelEditorView> m_column;
    gfx::Size m_portrait;
};

TEST_P(PanelRotationTest, RowsShareTheScreenHeightOfTheMomentThroughTurns) {
    const auto& c = GetParam();
    const auto menu = m_column->menuPanel();
    const auto text = m_column->textPanel();
    expectRows(*menu, c.menuPortrait, "menu, portrait");

    // The menu shrinks while shown.
    turn(true);
    expectRows(*menu, c.menuLandscape, "menu, landscape");

    // A panel built in portrait comes in with the rows of the screen it comes to.
    text->setElementViewToEdit(TSNTextElementView::make());
    m_column->switchToPanelView(text, true, true);
    runFor(1);
    expectRows(*text, c.textLandscape, "text, landscape");

    // So do the image panel (seven views, as the text panel) and the art panel (five, as the
    // menu).
    const std::pair<std::shared_ptr<TSNPanelView>, double> others[] = {
        {m_column->imagePanel(), c.textLandscape}, {m_column->artPanel(), c.menuLandscape}};
    for (const auto& [panel, height] : others) {
        m_column->switchToPanelView(panel, true, false);
        runFor(1);
        expectRows(*panel, height, "image or art, landscape");
    }
    m_column->switchToPanelView(text, true, false);
    runFor(1);

    // An open tool keeps its selection bar on its button through the turn back, and the rows
    // grow back.
    text->callActionWithTitle("Opacity");
    runFor(1);
    ASSERT_TRUE(text->presentedToolView());
    turn(false);
    expectRows(*text, c.textPortrait, "text, portrait again");
    const auto opacity = text->allPanelElements().at(4);
    ASSERT_EQ(opacity->title(), "Opacity");
    EXPECT_EQ(inWindow(*text->selectionView()).origin.y, inWindow(*opacity).origin.y);
    EXPECT_EQ(inWindow(*text->selectionView()).size.height, inWindow(*opacity).size.height);
    EXPECT_EQ(inWindow(*text->toolContainer()).size.height, m_portrait.height);

    // The menu, turned while away, grows back when it returns.
    m_column->switchToMenuPanel();
    runFor(1);
    expectRows(*menu, c.menuPortrait, "menu, portrait again");
}

// Caps: 90 points on phones, 109 on the pad. Landscape heights: 320, 375, 414 and 768 points.
INSTANTIATE_TEST_SUITE_P(Devices, PanelRotationTest,
                         ::testing::Values(RotationCase{"phone-480", 90, 64, 480.0 / 7, 320.0 / 7},
                                           RotationCase{"phone-568", 90, 64, 568.0 / 7, 320.0 / 7},
                                           RotationCase{"phone-667", 90, 75, 90, 375.0 / 7},
                                           RotationCase{"phone-736", 90, 82.8, 90, 414.0 / 7},
                                           RotationCase{"pad", 109, 109, 109, 109}));

} // namespace
