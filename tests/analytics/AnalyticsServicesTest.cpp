/*
 * Checks how analytics calls reach their sinks. ScopedRecordingAnalytics swaps in a recorder and
 * puts the previous sinks back when it ends, and installConfigured builds event-log sinks only for
 * services whose keys are set. The shipped services.json names each service's keys but no
 * endpoint. In every test, events enter through TSNStats, and a LogCapture checks what is and
 * isn't logged.
 */
#include "analytics/AnalyticsServices.h"

#include "analytics/ScopedRecordingAnalytics.h"
#include "analytics/ServicesConfiguration.h"
#include "analytics/TSNStats.h"
#include "tests/analytics/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

using analytics::AnalyticsCall;
using analytics::AnalyticsServiceId;
using analytics::AnalyticsServices;
using analytics::ScopedRecordingAnalytics;
using analytics::ServicesConfiguration;
using analyticstest::LogCapture;

// The inner recorder takes the calls made while it lives. Once it ends, calls go to the outer one
// again, which received none before.
TEST(AnalyticsServices, ScopedRecordingPutsThePreviousSinksBack) {
    ScopedRecordingAnalytics outer;
    {
        ScopedRecordingAnalytics inner;
        TSNStats::logHorizonUsage();
        EXPECT_EQ(inner.calls().size(), 1u);
    }
    EXPECT_TRUE(outer.calls().empty());
    TSNStats::logHorizonUsage();
    EXPECT_EQ(outer.calls(), (std::vector<AnalyticsCall>{
                                 {"flurry", AnalyticsCall::Kind::Event, "Horizon Used", {}}}));
}

TEST(AnalyticsServices, LaunchSetUpInstallsEventLogSinksOnlyForConfiguredServices) {
    testsupport::TempDir folder;
    folder.write("services.json", R"({
      "flurry": { "api_key_phone": "", "api_key_tablet": "TABLET-KEY", "endpoint": "https://f.example" },
      "facebook": { "app_id": "", "endpoint": "https://fb.example" },
      "firebase": { "api_key": "FIRE-KEY" }
    })");
    const auto configuration =
        ServicesConfiguration::loadFiles(folder / "services.json", folder / "none.json");
    const auto eventLog = folder / "events.jsonl";

    ScopedRecordingAnalytics restoreAfter; // keeps the process-wide slots as they were
    LogCapture log;
    AnalyticsServices::installConfigured(configuration, eventLog);
    EXPECT_EQ(AnalyticsServices::service(AnalyticsServiceId::FacebookAppEvents), nullptr);
    ASSERT_NE(AnalyticsServices::service(AnalyticsServiceId::Flurry), nullptr);
    ASSERT_NE(AnalyticsServices::service(AnalyticsServiceId::Firebase), nullptr);

    // Three calls, of which only two reach the event log. The share goes to one service and the
    // hashtag copy to two, with the second service's name using underscores. The deeplink start
    // writes nothing.
    TSNStats::logShareEventWithDestination("Mail");
    TSNStats::logHashtagCopied();
    TSNStats::logStartFromDeeplinkWithSource("Push");

    std::istringstream lines(testsupport::readFile(eventLog));
    std::vector<std::pair<std::string, std::string>> written;
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        written.emplace_back(event["service"], event["name"]);
    }
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                           {"flurry", "Share"},
                           {"flurry", "Hashtag copied to Clipboard"},
                           {"firebase", "Hashtag_copied_to_Clipboard"}}));

    // Keys and endpoints from the configuration must not appear anywhere in the log.
    EXPECT_EQ(log.linesContaining("facebook is off").size(), 1u)
        << "one line when the sinks are installed, none per dropped event";
    for (const char* secret : {"TABLET-KEY", "FIRE-KEY", "f.example", "fb.example"}) {
        EXPECT_TRUE(log.linesContaining(secret).empty()) << secret;
    }
}

TEST(AnalyticsServices, TheShippedConfigurationNamesEveryKeyOfEveryServiceAndNoEndpoint) {
    // The shipped keys are the services' own (Flurry's two); no endpoint is named, so events
    // only reach the local event log.
    const auto shipped = std::filesystem::path(TSN_RESOURCES_DIR) / "services.json";
    const auto document = nlohmann::json::parse(testsupport::readFile(shipped));
    for (const auto id : analytics::kAllAnalyticsServices) {
        const std::string service(analytics::analyticsServiceName(id));
        SCOPED_TRACE(service);
        const auto keys = AnalyticsServices::keysOf(id);
        for (const auto key : keys.keys) {
            // An empty entry in keys.keys is skipped; every other key must be a string in the
            // shipped file.
            if (!key.empty()) {
                EXPECT_TRUE(document[service][std::string(key)].is_string()) << key;
            }
        }
        EXPECT_EQ(document[service][std::string(keys.endpointKey)], "");
    }

    testsupport::TempDir folder;
    LogCapture log;
    const auto configuration = ServicesConfiguration::loadFiles(shipped, folder / "none.json");
    EXPECT_TRUE(log.lines().empty());
    // From the shipped file, only AnalyticsServiceId::Flurry counts as configured.
    for (const auto id : analytics::kAllAnalyticsServices) {
        EXPECT_EQ(AnalyticsServices::isConfigured(configuration, id),
                  id == analytics::AnalyticsServiceId::Flurry);
    }
}
