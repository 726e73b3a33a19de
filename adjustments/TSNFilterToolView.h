#pragma once

// The filter tool: a list of the thumbnails provider's items, each the photo through one filter
// under the filter's name. A tap makes that filter the photo's active filter, which the photo
// shows at once. The row of the active filter ("None" when there is none) is shown selected.
// Hiding the tool logs the filter then active (never "None").

#include "adjustments/TSNFilterCell.h"
#include "adjustments/TSNFilterPreviewsProvider.h"
#include "tools/TSNListToolView.h"

#include "platform/base/Disposable.h"

#include <functional>
#include <memory>
#include <string>

class TSNImageEditor;

class TSNFilterToolView : public TSNListToolView {
public:
    static constexpr const char* kCellIdentifier = "filter_cell_reusable_id";
    static constexpr const char* kNoFilterName = "None";

    explicit TSNFilterToolView(std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider);

    const std::shared_ptr<TSNFilterPreviewsProvider>& filterPreviewsProvider() const {
        return m_filterPreviewsProvider;
    }
    const TSNFilterPreviewsProvider::Items& filterItems() const { return m_filterItems; }
    const std::shared_ptr<TSNBaseToolTableView>& filtersTableView() const { return m_filtersTableView; }
    const std::shared_ptr<TSNImageEditor>& imageEditorToEdit() const { return m_imageEditorToEdit; }
    /// Stores the model, reloads the list and brings the active filter's row into view.
    void setImageEditorToEdit(std::shared_ptr<TSNImageEditor> imageEditor);
    /// Called with the filter after a tapped row has made it active.
    void setSelectionBlock(std::function<void(const std::shared_ptr<const ITSNFilter>&)> block) {
        m_selectionBlock = std::move(block);
    }

    void didHide() override;

protected:
    void setupContents() override;

    int listRowCount(int section) override;
    void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
    bool isListRowInUse(const kit::IndexPath& indexPath) override;
    void listRowPicked(const kit::IndexPath& indexPath) override;

private:
    /// The active filter's name, "None" when there is none or it has no name.
    std::string activeFilterName() const;

    std::shared_ptr<TSNFilterPreviewsProvider> m_filterPreviewsProvider;
    std::shared_ptr<TSNImageEditor> m_imageEditorToEdit;
    TSNFilterPreviewsProvider::Items m_filterItems;
    std::shared_ptr<TSNBaseToolTableView> m_filtersTableView;
    base::ScopedDisposable m_updateDisposable;
    std::function<void(const std::shared_ptr<const ITSNFilter>&)> m_selectionBlock;
};
