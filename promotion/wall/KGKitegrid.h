#pragma once

// The banner wall's entry point, a process-wide object.
//
// - Sessions: every launch-finished and every will-enter-foreground event (the default
//   notification centre) opens a wall session: "session" is sent and the set of banners already
//   reported as seen is emptied; a foreground event also posts
//   "KGApplicationWillEnterForegroundNotification" on the wall's own centre.
// - Its creation queues "download" (sent until the service once accepted it) and
//   "registerVersion".
// - `updateContent` starts one content update of the configured pages; a request while one
//   runs is dropped. Without a content address nothing is fetched and the wall shows its
//   built-in pages.
// - Impressions: `wasImpressionInCurrentSessionForBannerId` / `considerImpressionForBannerId`
//   keep each banner to one report per session, under a lock (any thread).
// - Service calls go through `queueAPIOperation`: without an API address or a key pair nothing
//   is sent (one log line).
//
// The wall's internal notifications travel on `kgKitegridCenter()`, separate from the default
// centre. Main thread, except the impression set and `queueAPIOperation` (any thread).

#include "promotion/wall/KGContentUpdateAgent.h"

#include "platform/base/NotificationCenter.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

class KGAPIOperation;
namespace kit {
class View;
}

/// The wall's own notification centre.
base::NotificationCenter& kgKitegridCenter();

inline constexpr std::string_view KGApplicationWillEnterForegroundNotification =
    "KGApplicationWillEnterForegroundNotification";

class IKGKitegridDelegate {
public:
    virtual ~IKGKitegridDelegate() = default;
    virtual void kgWillStartContentUpdating() {}
    virtual void kgDidFinishContentUpdating() {}
};

class KGKitegrid final : public IKGContentUpdateAgentDelegate,
                         public std::enable_shared_from_this<KGKitegrid> {
public:
    /// The facade, made on first use (which queues "download" and "registerVersion").
    static KGKitegrid& instance();
    /// Registers the session observers on the default centre (once; done at program start).
    static void startSessionsTracking();

    KGKitegrid(const KGKitegrid&) = delete;
    KGKitegrid& operator=(const KGKitegrid&) = delete;

    std::string kitegridVersion() const;
    /// Nothing to do; the application calls it once after creating its manager.
    void initComponent() {}
    /// Queues "session" and starts a new impression set.
    void onNewSession();

    void updateContent();
    bool isUpdating() const;
    /// The update running now (nullptr when idle).
    std::shared_ptr<KGContentUpdateAgent> contentUpdateAgent() const;
    void setDelegate(std::weak_ptr<IKGKitegridDelegate> delegate);

    /// A new badge view (KGBadgeView) in a square of `side` points; main thread.
    std::shared_ptr<kit::View> badgeViewWithSideLength(double side) const;
    /// Whether the new-content badge shows (KGBadgeBulletin).
    bool isBadgeActive() const;
    void testBadges();
    void setIPadSDKKey(std::string_view padSDKKey, std::string_view padAESKey,
                       std::string_view phoneSDKKey, std::string_view phoneAESKey);
    /// Whether the application declares a URL scheme beginning with "kg".
    bool checkKitegridURLScheme() const;

    void considerImpressionForBannerId(std::string_view bannerId);
    bool wasImpressionInCurrentSessionForBannerId(std::string_view bannerId) const;

    /// Adds a service call to the shared queue, unless the wall cannot send (see above).
    void queueAPIOperation(std::shared_ptr<KGAPIOperation> operation);

    void contentAgentWillStartUpdating(KGContentUpdateAgent& agent) override;
    void contentAgentDidFinishUpdating(KGContentUpdateAgent& agent) override;

    /// Forgets the running update and the impressions (tests).
    void resetForTesting();

private:
    KGKitegrid() = default;
    void queueLaunchCalls();

    mutable std::mutex m_impressionsLock;
    std::set<std::string, std::less<>> m_bannerIdsWithImpressionsInCurrentSession;
    mutable std::recursive_mutex m_lock;
    std::shared_ptr<KGContentUpdateAgent> m_contentUpdateAgent;
    std::weak_ptr<IKGKitegridDelegate> m_delegate;
    bool m_saidNoContent = false;
    bool m_saidNoService = false;
};
