/*
 * Implements the collection view by keeping cells only for the items on screen, in m_visibleCells
 * keyed by index path. Counts come from the weakly held data source, and the layout gives frames
 * for the visible rectangle. tile() turns those frames into cells, taking them from the reuse pool
 * and returning them to it. Layout, scrolling, reloads and every query end up in tile(), which
 * sets m_tiling so that a reload asked for during its own callbacks waits in m_reloadPending.
 * Touches move a highlighted press and turn a release over the same item into a selection that the
 * delegate may refuse.
 */
#include "platform/kit/CollectionView.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/CollectionViewFlowLayout.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <set>

namespace kit {

namespace {

constexpr const char* kCollectionViewLog = "kit.collection";

} // namespace

// Each of the four flow-layout defaults here ignores the view and the item or section and returns
// the layout's own property, so a delegate that overrides none of them gets the layout's uniform
// values.
gfx::Size CollectionViewDelegateFlowLayout::collectionViewLayoutSizeForItemAtIndexPath(
    CollectionView& collectionView, CollectionViewFlowLayout& layout, const IndexPath& indexPath) {
    static_cast<void>(collectionView);
    static_cast<void>(indexPath);
    return layout.itemSize();
}

gfx::EdgeInsets CollectionViewDelegateFlowLayout::collectionViewLayoutInsetForSectionAtIndex(
    CollectionView& collectionView, CollectionViewFlowLayout& layout, int section) {
    static_cast<void>(collectionView);
    static_cast<void>(section);
    return layout.sectionInset();
}

double CollectionViewDelegateFlowLayout::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    CollectionView& collectionView, CollectionViewFlowLayout& layout, int section) {
    static_cast<void>(collectionView);
    static_cast<void>(section);
    return layout.minimumLineSpacing();
}

double
CollectionViewDelegateFlowLayout::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    CollectionView& collectionView, CollectionViewFlowLayout& layout, int section) {
    static_cast<void>(collectionView);
    static_cast<void>(section);
    return layout.minimumInteritemSpacing();
}

// --- Construction ----------------------------------------------------------------------------

CollectionView::CollectionView(const gfx::Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame) {
    // A null layout is swapped for a flow layout here, and setCollectionViewLayout ignores null,
    // so m_layout is never null afterwards; later methods dereference it without checking.
    setCollectionViewLayout(layout ? std::move(layout)
                                   : std::make_shared<CollectionViewFlowLayout>());
}

CollectionView::~CollectionView() {
    // The back pointer is cleared only while it still names this view, because the layout may have
    // been handed to another view since.
    if (m_layout && m_layout->m_collectionView == this) {
        m_layout->m_collectionView = nullptr;
    }
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    // Passing the current layout again does nothing, so it is not invalidated needlessly.
    if (!layout || layout == m_layout) {
        return;
    }
    if (m_layout && m_layout->m_collectionView == this) {
        m_layout->m_collectionView = nullptr;
    }
    m_layout = std::move(layout);
    m_layout->m_collectionView = this;
    // A new layout starts unprepared; the layout pass scheduled next runs prepareLayout on it.
    m_layout->m_valid = false;
    layoutWasInvalidated();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    m_dataSource = dataSource;
    // With m_loaded cleared, the next layoutSubviews reads the counts again, and ensureTiled does
    // a full reload.
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    m_collectionDelegate = delegate;
    ScrollView::setDelegate(delegate);
    // A flow layout asks the delegate for sizes, insets and spacings, so a new delegate can change
    // every frame.
    m_layout->m_valid = false;
    setNeedsLayout();
}

void CollectionView::setAllowsSelection(bool allows) {
    m_allowsSelection = allows;
    // Turning selection off clears the press highlight and the selection without telling the
    // delegate.
    if (!allows) {
        setPressed(std::nullopt);
        if (m_selected) {
            deselectItem(*m_selected, ScrollAnimated::No);
        }
    }
}

// --- Cells -----------------------------------------------------------------------------------

