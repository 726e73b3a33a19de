/*
 * Runs the banner wall's process-wide facade: a static object registers session observers on the
 * default centre at program start, and each session event fetches the facade, whose first creation
 * queues "download" and "registerVersion" ahead of that session's "session" call. Every service
 * call passes `queueAPIOperation`, which drops it without an API address or key pair.
 * `updateContent` keeps at most one `KGContentUpdateAgent`, which reports back through the agent
 * delegate methods that forward to the application's delegate. `m_lock` guards the agent, delegate
 * and log-once flags; `m_impressionsLock` guards only the per-session impression set.
 */
#include "promotion/wall/KGKitegrid.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "promotion/wall/KGAPIOperation.h"
#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGBadgeView.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGContentUpdateAgent.h"
#include "promotion/wall/KGPageExpert.h"

namespace {

// Category of every log line written in this file.
constexpr std::string_view kKGKitegridLog = "promotion.wall";

/// Sessions are tracked from program start, before the application delegate runs.
struct KGKitegridSessionsTracking {
    KGKitegridSessionsTracking() { KGKitegrid::startSessionsTracking(); }
};
const KGKitegridSessionsTracking kKGKitegridSessionsTracking;

} // namespace

base::NotificationCenter& kgKitegridCenter() {
    // Allocated once and never freed, so it is not destroyed along with the other statics at exit.
    static auto* center = new base::NotificationCenter();
    return *center;
}

KGKitegrid& KGKitegrid::instance() {
    // Built with `new` because the constructor is private. It is held by a shared_ptr so that
    // `weak_from_this` in `updateContent` works. The launch calls are queued once the object is
    // complete. Static initialisation makes the first call thread-safe.
    static const std::shared_ptr<KGKitegrid> facade = [] {
        std::shared_ptr<KGKitegrid> made(new KGKitegrid());
        made->queueLaunchCalls();
        return made;
    }();
    return *facade;
}

void KGKitegrid::startSessionsTracking() {
    static base::OnceFlag once;
    // Repeated calls register nothing more. Each observer calls `instance()`, so the first launch
    // event creates the facade: "download" and "registerVersion" are queued, then "session".
    base::callOnce(once, [] {
        auto& center = base::NotificationCenter::defaultCenter();
        center.addObserver(
            base::kApplicationDidFinishLaunchingNotification, nullptr,
            [](const base::Notification&) { KGKitegrid::instance().onNewSession(); });
        center.addObserver(base::kApplicationWillEnterForegroundNotification, nullptr,
                           [](const base::Notification&) {
                               // The session opens before the wall's own foreground notice goes
                               // out, with the facade as the sender.
                               KGKitegrid::instance().onNewSession();
                               kgKitegridCenter().post(KGApplicationWillEnterForegroundNotification,
                                                       &KGKitegrid::instance());
                           });
    });
}

void KGKitegrid::queueLaunchCalls() {
    queueAPIOperation(std::make_shared<KGDownloadAPIOperation>());
    queueAPIOperation(std::make_shared<KGRegisterVersionAPIOperation>());
}

std::string KGKitegrid::kitegridVersion() const {
    return KGConfig::instance().kitegridVersion();
}

void KGKitegrid::onNewSession() {
    // The service call is queued before the seen-banner set is emptied.
    queueAPIOperation(std::make_shared<KGSessionAPIOperation>());
    std::lock_guard lock(m_impressionsLock);
    m_bannerIdsWithImpressionsInCurrentSession.clear();
}

void KGKitegrid::queueAPIOperation(std::shared_ptr<KGAPIOperation> operation) {
    if (!operation) {
        return;
    }
    auto& config = KGConfig::instance();
    // The address is checked before the key pair, so a wall with no service address never logs key
    // warnings. This note is logged once until `resetForTesting`.
    if (config.baseAPIAddress().empty()) {
        std::lock_guard lock(m_lock);
        if (!m_saidNoService) {
            m_saidNoService = true;
            base::Log::info(kKGKitegridLog,
                            "the banner wall has no service address: nothing is sent");
        }
        return;
    }
    if (!config.hasApplicationCodes()) {
        // Unlike the address note, this warning repeats for every dropped call and names its
        // method.
        base::Log::warning(kKGKitegridLog,
                           "\"" + operation->method() + "\" not sent: no wall key pair configured");
        return;
    }
    KGBaseWebserviceOperation::sharedWebserviceOperationQueue().addOperation(operation);
}

