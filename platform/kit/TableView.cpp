/*
 * Implements a scrolling table of sectioned rows. Heights from the delegate (or the fixed row and
 * header heights) are laid out once into m_sections, a list of section tops, bottoms, header
 * heights and per-row tops and heights, and tile() keeps one cell for each row that meets the
 * visible rect, handing cells that leave back through enqueue and pinning each on-screen section
 * header to the top of the view. Batch edits gather in Updates between beginUpdates and
 * endUpdates; applyUpdates checks them against the data source's new counts, maps old rows to new
 * ones, rebuilds the geometry and passes an UpdateContext to tile so moved, inserted and removed
 * cells and headers animate from their old look to their new one. m_tiling and m_applyingUpdates
 * stop reentrant work while data source and delegate callbacks run, and a reloadData asked for
 * meanwhile is deferred through m_reloadPending. Touches press rows and select them, and the
 * delegate can veto highlighting and redirect or veto selection.
 */
#include "platform/kit/TableView.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kit {

namespace {

constexpr const char* kTableViewLog = "kit.table";

// Any height that is NaN, infinite, zero or negative becomes 0: for example -5 and NaN both give
// 0, and 44 stays 44. Rows and headers of height 0 are later skipped when finding visible rows and
// headers.
double sanitizeHeight(double height) {
    return std::isfinite(height) && height > 0 ? height : 0;
}

// A view's animatable state: where it sits and how opaque it is, used both as the start and the
// end of one animated change.
struct Look {
    gfx::Rect frame;
    double alpha = 1;
};

/// Where a row goes to (or comes from) when it is removed (or inserted) with `animation`.
Look effectLook(const gfx::Rect& rect, TableViewRowAnimation animation) {
    // For a rect (0, 100, 320, 44): Right gives (320, 100, 320, 44) at alpha 1, Left gives x -320,
    // Top gives y 56 at alpha 0, Bottom gives y 144 at alpha 0, and Middle collapses to (0, 122,
    // 320, 0) at alpha 0.
    switch (animation) {
    case TableViewRowAnimation::Right:
        return {rect.offsetBy(rect.width(), 0), 1};
    case TableViewRowAnimation::Left:
        return {rect.offsetBy(-rect.width(), 0), 1};
    case TableViewRowAnimation::Top:
        return {rect.offsetBy(0, -rect.height()), 0};
    case TableViewRowAnimation::Bottom:
        return {rect.offsetBy(0, rect.height()), 0};
    case TableViewRowAnimation::Middle:
        return {gfx::Rect(rect.minX(), rect.midY(), rect.width(), 0), 0};
    case TableViewRowAnimation::None:
        return {rect, 1};
    case TableViewRowAnimation::Fade:
    case TableViewRowAnimation::Automatic:
        break;
    }
    // Fade and Automatic keep the rect and only fade, so the row fades out in place or fades in
    // where it lands.
    return {rect, 0};
}

} // namespace

// Default per-row height when a delegate does not override it: the table's own rowHeight, so a
// delegate that does not override this yields the same layout as having no delegate.
double TableViewDelegate::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                           const IndexPath& indexPath) {
    static_cast<void>(indexPath);
    return tableView.rowHeight();
}

// Default header height when a delegate does not override it: the table's sectionHeaderHeight.
double TableViewDelegate::tableViewHeightForHeaderInSection(TableView& tableView, int section) {
    static_cast<void>(section);
    return tableView.sectionHeaderHeight();
}

// One pending batch. Each map is keyed by section or index path, so naming the same one twice
// keeps only the last animation.
struct TableView::Updates {
    std::map<int, TableViewRowAnimation> deletedSections;  // before the batch
    std::map<int, TableViewRowAnimation> insertedSections; // after the batch
    std::map<int, TableViewRowAnimation> reloadedSections; // before the batch
    // Deleted and reloaded rows use before-batch paths and inserted rows use after-batch paths;
    // applyUpdates checks them against the old and new geometry respectively.
    std::map<IndexPath, TableViewRowAnimation> deletedRows;
    std::map<IndexPath, TableViewRowAnimation> insertedRows;
    std::map<IndexPath, TableViewRowAnimation> reloadedRows;
};

// The state applyUpdates hands to tile: which rows and headers are new, where surviving rows used
// to be, and the list of views to animate from one Look to another.
struct TableView::UpdateContext {
    struct Change {
        std::shared_ptr<View> view;
        Look from;
        Look to;
    };
    /// Rows (after the batch) that appear with an animation.
    std::map<IndexPath, TableViewRowAnimation> fresh;
    /// Rows (after the batch) that existed before, and where they were.
    std::map<IndexPath, gfx::Rect> oldRects;
    /// Sections (after the batch) whose header appears.
    std::set<int> freshSections;
    // Every view that moves or fades in this batch, with its starting and ending Look;
    // applyUpdates first snaps each to from, then animates all to to.
    std::vector<Change> changes;
    /// Cells and headers removed once the animation ended.
    std::vector<std::shared_ptr<TableViewCell>> leavingCells;
    // Views that leave with an animation stay subviews until it completes; the completion removes
    // these headers and recycles these cells.
    std::vector<std::shared_ptr<View>> leavingHeaders;
};

// --- Construction and configuration ----------------------------------------------------------

TableView::TableView(const gfx::Rect& frame) : ScrollView(frame) {
    // Vertical bounce stays on even when the rows are shorter than the view.
    setAlwaysBounceVertical(true);
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
}

TableView::~TableView() = default;

// Any new data source invalidates the loaded model; the next layout pass calls reloadData because
// m_loaded is false.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    m_dataSource = dataSource;
    m_loaded = false;
    setNeedsLayout();
}

