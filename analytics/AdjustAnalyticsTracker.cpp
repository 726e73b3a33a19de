/*
 * Builds the application's attribution events and installs the ad-library hooks that report ad
 * clicks; every event is sent through Adjust::shared(). The tracker config lives in a never-freed
 * object guarded by trackerMutex. appDidLaunch writes it, and each track method reads a copy
 * through trackerConfig. An absent token therefore becomes an empty string, which Adjust drops
 * with a warning. Each hook installer runs at most once per process and replaces one ad-library
 * operation with a block that reports and then forwards to the previous implementation.
 * VXRAdjustConfig moves the track-ID value between the service defaults and Adjust's session
 * parameters.
 */
#include "analytics/AdjustAnalyticsTracker.h"

#include "analytics/Adjust.h"
#include "analytics/ServiceDefaults.h"
#include "analytics/VXRMopubAds.h"
#include "analytics/VXRMopubNetworkNameMapper.h"
#include "analytics/VXRReplaceMethodImplementationWithBlock.h"
#include "platform/base/Log.h"
#include "platform/kit/HookRegistry.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace {

constexpr const char* kAdjustTrackerLog = "AdjustAnalytics";
/// The one rewarded-video adapter the click tracker reports (its reward is not reported).
constexpr const char* kMillennialRewardedVideo = "MPMillennialRewardedVideoCustomEvent";

// Never freed, like storedConfig, so hooks firing during static destruction still find both
// objects.
std::mutex& trackerMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

AdjustAnalyticsConfig& storedConfig() {
    static auto* config = new AdjustAnalyticsConfig();
    return *config;
}

void trackerLog(const std::string& message) {
    base::Log::info(kAdjustTrackerLog, "AdjustAnalytics " + message);
}

std::string textOr(const std::optional<std::string>& value) {
    // An absent token becomes "", and Adjust::trackEvent then drops the event.
    return value.value_or("");
}

bool respondsTo(const char* className, const char* operation) {
    MPDeclareAdClasses();
    // When the registry reports that the operation is missing, the installer returns before
    // replacing anything, and that hook stays off for the rest of the process.
    return kit::HookRegistry::shared().respondsTo(className, operation);
}

void injectClickTrackerClick() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!respondsTo(MPClickTracker::kClassName, MPClickTracker::kTrackClick)) {
            return;
        }
        // This is static so the capture-less block can reach the implementation it replaced.
        static std::function<MPClickTracker::TrackClick> previous;
        previous = VXRReplaceMethodImplementationWithBlock<MPClickTracker::TrackClick>(
            MPClickTracker::kClassName, MPClickTracker::kTrackClick,
            [](MPClickTracker& self, const MPAdConfiguration& configuration) {
                // The library's adType numbers are not the tracker's AdType values: library 0
                // becomes Banner (1), library 1 becomes Interstitial (2), and anything else
                // becomes Unknown.
                unsigned type = AdjustAnalyticsTracker::Unknown;
                if (configuration.adType == 0) {
                    type = AdjustAnalyticsTracker::Banner;
                } else if (configuration.adType == 1) {
                    type = AdjustAnalyticsTracker::Interstitial;
                }
                const auto& name = configuration.customEventClassName;
                // Rewarded classes are skipped here because injectRewardedVideoImpression reports
                // them when the user is rewarded. The one exception is the Millennial adapter,
                // which is reported here as RewardVideo and excluded there, so each rewarded view
                // is counted once.
                const bool rewarded = name.find("RewardedVideo") != std::string::npos ||
                                      name.find("RewardedPlayable") != std::string::npos;
                if (name == kMillennialRewardedVideo) {
                    AdjustAnalyticsTracker::trackAdEventForCustomEventClass(
                        name, AdjustAnalyticsTracker::RewardVideo);
                } else if (!rewarded) {
                    AdjustAnalyticsTracker::trackAdEventForCustomEventClass(name, type);
                }
                // The block always forwards the call and returns the previous implementation's
                // result, so the library's own click handling is unchanged.
                return previous(self, configuration);
            });
    });
}