void KGKitegrid::updateContent() {
    // The lock is held for the whole check-and-start. A non-null agent means an update is running,
    // so a second request returns here.
    std::lock_guard lock(m_lock);
    if (m_contentUpdateAgent) {
        return;
    }
    if (KGConfig::instance().baseContentAddress().empty()) {
        if (!m_saidNoContent) {
            m_saidNoContent = true;
            base::Log::info(kKGKitegridLog,
                            "the banner wall has no content address: built-in pages only");
        }
        return;
    }
    // The banners page's renewal must be recorded even when no badge exists yet (the menu that
    // shows the badge is made later, in the editor): its observer listens from here on.
    KGPageObserver::observerForPage(KGPageExpert::kBannersPageName);
    // The agent is stored before it starts, so `isUpdating` is already true during the start. If
    // the agent reports back synchronously, the callbacks relock `m_lock` on this thread, which
    // the recursive mutex allows.
    m_contentUpdateAgent = KGContentUpdateAgent::make();
    m_contentUpdateAgent->setDelegate(weak_from_this());
    m_contentUpdateAgent->startContentUpdate();
}

bool KGKitegrid::isUpdating() const {
    std::lock_guard lock(m_lock);
    return m_contentUpdateAgent != nullptr;
}

std::shared_ptr<KGContentUpdateAgent> KGKitegrid::contentUpdateAgent() const {
    std::lock_guard lock(m_lock);
    return m_contentUpdateAgent;
}

void KGKitegrid::setDelegate(std::weak_ptr<IKGKitegridDelegate> delegate) {
    std::lock_guard lock(m_lock);
    m_delegate = std::move(delegate);
}

void KGKitegrid::contentAgentWillStartUpdating(KGContentUpdateAgent&) {
    // The delegate is resolved under the lock but called after it is released.
    std::shared_ptr<IKGKitegridDelegate> delegate;
    {
        std::lock_guard lock(m_lock);
        delegate = m_delegate.lock();
    }
    if (delegate) {
        delegate->kgWillStartContentUpdating();
    }
}

void KGKitegrid::contentAgentDidFinishUpdating(KGContentUpdateAgent& agent) {
    std::shared_ptr<IKGKitegridDelegate> delegate;
    {
        std::lock_guard lock(m_lock);
        // Only the agent currently held is forgotten. A finish report from an agent that
        // `resetForTesting` already dropped leaves a newer update in place.
        if (m_contentUpdateAgent.get() == &agent) {
            m_contentUpdateAgent.reset();
        }
        delegate = m_delegate.lock();
    }
    if (delegate) {
        delegate->kgDidFinishContentUpdating();
    }
}

std::shared_ptr<kit::View> KGKitegrid::badgeViewWithSideLength(double side) const {
    TSN_ASSERT_MAIN_THREAD();
    return KGBadgeView::make(side);
}

bool KGKitegrid::isBadgeActive() const {
    return KGBadgeBulletin::instance().isBadgeActive();
}

void KGKitegrid::testBadges() {
    KGBadgeBulletin::instance().setTestBadges(true);
}

void KGKitegrid::setIPadSDKKey(std::string_view padSDKKey, std::string_view padAESKey,
                               std::string_view phoneSDKKey, std::string_view phoneAESKey) {
    KGConfig::instance().setIPadSDKKey(padSDKKey, padAESKey, phoneSDKKey, phoneAESKey);
}

bool KGKitegrid::checkKitegridURLScheme() const {
    // The test is a case-sensitive prefix test: "kgwall" matches, while "KGwall" and "mykg" do
    // not.
    for (const auto& type : base::Bundle::main().info().urlTypes()) {
        for (const auto& scheme : type.schemes) {
            if (scheme.starts_with("kg")) {
                return true;
            }
        }
    }
    return false;
}

void KGKitegrid::considerImpressionForBannerId(std::string_view bannerId) {
    std::lock_guard lock(m_impressionsLock);
    // The set drops duplicates, so reporting the same banner twice in a session leaves one entry.
    m_bannerIdsWithImpressionsInCurrentSession.emplace(bannerId);
}

bool KGKitegrid::wasImpressionInCurrentSessionForBannerId(std::string_view bannerId) const {
    std::lock_guard lock(m_impressionsLock);
    // The transparent `std::less<>` lets the string_view be looked up without building a
    // std::string.
    return m_bannerIdsWithImpressionsInCurrentSession.find(bannerId) !=
           m_bannerIdsWithImpressionsInCurrentSession.end();
}

void KGKitegrid::resetForTesting() {
    {
        std::lock_guard lock(m_lock);
        m_contentUpdateAgent.reset();
        m_saidNoContent = false;
        m_saidNoService = false;
    }
    std::lock_guard lock(m_impressionsLock);
    m_bannerIdsWithImpressionsInCurrentSession.clear();
}