// The same delegate also serves as the scroll view's delegate. A reload is forced only when
// already loaded, since its heights and header views may differ from the previous delegate's.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    m_tableDelegate = delegate;
    ScrollView::setDelegate(delegate);
    if (m_loaded) {
        m_loaded = false;
        setNeedsLayout();
    }
}

void TableView::setRowHeight(double height) {
    m_rowHeight = sanitizeHeight(height);
}

void TableView::setSectionHeaderHeight(double height) {
    m_sectionHeaderHeight = sanitizeHeight(height);
}

// Reapplies separator settings to the cells on screen only; cells made later get them in
// configureCell.
void TableView::setSeparatorStyle(TableViewSeparatorStyle style) {
    m_separatorStyle = style;
    for (const auto& [path, cell] : m_visibleCells) {
        configureCell(*cell, path);
    }
}

// Going through setSeparatorStyle pushes the new color to every visible cell.
void TableView::setSeparatorColor(const gfx::Color& color) {
    m_separatorColor = color;
    setSeparatorStyle(m_separatorStyle);
}

void TableView::setSeparatorInset(const gfx::EdgeInsets& inset) {
    m_separatorInset = inset;
    setSeparatorStyle(m_separatorStyle);
}

// The old header is detached only if it is still this table's subview, so a view moved elsewhere
// by the caller is left alone.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (m_tableHeaderView && m_tableHeaderView->superview().get() == this) {
        m_tableHeaderView->removeFromSuperview();
    }
    m_tableHeaderView = std::move(view);
    // The header's height shifts every section down, so geometry and visible cells are redone when
    // the table is already loaded; otherwise the first reload will do it.
    if (m_loaded) {
        rebuildGeometry();
        tile();
    }
    layoutTableHeaderAndFooter();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (m_tableFooterView && m_tableFooterView->superview().get() == this) {
        m_tableFooterView->removeFromSuperview();
    }
    m_tableFooterView = std::move(view);
    if (m_loaded) {
        rebuildGeometry();
        tile();
    }
    layoutTableHeaderAndFooter();
}

// Turning selection off clears both the pressed row and the current selection.
void TableView::setAllowsSelection(bool allows) {
    m_allowsSelection = allows;
    if (!allows) {
        setPressed(std::nullopt);
        if (m_selected) {
            deselectRow(*m_selected, SelectionAnimated::No);
        }
    }
}

// --- Cells -----------------------------------------------------------------------------------

void TableView::registerClass(const std::string& identifier, CellFactory factory) {
    m_reusePool.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    TSN_ASSERT_MAIN_THREAD();
    return m_reusePool.dequeue(identifier);
}

// Never returns null: with no registered factory it logs and returns a plain cell with the
// identifier, so a missing registration shows up in the log rather than as a crash.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier,
                                                              const IndexPath& indexPath) {
    if (auto cell = dequeueReusableCell(identifier)) {
        return cell;
    }
    base::Log::error(kTableViewLog, "no cell class registered for \"" + identifier + "\" (row " +
                                       indexPath.description() + "); using a plain cell");
    return std::make_shared<TableViewCell>(identifier);
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    m_reusePool.enqueue(cell);
}

// Asks the data source for the cell of a row and always returns a cell. A null cell or a cell
// already shown for another row is replaced by a fresh plain cell, since one view cannot sit in
// two rows.
std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& indexPath) {
    const auto dataSource = m_dataSource.lock();
    std::shared_ptr<TableViewCell> cell =
        dataSource ? dataSource->tableViewCellForRowAtIndexPath(*this, indexPath) : nullptr;
    if (!cell) {
        base::Log::error(kTableViewLog,
                         "the data source gave no cell for row " + indexPath.description());
        return std::make_shared<TableViewCell>();
    }
    for (const auto& [path, visible] : m_visibleCells) {
        if (visible == cell) {
            base::Log::error(kTableViewLog, "the data source gave the cell of row " +
                                               path.description() + " for row " +
                                               indexPath.description());
            return std::make_shared<TableViewCell>();
        }
    }
    return cell;
}

// Separator thickness is one device pixel: at scale 2 it is 0.5 points, and a scale of 0 or less
// falls back to 1 point.
void TableView::configureCell(TableViewCell& cell, const IndexPath& indexPath) {
    const double scale = Screen::main().scale();
    cell.setSeparator(m_separatorStyle == TableViewSeparatorStyle::SingleLine, m_separatorColor,
                      m_separatorInset.left, m_separatorInset.right, scale > 0 ? 1 / scale : 1);
    // The cell's selected state follows m_selected; setSelected runs only when the state changes.
    const bool selected = m_selected && *m_selected == indexPath;
    if (cell.isSelected() != selected) {
        cell.setSelected(selected, SelectionAnimated::No);
    }
}

// --- Geometry --------------------------------------------------------------------------------

