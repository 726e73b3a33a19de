/*
 * Checks a table view against a Model that acts as both its data source and its delegate and
 * serves sections of string labels. The rows are LabelCell objects, registered under "row" and
 * dequeued by the data source. Each test fills m_model->sections first, then builds the table with
 * makeTable, because the table loads its rows during the first layout that makeTable runs. Most
 * checks go through visibleLabels. For every visible cell it compares the label with the model and
 * the frame with rectForRow. So tests of geometry, reuse, sticky headers, batch updates,
 * selection, scrolling and rendering also confirm that cells stay in step with the model.
 */
#include "GestureTestSupport.h"

#include "platform/kit/TableView.h"

#include <functional>

using namespace kittest;

namespace {

/// A row that remembers what it shows and how often it was prepared for reuse.
class LabelCell : public kit::TableViewCell {
public:
    // Counts every LabelCell ever built in the static counter. makeTable resets it, so a test can
    // bound how many cells one table has created.
    explicit LabelCell(std::string identifier) : kit::TableViewCell(std::move(identifier)) {
        ++made;
    }
    // The base reset runs first. Then the label is cleared. The data source sets the label again
    // after dequeuing, so a reused cell that was not refilled would show an empty label, and
    // visibleLabels would report the mismatch.
    void prepareForReuse() override {
        kit::TableViewCell::prepareForReuse();
        ++prepared;
        label.clear();
    }

    // One counter shared by all LabelCells. It is reset only in makeTable, so a table built
    // another way keeps counting from the previous test's value.
    static inline int made = 0;
    std::string label;
    // Counts for this cell only: a cell reused twice holds 2.
    int prepared = 0;
};

/// Sections of labelled rows; heights and headers by function.
class Model : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    int numberOfSectionsInTableView(kit::TableView&) override {
        return static_cast<int>(sections.size());
    }
    int tableViewNumberOfRowsInSection(kit::TableView&, int section) override {
        // The section is used as an index without a range check. The table must ask only for
        // sections below numberOfSectionsInTableView.
        return static_cast<int>(sections[static_cast<std::size_t>(section)].size());
    }
    std::shared_ptr<kit::TableViewCell>
    tableViewCellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override {
        // The cast assumes that "row" was registered as LabelCell, which makeTable does. The
        // overload that takes an index path is used because, as the last test shows, it always
        // yields a cell.
        auto cell = std::static_pointer_cast<LabelCell>(table.dequeueReusableCell("row", path));
        cell->label = label(path);
        // The hook runs after the label is set and before the cell is handed back. A test can
        // therefore act on the table while one of its cells is being made.
        if (onCell) {
            onCell(table, path);
        }
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(kit::TableView& table,
                                            const kit::IndexPath& path) override {
        // With no rowHeight function, the table's own rowHeight is used. The tests' arithmetic
        // (100 rows give 4400 points) implies 44.
        return rowHeight ? rowHeight(path) : table.rowHeight();
    }
    double tableViewHeightForHeaderInSection(kit::TableView&, int) override { return headerHeight; }
    std::shared_ptr<kit::View> tableViewViewForHeaderInSection(kit::TableView&,
                                                               int section) override {
        auto header = kit::View::make();
        // The 1000 + section tag lets a test tell which section a header view belongs to.
        header->setTag(1000 + section);
        header->setBackgroundColor(headerColor);
        return header;
    }
    void tableViewDidSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override {
        log.push_back("select " + path.description());
    }
    void tableViewDidDeselectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override {
        log.push_back("deselect " + path.description());
    }

    // Used both to fill cells and, by the tests, as the expected label for an index path. It has
    // no bounds check either.
    std::string label(const kit::IndexPath& path) const {
        return sections[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)];
    }

    std::vector<std::vector<std::string>> sections;
    // Empty means every row takes the table's default height.
    std::function<double(const kit::IndexPath&)> rowHeight;
    std::function<void(kit::TableView&, const kit::IndexPath&)> onCell;
    // Zero by default, so sections have no header unless a test sets a height.
    double headerHeight = 0;
    gfx::Color headerColor{1, 0, 0, 1};
    std::vector<std::string> log;
};

