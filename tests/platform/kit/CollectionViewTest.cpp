/*
 * Tests a collection view driven by a flow layout against expected geometry and behaviour. Grid
 * serves as both data source and delegate, building its answers from public fields that each test
 * sets before calling makeGrid, and it logs selection callbacks. TileCell counts how many cells
 * are constructed and records the label the data source gives it. The parameterised Frames test
 * lays out each FlowCase and compares every item frame and the content size. The remaining tests
 * drive scrolling, taps, finger presses, reloads and scroll-to-item through the shared window and
 * fingers.
 */
#include "GestureTestSupport.h"

#include "platform/kit/CollectionView.h"
#include "platform/kit/CollectionViewFlowLayout.h"

#include <functional>

using namespace kittest;

namespace {

// Cell that counts constructions across all instances, so a test can check that scrolling reuses
// cells instead of creating them; prepareForReuse clears the label so a reused cell cannot keep
// its previous item's text.
class TileCell : public kit::CollectionViewCell {
public:
    explicit TileCell(std::string identifier) : kit::CollectionViewCell(std::move(identifier)) {
        ++made;
    }
    void prepareForReuse() override {
        kit::CollectionViewCell::prepareForReuse();
        ++prepared;
        label.clear();
    }
    // Shared by every TileCell and reset only in makeGrid, so it counts the cells made since the
    // last grid was built.
    static inline int made = 0;
    std::string label;
    int prepared = 0;
};

class Grid : public kit::CollectionViewDataSource, public kit::CollectionViewDelegateFlowLayout {
public:
    int numberOfSectionsInCollectionView(kit::CollectionView&) override {
        return static_cast<int>(counts.size());
    }
    int collectionViewNumberOfItemsInSection(kit::CollectionView&, int section) override {
        // Indexed without a bounds check, so the view must only ask for sections below the count
        // returned above.
        return counts[static_cast<std::size_t>(section)];
    }
    std::shared_ptr<kit::CollectionViewCell>
    collectionViewCellForItemAtIndexPath(kit::CollectionView& view,
                                         const kit::IndexPath& path) override {
        // The cast relies on makeGrid registering TileCell under "tile". The label is prefix plus
        // the path's description, so a test can tell a cell built after prefix changes from one
        // built before.
        auto cell = std::static_pointer_cast<TileCell>(view.dequeueReusableCell("tile", path));
        cell->label = prefix + path.description();
        return cell;
    }
    gfx::Size collectionViewLayoutSizeForItemAtIndexPath(kit::CollectionView& view,
                                                         kit::CollectionViewFlowLayout& layout,
                                                         const kit::IndexPath& path) override {
        // An unset size function falls back to the layout's uniform item size, so only cases that
        // need varied sizes set it.
        return size ? size(view, path) : layout.itemSize();
    }
    gfx::EdgeInsets collectionViewLayoutInsetForSectionAtIndex(
        kit::CollectionView& view, kit::CollectionViewFlowLayout& layout, int section) override {
        // Likewise an unset inset function defers to the base delegate's answer for the section.
        return inset ? inset(section)
                     : kit::CollectionViewDelegateFlowLayout::
                           collectionViewLayoutInsetForSectionAtIndex(view, layout, section);
    }
    bool collectionViewShouldSelectItemAtIndexPath(kit::CollectionView&,
                                                   const kit::IndexPath& path) override {
        // With the default of -1 no item is refused, since item indices start at zero.
        return path.item() != refused;
    }
    void collectionViewDidSelectItemAtIndexPath(kit::CollectionView&,
                                                const kit::IndexPath& path) override {
        log.push_back("select " + path.description());
    }
    void collectionViewDidDeselectItemAtIndexPath(kit::CollectionView&,
                                                  const kit::IndexPath& path) override {
        log.push_back("deselect " + path.description());
    }

    // One empty section by default, so a grid with nothing set has a section but no items.
    std::vector<int> counts{0};
    std::string prefix;
    std::function<gfx::Size(kit::CollectionView&, const kit::IndexPath&)> size;
    std::function<gfx::EdgeInsets(int)> inset;
    int refused = -1;
    std::vector<std::string> log;
};

// One row of the layout table. setUp runs after the direction and counts are applied but before
// the view is built, so it can set layout properties or Grid's size and inset functions.
struct FlowCase {
    const char* name;
    kit::CollectionViewScrollDirection direction;
    gfx::Size bounds;
    std::function<void(kit::CollectionViewFlowLayout&, Grid&)> setUp;
    std::vector<int> counts;
    std::vector<gfx::Rect> frames; // in index-path order
    gfx::Size content;
};

class CollectionViewTest : public GestureTest {
protected:
    std::shared_ptr<kit::CollectionView>
    makeGrid(const gfx::Rect& frame, std::shared_ptr<kit::CollectionViewLayout> layout = nullptr) {
        // Reset so each test's construction count starts from zero.
        TileCell::made = 0;
        auto view = std::make_shared<kit::CollectionView>(frame, std::move(layout));
        view->registerClass<TileCell>("tile");
        view->setDataSource(m_grid);
        view->setDelegate(m_grid);
        m_window->addSubview(view);
        // Lets the view lay out and create its visible cells before the test queries them.
        runUntilIdle();
        return view;
    }