void TableView::rebuildGeometry() {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const auto dataSource = m_dataSource.lock();
    const auto delegate = m_tableDelegate.lock();
    std::vector<Section> sections;
    // Rows start below the table header view, whose own frame height sets how much room it takes.
    double y = m_tableHeaderView ? sanitizeHeight(m_tableHeaderView->frame().height()) : 0;
    // A negative section count from the data source is treated as 0.
    const int count = dataSource ? std::max(0, dataSource->numberOfSectionsInTableView(*this)) : 0;
    sections.reserve(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s) {
        Section section;
        section.top = y;
        // Example: with a table header of 50, a section header of 20 and two rows of 44, section 0
        // has top 50, rows at 70 and 114, and bottom 158.
        section.headerHeight =
            sanitizeHeight(delegate ? delegate->tableViewHeightForHeaderInSection(*this, s)
                                    : m_sectionHeaderHeight);
        y += section.headerHeight;
        const int rows = std::max(0, dataSource->tableViewNumberOfRowsInSection(*this, s));
        section.rowTops.reserve(static_cast<std::size_t>(rows));
        section.rowHeights.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const double height = sanitizeHeight(
                delegate ? delegate->tableViewHeightForRowAtIndexPath(*this, {s, r}) : m_rowHeight);
            section.rowTops.push_back(y);
            section.rowHeights.push_back(height);
            y += height;
        }
        section.bottom = y;
        sections.push_back(std::move(section));
    }
    // The whole section list is swapped in at once, so callbacks during the loop still see the
    // previous geometry.
    m_sections = std::move(sections);
    const double footer =
        m_tableFooterView ? sanitizeHeight(m_tableFooterView->frame().height()) : 0;
    layoutTableHeaderAndFooter();
    // Content is as wide as the view and as tall as the header, sections and footer together.
    setContentSize({bounds().size.width, y + footer});
}

// Attaches the header and footer views if needed and stretches them to the table's width, keeping
// their own heights.
void TableView::layoutTableHeaderAndFooter() {
    const double width = bounds().size.width;
    if (m_tableHeaderView) {
        if (m_tableHeaderView->superview().get() != this) {
            addSubview(m_tableHeaderView);
        }
        m_tableHeaderView->setFrame({0, 0, width, m_tableHeaderView->frame().height()});
    }
    if (m_tableFooterView) {
        if (m_tableFooterView->superview().get() != this) {
            addSubview(m_tableFooterView);
        }
        // The footer sits below the last section, or right under the header when there are no
        // sections.
        const double top = m_sections.empty()
                               ? (m_tableHeaderView ? m_tableHeaderView->frame().height() : 0)
                               : m_sections.back().bottom;
        m_tableFooterView->setFrame({0, top, width, m_tableFooterView->frame().height()});
    }
}

// Out-of-range sections report 0 rows, which makes isValid false for any path in them.
int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return 0;
    }
    return static_cast<int>(m_sections[static_cast<std::size_t>(section)].rowHeights.size());
}

bool TableView::isValid(const IndexPath& indexPath) const {
    return indexPath.row >= 0 && indexPath.row < numberOfRowsInSection(indexPath.section);
}

// Takes the section list as an argument so applyUpdates can ask where a row was in the geometry
// before the batch. Invalid paths give an empty rect.
gfx::Rect TableView::rowRect(const std::vector<Section>& sections,
                             const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size())) {
        return {};
    }
    const Section& section = sections[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(section.rowHeights.size())) {
        return {};
    }
    const auto row = static_cast<std::size_t>(indexPath.row);
    return {0, section.rowTops[row], bounds().size.width, section.rowHeights[row]};
}

gfx::Rect TableView::rectForRow(const IndexPath& indexPath) const {
    return rowRect(m_sections, indexPath);
}

gfx::Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return {};
    }
    const Section& s = m_sections[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.bottom - s.top};
}

gfx::Rect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return {};
    }
    const Section& s = m_sections[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.headerHeight};
}

// Returns, in order, each row of non-zero height that overlaps rect. Within a section it
// binary-searches rowTops for the first row starting after rect.minY and backs up one. Example:
// rowTops 70 and 114, heights 44, minY 100: upper_bound points at 114, so the scan starts at row
// 0, whose range 70 to 114 reaches past 100.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const gfx::Rect& rect) const {
    std::vector<IndexPath> paths;
    if (rect.isNull() || rect.isEmpty()) {
        return paths;
    }
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& section = m_sections[static_cast<std::size_t>(s)];
        // Sections that end above the rect or start below it are skipped without looking at their
        // rows.
        if (section.bottom <= rect.minY() || section.top >= rect.maxY()) {
            continue;
        }
        const auto first =
            std::upper_bound(section.rowTops.begin(), section.rowTops.end(), rect.minY());
        std::size_t row = first == section.rowTops.begin()
                              ? 0
                              : static_cast<std::size_t>(first - section.rowTops.begin()) - 1;
        for (; row < section.rowTops.size() && section.rowTops[row] < rect.maxY(); ++row) {
            const double height = section.rowHeights[row];
            if (height > 0 && section.rowTops[row] + height > rect.minY()) {
                paths.push_back({s, static_cast<int>(row)});
            }
        }
    }
    return paths;
}

// Points outside the table's width hit no row even if a row's y range contains them.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point point) const {
    if (point.x < 0 || point.x >= bounds().size.width) {
        return std::nullopt;
    }
    // A rect of height 1e-9 is used because an empty rect would return no rows; the contains check
    // then drops a row that only touches the point at its edge.
    for (const auto& path : indexPathsForRowsInRect({point.x, point.y, 1, 1e-9})) {
        if (rectForRow(path).contains(point)) {
            return path;
        }
    }
    return std::nullopt;
}

// --- Loading and tiling ----------------------------------------------------------------------

void TableView::dropAllCells() {
    // Drops every visible cell and header. The map is moved out first so that delegate callbacks
    // run against an already empty table, and clear puts the moved-from map into a known empty
    // state.
    const auto delegate = m_tableDelegate.lock();
    auto cells = std::move(m_visibleCells);
    m_visibleCells.clear();
    for (const auto& [path, cell] : cells) {
        enqueue(cell);
        if (delegate) {
            delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, path);
        }
    }
    for (const auto& [section, header] : m_headers) {
        header->removeFromSuperview();
    }
    m_headers.clear();
}

