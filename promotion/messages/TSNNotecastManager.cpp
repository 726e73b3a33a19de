#include "promotion/messages/TSNNotecastManager.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <iterator>
#include <string>

namespace {

constexpr const char* kTSNNotecastManagerLog = "promotion.messages";

} // namespace

TSNNotecastManager& TSNNotecastManager::instance() {
    static TSNNotecastManager* manager = new TSNNotecastManager();
    return *manager;
}

void TSNNotecastManager::start() {
    TSN_ASSERT_MAIN_THREAD();
    m_enabled = true;
    m_started = true;
    ++m_startCount;
    base::Log::info(kTSNNotecastManagerLog, "in-app messages started (no messages service yet)");
}

void TSNNotecastManager::showRateReviewEvent(std::int64_t event) {
    TSN_ASSERT_MAIN_THREAD();
    if (!isClientReady() || !m_enabled) {
        return;
    }
    if (event < 0 || event >= static_cast<std::int64_t>(std::size(kSpotNames))) {
        return;
    }
    base::Log::info(kTSNNotecastManagerLog,
                    std::string("spot ") + kSpotNames[static_cast<std::size_t>(event)]);
}

void TSNNotecastManager::resetForTesting() {
    m_enabled = false;
    m_started = false;
    m_startCount = 0;
}