    std::shared_ptr<Grid> m_grid = std::make_shared<Grid>();
};

class FlowLayoutTest : public CollectionViewTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowLayoutTest, Frames) {
    const FlowCase& c = GetParam();
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setScrollDirection(c.direction);
    m_grid->counts = c.counts;
    c.setUp(*layout, *m_grid);
    const auto view = makeGrid({{0, 0}, c.bounds}, layout);
    std::vector<gfx::Rect> frames;
    // Frames are gathered section by section, item by item, to match the index-path order of
    // c.frames.
    for (int s = 0; s < view->numberOfSections(); ++s) {
        for (int i = 0; i < view->numberOfItemsInSection(s); ++i) {
            frames.push_back(view->layoutAttributesForItem({s, i})->frame);
        }
    }
    ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Compared with a tolerance because kThird is not a whole number.
        EXPECT_TRUE(gfx::approxEqual(frames[i].origin.x, c.frames[i].origin.x, 1e-9) &&
                    gfx::approxEqual(frames[i].origin.y, c.frames[i].origin.y, 1e-9) &&
                    gfx::approxEqual(frames[i].size, c.frames[i].size, 1e-9))
            << c.name << " item " << i << ": (" << frames[i].origin.x << ", " << frames[i].origin.y
            << ", " << frames[i].width() << ", " << frames[i].height() << ")";
    }
    EXPECT_TRUE(gfx::approxEqual(view->contentSize(), c.content, 1e-9))
        << c.name << ": " << view->contentSize().width << " x " << view->contentSize().height;
}

using Dir = kit::CollectionViewScrollDirection;
// A width of 320 less 20 of inset on each side and two gaps of 10 leaves 260, so three items of
// about 86.67 fill a line with no slack.
constexpr double kThird = (320.0 - 60) / 3;