// Full reload. While tiling or applying a batch it only sets m_reloadPending, and the running pass
// calls it when done. Otherwise it drops any open batch, resets the nesting depth to 0, and clears
// the selection and pressed row.
void TableView::reloadData() {
    TSN_ASSERT_MAIN_THREAD();
    if (m_tiling || m_applyingUpdates) {
        m_reloadPending = true;
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    m_updates.reset();
    m_updateDepth = 0;
    dropAllCells();
    m_selected.reset();
    setPressed(std::nullopt);
    m_loaded = true;
    rebuildGeometry();
    tile();
}

// The first layout pass after a data source is set performs the initial load, provided the data
// source is still alive.
void TableView::layoutSubviews() {
    if (!m_loaded && !m_dataSource.expired()) {
        reloadData();
    }
    ScrollView::layoutSubviews();
    // Keeps the content width equal to the view's width, so a resize does not leave the table
    // scrollable sideways.
    if (contentSize().width != bounds().size.width) {
        setContentSize({bounds().size.width, contentSize().height});
    }
    layoutTableHeaderAndFooter();
    tile();
}

// Each change of the scroll offset retiles, so rows scrolled in get cells and rows scrolled out
// give theirs up.
void TableView::contentOffsetDidChange() {
    tile();
}

void TableView::contentGeometryDidChange() {
    setNeedsLayout();
}

// Used by the accessors so they return cells even before the first layout pass has loaded the
// table; reloadData tiles by itself.
void TableView::ensureTiled() {
    if (!m_loaded && !m_dataSource.expired()) {
        reloadData();
        return;
    }
    tile();
}

// Keeps a header pinned to the top of the visible area while its section passes under it. Example:
// section top 100, bottom 300, header 20: a visible top of 150 puts the header at 150, and a
// visible top of 290 stops it at 280 so it never overlaps the next section.
void TableView::placeHeader(int section, View& header) {
    const Section& s = m_sections[static_cast<std::size_t>(section)];
    const double visibleTop = contentOffset().y + contentInset().top;
    double y = std::max(s.top, visibleTop);
    y = std::min(y, s.bottom - s.headerHeight);
    header.setFrame({0, y, bounds().size.width, s.headerHeight});
}

// Matches m_visibleCells and m_headers to the visible rect. With a context from applyUpdates,
// frame changes are recorded as animations instead of applied directly. Does nothing while already
// tiling, while a batch rebuilds the model, or before the first load.
void TableView::tile(UpdateContext* context) {
    if (m_tiling || m_applyingUpdates || !m_loaded) {
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    m_tiling = true;
    const auto delegate = m_tableDelegate.lock();
    const gfx::Rect visible{contentOffset(), bounds().size};
    const std::vector<IndexPath> wanted = indexPathsForRowsInRect(visible);
    const std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());

    // Rows that left the visible area.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (wantedSet.count(it->first)) {
            ++it;
            continue;
        }
        const IndexPath path = it->first;
        const auto cell = it->second;
        it = m_visibleCells.erase(it);
        // A context and a still-valid path mean the row moved off screen in the batch; otherwise
        // the row is gone or scrolled away and its cell is recycled at once.
        if (context && isValid(path)) {
            // Moved out of view by a batch: slide there, then go.
            context->changes.push_back(
                {cell, {cell->frame(), cell->alpha()}, {rectForRow(path), 1}});
            context->leavingCells.push_back(cell);
        } else {
            enqueue(cell);
        }
        if (delegate) {
            delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, path);
        }
    }

    // Rows that stay or come.
    for (const auto& path : wanted) {
        if (!isValid(path)) {
            break; // the data source reloaded while we were asking it
        }
        const gfx::Rect rect = rectForRow(path);
        const auto found = m_visibleCells.find(path);
        if (found != m_visibleCells.end()) {
            const auto& cell = found->second;
            // During a batch a surviving cell animates from its current frame to its new row rect;
            // outside a batch, or when it has not moved, the frame is set directly.
            if (context && !(cell->frame() == rect)) {
                context->changes.push_back({cell, {cell->frame(), cell->alpha()}, {rect, 1}});
            } else {
                cell->setFrame(rect);
            }
            continue;
        }
        auto cell = makeCell(path);
        // makeCell called the data source, which may have changed the rows or filled this path
        // already, so the path is checked again before the cell is stored.
        if (!isValid(path) || m_visibleCells.count(path)) {
            continue;
        }
        m_visibleCells[path] = cell;
        // New cells take their frame and state without animation, even when tiling runs inside an
        // animation block.
        ViewAnimation::performWithoutAnimation([&] {
            cell->setFrame(rect);
            configureCell(*cell, path);
            if (cell->superview().get() != this) {
                // Cells go beneath the other subviews, so headers, the table header and footer
                // stay on top.
                insertSubview(cell, 0);
            }
        });
        if (context) {
            const auto fresh = context->fresh.find(path);
            const auto old = context->oldRects.find(path);
            // Inserted or reloaded rows start from their effectLook; those with animation None get
            // no entry and show at once. Rows that survived the batch slide in from their old
            // rect, and rows with neither just appear.
            if (fresh != context->fresh.end() && fresh->second != TableViewRowAnimation::None) {
                context->changes.push_back({cell, effectLook(rect, fresh->second), {rect, 1}});
            } else if (fresh == context->fresh.end() && old != context->oldRects.end()) {
                context->changes.push_back({cell, {old->second, 1}, {rect, 1}});
            }
        }
        if (delegate) {
            delegate->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, path);
        }
    }

    // Section headers of the sections on screen.
    std::set<int> shown;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& section = m_sections[static_cast<std::size_t>(s)];
        // Headers are kept only for sections with a non-zero header that meet the visible rect.
        if (section.headerHeight <= 0 || section.bottom <= visible.minY() ||
            section.top >= visible.maxY()) {
            continue;
        }
        auto found = m_headers.find(s);
        if (found == m_headers.end()) {
            // Without a delegate or when it returns null no header view is shown; the section
            // count is rechecked because the delegate call may have changed the table.
            auto header = delegate ? delegate->tableViewViewForHeaderInSection(*this, s) : nullptr;
            if (!header || s >= numberOfSections()) {
                continue;
            }
            found = m_headers.emplace(s, header).first;
            ViewAnimation::performWithoutAnimation([&] {
                addSubview(header);
                placeHeader(s, *header);
            });
            // Headers of inserted or reloaded sections fade in at their pinned place.
            if (context && context->freshSections.count(s)) {
                context->changes.push_back({header, {header->frame(), 0}, {header->frame(), 1}});
            }
        } else if (context) {
            // An existing header is moved to its new pinned place without animation so its new
            // frame can be read, and the move from the old frame is then recorded as an animation.
            const gfx::Rect from = found->second->frame();
            ViewAnimation::performWithoutAnimation([&] { placeHeader(s, *found->second); });
            if (!(from == found->second->frame())) {
                context->changes.push_back({found->second, {from, 1}, {found->second->frame(), 1}});
            }
        } else {
            placeHeader(s, *found->second);
        }
        shown.insert(s);
    }
    // Headers of sections that are off screen or gone are removed right away, with no animation.
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        it = m_headers.erase(it);
    }

    m_tiling = false;
    // A reloadData that arrived during tiling, usually from a callback, runs now that m_tiling is
    // cleared.
    if (m_reloadPending) {
        m_reloadPending = false;
        reloadData();
    }
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureTiled();
    return cellsOf(m_visibleCells);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureTiled();
    return indexPathsOf(m_visibleCells);
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& indexPath) {
    ensureTiled();
    return cellAt(m_visibleCells, indexPath);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    return indexPathOf(m_visibleCells, cell);
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    ensureTiled();
    const auto found = m_headers.find(section);
    return found == m_headers.end() ? nullptr : found->second;
}

