#pragma once

// The process-wide manager of the in-app messages: whether spots may be shown, and the start
// that asks the messages client for fresh data.
//
// The messages client and its spots do not exist yet: start() marks the manager enabled and
// started, and no spot is ever shown (the client never reports ready). Main thread.

#include <cstdint>

class TSNNotecastManager {
public:
    /// The events that name spots: 0 "OnStart", 1 "AdsAfterHideMenu", 2 "AdsAfterSave",
    /// 3 "AdsAfterMenuBack", 4 "AdsAfterUpdateImage".
    static constexpr const char* kSpotNames[] = {"OnStart", "AdsAfterHideMenu", "AdsAfterSave",
                                                 "AdsAfterMenuBack", "AdsAfterUpdateImage"};

    /// The manager, made on first use.
    static TSNNotecastManager& instance();

    TSNNotecastManager(const TSNNotecastManager&) = delete;
    TSNNotecastManager& operator=(const TSNNotecastManager&) = delete;

    /// Enables the manager, marks it started and asks the client to update its data. May be
    /// called again (every return to the foreground does).
    void start();
    /// While false, no spot is shown; start() sets it true again.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    bool isStarted() const { return m_started; }
    /// How often start() ran in this process.
    std::uint64_t startCount() const { return m_startCount; }

    /// Shows the spot named for `event` when the client is ready and the manager enabled.
    void showRateReviewEvent(std::int64_t event);
    /// Whether the client has its data (never, until the client exists).
    bool isClientReady() const { return false; }

    /// Back to the state of a new process.
    void resetForTesting();

private:
    TSNNotecastManager() = default;

    bool m_enabled = false;
    bool m_started = false;
    std::uint64_t m_startCount = 0;
};