void injectNativeAdClick() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!respondsTo(MPNativeAd::kClassName, MPNativeAd::kTrackClick)) {
            return;
        }
        static std::function<MPNativeAd::TrackClick> previous;
        previous = VXRReplaceMethodImplementationWithBlock<MPNativeAd::TrackClick>(
            MPNativeAd::kClassName, MPNativeAd::kTrackClick, [](MPNativeAd& self) {
                // The flag is read before the previous implementation runs, so an ad whose click
                // is already marked as tracked is not reported again.
                if (!self.hasTrackedClick) {
                    // trackClickForNativeAd:
                    AdjustAnalyticsTracker::trackAdEventForCustomEventClass(
                        self.adapterClassName, AdjustAnalyticsTracker::Native);
                }
                previous(self);
            });
    });
}

void injectRewardedVideoImpression() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!respondsTo(MPRewardedVideoAdapter::kClassName,
                        MPRewardedVideoAdapter::kShouldRewardUser)) {
            return;
        }
        static std::function<MPRewardedVideoAdapter::ShouldRewardUser> previous;
        previous =
            VXRReplaceMethodImplementationWithBlock<MPRewardedVideoAdapter::ShouldRewardUser>(
                MPRewardedVideoAdapter::kClassName, MPRewardedVideoAdapter::kShouldRewardUser,
                [](MPRewardedVideoAdapter& self, const std::string& customEvent,
                   const std::string& reward) {
                    // The Millennial adapter is skipped here because the click tracker already
                    // reports it.
                    if (customEvent != kMillennialRewardedVideo) {
                        AdjustAnalyticsTracker::trackAdEventForCustomEventClass(
                            customEvent, AdjustAnalyticsTracker::RewardVideo);
                    }
                    previous(self, customEvent, reward);
                });
    });
}

/// setupWillBeginSwizzling and setupWillLeaveSwizzling: the library's notice first, then the
/// banner's one click.
void injectBannerNotice(const char* operation,
                        std::function<MPHTMLBannerCustomEvent::Notice>& previous) {
    // The `previous` slot is captured by reference, so the caller must pass an object that
    // outlives the hook; injectMopubPatches passes statics.
    if (!respondsTo(MPHTMLBannerCustomEvent::kClassName, operation)) {
        return;
    }
    previous = VXRReplaceMethodImplementationWithBlock<MPHTMLBannerCustomEvent::Notice>(
        MPHTMLBannerCustomEvent::kClassName, operation,
        [&previous](MPHTMLBannerCustomEvent& self, const std::string& bannerView) {
            // The library's own notice runs first, and only then is the banner's click recorded.
            previous(self, bannerView);
            self.trackClickOnce();
        });
}

} // namespace

AdjustAnalyticsConfig
AdjustAnalyticsConfig::configWithClickEventToken(std::optional<std::string> clickEventToken,
                                                 std::optional<std::string> inAppEventToken,
                                                 std::optional<std::string> launchEventToken) {
    AdjustAnalyticsConfig config;
    config.clickEventToken = std::move(clickEventToken);
    config.inAppEventToken = std::move(inAppEventToken);
    config.launchEventToken = std::move(launchEventToken);
    return config;
}

void AdjustAnalyticsTracker::appDidLaunch(const AdjustAnalyticsConfig& config) {
    {
        const std::lock_guard lock(trackerMutex());
        // The config is stored before any hook is installed, so the first click report already
        // sees the tokens.
        storedConfig() = config;
    }
    // Only the presence of a click token decides this: a present but empty token still installs
    // the hooks, and each click event is then dropped by Adjust.
    if (config.clickEventToken) {
        configureAdsTracker();
    }
    // The launch event is attempted even without a launch token; Adjust then logs a warning and
    // sends nothing.
    trackLaunch();
}

void AdjustAnalyticsTracker::appWillEnterForeground() {
    trackLaunch();
}

void AdjustAnalyticsTracker::trackLaunch() {
    ADJEvent event(textOr(trackerConfig().launchEventToken));
    Adjust::shared().trackEvent(event);
    // This log line is written even when Adjust dropped the event (not started, or an empty
    // token).
    trackerLog("[Launch]");
}

void AdjustAnalyticsTracker::trackAdEventForCustomEventClass(const std::string& className,
                                                             unsigned adType) {
    // An empty class name returns before any event or log line.
    if (className.empty()) {
        return;
    }
    const auto networkKey = VXRMopubNetworkNameMapper::networkKeyForAdjustWithClassName(className);
    const auto typeWord = adTypeWord(adType);
    ADJEvent event(textOr(trackerConfig().clickEventToken));
    // For example, a banner click sends the click token with adNetwork set to the mapped network
    // key and adType set to "banner".
    event.addCallbackParameter("adNetwork", networkKey);
    event.addCallbackParameter("adType", typeWord);
    Adjust::shared().trackEvent(event);
    trackerLog("[Click] adType:" + typeWord + " networkKey:" + networkKey);
}