// --- Batches ---------------------------------------------------------------------------------

TableView::Updates& TableView::pendingUpdates() {
    // Creates the batch on first use and returns the same one until endUpdates takes it.
    if (!m_updates) {
        m_updates = std::make_unique<Updates>();
    }
    return *m_updates;
}

// Calls can nest; only the outermost endUpdates applies the batch.
void TableView::beginUpdates() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_updateDepth;
    pendingUpdates();
}

void TableView::endUpdates() {
    TSN_ASSERT_MAIN_THREAD();
    // An unmatched endUpdates is ignored with a warning, which keeps the depth from going below 0.
    if (m_updateDepth == 0) {
        base::Log::warning(kTableViewLog, "endUpdates without beginUpdates");
        return;
    }
    if (--m_updateDepth > 0) {
        return;
    }
    // The batch is moved out before it is applied, so calls made from callbacks during the batch
    // start a new one instead of changing this one.
    const std::unique_ptr<Updates> updates = std::move(m_updates);
    if (updates) {
        applyUpdates(*updates);
    }
}

void TableView::insertRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation animation) {
    // Wrapping in beginUpdates and endUpdates lets these calls add to an outer batch, or apply
    // right away when there is none; the same holds for the five methods below.
    beginUpdates();
    for (const auto& path : indexPaths) {
        pendingUpdates().insertedRows[path] = animation;
    }
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation animation) {
    beginUpdates();
    for (const auto& path : indexPaths) {
        pendingUpdates().deletedRows[path] = animation;
    }
    endUpdates();
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (const int section : sections) {
        pendingUpdates().insertedSections[section] = animation;
    }
    endUpdates();
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (const int section : sections) {
        pendingUpdates().deletedSections[section] = animation;
    }
    endUpdates();
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (const int section : sections) {
        pendingUpdates().reloadedSections[section] = animation;
    }
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation animation) {
    beginUpdates();
    for (const auto& path : indexPaths) {
        pendingUpdates().reloadedRows[path] = animation;
    }
    endUpdates();
}

