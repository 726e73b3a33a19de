#pragma once

// A vertical list of rows in sections (the stand-in for a plain-style UITableView).
//
// The data source gives the sections, the rows and a cell per row; the delegate the heights,
// the section headers and the selection hooks (both held weakly; the table may be its own).
// Heights are asked for every row when the data is loaded; only the rows on screen have cells,
// made or reused (registerClass, dequeueReusableCell) as they scroll into view and queued for
// reuse as they leave it. Section headers stick to the top while their section scrolls under
// them.
//
// Changes: reloadData (everything, selection cleared), reloadSections / reloadRows (the
// rows are asked again and cross-fade), and batches of inserts and deletes between
// beginUpdates and endUpdates (deletes and reloads name the rows before the batch, inserts the
// rows after it, as on the phone). At the end of a batch the counts the data source answers
// must agree with the changes; when they do not, the table logs an error and reloads
// everything instead of showing rows that do not exist. Rows that stay move to their new
// places and changed rows come and go with the asked animation.
//
// Selection: a tap selects the row under it (the delegate's willSelect may redirect or refuse
// it) and deselects the previous one, then tells didSelect; selectRow / deselectRow change it
// from code without telling the delegate.

#include "platform/kit/CellReusePool.h"
#include "platform/kit/IndexPath.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TableViewCell.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class TableView;

enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewSeparatorStyle { None, SingleLine };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& tableView) {
        static_cast<void>(tableView);
        return 1;
    }
    virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell>
    tableViewCellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
};

/// Optional messages; the defaults use the table's rowHeight and sectionHeaderHeight.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                    const IndexPath& indexPath);
    virtual double tableViewHeightForHeaderInSection(TableView& tableView, int section);
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& tableView,
                                                                  int section) {
        static_cast<void>(tableView);
        static_cast<void>(section);
        return nullptr;
    }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView& tableView,
                                                           TableViewCell& cell,
                                                           const IndexPath& indexPath) {
        static_cast<void>(tableView);
        static_cast<void>(cell);
        static_cast<void>(indexPath);
    }
    virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(TableView& tableView,
                                                                TableViewCell& cell,
                                                                const IndexPath& indexPath) {
        static_cast<void>(tableView);
        static_cast<void>(cell);
        static_cast<void>(indexPath);
    }
    virtual bool tableViewShouldHighlightRowAtIndexPath(TableView& tableView,
                                                        const IndexPath& indexPath) {
        static_cast<void>(tableView);
        static_cast<void>(indexPath);
        return true;
    }
    /// The row to select instead (nullopt: none).
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& tableView,
                                                                       const IndexPath& indexPath) {
        static_cast<void>(tableView);
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                  const IndexPath& indexPath) {
        static_cast<void>(tableView);
        static_cast<void>(indexPath);
    }
    virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView,
                                                    const IndexPath& indexPath) {
        static_cast<void>(tableView);
        static_cast<void>(indexPath);
    }
};

class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kUpdateAnimationDuration = 0.3;

    explicit TableView(const gfx::Rect& frame = {});
    ~TableView() override;

    // --- Data source and delegate ----------------------------------------------------------
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    /// Kept weakly.
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return m_tableDelegate.lock(); }
    /// Kept weakly; also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    // --- Appearance --------------------------------------------------------------------------
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewSeparatorStyle style);
    const gfx::Color& separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const gfx::Color& color);
    /// Only left and right are used.
    const gfx::EdgeInsets& separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const gfx::EdgeInsets& inset);
    const std::shared_ptr<View>& tableHeaderView() const { return m_tableHeaderView; }
    /// Above the first section, as high as its frame, as wide as the table.
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<View> view);

    // --- Cells -------------------------------------------------------------------------------
    void registerClass(const std::string& identifier, CellFactory factory);
    /// Registers `Cell`, made with std::make_shared<Cell>(identifier).
    template <typename Cell> void registerClass(const std::string& identifier) {
        registerClass(identifier, [identifier] { return std::make_shared<Cell>(identifier); });
    }
    /// A queued cell (prepared for reuse) or a new one of the registered class; null when
    /// neither exists.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    /// As above, but never null: an unregistered identifier logs an error and gives a plain
    /// cell.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier,
                                                       const IndexPath& indexPath);

    // --- Reloading and batches ---------------------------------------------------------------
    void reloadData();
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);

    // --- Model and geometry (as last loaded) -------------------------------------------------
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    bool isValid(const IndexPath& indexPath) const;
    /// Content coordinates; a zero rectangle for a row or section that does not exist.
    gfx::Rect rectForRow(const IndexPath& indexPath) const;
    gfx::Rect rectForSection(int section) const;
    /// Where the header lies in the content, not counting its sticking to the top.
    gfx::Rect rectForHeaderInSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point point) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const gfx::Rect& rect) const;

    // --- Visible cells -----------------------------------------------------------------------
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    /// The cell of a visible row; null otherwise.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::shared_ptr<View> headerViewForSection(int section);

    // --- Selection and scrolling -------------------------------------------------------------
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    /// Selects the row (nullopt: deselects), scrolling it to `position`; no delegate message.
    void selectRow(const std::optional<IndexPath>& indexPath, SelectionAnimated animated,
                   TableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, SelectionAnimated animated);
    void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position,
                     ScrollAnimated animated);

    // --- View --------------------------------------------------------------------------------
    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void contentOffsetDidChange() override;
    void contentGeometryDidChange() override;

private:
    struct Section {
        double top = 0;
        double headerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        double bottom = 0;
    };
    struct Updates;
    struct UpdateContext;

    void rebuildGeometry();
    void layoutTableHeaderAndFooter();
    /// Brings the cells and headers in line with the visible area.
    void tile(UpdateContext* context = nullptr);
    void ensureTiled();
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    void configureCell(TableViewCell& cell, const IndexPath& indexPath);
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void placeHeader(int section, View& header);
    void dropAllCells();
    Updates& pendingUpdates();
    void applyUpdates(const Updates& updates);
    std::optional<IndexPath> rowForTouches(const TouchSet& touches) const;
    void setPressed(std::optional<IndexPath> indexPath);
    void selectFromTouch(const IndexPath& indexPath);
    gfx::Rect rowRect(const std::vector<Section>& sections, const IndexPath& indexPath) const;

    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    double m_rowHeight = kDefaultRowHeight;
    double m_sectionHeaderHeight = 0;
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::SingleLine;
    gfx::Color m_separatorColor{0.78, 0.78, 0.8, 1};
    gfx::EdgeInsets m_separatorInset{0, 15, 0, 0};
    std::shared_ptr<View> m_tableHeaderView;
    std::shared_ptr<View> m_tableFooterView;

    std::vector<Section> m_sections;
    bool m_loaded = false;
    CellReusePool<TableViewCell> m_reusePool;
    VisibleCells<TableViewCell> m_visibleCells;
    std::map<int, std::shared_ptr<View>> m_headers;
    bool m_tiling = false;
    bool m_reloadPending = false;
    int m_updateDepth = 0;
    bool m_applyingUpdates = false;
    std::unique_ptr<Updates> m_updates;

    bool m_allowsSelection = true;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_pressed;
};

} // namespace kit
