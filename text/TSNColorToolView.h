#pragma once

// The colour tool: a two-pane switch with the colour picker on top (the element takes every
// mixed colour live) and the colour table below (user-created colours first, then the presets;
// one tap colours the element). A colour mixed in the picker becomes a user-created colour and
// the active colour when the user leaves the picker pane or closes the tool there. A long press
// on a user-created colour offers to delete it for 3 seconds.
//
// Lives in the text library because it sets the active colour of new elements; the art panel
// uses it as well.

#include "tools/TSNColorPickerView.h"
#include "tools/TSNListToolView.h"

#include <functional>
#include <memory>

class TSNHintView;

class TSNColorToolView : public TSNListToolView {
public:
    static constexpr const char* kCellIdentifier = "color_cell_identifier";

    TSNColorToolView();

    const std::shared_ptr<TSNSwitchView>& switchView() const { return m_switchView; }
    const std::shared_ptr<TSNColorPickerView>& colorPicker() const { return m_colorPicker; }
    const std::shared_ptr<TSNBaseToolTableView>& colorsTableView() const { return m_colorsTableView; }
    const std::shared_ptr<TSNHintView>& presentedHintView() const { return m_presentedHintView; }
    void setSelectionBlock(std::function<void(const gfx::Color&)> block) {
        m_selectionBlock = std::move(block);
    }

    void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) override;
    void didHide() override;

    /// Stores the picker's colour as a user-created colour and the active colour, and moves the
    /// table to it.
    void generateColor();
    void removeCustomColorAtIndex(int row);
    gfx::Color colorAtIndexPath(const kit::IndexPath& indexPath) const;
    void scrollToSelectedColor();
    void showColorRemoveHintIfNeeded();
    void hideColorRemoveHint();

    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void layoutSubviews() override;

protected:
    void setupContents() override;

    int listSectionCount() override { return 2; }
    int listRowCount(int section) override;
    void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
    bool isListRowInUse(const kit::IndexPath& indexPath) override;
    void listRowPicked(const kit::IndexPath& indexPath) override;

private:
    std::shared_ptr<TSNSwitchView> m_switchView;
    std::shared_ptr<TSNColorPickerView> m_colorPicker;
    std::shared_ptr<TSNBaseToolTableView> m_colorsTableView;
    std::shared_ptr<TSNHintView> m_presentedHintView;
    std::function<void(const gfx::Color&)> m_selectionBlock;
};