void AdjustAnalyticsTracker::trackInAppWithProductId(const std::string& productId, double revenue,
                                                     const std::string& currency,
                                                     const std::string& transactionId) {
    ADJEvent event(textOr(trackerConfig().inAppEventToken));
    // Revenue reaches the service twice: as the event's "revenue"/"currency" and as the
    // "amount"/"store_currency" callback parameters. For example, 4.99 USD gives "4.99" both
    // times.
    event.setRevenue(revenue, currency);
    // An empty transaction id is left out by Adjust::trackEvent.
    event.transactionId = transactionId;
    event.addCallbackParameter("assetName", productId);
    event.addCallbackParameter("store_currency", currency);
    event.addCallbackParameter("amount", numberText(revenue));
    Adjust::shared().trackEvent(event);
    // std::to_string always prints six decimals ("4.990000"), unlike the numberText used in the
    // event itself.
    trackerLog("[InApp] amount:" + std::to_string(revenue) + " currency:" + currency +
               " productId:" + productId + " transactionId:" + transactionId);
}

void AdjustAnalyticsTracker::trackSubscriptionStartWithProductId(
    const std::string& productId, double revenue, const std::string& currency,
    std::optional<base::Date> startDate, std::optional<base::Date> expirationDate,
    const std::string& originalTransactionId, bool hasFreeTrial) {
    // The event is built before the date checks. When a check fails, nothing is sent and only a
    // log line is written.
    ADJEvent event(textOr(trackerConfig().inAppEventToken));
    event.setRevenue(revenue, currency);
    event.addCallbackParameter("assetName", productId);
    event.addCallbackParameter("store_currency", currency);
    event.addCallbackParameter("amount", numberText(revenue));
    if (!startDate) {
        trackerLog("could not find startDate.");
        return;
    }
    if (!expirationDate) {
        trackerLog("could not find expirationDate.");
        return;
    }
    const double duration = expirationDate->secondsSince1970 - startDate->secondsSince1970;
    // A zero duration (the start equals the expiration) passes; only an expiration before the
    // start is rejected.
    if (duration < 0) {
        trackerLog("invalid subscriptionDuration.");
        return;
    }
    double start = startDate->secondsSince1970;
    double expiration = expirationDate->secondsSince1970;
    // With a free trial, both dates move forward by one duration. For example, start 1000 and
    // expiration 1600 (duration 600) become 1600 and 2200.
    if (hasFreeTrial) {
        start += duration;
        expiration += duration;
    }
    event.addCallbackParameter("subscription_state", "active");
    event.addCallbackParameter("original_transaction_id", originalTransactionId);
    event.addCallbackParameter("subscription_start_date", numberText(start));
    event.addCallbackParameter("subscription_expiration_date", numberText(expiration));
    event.addCallbackParameter("purchase_type", "subscription");
    Adjust::shared().trackEvent(event);
    trackerLog("[Subscription Start] amount:" + std::to_string(revenue) + " currency:" + currency +
               " productId:" + productId + " startDate:" + numberText(start) + " expirationDate:" +
               numberText(expiration) + " originalTransactionId:" + originalTransactionId);
}

void AdjustAnalyticsTracker::trackSubscriptionEndWithProductId(
    const std::string& productId, std::optional<base::Date> lastActiveDate,
    const std::string& originalTransactionId) {
    ADJEvent event(textOr(trackerConfig().inAppEventToken));
    event.addCallbackParameter("assetName", productId);
    // Without a last-active date, only the log line is written and no event is sent.
    if (!lastActiveDate) {
        trackerLog("invalid lastActiveDate.");
        return;
    }
    // Fixed notation keeps the seconds readable as a date: 1700000000.5 becomes "1700000000.5".
    const auto lastActive = numberText(lastActiveDate->secondsSince1970);
    event.addCallbackParameter("subscription_state", "expired");
    event.addCallbackParameter("original_transaction_id", originalTransactionId);
    event.addCallbackParameter("last_active_date", lastActive);
    event.addCallbackParameter("purchase_type", "subscription");
    Adjust::shared().trackEvent(event);
    trackerLog("[Subscription End] productId:" + productId + " lastActiveDate:" + lastActive +
               " originalTransactionId:" + originalTransactionId);
}

