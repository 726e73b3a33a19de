/*
 * Answers a tool's table as its data source and delegate by forwarding to the tool's hooks,
 * checking every index first so that each hook sees only rows that exist. makeListTable wires a
 * new table to the tool and keeps it for layout and reloads; the template in the header then
 * registers the cell class and its identifier, which cell dequeuing uses. The pane switch reads
 * its opening pane from the shared tool settings, and rememberPane writes it back as a number.
 */
#include "tools/TSNListToolView.h"

#include "tools/TSNToolsConfigurations.h"

std::shared_ptr<TSNBaseToolTableView>
TSNListToolView::makeListTable(const std::shared_ptr<kit::View>& parent, double rowHeight) {
    auto table = TSNBaseToolTableView::make();
    const auto self = std::static_pointer_cast<TSNListToolView>(sharedView());
    // The tool's own shared pointer is handed to the table twice, cast to the delegate and the
    // data source bases.
    table->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    table->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    parent->addSubview(table);
    m_listTable = table;
    m_listRowHeight = rowHeight;
    return table;
}

void TSNListToolView::layoutSubviews() {
    TSNToolView::layoutSubviews();
    // Only a table whose parent is the tool is sized here; one placed in another view is sized
    // elsewhere.
    if (m_listTable && m_listTable->superview().get() == this) {
        m_listTable->setFrame(bounds());
    }
}

void TSNListToolView::reloadListShowingRowInUse() {
    if (!m_listTable) {
        return;
    }
    // Reloading first makes the table's rows match the hooks' counts before any scroll.
    m_listTable->reloadData();
    const int sections = listSectionCount();
    // Scans sections, then rows in order and stops at the first row in use; with none, the call
    // only reloads. Layout is forced first so the table scrolls against its current frame.
    for (int section = 0; section < sections; ++section) {
        const int rows = listRowCount(section);
        for (int row = 0; row < rows; ++row) {
            const kit::IndexPath indexPath(section, row);
            if (isListRowInUse(indexPath)) {
                layoutIfNeeded();
                m_listTable->moveToSelectedItem(indexPath);
                return;
            }
        }
    }
}

std::shared_ptr<TSNSwitchView> TSNListToolView::makePaneSwitch(const Pane& top, const Pane& bottom,
                                                               std::string_view stateKey) {
    auto switchView = TSNSwitchView::make();
    switchView->setTopIcon(top.icon);
    switchView->setTopTitle(top.title);
    switchView->setBottomIcon(bottom.icon);
    switchView->setBottomTitle(bottom.title);
    switchView->presentInView(sharedView());
    const long stored = TSNToolsConfigurations::sharedConfigs().integerForKey(stateKey, 0);
    // A missing key reads 0, and any stored number other than 1 also opens state 0.
    switchView->switchToState(stored == 1 ? 1 : 0, false);
    return switchView;
}

void TSNListToolView::rememberPane(const TSNSwitchView& switchView, std::string_view stateKey) {
    TSNToolsConfigurations::sharedConfigs().setNumber(stateKey,
                                                      static_cast<double>(switchView.state()));
}

double TSNListToolView::listRowHeight(const kit::IndexPath&) { return m_listRowHeight; }

// By default no row is in use, so nothing is shown selected and reloads do not scroll.
bool TSNListToolView::isListRowInUse(const kit::IndexPath&) { return false; }

bool TSNListToolView::isListRow(const kit::IndexPath& indexPath) {
    // For one section of 5 rows, (0, 4) is a row and (0, 5) or (1, 0) is not.
    return indexPath.section >= 0 && indexPath.section < listSectionCount() && indexPath.row >= 0 &&
           indexPath.row < listRowCount(indexPath.section);
}

int TSNListToolView::numberOfSectionsInTableView(kit::TableView&) { return listSectionCount(); }

int TSNListToolView::tableViewNumberOfRowsInSection(kit::TableView&, int section) {
    // A section out of range gets 0 rows instead of reaching listRowCount.
    return section >= 0 && section < listSectionCount() ? listRowCount(section) : 0;
}

double TSNListToolView::tableViewHeightForRowAtIndexPath(kit::TableView&,
                                                         const kit::IndexPath& indexPath) {
    return isListRow(indexPath) ? listRowHeight(indexPath) : 0;
}

std::shared_ptr<kit::TableViewCell>
TSNListToolView::tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                                const kit::IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCell(m_cellIdentifier, indexPath);
    // A missing cell or an index outside the list is returned without being configured.
    if (!cell || !isListRow(indexPath)) {
        return cell;
    }
    configureListCell(*cell, indexPath);
    // Reselecting here keeps a reused cell's selection in step with the hook.
    if (isListRowInUse(indexPath)) {
        tableView.selectRow(indexPath, kit::SelectionAnimated::No, kit::TableViewScrollPosition::None);
    }
    return cell;
}

void TSNListToolView::tableViewDidSelectRowAtIndexPath(kit::TableView&,
                                                       const kit::IndexPath& indexPath) {
    if (isListRow(indexPath)) {
        listRowPicked(indexPath);
    }
}
