/*
 * Runs the in-app messages client: one session with the service, a state value changed only on the
 * main thread, and a serial general queue that does the session work. The constructor queues
 * shared-data preparation, cache preparation and the optional reset, in that order, so every later
 * queue task finds them done. updateDataWithConfig either joins a running update, takes the
 * still-valid shortcut, defers until a show closes, or calls forceUpdateWithConfig.
 * forceUpdateWithConfig replaces the session and updates it on the queue; on success it sets
 * Ready, stamps the validity time and tries the automatic spot. Spot requests run on the queue and
 * pass through fulfilSpotActivation, which asks the caller's callback on the main thread before
 * the state becomes Showing.
 */
#include "promotion/messages/NQ3Notecast.h"

#include "platform/base/AppFolders.h"
#include "platform/base/ApplicationEvents.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dates.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/UserDefaults.h"
#include "promotion/messages/NQ3AppChronicles.h"
#include "promotion/messages/NQ3Cache.h"
#include "promotion/messages/NQ3ContentProvider.h"
#include "promotion/messages/NQ3Profile.h"
#include "promotion/messages/NQ3Reachability.h"
#include "promotion/messages/NQ3Session.h"
#include "promotion/messages/NQ3ShowActivity.h"
#include "promotion/messages/NQ3StatsReporter.h"

namespace {

constexpr const char* kNQ3NotecastLog = "promotion.messages";

} // namespace

base::NotificationCenter& nq3_noteCastCenter() {
    // Allocated once and never deleted, so the reference stays valid even during static
    // destruction.
    static auto* center = new base::NotificationCenter();
    return *center;
}

NQ3Notecast::Environment NQ3Notecast::applicationEnvironment() {
    Environment environment;
    environment.cachesFolder = base::AppFolders::caches();
    // Runs as the first general-queue task, so the version check and the bundle read happen off
    // the main thread.
    environment.prepareSharedData = [](NQ3SharedData& data) {
        NQ3AppChronicles::checkVersion();
        data.appVersion = base::Bundle::main().info().shortVersion();
        data.isNewUser = NQ3AppChronicles::isNewUser();
    };
    return environment;
}

NQ3Notecast& NQ3Notecast::instance() {
    // Made on the first call and never destroyed, so the background observer and queued tasks that
    // capture `this` keep a live object until exit.
    static NQ3Notecast* client = new NQ3Notecast(applicationEnvironment());
    return *client;
}

NQ3Notecast::NQ3Notecast(Environment environment)
    : m_environment(std::move(environment)),
      m_generalQueue(base::DispatchQueue::makeSerial(kQueueLabel)),
      m_commonCache(std::make_shared<NQ3Cache>(kCacheName, m_environment.cachesFolder)),
      m_sharedData(std::make_shared<NQ3SharedData>()) {
    if (m_environment.prepareSharedData) {
        // The serial queue runs these three tasks in the order queued: shared data, then the
        // cache, then the reset. The reset therefore clears a cache that is already prepared.
        m_generalQueue.async(
            [prepare = m_environment.prepareSharedData, data = m_sharedData] { prepare(*data); });
    }
    m_generalQueue.async([cache = m_commonCache] { cache->prepare(); });
    m_generalQueue.async([this] { resetIfAsked(); });
    auto* center = m_environment.applicationCenter ? m_environment.applicationCenter
                                                   : &base::NotificationCenter::defaultCenter();
    m_backgroundObservation =
        center->observe(base::kApplicationDidEnterBackgroundNotification, nullptr,
                        [this](const base::Notification&) { onApplicationDidEnterBackground(); });
}

NQ3Notecast::~NQ3Notecast() {
    // Stops background notifications from calling into this object once it is gone.
    m_backgroundObservation.dispose();
}

base::UserDefaults& NQ3Notecast::defaults() const {
    return m_environment.defaults ? *m_environment.defaults : base::UserDefaults::standard();
}

double NQ3Notecast::now() const {
    return m_environment.now ? m_environment.now() : base::Date::now().secondsSince1970;
}

std::shared_ptr<NQ3Session> NQ3Notecast::actualSession() const {
    // The lock guards only the pointer. Each caller receives its own shared_ptr, so a session
    // replaced meanwhile stays alive while it is in use.
    std::lock_guard lock(m_actualSessionLock);
    return m_actualSession;
}

void NQ3Notecast::setActualSession(std::shared_ptr<NQ3Session> session) {
    std::lock_guard lock(m_actualSessionLock);
    m_actualSession = std::move(session);
}