AdjustAnalyticsConfig AdjustAnalyticsTracker::trackerConfig() {
    const std::lock_guard lock(trackerMutex());
    // A copy is returned so callers can use it after the lock is released, even if appDidLaunch
    // overwrites the stored config.
    return storedConfig();
}

void AdjustAnalyticsTracker::configureAdsTracker() {
    // Each installer has its own once_flag, so calling this again has no effect.
    injectClickTrackerClick();
    injectNativeAdClick();
    injectRewardedVideoImpression();
    injectMopubPatches();
}

void AdjustAnalyticsTracker::injectMopubPatches() {
    // injectClickPatch: both banner hooks behind its one guard.
    static std::once_flag once;
    std::call_once(once, [] {
        // Both slots are static because the installed blocks keep references to them for the life
        // of the process.
        static std::function<MPHTMLBannerCustomEvent::Notice> willBegin;
        static std::function<MPHTMLBannerCustomEvent::Notice> willLeave;
        injectBannerNotice(MPHTMLBannerCustomEvent::kWillBeginAction, willBegin);
        injectBannerNotice(MPHTMLBannerCustomEvent::kWillLeaveApplication, willLeave);
    });
}

// The AdType values map to words; 0 and any value above 4 give "unknown". For example, 4 gives
// "reward_video".
std::string AdjustAnalyticsTracker::adTypeWord(unsigned adType) {
    switch (adType) {
    case Banner:
        return "banner";
    case Interstitial:
        return "interstitial";
    case Native:
        return "native";
    case RewardVideo:
        return "reward_video";
    default:
        return "unknown";
    }
}

std::string AdjustAnalyticsTracker::numberText(double value) {
    // Plain decimals as the platform's number text has them: a date's seconds must not come out
    // as "1.7e+09" (the shortest form), which the service would read as another date.
    char buffer[400];
    // Below 1e16 in magnitude, to_chars with fixed and no precision prints the shortest
    // round-tripping digits without an exponent. Larger values, NaN and infinities take the
    // general shortest form, which may use an exponent.
    const auto result =
        std::abs(value) < 1e16
            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void AdjustAnalyticsTracker::resetForTesting() {
    const std::lock_guard lock(trackerMutex());
    // Only the config is cleared; the installed hooks stay, because their once_flags cannot be
    // reset.
    storedConfig() = {};
}

// --- VXRAdjustConfig
// ------------------------------------------------------------------------------

void VXRAdjustConfig::load() {
    // An absent or empty stored value attaches nothing.
    const auto value = readFromStorageTrackIDValue();
    if (isValidTrackIDValue(value)) {
        setupAdjustTrackIDValue(*value);
    }
}

void VXRAdjustConfig::setupAndSaveTrackIDValue(const std::optional<std::string>& value) {
    if (!isValidTrackIDValue(value)) {
        base::Log::info(kAdjustTrackerLog, "Invalid TrackIDValue");
        return;
    }
    // The value is attached to the session before it is written to storage; an invalid value does
    // neither.
    setupAdjustTrackIDValue(*value);
    writeToStorageTrackIDValue(*value);
}

std::optional<std::string> VXRAdjustConfig::getCurrentTrackIDValue() {
    // This reads storage, not what is attached to the session, so a value attached by
    // setupAdjustTrackIDValue alone is not returned.
    return readFromStorageTrackIDValue();
}

bool VXRAdjustConfig::isValidTrackIDValue(const std::optional<std::string>& value) {
    return value && !value->empty();
}

void VXRAdjustConfig::setupAdjustTrackIDValue(const std::string& value) {
    Adjust::shared().addSessionCallbackParameter(kSessionParameter, value);
}

void VXRAdjustConfig::writeToStorageTrackIDValue(const std::string& value) {
    auto& defaults = analytics::serviceDefaults();
    defaults.setString(value, kStorageKey);
    defaults.synchronize();
}

std::optional<std::string> VXRAdjustConfig::readFromStorageTrackIDValue() {
    const auto stored = analytics::serviceDefaults().objectForKey(kStorageKey);
    // A stored value that is not a string is treated the same as no value.
    const auto* text = stored ? stored->asString() : nullptr;
    if (!text) {
        return std::nullopt;
    }
    return *text;
}