// Applies one batch. It validates the batch against the old geometry and the data source's new
// counts, maps each old row to its new path, rebuilds the geometry, then animates the differences.
// An inconsistent batch, an unloaded table, a missing data source or a call while tiling becomes a
// full reloadData.
void TableView::applyUpdates(const Updates& u) {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const auto dataSource = m_dataSource.lock();
    if (!m_loaded || !dataSource || m_tiling) {
        reloadData();
        return;
    }
    const std::vector<Section> old = m_sections;
    const int oldCount = static_cast<int>(old.size());
    const auto oldRows = [&old](int s) {
        return static_cast<int>(old[static_cast<std::size_t>(s)].rowHeights.size());
    };
    std::string problem;
    // Only the first problem found is kept for the log message; later checks still run but do not
    // replace it.
    const auto fail = [&problem](std::string why) {
        if (problem.empty()) {
            problem = std::move(why);
        }
    };
    const auto validOld = [&](const IndexPath& p) {
        return p.section >= 0 && p.section < oldCount && p.row >= 0 && p.row < oldRows(p.section);
    };
    for (const auto& [s, a] : u.deletedSections) {
        if (s < 0 || s >= oldCount) {
            fail("deleted section " + std::to_string(s) + " does not exist");
        }
    }
    for (const auto& [s, a] : u.reloadedSections) {
        // A section can be deleted or reloaded in one batch but not both.
        if (s < 0 || s >= oldCount || u.deletedSections.count(s)) {
            fail("reloaded section " + std::to_string(s) + " does not exist");
        }
    }
    for (const auto* rows : {&u.deletedRows, &u.reloadedRows}) {
        for (const auto& [p, a] : *rows) {
            if (!validOld(p)) {
                fail("row " + p.description() + " does not exist");
            }
        }
    }

    const int newCount = std::max(0, dataSource->numberOfSectionsInTableView(*this));
    for (const auto& [s, a] : u.insertedSections) {
        if (s < 0 || s >= newCount) {
            fail("inserted section " + std::to_string(s) + " is out of range");
        }
    }
    // The new section count must equal old minus deleted plus inserted; for example 3 sections
    // with one deleted and one inserted must give 3.
    if (newCount != oldCount - static_cast<int>(u.deletedSections.size()) +
                        static_cast<int>(u.insertedSections.size())) {
        fail("the data source has " + std::to_string(newCount) + " sections, expected " +
             std::to_string(oldCount - static_cast<int>(u.deletedSections.size()) +
                            static_cast<int>(u.insertedSections.size())));
    }

    // Sections: after-batch index -> before-batch index (-1: new).
    std::vector<int> newFromOld(static_cast<std::size_t>(std::max(0, newCount)), -1);
    std::vector<int> oldToNew(static_cast<std::size_t>(oldCount), -1);
    // Pairs each new section that was not inserted with the next old section that was not deleted.
    // Example: 3 old sections, section 1 deleted, section 0 inserted: new 0 is fresh, new 1 comes
    // from old 0, and new 2 from old 2.
    if (problem.empty()) {
        int i = 0;
        for (int j = 0; j < newCount; ++j) {
            if (u.insertedSections.count(j)) {
                continue;
            }
            while (i < oldCount && u.deletedSections.count(i)) {
                ++i;
            }
            if (i >= oldCount) {
                fail("section counts do not add up");
                break;
            }
            newFromOld[static_cast<std::size_t>(j)] = i;
            oldToNew[static_cast<std::size_t>(i)] = j;
            ++i;
        }
    }

    std::map<IndexPath, IndexPath> moved;                // before -> after
    std::map<IndexPath, TableViewRowAnimation> removed;  // before
    std::map<IndexPath, TableViewRowAnimation> appeared; // after
    std::set<int> freshSections;
    for (const auto& [p, a] : u.deletedRows) {
        removed[p] = a;
    }
    for (const auto& [s, a] : u.deletedSections) {
        // Every row of a deleted section leaves with the section's animation.
        for (int r = 0; problem.empty() && r < oldRows(s); ++r) {
            removed[{s, r}] = a;
        }
    }
    for (int j = 0; problem.empty() && j < newCount; ++j) {
        const int rows = std::max(0, dataSource->tableViewNumberOfRowsInSection(*this, j));
        const int o = newFromOld[static_cast<std::size_t>(j)];
        const auto insertedSection = u.insertedSections.find(j);
        // reloadedSections is keyed by the old section index, hence the lookup through the
        // mapping.
        const auto reloadedSection = o >= 0 ? u.reloadedSections.find(o) : u.reloadedSections.end();
        // An inserted or reloaded section shows all its new rows as fresh with the section's
        // animation; a reloaded one also removes all its old rows with that animation.
        if (o < 0 || reloadedSection != u.reloadedSections.end()) {
            const TableViewRowAnimation a =
                o < 0 ? insertedSection->second : reloadedSection->second;
            freshSections.insert(j);
            for (int r = 0; r < rows; ++r) {
                appeared[{j, r}] = a;
            }
            if (o >= 0) {
                for (int r = 0; r < oldRows(o); ++r) {
                    removed[{o, r}] = a;
                }
            }
            continue;
        }
        std::set<int> deleted;
        for (auto it = u.deletedRows.lower_bound({o, 0});
             it != u.deletedRows.end() && it->first.section == o; ++it) {
            deleted.insert(it->first.row);
        }
        std::map<int, TableViewRowAnimation> inserted;
        for (auto it = u.insertedRows.lower_bound({j, 0});
             it != u.insertedRows.end() && it->first.section == j; ++it) {
            inserted[it->first.row] = it->second;
        }
        // Each surviving section must have its old rows minus deleted plus inserted; for example 4
        // old rows, one deleted and one inserted, must give 4.
        const int expected =
            oldRows(o) - static_cast<int>(deleted.size()) + static_cast<int>(inserted.size());
        if (rows != expected) {
            fail("section " + std::to_string(j) + " has " + std::to_string(rows) +
                 " rows, expected " + std::to_string(expected));
            break;
        }
        // Walks new rows in order: inserted ones are fresh, and each other one takes the next old
        // row that was not deleted. Example: deleted row 1, inserted row 0 of 4: new 0 is fresh,
        // new 1 is old 0, new 2 is old 2, new 3 is old 3.
        int r = 0;
        for (int n = 0; n < rows; ++n) {
            const auto ins = inserted.find(n);
            if (ins != inserted.end()) {
                appeared[{j, n}] = ins->second;
                continue;
            }
            while (r < oldRows(o) && deleted.count(r)) {
                ++r;
            }
            const IndexPath before{o, r};
            const auto reloaded = u.reloadedRows.find(before);
            // A reloaded row keeps its place but gets a new cell: the old one leaves and a fresh
            // one appears with the reload's animation.
            if (reloaded != u.reloadedRows.end()) {
                removed[before] = reloaded->second;
                appeared[{j, n}] = reloaded->second;
            } else {
                moved[before] = {j, n};
            }
            ++r;
        }
    }
    for (const auto& [p, a] : u.insertedRows) {
        // An inserted row counts as valid only if the walk above marked it as appeared, so paths
        // past the new row count are rejected.
        if (p.section < 0 || p.section >= newCount || p.row < 0 || !appeared.count(p)) {
            fail("inserted row " + p.description() + " is out of range");
        }
    }
    if (!problem.empty()) {
        base::Log::error(kTableViewLog,
                         "inconsistent batch update (" + problem + "); reloading the whole table");
        reloadData();
        return;
    }

    // The new model.
    m_applyingUpdates = true;
    // m_applyingUpdates is set first, so tile and reloadData calls triggered while the geometry is
    // rebuilt return early or are deferred.
    rebuildGeometry();
    UpdateContext context;
    context.fresh = appeared;
    context.freshSections = freshSections;
    for (const auto& [before, after] : moved) {
        // Old rects are read from the copy of the old geometry, so surviving rows can slide from
        // where they were.
        context.oldRects[after] = rowRect(old, before);
    }
    const auto delegate = m_tableDelegate.lock();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    // Visible cells are re-keyed under their new paths. Removed ones either recycle at once
    // (animation None) or stay behind as leaving views that animate out beneath the rest.
    for (const auto& [path, cell] : m_visibleCells) {
        const auto gone = removed.find(path);
        if (gone == removed.end()) {
            if (const auto after = moved.find(path); after != moved.end()) {
                kept[after->second] = cell;
            } else {
                // A visible cell whose row is neither removed nor mapped to a new path goes
                // straight back to the reuse pool.
                enqueue(cell);
            }
            continue;
        }
        if (delegate) {
            delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, path);
        }
        if (gone->second == TableViewRowAnimation::None) {
            enqueue(cell);
            continue;
        }
        sendSubviewToBack(cell);
        context.changes.push_back(
            {cell, {cell->frame(), cell->alpha()}, effectLook(cell->frame(), gone->second)});
        context.leavingCells.push_back(cell);
    }
    std::map<int, std::shared_ptr<View>> keptHeaders;
    for (const auto& [section, header] : m_headers) {
        const int after = oldToNew[static_cast<std::size_t>(section)];
        // Headers of surviving sections are re-keyed to the new index; those of deleted or
        // reloaded sections fade out in place.
        if (after >= 0 && !u.reloadedSections.count(section)) {
            keptHeaders[after] = header;
            continue;
        }
        context.changes.push_back(
            {header, {header->frame(), header->alpha()}, {header->frame(), 0}});
        context.leavingHeaders.push_back(header);
    }
    m_visibleCells = std::move(kept);
    m_headers = std::move(keptHeaders);
    // The selection follows its row to the new path; a selected row that was deleted or reloaded
    // is no longer selected.
    if (m_selected) {
        const auto found = moved.find(*m_selected);
        m_selected = found == moved.end() ? std::nullopt : std::optional(found->second);
    }
    setPressed(std::nullopt);
    m_applyingUpdates = false;
    // The flag is cleared just before tiling, since tile returns early while it is set; tile then
    // fills in new and moved views and records their animations in the context.
    tile(&context);

    // Start every changed view where it was (or where its animation starts), then move all.
    ViewAnimation::performWithoutAnimation([&] {
        for (const auto& change : context.changes) {
            change.view->setFrame(change.from.frame);
            change.view->setAlpha(change.from.alpha);
        }
    });
    // The completion holds the table only weakly, so a running animation does not keep a discarded
    // table alive.
    const std::weak_ptr<Responder> weak = self;
    auto leavingCells = context.leavingCells;
    auto leavingHeaders = context.leavingHeaders;
    ViewAnimation::animate(
        kUpdateAnimationDuration,
        [&] {
            for (const auto& change : context.changes) {
                change.view->setFrame(change.to.frame);
                change.view->setAlpha(change.to.alpha);
            }
        },
        [weak, leavingCells, leavingHeaders](bool) {
            const auto table = std::static_pointer_cast<TableView>(weak.lock());
            for (const auto& header : leavingHeaders) {
                // Leaving headers are removed when the table is gone or still their superview; one
                // moved elsewhere in the meantime is left alone.
                if (!table || header->superview() == table) {
                    header->removeFromSuperview();
                }
            }
            if (!table) {
                return;
            }
            for (const auto& cell : leavingCells) {
                // A leaving cell is recycled only if it is still a subview and a later tile has
                // not put it back in use for another row.
                if (cell->superview() == table && !table->indexPathForCell(*cell)) {
                    table->enqueue(cell);
                }
            }
        });
    // A reloadData asked for by a callback during the batch runs after the animations have been
    // started.
    if (m_reloadPending) {
        m_reloadPending = false;
        reloadData();
    }
}

