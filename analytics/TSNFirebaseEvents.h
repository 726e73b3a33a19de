#pragma once

// Firebase's analytics service: one event, sent without parameters to the installed
// `AnalyticsServiceId::Firebase` sink (none when the service is off).

class TSNFirebaseEvents {
public:
    TSNFirebaseEvents() = delete;

    /// "Hashtag_copied_to_Clipboard", no parameters.
    static void logHashtagCopied();
};
