/*
 * Each wrapper goes through callAdOperation, which takes the implementation that the hook registry
 * currently holds for the object's className and operation name and calls it. The registry
 * therefore decides what a call does, whether that is a hook installed later or the base behaviour
 * MPDeclareAdClasses registers. The base implementations only count (clicks, rewards, notices) or
 * set a flag. trackClickOnce is separate from the registry: it reports a banner click straight to
 * the attribution tracker, at most once per object.
 */
#include "analytics/VXRMopubAds.h"

#include "analytics/AdjustAnalyticsTracker.h"
#include "platform/kit/HookRegistry.h"

namespace {

template <class Signature, class Receiver, class... Arguments>
auto callAdOperation(Receiver& receiver, const char* operation, Arguments&&... arguments) {
    // Runs before every lookup, so a wrapper finds the classes declared even if nothing else
    // declared them first.
    MPDeclareAdClasses();
    // Keyed by the object's className field, not the C++ type, so an object that names an
    // adapter's class reaches the implementation registered for that class.
    const auto implementation =
        kit::HookRegistry::shared().implementation<Signature>(receiver.className, operation);
    using Result = decltype((*implementation)(receiver, std::forward<Arguments>(arguments)...));
    // With no implementation the result is value-initialised: false for the click tracker, nothing
    // for the void operations.
    if (!implementation) {
        return Result();
    }
    return (*implementation)(receiver, std::forward<Arguments>(arguments)...);
}

} // namespace

void MPDeclareAdClasses() {
    auto& registry = kit::HookRegistry::shared();
    registry.declareClass(MPClickTracker::kClassName, "");
    registry.declareOperation<MPClickTracker::TrackClick>(
        MPClickTracker::kClassName, MPClickTracker::kTrackClick,
        [](MPClickTracker& self, const MPAdConfiguration&) {
            // The base click implementation counts the report and always answers true.
            ++self.reportedClicks;
            return true;
        });
    registry.declareClass(MPNativeAd::kClassName, "");
    registry.declareOperation<MPNativeAd::TrackClick>(
        MPNativeAd::kClassName, MPNativeAd::kTrackClick,
        [](MPNativeAd& self) { self.hasTrackedClick = true; });
    registry.declareClass(MPRewardedVideoAdapter::kClassName, "");
    registry.declareOperation<MPRewardedVideoAdapter::ShouldRewardUser>(
        MPRewardedVideoAdapter::kClassName, MPRewardedVideoAdapter::kShouldRewardUser,
        [](MPRewardedVideoAdapter& self, const std::string&, const std::string&) {
            ++self.rewards;
        });
    registry.declareClass(MPHTMLBannerCustomEvent::kClassName, "");
    // Both banner notices get the same base implementation, which only counts them in notices.
    for (const char* notice : {MPHTMLBannerCustomEvent::kWillBeginAction,
                               MPHTMLBannerCustomEvent::kWillLeaveApplication}) {
        registry.declareOperation<MPHTMLBannerCustomEvent::Notice>(
            MPHTMLBannerCustomEvent::kClassName, notice,
            [](MPHTMLBannerCustomEvent& self, const std::string&) { ++self.notices; });
    }
}

bool MPClickTracker::trackClickForConfiguration(const MPAdConfiguration& configuration) {
    return callAdOperation<TrackClick>(*this, kTrackClick, configuration);
}

void MPNativeAd::trackClick() {
    callAdOperation<TrackClick>(*this, kTrackClick);
}

void MPRewardedVideoAdapter::shouldRewardUser(const std::string& customEventClassName,
                                              const std::string& reward) {
    callAdOperation<ShouldRewardUser>(*this, kShouldRewardUser, customEventClassName, reward);
}

void MPHTMLBannerCustomEvent::willBeginAction(const std::string& bannerView) {
    callAdOperation<Notice>(*this, kWillBeginAction, bannerView);
}

void MPHTMLBannerCustomEvent::willLeaveApplication(const std::string& bannerView) {
    callAdOperation<Notice>(*this, kWillLeaveApplication, bannerView);
}

void MPHTMLBannerCustomEvent::trackClickOnce() {
    // exchange returns the previous flag, so only the first caller sees false and reports, even
    // when several threads call at once. setIsTrackedClick(false) arms it again.
    if (!m_trackedClick.exchange(true)) {
        AdjustAnalyticsTracker::trackAdEventForCustomEventClass(className,
                                                                AdjustAnalyticsTracker::Banner);
    }
}
