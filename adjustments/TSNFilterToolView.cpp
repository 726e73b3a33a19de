/*
 * Shows the thumbnails provider's published items as rows of a list and ties the list to the
 * photo's adjustment model. The provider's list reaches the view through a subscription made in
 * setupContents, which replaces the rows and reloads the table each time. The attached model
 * decides which row shows as in use, by matching each item's title against the active filter's
 * name. A picked row first becomes the model's active filter, then the selection block hears of
 * it; hiding the tool logs that filter unless it is "None".
 */
#include "adjustments/TSNFilterToolView.h"

#include "adjustments/chain/TSNImageEditor.h"
#include "tools/TSNDeviceValue.h"

#include "analytics/TSNStats.h"

#include <algorithm>
#include <cctype>

TSNFilterToolView::TSNFilterToolView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider)
    : m_filterPreviewsProvider(std::move(filterPreviewsProvider)) {}

// The base's contents must exist before the table is added. The subscription is kept in
// m_updateDisposable, so it lasts as long as the view does.
void TSNFilterToolView::setupContents() {
    TSNListToolView::setupContents();
    m_filtersTableView = makeListTable<TSNFilterCell>(kCellIdentifier, sharedView(), tsn_padOr(80, 70));
    if (m_filterPreviewsProvider) {
        // A weak reference keeps the provider's subscription from holding the view alive.
        const std::weak_ptr<TSNFilterToolView> weak =
            std::static_pointer_cast<TSNFilterToolView>(sharedView());
        m_updateDisposable = m_filterPreviewsProvider->previewItems().subscribe(
            [weak](const TSNFilterPreviewsProvider::Items& items) {
                if (const auto tool = weak.lock()) {
                    tool->m_filterItems = items;
                    tool->m_filtersTableView->reloadData();
                }
            });
    }
}

// Because no filter falls back to "None", the "None" item's title matches it and that row shows as
// in use.
std::string TSNFilterToolView::activeFilterName() const {
    const auto filter = m_imageEditorToEdit ? m_imageEditorToEdit->activeFilter() : nullptr;
    if (!filter || filter->filterName().empty()) {
        return kNoFilterName;
    }
    return filter->filterName();
}

void TSNFilterToolView::setImageEditorToEdit(std::shared_ptr<TSNImageEditor> imageEditor) {
    m_imageEditorToEdit = std::move(imageEditor);
    // Runs after the model is stored, so the row in use is worked out against the new model.
    reloadListShowingRowInUse();
}

void TSNFilterToolView::didHide() {
    TSNListToolView::didHide();
    const auto filter = m_imageEditorToEdit ? m_imageEditorToEdit->activeFilter() : nullptr;
    if (!filter || filter->filterName().empty()) {
        return;
    }
    std::string lower = filter->filterName();
    // The comparison ignores case, so "None", "none" and "NONE" are all left unlogged, while the
    // name is logged as the filter spells it.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "none") {
        TSNStats::logFilterUsage(filter->filterName());
    }
}

int TSNFilterToolView::listRowCount(int) { return static_cast<int>(m_filterItems.size()); }

void TSNFilterToolView::configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) {
    if (auto* filterCell = dynamic_cast<TSNFilterCell*>(&cell)) {
        filterCell->setupWithItem(m_filterItems[static_cast<std::size_t>(indexPath.row)]);
    }
}

bool TSNFilterToolView::isListRowInUse(const kit::IndexPath& indexPath) {
    // Without a model, no row is in use.
    return m_imageEditorToEdit &&
           m_filterItems[static_cast<std::size_t>(indexPath.row)]->title() == activeFilterName();
}

void TSNFilterToolView::listRowPicked(const kit::IndexPath& indexPath) {
    const std::shared_ptr<const ITSNFilter> filter =
        m_filterItems[static_cast<std::size_t>(indexPath.row)]->filter();
    if (m_imageEditorToEdit) {
        // The model takes the filter before the block runs, so the block sees it already active.
        m_imageEditorToEdit->setActiveFilter(filter);
    }
    if (m_selectionBlock) {
        // The block is copied first, so it stays valid even if it replaces m_selectionBlock while
        // it runs.
        const auto block = m_selectionBlock;
        block(filter);
    }
}