void CollectionView::registerClass(const std::string& identifier, CellFactory factory) {
    m_reusePool.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell>
CollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath) {
    TSN_ASSERT_MAIN_THREAD();
    // A registered or queued cell comes from the pool; only when there is none does the code below
    // build a plain cell, so the result is never null.
    if (auto cell = m_reusePool.dequeue(identifier)) {
        return cell;
    }
    base::Log::error(kCollectionViewLog, "no cell class registered for \"" + identifier + "\" (item " +
                                       indexPath.description() + "); using a plain cell");
    return std::make_shared<CollectionViewCell>(identifier);
}

void CollectionView::enqueue(const std::shared_ptr<CollectionViewCell>& cell) {
    m_reusePool.enqueue(cell);
}

std::shared_ptr<CollectionViewCell> CollectionView::makeCell(const IndexPath& indexPath) {
    const auto dataSource = m_dataSource.lock();
    auto cell =
        dataSource ? dataSource->collectionViewCellForItemAtIndexPath(*this, indexPath) : nullptr;
    // tile calls this only for a path that has no entry yet, so any entry holding this cell shows
    // it at another item; one cell cannot stand at two paths, and a plain cell takes its place.
    const bool shownElsewhere =
        cell && std::any_of(m_visibleCells.begin(), m_visibleCells.end(),
                            [&cell](const auto& entry) { return entry.second == cell; });
    if (!cell || shownElsewhere) {
        base::Log::error(kCollectionViewLog,
                         "the data source gave no usable cell for item " + indexPath.description());
        return std::make_shared<CollectionViewCell>();
    }
    return cell;
}

// --- Data ------------------------------------------------------------------------------------

void CollectionView::loadCounts() {
    const auto dataSource = m_dataSource.lock();
    m_counts.clear();
    // Negative answers from the data source count as 0, and a released data source gives no
    // sections, e.g. -1 sections leaves m_counts empty.
    const int sections =
        dataSource ? std::max(0, dataSource->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        m_counts.push_back(std::max(0, dataSource->collectionViewNumberOfItemsInSection(*this, s)));
    }
    m_loaded = true;
}

int CollectionView::numberOfItemsInSection(int section) const {
    // A section outside the counts, e.g. section 3 when there are 2, reports 0 items instead of
    // indexing m_counts.
    if (section < 0 || section >= numberOfSections()) {
        return 0;
    }
    return m_counts[static_cast<std::size_t>(section)];
}

bool CollectionView::isValid(const IndexPath& indexPath) const {
    // Valid means the row lies in [0, count), so any row of an unknown section fails.
    return indexPath.row >= 0 && indexPath.row < numberOfItemsInSection(indexPath.section);
}

void CollectionView::dropAllCells() {
    const auto delegate = m_collectionDelegate.lock();
    // The map is moved out first so that the delegate callbacks below already see no cells on
    // screen.
    auto cells = std::move(m_visibleCells);
    m_visibleCells.clear();
    for (const auto& [path, cell] : cells) {
        enqueue(cell);
        if (delegate) {
            delegate->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, *cell, path);
        }
    }
}

