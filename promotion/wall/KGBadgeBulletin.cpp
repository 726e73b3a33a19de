/*
 * Decides on a serial queue whether the wall's new-content badge shows, from the banners page's
 * renewed flag, the page's badge rules and two dates kept in the configuration. Evaluations are
 * queued at construction, on renewed-flag changes and on activation, and read the time through a
 * replaceable clock. Each decision goes through setBadgeHidden, which posts the refresh
 * notification on the main queue. The hidden flag and the test flag are atomics, so views may read
 * them from any thread.
 */
#include "promotion/wall/KGBadgeBulletin.h"

#include "platform/base/ApplicationEvents.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGPageExpert.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace {

constexpr double kKGBadgeDaySeconds = 24 * 3600;
/// The longest delay or interval taken from a page: a year. A downloaded 20,000 days (or 1e300)
/// would make a date no configuration file can hold.
constexpr double kKGBadgeMaxDays = 365;

/// A downloaded number of days as the schedule uses it: 0 to a year.
double kgBadgeDays(double days) {
    // NaN and infinities become 0 and others are clamped: 20000 gives 365, -3 gives 0.
    return std::isfinite(days) ? std::clamp(days, 0.0, kKGBadgeMaxDays) : 0.0;
}

bool kgListHolds(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

KGBadgeBulletin& KGBadgeBulletin::instance() {
    static KGBadgeBulletin* bulletin = new KGBadgeBulletin();
    return *bulletin;
}

KGBadgeBulletin::KGBadgeBulletin()
    : m_queue(base::DispatchQueue::makeSerial("KGBadgeBulletin.configuration")),
      m_bannersPageObserver(KGPageObserver::observerForPage(KGPageExpert::kBannersPageName)) {
    m_observations.add(kgKitegridCenter().observe(
        KGKitegridPageRenewedFlagWasChangedNotification, nullptr,
        [](const base::Notification&) { KGBadgeBulletin::instance().configureBadge(); }));
    m_observations.add(base::NotificationCenter::defaultCenter().observe(
        base::kApplicationDidBecomeActiveNotification, nullptr,
        [](const base::Notification&) { KGBadgeBulletin::instance().configureBadge(); }));
    // First evaluation, so the badge state is settled without waiting for a notification.
    configureBadge();
}

void KGBadgeBulletin::setBadgeHidden(bool hidden) {
    m_badgeHidden = hidden;
    // The flag is stored first, so views redrawing on the notification read the new value.
    base::DispatchQueue::main().async(
        [this] { kgKitegridCenter().post(KGBadgeRefreshNotification, this); });
}

void KGBadgeBulletin::setClock(std::function<base::Date()> clock) {
    std::lock_guard lock(m_clockLock);
    m_clock = std::move(clock);
}

void KGBadgeBulletin::configureBadge() {
    m_queue.async([this] {
        // The clock is copied under the lock and called outside it, so setClock never blocks on a
        // slow clock.
        std::function<base::Date()> clock;
        {
            std::lock_guard lock(m_clockLock);
            clock = m_clock;
        }
        configureBadgeAt(clock ? clock() : base::Date::now());
    });
}

void KGBadgeBulletin::waitForConfiguration() {
    std::promise<void> done;
    // The serial queue runs this marker after every earlier evaluation; called from the queue
    // itself it would wait on itself.
    m_queue.async([&done] { done.set_value(); });
    done.get_future().wait();
}

void KGBadgeBulletin::configureBadgeAt(base::Date now) {
    auto& config = KGConfig::instance();
    const auto page = KGPageExpert::instance().bannersPageName();
    const auto badges = KGContentReadAgent::instance().badgesForPage(page);
    if (!m_bannersPageObserver->isPageRenewed()) {
        // A badge that was showing is being taken away: the last show becomes now and the next
        // show now plus the interval, for example 2 days gives now + 172800 seconds.
        if (!m_badgeHidden) {
            const double interval = badges ? kgBadgeDays(badges->badgesInterval()) : 0;
            config.setObject("KGLastBadgeShow", base::Value(now));
            config.setObject(
                "KGNextBadgeShow",
                base::Value(base::Date(now.secondsSince1970 + interval * kKGBadgeDaySeconds)));
            config.synchronize();
        }
        setBadgeHidden(true);
        return;
    }
    auto next = config.objectForKey("KGNextBadgeShow").asDate();
    const auto last = config.objectForKey("KGLastBadgeShow").asDate();
    // No next date yet means first use: the first delay is scheduled from now.
    if (!next) {
        const double delay = badges ? kgBadgeDays(badges->badgesDelay()) : 0;
        next = base::Date(now.secondsSince1970 + delay * kKGBadgeDaySeconds);
        config.setObject("KGNextBadgeShow", base::Value(*next));
        config.synchronize();
        // A delay under one day keeps evaluating, but with 0.5 days the later now < next test
        // still hides it; a delay of 0 lets the badge show at once.
        if (delay >= 1) {
            setBadgeHidden(true);
            return;
        }
    }
    if (!badges) {
        // Without badge rules the current state is left unchanged.
        return;
    }
    const auto country = config.serverDetectedCountryCode();
    const auto denied = badges->badgesDeniedCountries();
    // "WW" in the denied list refuses every country.
    if (kgListHolds(denied, "WW") || kgListHolds(denied, country) || now < *next) {
        setBadgeHidden(true);
        return;
    }
    std::optional<base::Date> latest;
    for (const auto& [name, badge] : badges->allBadges()) {
        const auto activation = badge.dateOfActivation();
        // Skips badges without an activation date, activated at or before the last show, or not
        // yet active.
        if (!activation || (last && !(*last < *activation)) || now < *activation) {
            continue;
        }
        const auto countries = badge.countries();
        // A non-zero type makes the list an exclusion list; zero makes it an inclusion list where
        // "WW" means every country.
        const bool applies = badge.includeExcludeType() != 0
                                 ? !kgListHolds(countries, country)
                                 : kgListHolds(countries, "WW") || kgListHolds(countries, country);
        if (applies && (!latest || *latest < *activation)) {
            latest = activation;
        }
    }
    // Only whether some badge qualified matters; the latest activation date found decides nothing
    // else.
    setBadgeHidden(!latest.has_value());
}