INSTANTIATE_TEST_SUITE_P(
    Table, FlowLayoutTest,
    ::testing::Values(
        FlowCase{"three squares fill the width exactly",
                 Dir::Vertical,
                 {320, 480},
                 [](kit::CollectionViewFlowLayout& layout, Grid&) {
                     // Three per line: the 20 spare points beyond the items split into two gaps of
                     // 10. Items 3 and 4 start a second line at kThird+10, the line spacing these
                     // frames assume though none is set; the content height adds the 20 bottom
                     // inset.
                     layout.setItemSize({kThird, kThird});
                     layout.setSectionInset({0, 20, 20, 20});
                 },
                 {5},
                 {{20, 0, kThird, kThird},
                  {20 + kThird + 10, 0, kThird, kThird},
                  {20 + 2 * (kThird + 10), 0, kThird, kThird},
                  {20, kThird + 10, kThird, kThird},
                  {20 + kThird + 10, kThird + 10, kThird, kThird}},
                 {320, 2 * kThird + 10 + 20}},
        FlowCase{
            "full lines spread, the last keeps the minimum spacing",
            Dir::Vertical,
            {300, 400},
            [](kit::CollectionViewFlowLayout& layout, Grid&) {
                // Three items 80 wide leave 60 of 300, spread as gaps of 30, giving x 0, 110 and
                // 220. The last line of two uses a gap of 10 instead, so x 0 and 90. Height is
                // 40+5+40.
                layout.setItemSize({80, 40});
                layout.setMinimumLineSpacing(5);
            },
            {5},
            {{0, 0, 80, 40}, {110, 0, 80, 40}, {220, 0, 80, 40}, {0, 45, 80, 40}, {90, 45, 80, 40}},
            {300, 85}},
        FlowCase{"per-item sizes are centred on their line; too wide ones stand alone",
                 Dir::Vertical,
                 {200, 400},
                 [](kit::CollectionViewFlowLayout&, Grid& grid) {
                     // Items 0 and 1 share a 40 high line, so the 20 high one sits at y 10, and
                     // the line's 100 spare points push item 1 to x 150. Item 2, at 250, is wider
                     // than the view and takes a line by itself at y 50. Item 3 starts at y 90,
                     // and the content width stays at 200.
                     grid.size = [](kit::CollectionView&, const kit::IndexPath& p) {
                         const gfx::Size sizes[] = {{50, 20}, {50, 40}, {250, 30}, {60, 10}};
                         return sizes[p.item()];
                     };
                 },
                 {4},
                 {{0, 10, 50, 20}, {150, 0, 50, 40}, {0, 50, 250, 30}, {0, 90, 60, 10}},
                 {200, 100}},
        FlowCase{"sections start new lines with their own insets",
                 Dir::Vertical,
                 {100, 400},
                 [](kit::CollectionViewFlowLayout& layout, Grid& grid) {
                     // Section 0 ends at 5+30+5=40. Section 1's top inset of 15 then places its
                     // line at y 55, with two items at x 10 and 50 using the gap of 10. Content
                     // ends at 55+30+5=90.
                     layout.setItemSize({30, 30});
                     grid.inset = [](int section) {
                         return gfx::EdgeInsets(5.0 + 10 * section, 10, 5, 10);
                     };
                 },
                 {1, 2},
                 {{10, 5, 30, 30}, {10, 30 + 10 + 15, 30, 30}, {50, 55, 30, 30}},
                 {100, 90}},
        FlowCase{"horizontal fills columns top to bottom",
                 Dir::Horizontal,
                 {300, 110},
                 [](kit::CollectionViewFlowLayout& layout, Grid&) {
                     // Each column holds 110 less 20 of insets, exactly two 40 high items with a
                     // gap of 10, so items fill y 10 then 60 before moving 45 to the right. The
                     // content width is three columns: 40+5+40+5+40.
                     layout.setItemSize({40, 40});
                     layout.setMinimumLineSpacing(5);
                     layout.setSectionInset({10, 0, 10, 0});
                 },
                 {5},
                 {{0, 10, 40, 40},
                  {0, 60, 40, 40},
                  {45, 10, 40, 40},
                  {45, 60, 40, 40},
                  {90, 10, 40, 40}},
                 {130, 110}},
        FlowCase{"nothing to show",
                 Dir::Vertical,
                 {100, 100},
                 [](kit::CollectionViewFlowLayout& layout, Grid&) {
                     // With no items the section still contributes its top and bottom insets,
                     // giving a content height of 10.
                     layout.setSectionInset({5, 0, 5, 0});
                 },
                 {0},
                 {},
                 {100, 10}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(CollectionViewTest, OnlyVisibleItemsHaveCellsAndCellsAreReused) {
    m_grid->counts = {300};
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    const auto view = makeGrid({0, 0, 300, 200}, layout);
    // Three 100 wide items per line and 200 of height show two lines; 300 items make 100 lines,
    // hence 10000.
    EXPECT_EQ(view->indexPathsForVisibleItems().size(), 6u);
    EXPECT_EQ(view->contentSize(), gfx::Size(300, 10000));
    view->setContentOffset({0, 1050});
    const auto paths = view->indexPathsForVisibleItems();
    ASSERT_EQ(paths.size(), 9u); // lines 10, 11 and part of 12
    EXPECT_EQ(paths.front(), kit::IndexPath(0, 30));
    for (const auto& path : paths) {
        const auto cell = std::static_pointer_cast<TileCell>(view->cellForItem(path));
        EXPECT_EQ(cell->label, path.description());
        EXPECT_EQ(cell->frame(), view->layoutAttributesForItem(path)->frame);
        EXPECT_EQ(view->indexPathForCell(*cell), path);
    }
    // Scrolling step by step through almost the whole content must keep recycling cells that leave
    // view, so at most 12 are ever built, only a few more than the 9 visible at once.
    for (double y = 0; y < 9800; y += 70) {
        view->setContentOffset({0, y});
    }
    EXPECT_LE(TileCell::made, 12);

    // A narrower view lays out again: two per line.
    view->setContentOffset({0, 0});
    view->setFrame({0, 0, 200, 200});
    runUntilIdle();
    EXPECT_EQ(view->layoutAttributesForItem({0, 3})->frame, gfx::Rect(100, 100, 100, 100));
    EXPECT_EQ(view->contentSize(), gfx::Size(200, 15000));
}

TEST_F(CollectionViewTest, TapsSelectAndShouldSelectCanRefuse) {
    m_grid->counts = {6};
    m_grid->refused = 5;
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumInteritemSpacing(0);
    layout->setMinimumLineSpacing(0);
    const auto view = makeGrid({0, 0, 300, 300}, layout);
    // Items are 100 square in a 3 by 2 grid. This tap selects item 1, and the next selects item 3;
    // the log shows item 1 deselected first, so only one item stays selected.
    m_fingers.tap({150, 50});
    m_fingers.tap({50, 150});
    m_fingers.tap({250, 150}); // refused
    m_fingers.tap({250, 250}); // no item there
    EXPECT_EQ(m_grid->log,
              (std::vector<std::string>{"select [0, 1]", "deselect [0, 1]", "select [0, 3]"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<kit::IndexPath>{{0, 3}}));
    EXPECT_TRUE(view->cellForItem({0, 3})->isSelected());
    EXPECT_FALSE(view->cellForItem({0, 1})->isSelected());
    // Deselecting from code leaves the log at three entries, so the delegate's deselect callback
    // is sent only for changes made by touch.
    view->deselectItem({0, 3}, kit::ScrollAnimated::No);
    EXPECT_TRUE(view->indexPathsForSelectedItems().empty());
    EXPECT_EQ(m_grid->log.size(), 3u);
}

TEST_F(CollectionViewTest, AFingerHighlightsTheItemUnderItUntilItLiftsOrIsCancelled) {
    m_grid->counts = {6};
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumInteritemSpacing(0);
    layout->setMinimumLineSpacing(0);
    const auto view = makeGrid({0, 0, 300, 300}, layout);
    view->setDelaysContentTouches(false); // the item learns of the finger as it lands
    struct Case {
        gfx::Point point;
        kit::IndexPath item;
        bool lifted;
    };
    // The first finger lifts over item 1 and selects it. The second is cancelled over item 5,
    // which the default refused of -1 would allow, so it stays unselected only because of the
    // cancel.
    const Case cases[] = {{{150, 50}, {0, 1}, true}, {{250, 150}, {0, 5}, false}};
    constexpr auto finger = kit::Fingers::kFirstFinger;
    for (const auto& c : cases) {
        m_fingers.down(finger, c.point);
        for (const auto& path : view->indexPathsForVisibleItems()) {
            EXPECT_EQ(view->cellForItem(path)->isHighlighted(), path == c.item)
                << path.description();
        }
        if (c.lifted) {
            m_fingers.up(finger, c.point);
        } else {
            m_fingers.cancel(finger);
        }
        EXPECT_FALSE(view->cellForItem(c.item)->isHighlighted()) << c.item.description();
        EXPECT_EQ(view->cellForItem(c.item)->isSelected(), c.lifted) << c.item.description();
    }
}

TEST_F(CollectionViewTest, ReloadItemsAsksForThoseItemsAgain) {
    m_grid->counts = {4};
    const auto view = makeGrid({0, 0, 300, 300});
    // Cells are held so the test can check which ones were replaced.
    const auto before = view->cellForItem({0, 1});
    const auto untouched = view->cellForItem({0, 2});
    m_grid->prefix = "new ";
    // Only item 1 is asked for again and picks up the new prefix; item 2 keeps its existing cell
    // object.
    view->reloadItems({{0, 1}});
    const auto after = std::static_pointer_cast<TileCell>(view->cellForItem({0, 1}));
    EXPECT_EQ(after->label, "new [0, 1]");
    EXPECT_NE(after, before);
    EXPECT_EQ(view->cellForItem({0, 2}), untouched);
    // After a second the replaced cell has left the view and the new one is fully opaque.
    runFor(1);
    EXPECT_EQ(before->superview(), nullptr); // faded out and queued
    EXPECT_DOUBLE_EQ(after->alpha(), 1);
}

TEST_F(CollectionViewTest, ScrollToItemPositions) {
    m_grid->counts = {40};
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    const auto view = makeGrid({0, 0, 300, 250}, layout); // 14 lines, 1400 high
    using P = kit::CollectionViewScrollPosition;
    struct Case {
        int item;
        P position;
        double start;
        double expected;
    };
    // Item 15 occupies y 500 to 600 in a 250 high view: Top gives 500, centred gives 550-125=425,
    // and Bottom gives 600-250=350. None scrolls only as far as needed, from 0 down to 350 or from
    // 520 up to 500. Item 39's top, at 1300, is past the largest offset, 1400-250=1150, so the
    // offset stops there.
    for (const Case& c : {Case{15, P::Top, 0, 500}, Case{15, P::CenteredVertically, 0, 425},
                          Case{15, P::Bottom, 0, 350}, Case{15, P::None, 0, 350},
                          Case{15, P::None, 520, 500}, Case{39, P::Top, 0, 1150}}) {
        view->setContentOffset({0, c.start});
        view->scrollToItem({0, c.item}, c.position, kit::ScrollAnimated::No);
        EXPECT_DOUBLE_EQ(view->contentOffset().y, c.expected)
            << "item " << c.item << " position " << static_cast<int>(c.position);
    }
}

} // namespace