// For example, rows("r", 3) gives {"r0", "r1", "r2"}.
std::vector<std::string> rows(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

class TableViewTest : public GestureTest {
protected:
    // Zeroes LabelCell::made so later bounds count only this table's cells. The data source and
    // delegate are set before the table joins the window, and runUntilIdle lets the first layout
    // load the rows.
    std::shared_ptr<kit::TableView> makeTable(const gfx::Rect& frame) {
        LabelCell::made = 0;
        auto table = std::make_shared<kit::TableView>(frame);
        table->registerClass<LabelCell>("row");
        table->setDataSource(m_model);
        table->setDelegate(m_model);
        m_window->addSubview(table);
        runUntilIdle();
        return table;
    }

    /// The labels of the visible rows in order, each checked against its cell.
    std::vector<std::string> visibleLabels(kit::TableView& table) {
        // The labels follow the order of indexPathsForVisibleRows. Each step also adds gtest
        // failures if a cell's label or frame disagrees with the model or rectForRow.
        std::vector<std::string> labels;
        for (const auto& path : table.indexPathsForVisibleRows()) {
            const auto cell = std::static_pointer_cast<LabelCell>(table.cellForRow(path));
            EXPECT_EQ(cell->label, m_model->label(path)) << path.description();
            EXPECT_EQ(cell->frame(), table.rectForRow(path)) << path.description();
            labels.push_back(cell->label);
        }
        return labels;
    }

    /// Cells that are subviews of the table (visible or still leaving).
    static int cellSubviews(kit::TableView& table) {
        int count = 0;
        for (const auto& view : table.subviews()) {
            // Only TableViewCell subclasses count. Header views are plain Views and are left out,
            // but cells still animating out are included until they are removed.
            count += dynamic_cast<kit::TableViewCell*>(view.get()) != nullptr;
        }
        return count;
    }

    // Held by shared_ptr because setDataSource and setDelegate take the model that way.
    std::shared_ptr<Model> m_model = std::make_shared<Model>();
};

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndReusedCellsArePrepared) {
    m_model->sections = {rows("r", 100)};
    const auto table = makeTable({0, 0, 300, 220});
    // A 220-point frame with 44-point rows shows exactly 5 rows, r0 to r4. The content is 100 × 44
    // = 4400 tall.
    EXPECT_EQ(visibleLabels(*table), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(table->contentSize(), gfx::Size(300, 4400));

    // An offset of 462 is row 10.5 (462 / 44), and the bottom edge, 682, is row 15.5. So rows 10
    // to 15 are visible, each end row half shown.
    table->setContentOffset({0, 440 + 22}); // rows 10 (half) .. 15 (half)
    EXPECT_EQ(visibleLabels(*table),
              (std::vector<std::string>{"r10", "r11", "r12", "r13", "r14", "r15"}));
    int prepared = 0;
    for (const auto& cell : table->visibleCells()) {
        prepared += std::static_pointer_cast<LabelCell>(cell)->prepared;
    }
    // The jump from offset 0 pushed all five earlier cells off screen, so the six visible rows
    // include at least five reused, and so prepared, cells.
    EXPECT_GE(prepared, 5);
    // Scrolling through everything keeps about a screenful of cells.
    for (double y = 0; y <= 4400 - 220; y += 30) {
        table->setContentOffset({0, y});
    }
    EXPECT_LE(LabelCell::made, 7);
    // Once scrolling stops, no cell that has left is kept as a subview.
    EXPECT_EQ(cellSubviews(*table), static_cast<int>(table->visibleCells().size()));
    EXPECT_EQ(visibleLabels(*table).back(), "r99");
}

TEST_F(TableViewTest, RowRectanglesFollowVariableHeightsAndHeaders) {
    m_model->sections = {rows("a", 3), rows("b", 2)};
    // Row heights grow with the row index: 10, 20, 30.
    m_model->rowHeight = [](const kit::IndexPath& p) { return 10.0 * (p.row + 1); };
    m_model->headerHeight = 25;
    const auto table = makeTable({0, 0, 300, 400});
    struct Case {
        kit::IndexPath path;
        gfx::Rect rect;
    };
    // Section 0: header 0 to 25, rows at 25, 35 and 55, ending at 85. Section 1: header 85 to 110,
    // rows at 110 and 120, ending at 140. Paths that do not exist give an empty rect.
    for (const Case& c : {Case{{0, 0}, {0, 25, 300, 10}}, Case{{0, 1}, {0, 35, 300, 20}},
                          Case{{0, 2}, {0, 55, 300, 30}}, Case{{1, 0}, {0, 110, 300, 10}},
                          Case{{1, 1}, {0, 120, 300, 20}}, Case{{1, 2}, {}}, Case{{2, 0}, {}}}) {
        EXPECT_EQ(table->rectForRow(c.path), c.rect) << c.path.description();
    }
    EXPECT_EQ(table->rectForSection(1), gfx::Rect(0, 85, 300, 55));
    EXPECT_EQ(table->contentSize().height, 140);
    // y 54.5 falls in row (0, 1), which spans 35 to 55. y 90 lies in section 1's header, which
    // belongs to no row. y 141 lies past the 140-point content.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 54.5}), kit::IndexPath(0, 1));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 90}), std::nullopt); // a header
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 139}), kit::IndexPath(1, 1));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 141}), std::nullopt);
}

