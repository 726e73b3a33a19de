#pragma once

// The application's own attribution events: the launch event (at launch and at every return to
// the foreground), an ad click for every click or rewarded view the ad hooks observe, and the
// purchase and subscription events. Each is tracked through Adjust and then logged as
// "AdjustAnalytics [...]". VXRAdjustConfig keeps the track-ID value attached to every session.
//
// Numbers in callback parameters are the shortest decimal text of the double (whole numbers
// without a fraction; dates as seconds since 1970). The config is written once, on the main
// thread, before the hooks are installed; afterwards it is only read, from any thread.

#include "platform/base/Dates.h"

#include <optional>
#include <string>

class AdjustAnalyticsConfig {
public:
    static AdjustAnalyticsConfig
    configWithClickEventToken(std::optional<std::string> clickEventToken,
                              std::optional<std::string> inAppEventToken,
                              std::optional<std::string> launchEventToken);

    /// Token of the ad-click event; without it the ad hooks are not installed.
    std::optional<std::string> clickEventToken;
    /// Token of the purchase and subscription events.
    std::optional<std::string> inAppEventToken;
    std::optional<std::string> launchEventToken;
};

class AdjustAnalyticsTracker {
public:
    /// Ad type numbers of trackAdEventForCustomEventClass.
    enum AdType : unsigned {
        Unknown = 0,
        Banner = 1,
        Interstitial = 2,
        Native = 3,
        RewardVideo = 4
    };

    AdjustAnalyticsTracker() = delete;

    /// Stores the config; with a click token, configureAdsTracker; then trackLaunch.
    static void appDidLaunch(const AdjustAnalyticsConfig& config);
    static void appWillEnterForeground();
    static void trackLaunch();
    /// The click event for an adapter class; an empty name sends nothing.
    static void trackAdEventForCustomEventClass(const std::string& className, unsigned adType);
    static void trackInAppWithProductId(const std::string& productId, double revenue,
                                        const std::string& currency,
                                        const std::string& transactionId);
    static void trackSubscriptionStartWithProductId(const std::string& productId, double revenue,
                                                    const std::string& currency,
                                                    std::optional<base::Date> startDate,
                                                    std::optional<base::Date> expirationDate,
                                                    const std::string& originalTransactionId,
                                                    bool hasFreeTrial);
    static void trackSubscriptionEndWithProductId(const std::string& productId,
                                                  std::optional<base::Date> lastActiveDate,
                                                  const std::string& originalTransactionId);
    static AdjustAnalyticsConfig trackerConfig();

    /// Installs the four ad hooks (each once per process) and then injectMopubPatches.
    static void configureAdsTracker();
    static void injectMopubPatches();

    /// "unknown", "banner", "interstitial", "native", "reward_video".
    static std::string adTypeWord(unsigned adType);
    /// The shortest decimal text of `value` ("5", "4.99", "1700000000").
    static std::string numberText(double value);

    static void resetForTesting();
};

/// The track-ID value attached to every attribution session as "ldtrackid".
class VXRAdjustConfig {
public:
    static constexpr const char* kStorageKey = "ldtrackid_storage";
    static constexpr const char* kSessionParameter = "ldtrackid";

    VXRAdjustConfig() = delete;

    /// Reads the stored value and, if valid, attaches it (the start-up calls it before the
    /// attribution service starts).
    static void load();
    static void setupAndSaveTrackIDValue(const std::optional<std::string>& value);
    static std::optional<std::string> getCurrentTrackIDValue();
    static bool isValidTrackIDValue(const std::optional<std::string>& value);
    static void setupAdjustTrackIDValue(const std::string& value);
    static void writeToStorageTrackIDValue(const std::string& value);
    static std::optional<std::string> readFromStorageTrackIDValue();
};