void CollectionView::reloadData() {
    TSN_ASSERT_MAIN_THREAD();
    // Deferred while tiling, because changing counts and cells would break tile's loops; tile runs
    // the reload once it finishes.
    if (m_tiling) {
        m_reloadPending = true;
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    // Cells are dropped before the counts change so that didEndDisplaying gets the old paths; the
    // layout is prepared before tile so tile reads the new frames.
    dropAllCells();
    m_selected.reset();
    setPressed(std::nullopt);
    loadCounts();
    m_layout->m_valid = false;
    prepareLayoutIfNeeded();
    tile();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths) {
    TSN_ASSERT_MAIN_THREAD();
    // A partial reload needs loaded counts and an idle tile, so otherwise the whole view reloads.
    if (!m_loaded || m_tiling) {
        reloadData();
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    // The sizes may have changed with the items.
    m_layout->m_valid = false;
    prepareLayoutIfNeeded();
    // The old cells leave the map but are neither queued nor removed from their superview, so they
    // stay on screen to fade while tile asks the data source for new cells at the same paths.
    std::vector<std::shared_ptr<CollectionViewCell>> leaving;
    std::vector<std::shared_ptr<CollectionViewCell>> arriving;
    for (const auto& path : indexPaths) {
        const auto found = m_visibleCells.find(path);
        if (found == m_visibleCells.end()) {
            continue;
        }
        leaving.push_back(found->second);
        m_visibleCells.erase(found);
    }
    tile();
    for (const auto& path : indexPaths) {
        if (const auto found = m_visibleCells.find(path); found != m_visibleCells.end()) {
            arriving.push_back(found->second);
        }
    }
    // The new cells start transparent without animation, so the block below fades them from 0 to 1
    // while the old ones go from 1 to 0.
    ViewAnimation::performWithoutAnimation([&] {
        for (const auto& cell : arriving) {
            cell->setAlpha(0);
        }
    });
    const std::weak_ptr<Responder> weak = self;
    ViewAnimation::animate(
        kReloadFadeDuration,
        [&] {
            for (const auto& cell : leaving) {
                cell->setAlpha(0);
            }
            for (const auto& cell : arriving) {
                cell->setAlpha(1);
            }
        },
        [weak, leaving](bool) {
            const auto view = std::static_pointer_cast<CollectionView>(weak.lock());
            for (const auto& cell : leaving) {
                if (view && cell->superview() == view && !view->indexPathForCell(*cell)) {
                    view->enqueue(cell);
                }
            }
        });
}

// --- Layout and tiling -----------------------------------------------------------------------

void CollectionView::layoutWasInvalidated() {
    setNeedsLayout();
}

void CollectionView::prepareLayoutIfNeeded() {
    // Preparation runs when the layout is flagged invalid or the bounds size differs from the last
    // preparation, e.g. 320x480 turning to 480x320; scrolling moves only the offset and does not
    // trigger it.
    if (m_layout->m_valid && m_preparedSize == bounds().size) {
        return;
    }
    // Flag and size are set before prepareLayout, so a nested call reaching here during
    // preparation returns at once.
    m_layout->m_valid = true;
    m_preparedSize = bounds().size;
    m_layout->prepareLayout();
    setContentSize(m_layout->collectionViewContentSize());
}

void CollectionView::layoutSubviews() {
    // Counts load on the first layout pass after a live data source is set, and the layout is
    // flagged so it is prepared with them.
    if (!m_loaded && !m_dataSource.expired()) {
        loadCounts();
        m_layout->m_valid = false;
    }
    if (m_loaded) {
        prepareLayoutIfNeeded();
    }
    ScrollView::layoutSubviews();
    tile();
}

// Scrolling only retiles; the layout stays as prepared.
void CollectionView::contentOffsetDidChange() {
    tile();
}

void CollectionView::contentGeometryDidChange() {
    setNeedsLayout();
}

// Queries call this so that they answer from current cells even before any layout pass; counts
// never loaded mean a full reload, and during tiling the layout is not prepared again under tile.
void CollectionView::ensureTiled() {
    if (!m_loaded && !m_dataSource.expired()) {
        reloadData();
        return;
    }
    if (m_loaded && !m_tiling) {
        prepareLayoutIfNeeded();
    }
    tile();
}

void CollectionView::tile() {
    // A callback that reaches tile again, e.g. a delegate calling cellForItem, returns here at
    // once.
    if (m_tiling || !m_loaded) {
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    m_tiling = true;
    const auto delegate = m_collectionDelegate.lock();
    // The visible rectangle is in content coordinates: offset (0, 300) with 320x480 bounds covers
    // y from 300 to 780.
    const gfx::Rect visible{contentOffset(), bounds().size};
    std::map<IndexPath, gfx::Rect> wanted;
    if (!visible.isEmpty()) {
        for (const auto& attributes : m_layout->layoutAttributesForElementsInRect(visible)) {
            // Attributes beyond the counts or marked hidden get no cell; keying by path keeps one
            // frame per item.
            if (isValid(attributes.indexPath) && !attributes.hidden) {
                wanted[attributes.indexPath] = attributes.frame;
            }
        }
    }
    // Cells whose item left the rectangle are removed first, queued and only then reported to the
    // delegate; erase gives the next iterator.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        const IndexPath path = it->first;
        const auto cell = it->second;
        it = m_visibleCells.erase(it);
        enqueue(cell);
        if (delegate) {
            delegate->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, *cell, path);
        }
    }
    // A cell already shown just takes its new frame.
    for (const auto& [path, frame] : wanted) {
        if (const auto found = m_visibleCells.find(path); found != m_visibleCells.end()) {
            found->second->setFrame(frame);
            continue;
        }
        auto cell = makeCell(path);
        // Checked again after makeCell, because the data source runs outside code; if the item is
        // no longer valid or got a cell meanwhile, the new cell is dropped.
        if (!isValid(path) || m_visibleCells.count(path)) {
            continue;
        }
        m_visibleCells[path] = cell;
        // Frame, selection and insertion happen without animation so the cell appears in place;
        // index 0 puts it behind the view's other subviews, and selection comes from m_selected.
        ViewAnimation::performWithoutAnimation([&] {
            cell->setFrame(frame);
            const bool selected = m_selected && *m_selected == path;
            if (cell->isSelected() != selected) {
                cell->setSelected(selected);
            }
            if (cell->superview().get() != this) {
                insertSubview(cell, 0);
            }
        });
        // Told after the cell is in the map, so a delegate calling cellForItem finds it.
        if (delegate) {
            delegate->collectionViewWillDisplayCellForItemAtIndexPath(*this, *cell, path);
        }
    }
    // m_tiling is cleared before the deferred reload, else reloadData would defer itself again.
    m_tiling = false;
    if (m_reloadPending) {
        m_reloadPending = false;
        reloadData();
    }
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    ensureTiled();
    return cellsOf(m_visibleCells);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    ensureTiled();
    return indexPathsOf(m_visibleCells);
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& indexPath) {
    ensureTiled();
    return cellAt(m_visibleCells, indexPath);
}

// Unlike the other queries this does not tile; it scans the cells on screen, so it finds only
// those.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    return indexPathOf(m_visibleCells, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(gfx::Point point) {
    ensureTiled();
    // A 1x1 rectangle centred on the point, e.g. (9.5, 19.5, 1, 1) for (10, 20), asks the layout
    // only about nearby items; the first whose frame contains the point wins.
    for (const auto& attributes :
         m_layout->layoutAttributesForElementsInRect({point.x - 0.5, point.y - 0.5, 1, 1})) {
        if (attributes.frame.contains(point) && isValid(attributes.indexPath)) {
            return attributes.indexPath;
        }
    }
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes>
CollectionView::layoutAttributesForItem(const IndexPath& indexPath) {
    ensureTiled();
    return m_layout->layoutAttributesForItem(indexPath);
}

// --- Selection and scrolling -----------------------------------------------------------------

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    // Selection holds at most one item.
    return m_selected ? std::vector<IndexPath>{*m_selected} : std::vector<IndexPath>{};
}

