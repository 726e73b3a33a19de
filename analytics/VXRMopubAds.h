#pragma once

// The four roles of an ad-mediation library whose operations the attribution hooks wrap. The
// application shows no ads on the desktop, so these are small hookable classes of our own with
// the library's operations: each object names its class (a network adapter's class, or a
// subclass of the role), and each operation runs through kit::HookRegistry, so the click and
// impression hooks (AdjustAnalyticsTracker::configureAdsTracker) run, and can be tested, as
// they would around the library.
//
// | class                     | operation                  | implementation type                |
// | MPClickTracker            | trackClickForConfiguration | bool(MPClickTracker&, config)       |
// | MPNativeAd                | trackClick                 | void(MPNativeAd&)                   |
// | MPRewardedVideoAdapter    | shouldRewardUser           | void(adapter&, customEvent, reward) |
// | MPHTMLBannerCustomEvent   | willBeginAction            | void(event&, bannerView)            |
// |                           | willLeaveApplication       | void(event&, bannerView)            |
//
// The wrappers may run on any thread the library calls them on; the per-banner flag is an
// atomic of its own object.

#include <atomic>
#include <string>

/// An ad's configuration as the click tracker sees it: 0 banner, 1 interstitial.
struct MPAdConfiguration {
    int adType = 0;
    std::string customEventClassName;
};

/// Declares the four classes and their own implementations in the hook registry (idempotent).
void MPDeclareAdClasses();

class MPClickTracker {
public:
    static constexpr const char* kClassName = "MPClickTracker";
    static constexpr const char* kTrackClick = "trackClickForConfiguration";
    using TrackClick = bool(MPClickTracker&, const MPAdConfiguration&);

    std::string className = kClassName;
    /// The library's own click reports (what its implementation does).
    std::atomic<int> reportedClicks{0};

    /// Reports a click for `configuration`; the library's answer is passed back.
    bool trackClickForConfiguration(const MPAdConfiguration& configuration);
};

class MPNativeAd {
public:
    static constexpr const char* kClassName = "MPNativeAd";
    static constexpr const char* kTrackClick = "trackClick";
    using TrackClick = void(MPNativeAd&);

    std::string className = kClassName;
    /// The class of the network adapter that served the ad.
    std::string adapterClassName;
    std::atomic<bool> hasTrackedClick{false};

    void trackClick();
};

class MPRewardedVideoAdapter {
public:
    static constexpr const char* kClassName = "MPRewardedVideoAdapter";
    static constexpr const char* kShouldRewardUser = "shouldRewardUser";
    using ShouldRewardUser = void(MPRewardedVideoAdapter&, const std::string& customEventClassName,
                                  const std::string& reward);

    std::string className = kClassName;
    std::atomic<int> rewards{0};

    void shouldRewardUser(const std::string& customEventClassName, const std::string& reward);
};

class MPHTMLBannerCustomEvent {
public:
    static constexpr const char* kClassName = "MPHTMLBannerCustomEvent";
    static constexpr const char* kWillBeginAction = "willBeginAction";
    static constexpr const char* kWillLeaveApplication = "willLeaveApplication";
    using Notice = void(MPHTMLBannerCustomEvent&, const std::string& bannerView);

    std::string className = kClassName;
    std::atomic<int> notices{0};

    void willBeginAction(const std::string& bannerView);
    void willLeaveApplication(const std::string& bannerView);

    /// The click flag attached to this banner object (NO until its first reported click).
    bool isTrackedClick() const { return m_trackedClick.load(); }
    void setIsTrackedClick(bool tracked) { m_trackedClick = tracked; }
    /// Sets the flag and reports a "banner" click, unless it was set already.
    void trackClickOnce();

private:
    std::atomic<bool> m_trackedClick{false};
};
