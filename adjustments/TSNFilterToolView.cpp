#include "adjustments/TSNFilterToolView.h"

#include "adjustments/chain/TSNImageEditor.h"
#include "tools/TSNDeviceValue.h"

#include "analytics/TSNStats.h"

#include <algorithm>
#include <cctype>

TSNFilterToolView::TSNFilterToolView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider)
    : m_filterPreviewsProvider(std::move(filterPreviewsProvider)) {}

void TSNFilterToolView::setupContents() {
    TSNToolView::setupContents();
    m_filtersTableView = TSNBaseToolTableView::make();
    const auto self = std::static_pointer_cast<TSNFilterToolView>(sharedView());
    m_filtersTableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    m_filtersTableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    m_filtersTableView->registerClass<TSNFilterCell>(kCellIdentifier);
    addSubview(m_filtersTableView);
    if (m_filterPreviewsProvider) {
        const std::weak_ptr<TSNFilterToolView> weak = self;
        m_updateDisposable = m_filterPreviewsProvider->previewItems().subscribe(
            [weak](const TSNFilterPreviewsProvider::Items& items) {
                if (const auto tool = weak.lock()) {
                    tool->m_filterItems = items;
                    tool->m_filtersTableView->reloadData();
                }
            });
    }
}

void TSNFilterToolView::layoutSubviews() {
    TSNToolView::layoutSubviews();
    m_filtersTableView->setFrame(bounds());
}

std::string TSNFilterToolView::activeFilterName() const {
    const auto filter = m_imageEditorToEdit ? m_imageEditorToEdit->activeFilter() : nullptr;
    if (!filter || filter->filterName().empty()) {
        return kNoFilterName;
    }
    return filter->filterName();
}

void TSNFilterToolView::setImageEditorToEdit(std::shared_ptr<TSNImageEditor> imageEditor) {
    m_imageEditorToEdit = std::move(imageEditor);
    m_filtersTableView->reloadData();
    const std::string name = activeFilterName();
    for (std::size_t i = 0; i < m_filterItems.size(); ++i) {
        if (m_filterItems[i]->title() == name) {
            layoutIfNeeded();
            m_filtersTableView->moveToSelectedItem(kit::IndexPath(0, static_cast<int>(i)));
            break;
        }
    }
}

void TSNFilterToolView::didHide() {
    TSNToolView::didHide();
    const auto filter = m_imageEditorToEdit ? m_imageEditorToEdit->activeFilter() : nullptr;
    if (!filter || filter->filterName().empty()) {
        return;
    }
    std::string lower = filter->filterName();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "none") {
        TSNStats::logFilterUsage(filter->filterName());
    }
}

int TSNFilterToolView::tableViewNumberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(m_filterItems.size());
}

double TSNFilterToolView::tableViewHeightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) {
    return tsn_padOr(80, 70);
}

std::shared_ptr<kit::TableViewCell>
TSNFilterToolView::tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                                  const kit::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<TSNFilterCell>(
        tableView.dequeueReusableCell(kCellIdentifier, indexPath));
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(m_filterItems.size())) {
        return cell;
    }
    const auto& item = m_filterItems[static_cast<std::size_t>(indexPath.row)];
    cell->setupWithItem(item);
    if (m_imageEditorToEdit && item->title() == activeFilterName()) {
        tableView.selectRow(indexPath, kit::SelectionAnimated::No, kit::TableViewScrollPosition::None);
    }
    return cell;
}

void TSNFilterToolView::tableViewDidSelectRowAtIndexPath(kit::TableView&,
                                                         const kit::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(m_filterItems.size())) {
        return;
    }
    const std::shared_ptr<const ITSNFilter> filter =
        m_filterItems[static_cast<std::size_t>(indexPath.row)]->filter();
    if (m_imageEditorToEdit) {
        m_imageEditorToEdit->setActiveFilter(filter);
    }
    if (m_selectionBlock) {
        const auto block = m_selectionBlock;
        block(filter);
    }
}
