/*
 * Swaps a recording sink into every analytics service slot on construction and restores the saved
 * sinks on destruction; all recording sinks feed one shared recorder.
 */
#include "analytics/ScopedRecordingAnalytics.h"

#include "analytics/AnalyticsServices.h"

#include <string>

namespace analytics {

ScopedRecordingAnalytics::ScopedRecordingAnalytics() {
    for (std::size_t index = 0; index < m_previous.size(); ++index) {
        const auto id = kAllAnalyticsServices[index];
        // Keeps whatever install returns for this id at the same index, and the destructor
        // installs that again.
        m_previous[index] =
            AnalyticsServices::install(id, std::make_shared<RecordingAnalyticsService>(
                                               std::string(analyticsServiceName(id)), m_recorder));
    }
}

ScopedRecordingAnalytics::~ScopedRecordingAnalytics() {
    for (std::size_t index = 0; index < m_previous.size(); ++index) {
        AnalyticsServices::install(kAllAnalyticsServices[index], std::move(m_previous[index]));
    }
}

void ScopedRecordingAnalytics::switchOff(AnalyticsServiceId id) {
    // Only the slot changes: m_previous still holds the sink saved at construction, so the
    // destructor restores it.
    AnalyticsServices::install(id, nullptr);
}

} // namespace analytics