void NQ3Notecast::afterGeneralQueue(std::function<void()> done) const {
    // The queued task only posts `done` to the main queue and never blocks. `done` therefore runs
    // after every task queued before it.
    m_generalQueue.async(
        [done = std::move(done)]() mutable { base::DispatchQueue::main().async(std::move(done)); });
}

// --- Updates ---------------------------------------------------------------------------------

void NQ3Notecast::updateDataWithConfig(const NQ3Config& config) {
    if (!base::isMainThread()) {
        // The calling thread blocks until the main thread has run the update. This is also why
        // taking `config` by reference holds.
        base::DispatchQueue::main().sync([this, &config] { updateDataWithConfig(config); });
        return;
    }
    const std::int64_t current = state();
    if (current == Showing) {
        planUpdateAfterShowWithConfig(config);
        return;
    }
    const auto session = actualSession();
    const auto stamp = sessionValidityTimeStamp();
    // With no stamp, the elapsed time is 0. Example: a stamp at 1000 and now at 1600 give an
    // elapsed time of 600. A validity interval of 900 takes the shortcut; an interval of 300
    // starts a new session.
    const double elapsed = stamp ? now() - *stamp : 0.0;
    // The still-valid path is never taken while updating: the session's validity is that of its
    // previous answer (or none yet), and an update running for the same key is simply joined.
    if (session && current != Idle && current != Updating && session->sdkKey() == config.sdkKey() &&
        session->validityInterval() >= elapsed) {
        // From Ready this gives 2 -> 1 -> 2, so observers see an update start and finish with no
        // network work.
        continueWithImaginaryUpdate();
        return;
    }
    forceUpdateWithConfig(config);
}

void NQ3Notecast::continueWithImaginaryUpdate() {
    setState(Updating);
    setState(Ready);
}

void NQ3Notecast::forceUpdateWithConfig(const NQ3Config& config) {
    // A running update for the same sdkKey is joined. A different key starts over, and the old
    // session's completion is later ignored by the identity check.
    if (state() == Updating) {
        const auto running = actualSession();
        if (running && running->sdkKey() == config.sdkKey()) {
            return;
        }
    }
    setState(Updating);
    if (const auto old = actualSession(); old && old->reachability()) {
        old->reachability()->stopMonitoring();
    }
    // Cleared before the new session is built, so a completion from the old session that arrives
    // in between fails the identity check.
    setActualSession(nullptr);
    auto session = createSessionWithConfig(config);
    setActualSession(session);
    m_generalQueue.async([this, session] {
        session->updateWithCompletion([this, session] {
            // A session replaced while it was updating no longer speaks for the client.
            if (actualSession() != session) {
                return;
            }
            // On failure the state returns to Idle and no stamp is written. The next update
            // therefore cannot take the shortcut on stale validity.
            if (session->status() != NQ3Session::kStatusSuccess) {
                setState(Idle);
                return;
            }
            setState(Ready);
            // The stamp is written only after success, so the validity interval counts from the
            // latest good answer.
            setSessionValidityTimeStamp();
            activateAutoSpot();
        });
    });
}

void NQ3Notecast::planUpdateAfterShowWithConfig(const NQ3Config& config) {
    auto observer = std::make_shared<NQ3StateObserver>();
    // The set holds the observer strongly. Capturing it weakly keeps its own block from forming a
    // cycle with it.
    std::weak_ptr<NQ3StateObserver> weakObserver = observer;
    observer->nq3DidFinishShowBlock = [this, weakObserver, config] {
        // The observer removes itself when the first show closes, so each deferral yields exactly
        // one update. Each call made while Showing adds its own observer.
        removeStateObserver(weakObserver.lock());
        // Started after this notification has reached every observer: started from inside it,
        // the update's own transitions would reach the observers not yet told that the show
        // closed before that news.
        base::DispatchQueue::main().async([this, config] { updateDataWithConfig(config); });
    };
    registerStateObserver(observer);
}

std::shared_ptr<NQ3Session> NQ3Notecast::createSessionWithConfig(const NQ3Config& config) {
    NQ3Session::Parts parts;
    parts.profileDefaults = &defaults(); // the profile is made by the update, off this thread
    parts.config = config;
    // Every session shares the client's cache and its serial queue, so their work never runs
    // concurrently.
    parts.contentProvider = NQ3ContentProvider::make(config, m_commonCache);
    parts.contentProvider->setWorkQueue(m_generalQueue);
    parts.statsReporter = NQ3StatsReporter::make(config, m_generalQueue);
    parts.reachability = createReachabilityWithHost(config.servicesHost());
    parts.queue = m_generalQueue;
    parts.sharedData = m_sharedData;
    return NQ3Session::make(std::move(parts));
}

