#pragma once

// A scrolling grid of items in sections placed by a layout object (the stand-in for a
// UICollectionView).
//
// The data source gives the sections, the item counts and a cell per item; the delegate the
// selection hooks (and, for a flow layout, sizes, insets and spacings; both held weakly). Only
// the items on screen have cells, made or reused (registerClass, dequeueReusableCell) as they
// scroll into view and queued for reuse as they leave it. The layout is prepared again after
// reloadData, a size change of the collection view or invalidateLayout().
//
// Selection: a tap selects the item under it (shouldSelect may refuse) and deselects the
// previous one, then tells didSelect; selectItem / deselectItem change it from code without
// telling the delegate. One item at a time is selected.

#include "platform/kit/CellReusePool.h"
#include "platform/kit/CollectionViewCell.h"
#include "platform/kit/CollectionViewLayout.h"
#include "platform/kit/ScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class CollectionView;
class CollectionViewFlowLayout;

enum class CollectionViewScrollPosition {
    None,
    Top,
    CenteredVertically,
    Bottom,
    Left,
    CenteredHorizontally,
    Right,
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView& collectionView) {
        static_cast<void>(collectionView);
        return 1;
    }
    virtual int collectionViewNumberOfItemsInSection(CollectionView& collectionView,
                                                     int section) = 0;
    virtual std::shared_ptr<CollectionViewCell>
    collectionViewCellForItemAtIndexPath(CollectionView& collectionView,
                                         const IndexPath& indexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView& collectionView,
                                                           const IndexPath& indexPath) {
        static_cast<void>(collectionView);
        static_cast<void>(indexPath);
        return true;
    }
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView& collectionView,
                                                        const IndexPath& indexPath) {
        static_cast<void>(collectionView);
        static_cast<void>(indexPath);
    }
    virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView& collectionView,
                                                          const IndexPath& indexPath) {
        static_cast<void>(collectionView);
        static_cast<void>(indexPath);
    }
    virtual void collectionViewWillDisplayCellForItemAtIndexPath(CollectionView& collectionView,
                                                                 CollectionViewCell& cell,
                                                                 const IndexPath& indexPath) {
        static_cast<void>(collectionView);
        static_cast<void>(cell);
        static_cast<void>(indexPath);
    }
    virtual void collectionViewDidEndDisplayingCellForItemAtIndexPath(
        CollectionView& collectionView, CollectionViewCell& cell, const IndexPath& indexPath) {
        static_cast<void>(collectionView);
        static_cast<void>(cell);
        static_cast<void>(indexPath);
    }
};

/// Per-item and per-section answers for a flow layout; the defaults use the layout's values.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual gfx::Size collectionViewLayoutSizeForItemAtIndexPath(CollectionView& collectionView,
                                                                 CollectionViewFlowLayout& layout,
                                                                 const IndexPath& indexPath);
    virtual gfx::EdgeInsets
    collectionViewLayoutInsetForSectionAtIndex(CollectionView& collectionView,
                                               CollectionViewFlowLayout& layout, int section);
    virtual double collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
        CollectionView& collectionView, CollectionViewFlowLayout& layout, int section);
    virtual double collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
        CollectionView& collectionView, CollectionViewFlowLayout& layout, int section);
};

class CollectionView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;

    static constexpr double kReloadFadeDuration = 0.25;

    /// `layout` null gives a vertical flow layout.
    explicit CollectionView(const gfx::Rect& frame = {},
                            std::shared_ptr<CollectionViewLayout> layout = nullptr);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return m_dataSource.lock(); }
    /// Kept weakly.
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return m_collectionDelegate.lock(); }
    /// Kept weakly; also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

    // --- Cells -------------------------------------------------------------------------------
    void registerClass(const std::string& identifier, CellFactory factory);
    template <typename Cell> void registerClass(const std::string& identifier) {
        registerClass(identifier, [identifier] { return std::make_shared<Cell>(identifier); });
    }
    /// A queued cell (prepared for reuse) or a new one of the registered class; an unregistered
    /// identifier logs an error and gives a plain cell.
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier,
                                                            const IndexPath& indexPath);

    // --- Data ----------------------------------------------------------------------------------
    void reloadData();
    /// Asks the data source again for these items (their cells cross-fade).
    void reloadItems(const std::vector<IndexPath>& indexPaths);
    int numberOfSections() const { return static_cast<int>(m_counts.size()); }
    int numberOfItemsInSection(int section) const;
    bool isValid(const IndexPath& indexPath) const;

    // --- Items on screen -----------------------------------------------------------------------
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::optional<IndexPath> indexPathForItemAtPoint(gfx::Point point);
    std::optional<CollectionViewLayoutAttributes>
    layoutAttributesForItem(const IndexPath& indexPath);

    // --- Selection and scrolling -------------------------------------------------------------
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(const std::optional<IndexPath>& indexPath, ScrollAnimated animated,
                    CollectionViewScrollPosition position);
    void deselectItem(const IndexPath& indexPath, ScrollAnimated animated);
    void scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position,
                      ScrollAnimated animated);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void contentOffsetDidChange() override;
    void contentGeometryDidChange() override;

private:
    friend class CollectionViewLayout;

    void layoutWasInvalidated();
    void loadCounts();
    void prepareLayoutIfNeeded();
    void tile();
    void ensureTiled();
    std::shared_ptr<CollectionViewCell> makeCell(const IndexPath& indexPath);
    void enqueue(const std::shared_ptr<CollectionViewCell>& cell);
    void dropAllCells();
    std::optional<IndexPath> itemForTouches(const TouchSet& touches);
    void setPressed(std::optional<IndexPath> indexPath);

    std::shared_ptr<CollectionViewLayout> m_layout;
    std::weak_ptr<CollectionViewDataSource> m_dataSource;
    std::weak_ptr<CollectionViewDelegate> m_collectionDelegate;
    std::vector<int> m_counts;
    bool m_loaded = false;
    gfx::Size m_preparedSize;
    CellReusePool<CollectionViewCell> m_reusePool;
    VisibleCells<CollectionViewCell> m_visibleCells;
    bool m_tiling = false;
    bool m_reloadPending = false;
    bool m_allowsSelection = true;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_pressed;
};

} // namespace kit
