#pragma once

// The base of the tools built around lists (fonts, alignments, colours): the tool is the data
// source and delegate of its lists and answers them through a few hooks, each of which sees
// only rows that exist. It also makes the pieces these tools share: a list of one kind of cell
// answering to the tool, and a two-pane switch that opens on the pane the tool showed last.
//
// Made by TSNToolView::create<T>(...). Main thread.

#include "tools/TSNBaseToolTableView.h"
#include "tools/TSNSwitchView.h"
#include "tools/TSNToolView.h"

#include "platform/gfx/Image.h"

#include <memory>
#include <string>
#include <string_view>

class TSNListToolView : public TSNToolView,
                        public kit::TableViewDataSource,
                        public kit::TableViewDelegate {
public:
    /// One pane's face on the switch button.
    struct Pane {
        gfx::Image icon;
        std::string title;
    };

    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int tableViewNumberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell>
    tableViewCellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(kit::TableView& tableView,
                                            const kit::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                          const kit::IndexPath& indexPath) override;

protected:
    /// A list of `Cell` rows registered under `identifier`, answering to this tool, added to
    /// `parent`.
    template <class Cell>
    std::shared_ptr<TSNBaseToolTableView> makeListTable(std::string identifier,
                                                        const std::shared_ptr<kit::View>& parent) {
        auto table = makeListTable(parent);
        table->registerClass<Cell>(identifier);
        m_cellIdentifier = std::move(identifier);
        return table;
    }

    /// A two-pane switch filling this tool, showing the pane stored under `stateKey` in the
    /// tool settings (the bottom pane when none is stored).
    std::shared_ptr<TSNSwitchView> makePaneSwitch(const Pane& top, const Pane& bottom,
                                                  std::string_view stateKey);
    /// Stores the switch's pane under `stateKey` for the next opening.
    static void rememberPane(const TSNSwitchView& switchView, std::string_view stateKey);

    virtual int listSectionCount() { return 1; }
    virtual int listRowCount(int section) = 0;
    virtual double listRowHeight() = 0;
    /// Shows the row in `cell`; true when it is the row in use (it is then shown selected).
    virtual bool configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) = 0;
    virtual void listRowPicked(const kit::IndexPath& indexPath) = 0;

private:
    std::shared_ptr<TSNBaseToolTableView> makeListTable(const std::shared_ptr<kit::View>& parent);
    bool isListRow(const kit::IndexPath& indexPath);

    std::string m_cellIdentifier;
};