std::shared_ptr<NQ3Reachability> NQ3Notecast::createReachabilityWithHost(const std::string& host) {
    const auto session = actualSession();
    // The monitor is reused only when the current session watches the same host. Otherwise the old
    // monitor is stopped and a new one starts monitoring.
    if (session && session->reachability() && session->reachability()->host() == host) {
        return session->reachability();
    }
    if (session && session->reachability()) {
        session->reachability()->stopMonitoring();
    }
    auto reachability = std::make_shared<NQ3Reachability>(host);
    reachability->startMonitoring();
    return reachability;
}

// --- State and observers -----------------------------------------------------------------------

void NQ3Notecast::setState(std::int64_t value) {
    if (base::isMainThread()) {
        setStateOnMainThread(value);
    } else {
        // The calling thread waits until the main thread has set the state and run every observer.
        // The general queue may wait like this, while the main thread never waits for the queue.
        base::DispatchQueue::main().sync([this, value] { setStateOnMainThread(value); });
    }
}

void NQ3Notecast::setStateOnMainThread(std::int64_t value) {
    const std::int64_t previous = m_state.load();
    // Equal values are dropped, so setState(Ready) while already Ready notifies nobody.
    if (previous == value) {
        return;
    }
    m_state.store(value);
    // Iterates over a copy, so an observer that adds another during the loop does not disturb it.
    // Key observers run before the registered set.
    const auto keyObservers = m_stateKeyObservers;
    for (const auto& observer : keyObservers) {
        observer(previous, value);
    }
    notifyObserversAboutTransition(previous, value);
}

void NQ3Notecast::observeStateKey(std::function<void(std::int64_t, std::int64_t)> observer) {
    TSN_ASSERT_MAIN_THREAD();
    m_stateKeyObservers.push_back(std::move(observer));
}

void NQ3Notecast::registerStateObserver(const std::shared_ptr<INQ3StateObserver>& observer) {
    if (!observer) {
        return;
    }
    // The mutex is recursive because notifyObserversAboutTransition holds it while blocks run, and
    // a block may register or remove observers on the same thread.
    std::lock_guard lock(m_stateObserversLock);
    m_stateObservers.insert(observer);
}

void NQ3Notecast::removeStateObserver(const std::shared_ptr<INQ3StateObserver>& observer) {
    std::lock_guard lock(m_stateObserversLock);
    m_stateObservers.erase(observer);
}

std::size_t NQ3Notecast::stateObserverCount() const {
    std::lock_guard lock(m_stateObserversLock);
    return m_stateObservers.size();
}

void NQ3Notecast::notifyObserversAboutTransition(std::int64_t from, std::int64_t to) {
    std::lock_guard lock(m_stateObserversLock);
    // A block that erases from the set does not disturb the loop. The copy also keeps a removed
    // observer alive until the loop ends.
    const auto observers = m_stateObservers;
    for (const auto& observer : observers) {
        notifyObserver(*observer, from, to);
    }
}

void NQ3Notecast::notifyObserver(INQ3StateObserver& observer, std::int64_t from, std::int64_t to) {
    std::function<void()> specific;
    // Any entry into Updating (0 -> 1 or 2 -> 1) counts as a start. Transitions not listed below
    // fire only the general change block, which always runs after the specific one.
    if (to == Updating) {
        specific = observer.nq3DidStartUpdateBlock;
    } else if (from == Updating && to == Ready) {
        specific = observer.nq3DidFinishUpdateBlock;
    } else if (from == Updating && to == Idle) {
        specific = observer.nq3DidFailUpdateBlock;
    } else if (from == Ready && to == Showing) {
        specific = observer.nq3DidStartShowBlock;
    } else if (from == Showing && to == Ready) {
        specific = observer.nq3DidFinishShowBlock;
    }
    // Copies: a block may remove its observer (and with it the block) while it runs.
    const auto change = observer.nq3StateDidChangeBlock;
    if (specific) {
        specific();
    }
    if (change) {
        change(from, to);
    }
}

// --- Spots -------------------------------------------------------------------------------------

void NQ3Notecast::activateAdsSpotWithName(const std::string& name, SpotCallback callback) {
    activateSpot(true, name, std::move(callback));
}

void NQ3Notecast::activateCustomSpotWithName(const std::string& name, SpotCallback callback) {
    activateSpot(false, name, std::move(callback));
}

