#pragma once

// The screens' door to the in-app message spots: each event goes to the messages manager
// (TSNNotecastManager::showRateReviewEvent, which decides whether a spot shows) and to the
// recorders tests install, so a test can see which spot a screen asked for and when, whatever
// the manager then does with it. Main thread.
//
//     TSNScopedRateReviewEvents events;
//     column->textPanel()->backButtonPressed();
//     EXPECT_EQ(events.events(), std::vector<std::int64_t>{3});

#include <cstdint>
#include <vector>

/// Offers the spot of `event` (see TSNNotecastManager::kSpotNames).
void tsn_showRateReviewEvent(std::int64_t event);

/// Records every event offered while it lives (scopes may nest; each sees every event).
class TSNScopedRateReviewEvents {
public:
    TSNScopedRateReviewEvents();
    ~TSNScopedRateReviewEvents();
    TSNScopedRateReviewEvents(const TSNScopedRateReviewEvents&) = delete;
    TSNScopedRateReviewEvents& operator=(const TSNScopedRateReviewEvents&) = delete;

    const std::vector<std::int64_t>& events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    friend void tsn_showRateReviewEvent(std::int64_t event);
    std::vector<std::int64_t> m_events;
};
