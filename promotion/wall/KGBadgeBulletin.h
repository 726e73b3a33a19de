#pragma once

// Whether the banner wall's new-content badge shows. It shows when the "More" page received new
// content not seen yet, once the first delay ("badgesDelay" days) has passed, no earlier than
// "badgesInterval" days after a shown badge was last taken away, in a country the page's badge
// rules allow, and for a badge activated after the last show. Dates are kept in the
// configuration ("KGLastBadgeShow", "KGNextBadgeShow"); the downloaded numbers of days are taken
// between 0 and 365, so every date stays one the configuration file can hold.
//
// The schedule is evaluated on the serial queue "KGBadgeBulletin.configuration" at start, when a
// page's renewed flag changes and when the application becomes active; every evaluation ends
// with "KGBadgeRefreshNotification" on the wall's centre (main queue), which the badge views
// redraw on. `isBadgeActive` is any thread.

#include "promotion/wall/KGContentUpdateAgent.h"

#include "platform/base/Dates.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Disposable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

inline constexpr std::string_view KGBadgeRefreshNotification = "KGBadgeRefreshNotification";

class KGBadgeBulletin {
public:
    static KGBadgeBulletin& instance();

    bool isBadgeActive() const { return !m_badgeHidden.load() || m_testBadges.load(); }
    bool badgeHidden() const { return m_badgeHidden.load(); }
    void setBadgeHidden(bool hidden);
    bool testBadges() const { return m_testBadges.load(); }
    void setTestBadges(bool test) { m_testBadges = test; }

    /// Evaluates the schedule on the bulletin's queue.
    void configureBadge();
    /// The evaluation itself, at `now`, on the calling thread (the queue's work).
    void configureBadgeAt(base::Date now);
    /// Where the schedule reads the time (tests; nothing: the real time).
    void setClock(std::function<base::Date()> clock);
    /// Waits until the evaluations queued so far have run (tests; never on the main thread in
    /// the application).
    void waitForConfiguration();

private:
    KGBadgeBulletin();

    base::DispatchQueue m_queue;
    std::mutex m_clockLock;
    std::function<base::Date()> m_clock;
    std::atomic<bool> m_badgeHidden{true};
    std::atomic<bool> m_testBadges{false};
    std::shared_ptr<KGPageObserver> m_bannersPageObserver;
    base::DisposeBag m_observations;
};
