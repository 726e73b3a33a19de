#include "tools/TSNBaseToolTableView.h"

#include "platform/kit/Screen.h"

#include <algorithm>

std::shared_ptr<TSNBaseToolTableView> TSNBaseToolTableView::make() {
    return std::make_shared<TSNBaseToolTableView>();
}

TSNBaseToolTableView::TSNBaseToolTableView() : kit::TableView(gfx::Rect()) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setSeparatorStyle(kit::TableViewSeparatorStyle::None);
    setShowsVerticalScrollIndicator(false);
}

double TSNBaseToolTableView::cellHeight() {
    if (numberOfSections() == 0 || numberOfRowsInSection(0) == 0) {
        return 0;
    }
    const auto tableDelegate = delegate();
    if (!tableDelegate) {
        return rowHeight();
    }
    return tableDelegate->tableViewHeightForRowAtIndexPath(*this, kit::IndexPath(0, 0));
}

void TSNBaseToolTableView::moveToSelectedItem(const kit::IndexPath& indexPath) {
    if (indexPath.section < 0 || indexPath.section >= numberOfSections() || indexPath.row < 0 ||
        indexPath.row >= numberOfRowsInSection(indexPath.section)) {
        return;
    }
    const double screenHeight = kit::Screen::main().bounds().size.height;
    const double topLimit = -contentInset().top;
    const double bottomLimit = contentSize().height - screenHeight;
    scrollToRow(indexPath, kit::TableViewScrollPosition::Middle, kit::ScrollAnimated::No);
    double y = contentOffset().y - screenHeight / 2;
    y = std::max(y, topLimit);
    y = std::min(y, bottomLimit);
    setContentOffset(gfx::Point(0, y), kit::ScrollAnimated::No);
}