TEST_F(TableViewTest, TableHeaderAndFooterFrameTheSections) {
    m_model->sections = {rows("r", 3)};
    const auto table = makeTable({0, 0, 300, 400});
    table->setTableHeaderView(kit::View::make({0, 0, 10, 60}));
    table->setTableFooterView(kit::View::make({0, 0, 10, 25}));
    runUntilIdle();
    // The header's own 10-point width is replaced by the table's width. Only its height, 60, is
    // kept.
    EXPECT_EQ(table->tableHeaderView()->frame(), gfx::Rect(0, 0, 300, 60));
    EXPECT_EQ(table->rectForRow({0, 0}), gfx::Rect(0, 60, 300, 44));
    // The rows take 3 × 44 = 132 points after the 60-point header, so the footer starts at 192.
    EXPECT_EQ(table->tableFooterView()->frame(), gfx::Rect(0, 60 + 132, 300, 25));
    EXPECT_EQ(table->contentSize(), gfx::Size(300, 60 + 132 + 25));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 30}), std::nullopt);
    EXPECT_EQ(visibleLabels(*table), (std::vector<std::string>{"r0", "r1", "r2"}));
}

TEST_F(TableViewTest, HeadersStickToTheTopWhileTheirSectionScrolls) {
    m_model->sections = {rows("a", 10), rows("b", 10)};
    m_model->rowHeight = [](const kit::IndexPath&) { return 40.0; };
    m_model->headerHeight = 30;
    const auto table = makeTable({0, 0, 300, 200});
    struct Case {
        double offset;
        double header0; // -1: not shown
        double header1;
    };
    // Section 0 spans 0 to 430 (a 30-point header and 400 of rows), and section 1's header sits at
    // 430 naturally. At offset 420, header 0 would stick at 420 but would overlap header 1, so it
    // is pushed up to 430 − 30 = 400. At offset 500, section 0 has scrolled away, and header 1
    // sticks at the top.
    for (const Case& c : {Case{0, 0, -1}, Case{100, 100, -1}, Case{380, 380, 430},
                          Case{420, 400, 430}, Case{500, -1, 500}}) {
        table->setContentOffset({0, c.offset});
        const auto h0 = table->headerViewForSection(0);
        const auto h1 = table->headerViewForSection(1);
        // ASSERT stops the case as soon as a header that should be shown is missing, or the
        // reverse, so the frame checks below never run on a null header.
        ASSERT_EQ(h0 != nullptr, c.header0 >= 0) << c.offset;
        ASSERT_EQ(h1 != nullptr, c.header1 >= 0) << c.offset;
        if (h0) {
            EXPECT_EQ(h0->frame(), gfx::Rect(0, c.header0, 300, 30)) << c.offset;
            EXPECT_EQ(h0->tag(), 1000);
        }
        if (h1) {
            EXPECT_EQ(h1->frame(), gfx::Rect(0, c.header1, 300, 30)) << c.offset;
        }
    }
}

