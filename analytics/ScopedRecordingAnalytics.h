#pragma once

// For tests of any component: installs a recording sink for every analytics service, all
// sharing one recorder, and puts the previous sinks back when it goes away.
//
//     analytics::ScopedRecordingAnalytics analytics;
//     TSNStats::logHorizonUsage();
//     EXPECT_EQ(analytics.calls(), ...);

#include "analytics/AnalyticsService.h"
#include "analytics/RecordingAnalyticsService.h"

#include <array>
#include <memory>
#include <vector>

namespace analytics {

class ScopedRecordingAnalytics {
public:
    ScopedRecordingAnalytics();
    ~ScopedRecordingAnalytics();
    ScopedRecordingAnalytics(const ScopedRecordingAnalytics&) = delete;
    ScopedRecordingAnalytics& operator=(const ScopedRecordingAnalytics&) = delete;

    /// Every call received so far, in order.
    std::vector<AnalyticsCall> calls() const { return m_recorder->calls(); }
    void clear() { m_recorder->clear(); }

    /// Empties `id`'s slot for the rest of the scope, as an unconfigured service would be.
    void switchOff(AnalyticsServiceId id);

    const std::shared_ptr<AnalyticsCallRecorder>& recorder() const { return m_recorder; }

private:
    std::shared_ptr<AnalyticsCallRecorder> m_recorder = std::make_shared<AnalyticsCallRecorder>();
    std::array<std::shared_ptr<AnalyticsService>, std::size(kAllAnalyticsServices)> m_previous;
};

} // namespace analytics
