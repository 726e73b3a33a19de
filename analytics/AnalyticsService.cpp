/*
 * Maps each analytics service id to its short name; a value outside the three enumerators yields
 * "unknown".
 */
#include "analytics/AnalyticsService.h"

namespace analytics {

std::string_view analyticsServiceName(AnalyticsServiceId id) {
    switch (id) {
    case AnalyticsServiceId::FacebookAppEvents:
        return "facebook";
    case AnalyticsServiceId::Flurry:
        return "flurry";
    case AnalyticsServiceId::Firebase:
        return "firebase";
    }
    return "unknown";
}

} // namespace analytics