// --- Selection -------------------------------------------------------------------------------

void TableView::selectRow(const std::optional<IndexPath>& indexPath, SelectionAnimated animated,
                          TableViewScrollPosition position) {
    TSN_ASSERT_MAIN_THREAD();
    // Before the first load any path is stored, since there is no geometry to check it against;
    // after the load, a missing row is refused with a warning.
    if (indexPath && m_loaded && !isValid(*indexPath)) {
        base::Log::warning(kTableViewLog, "selectRow: no row " + indexPath->description());
        return;
    }
    if (m_selected && (!indexPath || *m_selected != *indexPath)) {
        const auto previous = *m_selected;
        m_selected.reset();
        if (const auto found = m_visibleCells.find(previous); found != m_visibleCells.end()) {
            found->second->setSelected(false, animated);
        }
    }
    // With selection turned off, the call only deselects; a null path also just deselects. No
    // delegate callbacks are made here, unlike a selection made by touch.
    if (!indexPath || !m_allowsSelection) {
        return;
    }
    m_selected = indexPath;
    if (const auto found = m_visibleCells.find(*indexPath); found != m_visibleCells.end()) {
        found->second->setSelected(true, animated);
    }
    if (position != TableViewScrollPosition::None) {
        // A scroll position of None leaves the view where it is.
        scrollToRow(*indexPath, position,
                    animated == SelectionAnimated::Yes ? ScrollAnimated::Yes : ScrollAnimated::No);
    }
}

