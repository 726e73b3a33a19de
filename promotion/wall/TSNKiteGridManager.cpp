#include "promotion/wall/TSNKiteGridManager.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "promotion/wall/KGKitegrid.h"

#include <atomic>

namespace {

constexpr const char* kTSNKiteGridManagerLog = "promotion.wall";

std::atomic<bool>& made() {
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

TSNKiteGridManager& TSNKiteGridManager::instance() {
    static TSNKiteGridManager* manager = new TSNKiteGridManager();
    return *manager;
}

bool TSNKiteGridManager::exists() {
    return made().load();
}

TSNKiteGridManager::TSNKiteGridManager() {
    made() = true;
    KGKitegrid::instance().initComponent();
    updateContent();
}

std::shared_ptr<kit::View> TSNKiteGridManager::badgeView() const {
    auto badge = kit::View::make({0, 0, kBadgeSide, kBadgeSide});
    badge->setUserInteractionEnabled(false);
    return badge;
}

void TSNKiteGridManager::updateContent() {
    TSN_ASSERT_MAIN_THREAD();
    ++m_updateCount;
    KGKitegrid::instance().updateContent();
}

void TSNKiteGridManager::foreground() {
    updateContent();
}

void TSNKiteGridManager::showInTopViewController() {
    TSN_ASSERT_MAIN_THREAD();
    base::Log::info(kTSNKiteGridManagerLog, "the banner wall is not available yet");
}