void CollectionView::selectItem(const std::optional<IndexPath>& indexPath, ScrollAnimated animated,
                                CollectionViewScrollPosition position) {
    // The old item is deselected even when the new one is refused below.
    if (m_selected && (!indexPath || *m_selected != *indexPath)) {
        deselectItem(*m_selected, ScrollAnimated::No);
    }
    if (!indexPath || !m_allowsSelection) {
        return;
    }
    // Before the counts load, any path is accepted.
    if (m_loaded && !isValid(*indexPath)) {
        base::Log::warning(kCollectionViewLog, "selectItem: no item " + indexPath->description());
        return;
    }
    m_selected = indexPath;
    // Only a cell on screen is updated now; tile gives later cells their state from m_selected.
    if (const auto found = m_visibleCells.find(*indexPath); found != m_visibleCells.end()) {
        found->second->setSelected(true);
    }
    if (position != CollectionViewScrollPosition::None) {
        scrollToItem(*indexPath, position, animated);
    }
}

void CollectionView::deselectItem(const IndexPath& indexPath, ScrollAnimated animated) {
    static_cast<void>(animated);
    if (m_selected && *m_selected == indexPath) {
        m_selected.reset();
    }
    if (const auto found = m_visibleCells.find(indexPath); found != m_visibleCells.end()) {
        found->second->setSelected(false);
    }
}

