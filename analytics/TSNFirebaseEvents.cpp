/*
 * Sends the hashtag-copied event, with no parameters, to the Firebase sink.
 */
#include "analytics/TSNFirebaseEvents.h"

#include "analytics/AnalyticsServices.h"

void TSNFirebaseEvents::logHashtagCopied() {
    analytics::AnalyticsServices::logEvent(analytics::AnalyticsServiceId::Firebase,
                                           "Hashtag_copied_to_Clipboard");
}