// The cell is updated even if the path was not the selected one, so stale highlighted cells can be
// cleared.
void TableView::deselectRow(const IndexPath& indexPath, SelectionAnimated animated) {
    if (m_selected && *m_selected == indexPath) {
        m_selected.reset();
    }
    if (const auto found = m_visibleCells.find(indexPath); found != m_visibleCells.end()) {
        found->second->setSelected(false, animated);
    }
}

// Scrolls so a row is in view below its section's pinned header. With None it returns when the row
// is fully visible, and otherwise picks Top or Bottom by which edge the row passes. The result is
// clamped by clampedOffset.
void TableView::scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position,
                            ScrollAnimated animated) {
    ensureTiled();
    if (!isValid(indexPath)) {
        base::Log::warning(kTableViewLog, "scrollToRow: no row " + indexPath.description());
        return;
    }
    const gfx::Rect rect = rectForRow(indexPath);
    const double header = m_sections[static_cast<std::size_t>(indexPath.section)].headerHeight;
    const gfx::EdgeInsets inset = contentInset();
    const double height = bounds().size.height;
    const double visibleTop = contentOffset().y + inset.top + header;
    const double visibleBottom = contentOffset().y + height - inset.bottom;
    if (position == TableViewScrollPosition::None) {
        if (rect.minY() >= visibleTop && rect.maxY() <= visibleBottom) {
            return;
        }
        position = rect.minY() < visibleTop ? TableViewScrollPosition::Top
                                            : TableViewScrollPosition::Bottom;
    }
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::Top:
        y = rect.minY() - header - inset.top;
        break;
    case TableViewScrollPosition::Middle:
        // Centers the row in the area between the insets: for a row centered at 500, an inset top
        // of 64, no bottom inset and a height of 600, the offset is 500 - 64 - 268 = 168.
        y = rect.midY() - inset.top - (height - inset.top - inset.bottom) / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = rect.maxY() - height + inset.bottom;
        break;
    case TableViewScrollPosition::None:
        break;
    }
    setContentOffset(clampedOffset({contentOffset().x, y}), animated);
}

void TableView::setPressed(std::optional<IndexPath> indexPath) {
    movePress(m_visibleCells, m_pressed, indexPath);
}

// Uses the first touch only. A touch on a section header, by view or by position, selects no row.
std::optional<IndexPath> TableView::rowForTouches(const TouchSet& touches) const {
    if (touches.empty()) {
        return std::nullopt;
    }
    const auto& touch = touches.front();
    const auto view = touch->view();
    const gfx::Point point = touch->locationInView(this);
    for (const auto& [section, header] : m_headers) {
        if ((view && view->isDescendantOf(*header)) || header->frame().contains(point)) {
            return std::nullopt;
        }
    }
    return indexPathForRowAtPoint(point);
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    // No new press starts while a batch is open, since index paths may be about to change.
    if (!m_allowsSelection || m_updateDepth > 0) {
        return;
    }
    const auto path = rowForTouches(touches);
    const auto delegate = m_tableDelegate.lock();
    if (path && (!delegate || delegate->tableViewShouldHighlightRowAtIndexPath(*this, *path))) {
        setPressed(path);
    }
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    // Sliding off the pressed row cancels the press; returning to it does not restore it.
    if (m_pressed && rowForTouches(touches) != m_pressed) {
        setPressed(std::nullopt);
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    const auto pressed = m_pressed;
    setPressed(std::nullopt);
    // A tap selects only when the touch ends on the row it pressed.
    if (pressed && rowForTouches(touches) == pressed) {
        selectFromTouch(*pressed);
    }
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    setPressed(std::nullopt);
}

// Selects a tapped row. The delegate's will-select may redirect it to another row or veto it with
// an empty result, and the deselect and select callbacks follow in that order.
void TableView::selectFromTouch(const IndexPath& indexPath) {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const auto delegate = m_tableDelegate.lock();
    const auto target =
        delegate ? delegate->tableViewWillSelectRowAtIndexPath(*this, indexPath) : indexPath;
    if (!target || !isValid(*target)) {
        return;
    }
    if (m_selected && *m_selected != *target) {
        const IndexPath previous = *m_selected;
        deselectRow(previous, SelectionAnimated::No);
        if (delegate) {
            delegate->tableViewDidDeselectRowAtIndexPath(*this, previous);
        }
    }
    // The did-deselect callback may have changed the table, so the target row is checked again
    // before selecting it.
    if (!isValid(*target)) {
        return;
    }
    m_selected = target;
    if (const auto found = m_visibleCells.find(*target); found != m_visibleCells.end()) {
        found->second->setSelected(true);
    }
    if (delegate) {
        delegate->tableViewDidSelectRowAtIndexPath(*this, *target);
    }
}

} // namespace kit