void CollectionView::scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position,
                                  ScrollAnimated animated) {
    ensureTiled();
    const auto attributes = m_layout->layoutAttributesForItem(indexPath);
    // The layout may answer for a path outside the counts, so both checks must pass.
    if (!attributes || !isValid(indexPath)) {
        base::Log::warning(kCollectionViewLog, "scrollToItem: no item " + indexPath.description());
        return;
    }
    const gfx::Rect rect = attributes->frame;
    const gfx::Size size = bounds().size;
    const gfx::EdgeInsets inset = contentInset();
    // Starting from the current offset keeps the other axis, e.g. Top changes only y.
    gfx::Point target = contentOffset();
    using P = CollectionViewScrollPosition;
    switch (position) {
    case P::None:
        scrollRectToVisible(rect, animated);
        return;
    case P::Top:
        // Top: an item at y 600 with a top inset of 64 gives y 536, just under the inset.
        target.y = rect.minY() - inset.top;
        break;
    case P::CenteredVertically:
        // Centred in the area between the insets: midY 500, height 480, no insets gives 500 - 240
        // = 260.
        target.y = rect.midY() - inset.top - (size.height - inset.top - inset.bottom) / 2;
        break;
    case P::Bottom:
        // Bottom: maxY 700, height 480, no inset gives 220, putting the item's bottom at the
        // view's bottom.
        target.y = rect.maxY() - size.height + inset.bottom;
        break;
    case P::Left:
        target.x = rect.minX() - inset.left;
        break;
    case P::CenteredHorizontally:
        target.x = rect.midX() - inset.left - (size.width - inset.left - inset.right) / 2;
        break;
    case P::Right:
        target.x = rect.maxX() - size.width + inset.right;
        break;
    }
    setContentOffset(clampedOffset(target), animated);
}

// --- Touches ---------------------------------------------------------------------------------

void CollectionView::setPressed(std::optional<IndexPath> indexPath) {
    movePress(m_visibleCells, m_pressed, indexPath);
}

std::optional<IndexPath> CollectionView::itemForTouches(const TouchSet& touches) {
    if (touches.empty()) {
        return std::nullopt;
    }
    // Only the first touch decides the item.
    return indexPathForItemAtPoint(touches.front()->locationInView(this));
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    if (m_allowsSelection) {
        setPressed(itemForTouches(touches));
    }
}

void CollectionView::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    // Moving off the pressed item ends the press; moving back does not bring it back.
    if (m_pressed && itemForTouches(touches) != m_pressed) {
        setPressed(std::nullopt);
    }
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    // The highlight goes in every case; selection needs the release to be over the item first
    // pressed.
    const auto pressed = m_pressed;
    setPressed(std::nullopt);
    if (!pressed || itemForTouches(touches) != pressed) {
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const auto delegate = m_collectionDelegate.lock();
    // A refusal leaves the current selection untouched.
    if (delegate && !delegate->collectionViewShouldSelectItemAtIndexPath(*this, *pressed)) {
        return;
    }
    // Tapping the selected item again skips the deselect and calls didSelect again.
    if (m_selected && *m_selected != *pressed) {
        const IndexPath previous = *m_selected;
        deselectItem(previous, ScrollAnimated::No);
        if (delegate) {
            delegate->collectionViewDidDeselectItemAtIndexPath(*this, previous);
        }
    }
    // A delegate callback may have reloaded the data; if the item is gone, nothing stays selected.
    if (!isValid(*pressed)) {
        return;
    }
    m_selected = pressed;
    if (const auto found = m_visibleCells.find(*pressed); found != m_visibleCells.end()) {
        found->second->setSelected(true);
    }
    if (delegate) {
        delegate->collectionViewDidSelectItemAtIndexPath(*this, *pressed);
    }
}

void CollectionView::touchesCancelled(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    // A cancelled touch clears the press and selects nothing.
    setPressed(std::nullopt);
}

} // namespace kit
