/*
 * Forwards screen events to the messages manager and copies each one into every live recorder.
 * Recorders register in a process-wide list on construction and leave it on destruction.
 */
#include "promotion/messages/TSNRateReviewEvents.h"

#include "platform/base/MainThread.h"
#include "promotion/messages/TSNNotecastManager.h"

#include <algorithm>

namespace {

// Never freed, so recorders removing themselves late in shutdown still find the list.
std::vector<TSNScopedRateReviewEvents*>& rateReviewRecorders() {
    static auto* recorders = new std::vector<TSNScopedRateReviewEvents*>();
    return *recorders;
}

} // namespace

void tsn_showRateReviewEvent(std::int64_t event) {
    TSN_ASSERT_MAIN_THREAD();
    // Recorders see the event before the manager runs, whatever the manager then decides.
    for (auto* recorder : rateReviewRecorders()) {
        recorder->m_events.push_back(event);
    }
    TSNNotecastManager::instance().showRateReviewEvent(event);
}

TSNScopedRateReviewEvents::TSNScopedRateReviewEvents() {
    rateReviewRecorders().push_back(this);
}

TSNScopedRateReviewEvents::~TSNScopedRateReviewEvents() {
    auto& recorders = rateReviewRecorders();
    // Erase-remove takes out this recorder only, leaving nested scopes registered.
    recorders.erase(std::remove(recorders.begin(), recorders.end(), this), recorders.end());
}
