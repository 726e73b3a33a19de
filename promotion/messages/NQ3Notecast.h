#pragma once

// The in-app messages client: full-window messages (a banner picture with a close cross) shown at
// named moments of the application, the spots. The client keeps one session with the service and
// a state machine:
//
//   0 idle or failed, 1 updating, 2 ready, 3 showing
//
//   0 -> 1, 2 -> 1   an update with a new session (or, from 2, the still-valid path)
//   1 -> 2           the session's update succeeded (or the still-valid path)
//   1 -> 0           the session's update failed
//   2 -> 3 -> 2      a spot's message shows, then closes
//
// updateDataWithConfig reuses the session while it is valid (its validity interval counted from
// "NQ3SessionValidityTimeStampKey", stamped after each successful update and on entering the
// background), otherwise starts a new one; asked while a message shows, it waits until it has
// closed. A spot request asks the session for a show activity; before a message shows, the
// caller's spot callback runs on the main thread and may stop it.
//
// Threads: the state, its observers, updateDataWithConfig and the spot callbacks live on the main
// thread (other threads wait for it); the session's work, spot activations and shows run on the
// serial general queue "com.notecast3g.kingdom". The general queue may wait for the main thread,
// never the other way round: nothing on the main thread waits for the general queue.

#include "platform/base/DispatchQueue.h"
#include "platform/base/Disposable.h"
#include "platform/base/NotificationCenter.h"
#include "promotion/messages/NQ3Config.h"
#include "promotion/messages/NQ3SpotActivationContext.h"
#include "promotion/messages/NQ3StateObserver.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace base {
class UserDefaults;
struct Date;
} // namespace base

class NQ3Cache;
class NQ3Reachability;
class NQ3Session;
class NQ3ShowActivity;
struct NQ3SharedData;

/// The client's private notification centre (nothing in the application posts to it).
base::NotificationCenter& nq3_noteCastCenter();

class NQ3Notecast {
public:
    static constexpr const char* kQueueLabel = "com.notecast3g.kingdom";
    static constexpr const char* kCacheName = "NQ3Caches";
    static constexpr const char* kSessionValidityTimeStampKey = "NQ3SessionValidityTimeStampKey";
    static constexpr const char* kShouldResetKey = "nq3g_shouldReset";

    enum State : std::int64_t { Idle = 0, Updating = 1, Ready = 2, Showing = 3 };

    using SpotCallback = std::function<void(NQ3SpotActivationContext&)>;

    /// Where a client keeps its things; the application's by default.
    struct Environment {
        /// The caches folder that holds "NQ3Caches".
        std::filesystem::path cachesFolder;
        /// nullptr: the standard user defaults.
        base::UserDefaults* defaults = nullptr;
        /// The calendar time (tests step their own).
        std::function<double()> now;
        /// The centre that announces the application's entering the background.
        base::NotificationCenter* applicationCenter = nullptr;
        /// Fills the shared data; the first task of the general queue (the version history is
        /// read there).
        std::function<void(NQ3SharedData&)> prepareSharedData;
    };

    /// The shared client, made on first use with applicationEnvironment().
    static NQ3Notecast& instance();
    /// The application's: the caches folder, the standard defaults, the version history read
    /// on the general queue.
    static Environment applicationEnvironment();
    static const char* nq3Version() { return "1.1.15"; }

    /// A client of its own (tests); instance() is the application's.
    explicit NQ3Notecast(Environment environment);
    ~NQ3Notecast();
    NQ3Notecast(const NQ3Notecast&) = delete;
    NQ3Notecast& operator=(const NQ3Notecast&) = delete;

    /// Brings the client to ready for `config` (see above). Main thread; another thread waits
    /// while the main thread runs it.
    void updateDataWithConfig(const NQ3Config& config);

    /// Any thread.
    std::int64_t state() const { return m_state.load(); }
    std::shared_ptr<NQ3Session> actualSession() const;

    /// Observers are kept (strongly) in a set: registering one twice keeps one. Any thread.
    void registerStateObserver(const std::shared_ptr<INQ3StateObserver>& observer);
    void removeStateObserver(const std::shared_ptr<INQ3StateObserver>& observer);
    std::size_t stateObserverCount() const;

    /// Observers of the "state" key: (old, new) after each change. Main thread.
    void observeStateKey(std::function<void(std::int64_t, std::int64_t)> observer);

    /// Requests a spot of the ads or custom kind. Any thread; the callback runs on the main thread.
    void activateAdsSpotWithName(const std::string& name, SpotCallback callback);
    void activateCustomSpotWithName(const std::string& name, SpotCallback callback);

    /// The callback of the automatic spot a successful update shows (none by default): the
    /// application's rules decide that show as they decide every other. Any thread.
    void setAutoSpotCallback(SpotCallback callback);

    /// The session's probable earnings per thousand shows of an ads spot, handed to `completion`
    /// on the main thread (nullopt when unknown).
    void detectProbableECPMForAdsSpotNamed(const std::string& name,
                                           std::function<void(std::optional<double>)> completion);

    /// Asks for the reset (a new install id, an empty cache) at the next start of the client.
    void setResetFlag();

    const base::DispatchQueue& generalQueue() const { return m_generalQueue; }
    const std::shared_ptr<NQ3Cache>& commonCache() const { return m_commonCache; }

    /// Runs `done` on the main thread once every task queued on the general queue before it has
    /// run (tests and tear-down; never waits).
    void afterGeneralQueue(std::function<void()> done) const;

private:
    void continueWithImaginaryUpdate();
    void forceUpdateWithConfig(const NQ3Config& config);
    void planUpdateAfterShowWithConfig(const NQ3Config& config);
    void setState(std::int64_t value);
    void setStateOnMainThread(std::int64_t value);
    void notifyObserversAboutTransition(std::int64_t from, std::int64_t to);
    static void notifyObserver(INQ3StateObserver& observer, std::int64_t from, std::int64_t to);
    void activateAutoSpot();
    void activateSpot(bool ads, const std::string& name, SpotCallback callback);
    bool fulfilSpotActivation(const std::shared_ptr<NQ3ShowActivity>& activity,
                              SpotCallback callback);
    std::shared_ptr<NQ3Session> createSessionWithConfig(const NQ3Config& config);
    std::shared_ptr<NQ3Reachability> createReachabilityWithHost(const std::string& host);
    void onApplicationDidEnterBackground();
    std::optional<double> sessionValidityTimeStamp() const;
    void setSessionValidityTimeStamp();
    void resetIfAsked();
    void setActualSession(std::shared_ptr<NQ3Session> session);
    base::UserDefaults& defaults() const;
    double now() const;

    Environment m_environment;
    base::DispatchQueue m_generalQueue;
    std::shared_ptr<NQ3Cache> m_commonCache;
    std::shared_ptr<NQ3SharedData> m_sharedData;
    std::atomic<std::int64_t> m_state{Idle};
    mutable std::mutex m_actualSessionLock;
    std::shared_ptr<NQ3Session> m_actualSession;
    mutable std::recursive_mutex m_stateObserversLock;
    std::set<std::shared_ptr<INQ3StateObserver>> m_stateObservers;
    std::vector<std::function<void(std::int64_t, std::int64_t)>> m_stateKeyObservers;
    mutable std::mutex m_autoSpotCallbackLock;
    SpotCallback m_autoSpotCallback;
    base::Disposable m_backgroundObservation;
};