void NQ3Notecast::activateSpot(bool ads, const std::string& name, SpotCallback callback) {
    // Activations wait behind any update task already queued on the serial queue.
    m_generalQueue.async([this, ads, name, callback = std::move(callback)]() mutable {
        const auto session = actualSession();
        std::shared_ptr<NQ3ShowActivity> activity;
        if (session) {
            activity = ads ? session->activateAdsSpotWithName(name)
                           : session->activateCustomSpotWithName(name);
        }
        fulfilSpotActivation(activity, std::move(callback));
    });
}

void NQ3Notecast::setAutoSpotCallback(SpotCallback callback) {
    std::lock_guard lock(m_autoSpotCallbackLock);
    m_autoSpotCallback = std::move(callback);
}

void NQ3Notecast::activateAutoSpot() {
    const auto session = actualSession();
    // Called from the update completion, on the general queue, once the state is Ready.
    if (auto activity = session ? session->activateAutoSpot() : nullptr) {
        // Without a callback an automatic spot showed over the banner wall and while the
        // messages were switched off: the application's rules decide it too.
        SpotCallback callback;
        {
            std::lock_guard lock(m_autoSpotCallbackLock);
            callback = m_autoSpotCallback;
        }
        fulfilSpotActivation(activity, std::move(callback));
    }
}

bool NQ3Notecast::fulfilSpotActivation(const std::shared_ptr<NQ3ShowActivity>& activity,
                                       SpotCallback callback) {
    auto context = std::make_shared<NQ3SpotActivationContext>();
    // The callback is moved into a main-queue task, so it is empty afterwards. callLater is used
    // only on a path that does not touch the callback again.
    auto callLater = [&callback, context] {
        if (callback) {
            base::DispatchQueue::main().async(
                [callback = std::move(callback), context] { callback(*context); });
        }
    };
    // With no activity (no session, or nothing for this spot) or a state other than Ready, the
    // callback learns asynchronously that nothing will show.
    if (!activity || state() != Ready) {
        context->isGoingToShow = false;
        callLater();
        return false;
    }
    context->isGoingToShow = true;
    if (callback) {
        // Synchronous, so shouldShow and showCompletion set by the callback are read only after it
        // returns. This is a general-queue wait on the main thread, which the thread rule allows.
        base::DispatchQueue::main().sync([&callback, &context] { callback(*context); });
    }
    if (!context->shouldShow) {
        return false;
    }
    // Ready -> Showing fires the start-show blocks. The completion's return to Ready fires
    // finish-show, which starts any deferred update.
    setState(Showing);
    activity->runWithCompletion(
        [this, context] {
            setState(Ready);
            if (context->showCompletion) {
                // Posted only after the state is back to Ready, so it sees the client ready again.
                base::DispatchQueue::main().async(context->showCompletion);
            }
        },
        m_generalQueue);
    return true;
}

void NQ3Notecast::detectProbableECPMForAdsSpotNamed(
    const std::string& name, std::function<void(std::optional<double>)> completion) {
    // A null completion queues nothing.
    if (!completion) {
        return;
    }
    m_generalQueue.async([this, name, completion = std::move(completion)]() mutable {
        const auto session = actualSession();
        const auto estimate = session ? session->probableECPMForAdsSpotNamed(name) : std::nullopt;
        base::DispatchQueue::main().async(
            [completion = std::move(completion), estimate] { completion(estimate); });
    });
}

// --- Stamp and reset ---------------------------------------------------------------------------

void NQ3Notecast::onApplicationDidEnterBackground() {
    // Entering the background restarts the validity interval. The stamp is written after tasks
    // already on the queue.
    m_generalQueue.async([this] { setSessionValidityTimeStamp(); });
}

std::optional<double> NQ3Notecast::sessionValidityTimeStamp() const {
    const auto date = defaults().dateForKey(kSessionValidityTimeStampKey);
    // nullopt here makes updateDataWithConfig count the elapsed time as 0.
    return date ? std::optional<double>(date->secondsSince1970) : std::nullopt;
}

void NQ3Notecast::setSessionValidityTimeStamp() {
    defaults().setDate(base::Date(now()), kSessionValidityTimeStampKey);
    defaults().synchronize();
}

void NQ3Notecast::setResetFlag() {
    defaults().setBool(true, kShouldResetKey);
    defaults().synchronize();
}

void NQ3Notecast::resetIfAsked() {
    // Runs once per construction as the third queued task. The flag is removed only after the id
    // and the cache are cleared, so an interrupted reset is retried at the next start.
    if (!defaults().boolForKey(kShouldResetKey)) {
        return;
    }
    base::Log::info(kNQ3NotecastLog, "in-app messages reset: new install id, empty cache");
    NQ3Profile::resetStore(defaults());
    m_commonCache->clear();
    defaults().removeObject(kShouldResetKey);
    defaults().synchronize();
}
