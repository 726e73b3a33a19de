#pragma once

// The base of the tools built around lists (fonts, alignments, colours, filters, artworks): the
// tool is the data source and delegate of its list and answers it through a few hooks, each of
// which sees only rows that exist. It also makes the pieces these tools share: a list of one
// kind of cell answering to the tool (filling the tool when the tool is its parent), and a
// two-pane switch that opens on the pane the tool showed last. Section headers, where a list
// has them, are answered through the table delegate's own header messages.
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

    void layoutSubviews() override;

protected:
    /// A list of `Cell` rows of `rowHeight` points registered under `identifier`, answering to
    /// this tool, added to `parent`. A list whose parent is the tool itself fills the tool.
    template <class Cell>
    std::shared_ptr<TSNBaseToolTableView> makeListTable(std::string identifier,
                                                        const std::shared_ptr<kit::View>& parent,
                                                        double rowHeight) {
        auto table = makeListTable(parent, rowHeight);
        table->registerClass<Cell>(identifier);
        m_cellIdentifier = std::move(identifier);
        return table;
    }

    /// Reloads the list and scrolls the first row in use into view.
    void reloadListShowingRowInUse();

    /// A two-pane switch filling this tool, showing the pane stored under `stateKey` in the
    /// tool settings (the bottom pane when none is stored).
    std::shared_ptr<TSNSwitchView> makePaneSwitch(const Pane& top, const Pane& bottom,
                                                  std::string_view stateKey);
    /// Stores the switch's pane under `stateKey` for the next opening.
    static void rememberPane(const TSNSwitchView& switchView, std::string_view stateKey);

    virtual int listSectionCount() { return 1; }
    virtual int listRowCount(int section) = 0;
    /// The row height given to the list, unless a tool sizes its rows one by one.
    virtual double listRowHeight(const kit::IndexPath& indexPath);
    /// Shows the row in `cell`.
    virtual void configureListCell(kit::TableViewCell& cell, const kit::IndexPath& indexPath) = 0;
    /// True for the row in use: it is shown selected.
    virtual bool isListRowInUse(const kit::IndexPath& indexPath);
    virtual void listRowPicked(const kit::IndexPath& indexPath) = 0;

private:
    std::shared_ptr<TSNBaseToolTableView> makeListTable(const std::shared_ptr<kit::View>& parent,
                                                        double rowHeight);
    bool isListRow(const kit::IndexPath& indexPath);

    std::string m_cellIdentifier;
    std::shared_ptr<TSNBaseToolTableView> m_listTable;
    double m_listRowHeight = 0;
};
