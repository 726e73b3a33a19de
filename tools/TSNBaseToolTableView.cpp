#include "tools/TSNBaseToolTableView.h"

#include "platform/base/Clock.h"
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
    const double middle = contentOffset().y;
    double y = middle - screenHeight / 2;
    y = std::max(y, topLimit);
    y = std::min(y, bottomLimit);
    // Taking half the screen off the middle offset suits a list not laid out yet (0 high); a
    // list already on screen (re-targeted while open) would see the row pushed below its bottom
    // edge. Where the row would not be wholly in view, it is brought to the list's middle.
    const gfx::Rect row = rectForRow(indexPath);
    const double shown = bounds().height();
    if (shown > 0 && (row.minY() < y || row.maxY() > y + shown)) {
        y = clampedOffset(gfx::Point(0, middle)).y;
    }
    setContentOffset(gfx::Point(0, y), kit::ScrollAnimated::No);
}

bool TSNBaseToolTableView::scrollWheel(gfx::Point delta) {
    // The glide lasts this long; wheel moves within it add to the glide's target.
    constexpr double kGlideWindow = ScrollView::kAnimationDuration;
    if (!isScrollEnabled() || !canScrollBy(delta)) {
        return false;
    }
    const double now = base::Clock::currentTime();
    const bool gliding = m_lastWheelTime >= 0 && now - m_lastWheelTime < kGlideWindow;
    const gfx::Point from = gliding ? m_wheelTarget : contentOffset();
    m_wheelTarget = clampedOffset(gfx::Point(from.x + delta.x, from.y + delta.y));
    m_lastWheelTime = now;
    setContentOffset(m_wheelTarget, kit::ScrollAnimated::Yes);
    return true;
}