// A named model change, with the model's sections before it and the expected visible labels after
// it. The change lambda must update the model and tell the table in the same call.
struct BatchCase {
    const char* name;
    std::vector<std::vector<std::string>> before;
    std::function<void(Model&, kit::TableView&)> change;
    std::vector<std::string> after;
};

class TableViewBatchTest : public TableViewTest, public ::testing::WithParamInterface<BatchCase> {};

// The 600-point frame keeps every row of every case on screen, so visibleLabels covers the whole
// model.
TEST_P(TableViewBatchTest, LeavesTheRightRows) {
    const BatchCase& c = GetParam();
    m_model->sections = c.before;
    const auto table = makeTable({0, 0, 300, 600});
    // Records which cell showed each label before the change, so the rows that stay can be checked
    // for keeping their cells.
    std::map<std::string, std::shared_ptr<kit::TableViewCell>> before;
    for (const auto& path : table->indexPathsForVisibleRows()) {
        before[m_model->label(path)] = table->cellForRow(path);
    }
    c.change(*m_model, *table);
    EXPECT_EQ(visibleLabels(*table), c.after) << c.name;
    // Rows that stayed keep their cells (they move to their new places).
    for (const auto& path : table->indexPathsForVisibleRows()) {
        const auto label = m_model->label(path);
        // Labels with a quote mark are reloaded rows and may get fresh cells, so only plain labels
        // are checked for cell identity.
        if (before.count(label) && label.find('\'') == std::string::npos) {
            EXPECT_EQ(table->cellForRow(path), before[label]) << c.name << " " << label;
        }
    }
    // After a second of animation, the cells that left must be gone from the subviews while the
    // visible rows stay unchanged.
    runFor(1);
    EXPECT_EQ(cellSubviews(*table), static_cast<int>(table->visibleCells().size())) << c.name;
    EXPECT_EQ(visibleLabels(*table), c.after) << c.name;
}

using Sections = std::vector<std::vector<std::string>>;
using Anim = kit::TableViewRowAnimation;

// Case names contain spaces, so the generator names each case by its index instead.
INSTANTIATE_TEST_SUITE_P(
    Table, TableViewBatchTest,
    ::testing::Values(
        BatchCase{"delete one row",
                  {{"a", "b", "c", "d"}},
                  [](Model& model, kit::TableView& table) {
                      // The row is removed from the model before deleteRows, so the table's count
                      // after the update (3) matches the data source.
                      model.sections[0].erase(model.sections[0].begin() + 1);
                      table.deleteRows({{0, 1}}, Anim::Fade);
                  },
                  {"a", "c", "d"}},
        BatchCase{"insert at the top",
                  {{"a", "b"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections[0].insert(model.sections[0].begin(), "x");
                      table.insertRows({{0, 0}}, Anim::Top);
                  },
                  {"x", "a", "b"}},
        BatchCase{"deletes name old rows, inserts new ones",
                  {{"a", "b", "c", "d", "e"}},
                  [](Model& model, kit::TableView& table) {
                      // Old positions 1 and 3 ("b" and "d") are deleted, and new positions 0 and 3
                      // ("x" and "y") are inserted, all as one batch between beginUpdates and
                      // endUpdates.
                      model.sections[0] = {"x", "a", "c", "y", "e"};
                      table.beginUpdates();
                      table.deleteRows({{0, 1}, {0, 3}}, Anim::Left);
                      table.insertRows({{0, 0}, {0, 3}}, Anim::Right);
                      table.endUpdates();
                  },
                  {"x", "a", "c", "y", "e"}},
        BatchCase{"fold and unfold sections",
                  {{"a", "b"}, {"c", "d", "e"}, {"f"}},
                  [](Model& model, kit::TableView& table) {
                      // The two changes are applied as separate, unbatched updates. The model is
                      // brought in line before each table call.
                      model.sections[1].clear();
                      table.deleteRows({{1, 0}, {1, 1}, {1, 2}}, Anim::Middle);
                      model.sections[0].push_back("b2");
                      table.insertRows({{0, 2}}, Anim::Middle);
                  },
                  {"a", "b", "b2", "f"}},
        BatchCase{"delete a section",
                  {{"a"}, {"b", "c"}, {"d"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections.erase(model.sections.begin() + 1);
                      table.deleteSections({1}, Anim::Fade);
                  },
                  {"a", "d"}},
        BatchCase{"insert a section",
                  {{"a"}, {"d"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections.insert(model.sections.begin() + 1, {"b", "c"});
                      table.insertSections({1}, Anim::Bottom);
                  },
                  {"a", "b", "c", "d"}},
        BatchCase{"reload a row",
                  {{"a", "b", "c"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections[0][1] = "b'";
                      table.reloadRows({{0, 1}}, Anim::Automatic);
                  },
                  {"a", "b'", "c"}},
        BatchCase{"reload a section with a new count",
                  {{"a"}, {"b", "c"}, {"d"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections[1] = {"b'", "c'", "e'"};
                      table.reloadSections({1}, Anim::Fade);
                  },
                  {"a", "b'", "c'", "e'", "d"}},
        BatchCase{"counts that do not add up reload everything",
                  {{"a", "b", "c"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections[0] = {"a'", "c'", "z'", "q'"};
                      // Deleting one of 3 rows implies 2 rows, but the model has 4. The table
                      // falls back to reloading everything, so every label is new.
                      table.deleteRows({{0, 1}}, Anim::Fade); // says 2 rows; the model has 4
                  },
                  {"a'", "c'", "z'", "q'"}},
        BatchCase{"a row that does not exist reloads everything",
                  {{"a", "b"}},
                  [](Model& model, kit::TableView& table) {
                      model.sections[0] = {"a'"};
                      // Row 7 does not exist in a two-row section, which likewise makes the table
                      // reload everything.
                      table.deleteRows({{0, 7}}, Anim::Fade);
                  },
                  {"a'"}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(TableViewTest, BatchMovesSelectionWithItsRow) {
    m_model->sections = {{"a", "b", "c"}};
    const auto table = makeTable({0, 0, 300, 600});
    // Selects "c" at row 2. Deleting row 0 must move the selection to row 1. Deleting that row
    // afterwards must clear it.
    table->selectRow(kit::IndexPath(0, 2), kit::SelectionAnimated::No,
                     kit::TableViewScrollPosition::None);
    m_model->sections[0].erase(m_model->sections[0].begin());
    table->deleteRows({{0, 0}}, Anim::Fade);
    EXPECT_EQ(table->indexPathForSelectedRow(), kit::IndexPath(0, 1));
    EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
    m_model->sections[0].erase(m_model->sections[0].begin() + 1);
    table->deleteRows({{0, 1}}, Anim::Fade);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, TapsSelectAndDeselectRows) {
    m_model->sections = {rows("r", 10)};
    m_model->headerHeight = 30;
    const auto table = makeTable({0, 0, 300, 400});
    // With a 30-point header, row 2 spans 118 to 162, so the tap at 128 lands on it.
    m_fingers.tap({100, 30 + 44 * 2 + 10});
    EXPECT_EQ(m_model->log, (std::vector<std::string>{"select [0, 2]"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), kit::IndexPath(0, 2));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    m_fingers.tap({100, 30 + 44 * 4 + 10});
    // Selecting another row by tap first deselects the old one, and the delegate hears the
    // deselect before the new select.
    EXPECT_EQ(m_model->log,
              (std::vector<std::string>{"select [0, 2]", "deselect [0, 2]", "select [0, 4]"}));
    EXPECT_FALSE(table->cellForRow({0, 2})->isSelected());
    // A tap on the header at y 10 adds nothing to the log.
    m_fingers.tap({100, 10}); // the header
    EXPECT_EQ(m_model->log.size(), 3u);

    // From code: no messages; reloading forgets the selection.
    table->deselectRow({0, 4}, kit::SelectionAnimated::Yes);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    table->selectRow(kit::IndexPath(0, 1), kit::SelectionAnimated::No,
                     kit::TableViewScrollPosition::None);
    EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
    table->reloadData();
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());
    EXPECT_EQ(m_model->log.size(), 3u);

    table->setAllowsSelection(false);
    m_fingers.tap({100, 30 + 44 * 2 + 10});
    EXPECT_EQ(m_model->log.size(), 3u);

    // A drag over rows selects nothing.
    table->setAllowsSelection(true);
    // The drag scrolls the table rather than tapping it, so no row is selected.
    m_fingers.drag({100, 300}, {100, 100});
    EXPECT_EQ(m_model->log.size(), 3u);
}

TEST_F(TableViewTest, AFingerHighlightsTheRowUnderItUntilItLiftsOrIsCancelled) {
    m_model->sections = {rows("r", 10)};
    const auto table = makeTable({0, 0, 300, 400});
    // Without this, highlighting would wait for the table to decide between a tap and a scroll,
    // and the check right after down would fail.
    table->setDelaysContentTouches(false); // the row learns of the finger as it lands
    struct Case {
        gfx::Point point;
        kit::IndexPath row;
        bool lifted;
    };
    // One finger lifts, which selects its row. The other is cancelled, which leaves its row
    // unselected. In both cases the highlight is removed.
    const Case cases[] = {{{100, 44 * 2 + 10}, {0, 2}, true}, {{100, 44 * 5 + 10}, {0, 5}, false}};
    constexpr auto finger = kit::Fingers::kFirstFinger;
    for (const auto& c : cases) {
        m_fingers.down(finger, c.point);
        for (const auto& path : table->indexPathsForVisibleRows()) {
            EXPECT_EQ(table->cellForRow(path)->isHighlighted(), path == c.row)
                << path.description();
        }
        if (c.lifted) {
            m_fingers.up(finger, c.point);
        } else {
            m_fingers.cancel(finger);
        }
        EXPECT_FALSE(table->cellForRow(c.row)->isHighlighted()) << c.row.description();
        EXPECT_EQ(table->cellForRow(c.row)->isSelected(), c.lifted) << c.row.description();
    }
}

TEST_F(TableViewTest, RowSelectedWhileItsCellIsMadeShowsSelected) {
    m_model->sections = {rows("r", 10)};
    // Selects row 3 from inside the data source, while its cell is still being built for the first
    // layout.
    m_model->onCell = [](kit::TableView& table, const kit::IndexPath& path) {
        if (path.row == 3) {
            table.selectRow(path, kit::SelectionAnimated::No, kit::TableViewScrollPosition::None);
        }
    };
    const auto table = makeTable({0, 0, 300, 400});
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    EXPECT_FALSE(table->cellForRow({0, 2})->isSelected());
    // Its selected background is behind the content.
    const auto& cell = table->cellForRow({0, 3});
    ASSERT_GE(cell->subviews().size(), 2u);
    // The content view is at index 1, so at least one view (the selected background) sits below
    // it.
    EXPECT_EQ(cell->subviews()[1], cell->contentView());
}

TEST_F(TableViewTest, ScrollToRowPositions) {
    m_model->sections = {rows("r", 50)};
    const auto table = makeTable({0, 0, 300, 220});
    table->setContentInset({10, 0, 20, 0});
    struct Case {
        int row;
        kit::TableViewScrollPosition position;
        double start;
        double expected;
    };
    using P = kit::TableViewScrollPosition;
    // Row 10 spans 440 to 484. With insets of 10 at the top and 20 at the bottom, the view shows
    // 190 points. Top puts the row just under the top inset: 430. Middle lines up the row's centre
    // (462) with the centre of the shown area: 462 − 10 − 95 = 357. Bottom lines up the row's
    // bottom with the area above the bottom inset: 284. None moves the least amount needed to show
    // the row (from 0 it goes down to 284, from 1000 it goes up to 430) and does not move at all
    // from 400, where the row already shows. Offsets are clamped between −10 and 2200 + 20 − 220 =
    // 2000.
    for (const Case& c : {Case{10, P::Top, 0, 440 - 10}, Case{10, P::Middle, 0, 462 - 10 - 95},
                          Case{10, P::Bottom, 0, 484 - 220 + 20}, Case{10, P::None, 0, 484 - 200},
                          Case{10, P::None, 1000, 430}, Case{10, P::None, 400, 400},
                          Case{49, P::Top, 0, 2200 + 20 - 220}, Case{0, P::Bottom, 500, -10}}) {
        table->setContentOffset({0, c.start});
        table->scrollToRow({0, c.row}, c.position, kit::ScrollAnimated::No);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.expected)
            << "row " << c.row << " position " << static_cast<int>(c.position);
    }
    table->setContentOffset({0, 0});
    table->scrollToRow({0, 20}, P::Top, kit::ScrollAnimated::Yes);
    runFor(1);
    // Row 20 starts at 880, so Top gives 870. Row 19 (836 to 880) still shows in the 10 points
    // under the top inset.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 880 - 10);
    EXPECT_EQ(visibleLabels(*table).front(), "r19"); // partly under the top inset
}

TEST_F(TableViewTest, OffsetSetBeforeTheFirstLayoutSurvivesLoading) {
    // A list that reopens where it was left: the offset is set on a new, empty table.
    m_model->sections = {rows("r", 100)};
    // A frameless table with its offset set before it has a window, a size or any rows.
    auto table = std::make_shared<kit::TableView>();
    table->registerClass<LabelCell>("row");
    table->setDataSource(m_model);
    table->setDelegate(m_model);
    table->setContentOffset({0, 300});
    m_window->addSubview(table);
    table->setFrame({0, 0, 300, 400});
    runUntilIdle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 300);
    // At offset 300, the first visible row is 300 / 44 = 6.8, which is r6.
    EXPECT_EQ(visibleLabels(*table).front(), "r6");
}

// Has no assertions. The test passes if the running row and scroll animations do no harm once the
// table is removed and released.
TEST_F(TableViewTest, ATableGoneDuringItsAnimationsIsNoProblem) {
    m_model->sections = {rows("r", 20)};
    auto table = makeTable({0, 0, 300, 400});
    m_model->sections[0].erase(m_model->sections[0].begin(), m_model->sections[0].begin() + 3);
    table->deleteRows({{0, 0}, {0, 1}, {0, 2}}, Anim::Left);
    table->setContentOffset({0, 300}, kit::ScrollAnimated::Yes);
    runFor(0.1);
    table->removeFromSuperview();
    table.reset();
    runFor(1);
}

TEST_F(TableViewTest, DequeueWithoutRegistrationGivesAPlainCellInsteadOfNothing) {
    const auto table = std::make_shared<kit::TableView>(gfx::Rect(0, 0, 100, 100));
    // The overload without an index path gives null for an unregistered identifier. The one with a
    // path gives a plain cell carrying the identifier.
    EXPECT_EQ(table->dequeueReusableCell("none"), nullptr);
    const auto cell = table->dequeueReusableCell("none", {0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "none");
}

TEST_F(TableViewTest, GoldenTableWithHeaderAndRows) {
    m_model->sections = {{"a", "b", "c"}, {"d", "e"}};
    m_model->headerHeight = 20;
    m_model->headerColor = gfx::Color(0.2, 0.3, 0.8, 1);
    // Row 1 of each section is 50 points tall, and every other row is 30.
    m_model->rowHeight = [](const kit::IndexPath& p) { return p.row == 1 ? 50.0 : 30.0; };
    const gfx::Color colours[] = {{0.9, 0.3, 0.3, 1}, {0.3, 0.8, 0.4, 1}, {0.95, 0.8, 0.2, 1}};
    const auto table = makeTable({0, 0, 160, 200});
    for (const auto& path : table->indexPathsForVisibleRows()) {
        const auto cell = table->cellForRow(path);
        // Each swatch is inset 6 points from the top and bottom of its cell. Its colour cycles
        // with the row index modulo 3.
        auto swatch = kit::View::make({20, 6, 40, cell->bounds().height() - 12});
        swatch->setBackgroundColor(colours[path.row % 3]);
        cell->contentView()->addSubview(swatch);
    }
    table->setSeparatorColor(gfx::Color(0, 0, 0, 1));
    table->setSeparatorInset({0, 10, 0, 0});
    // At offset 10, the first header sticks at the top over part of row 0, which the golden image
    // records.
    table->setContentOffset({0, 10}); // the first header sticks over the first row
    runUntilIdle();
    expectMatchesGolden(table->renderImage(table->bounds(), 1), "table_header_rows");
}

} // namespace
