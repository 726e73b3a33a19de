/*
 * Tests the service that appends each event as one JSON line holding service, name, parameters and
 * time. Two services writing to the same file give lines in the order of their calls, and a new
 * writer appends after lines already there. Other tests cover invalid UTF-8 in parameters,
 * startSession with an empty or a non-empty key, and a configured endpoint that is noted once at
 * debug level without its address. They also cover a log path that is a folder or a symbolic link,
 * which must yield a single warning and no written lines.
 */
#include "analytics/JsonLinesAnalyticsService.h"

#include "tests/analytics/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

using analytics::JsonLinesAnalyticsService;
using analyticstest::LogCapture;

namespace {

std::vector<std::string> readLines(const std::filesystem::path& path) {
    // getline splits the file on newlines, and a final newline does not add an empty entry.
    std::istringstream in(testsupport::readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// Every line of the log parsed on its own; a line that is not a JSON object fails the test.
std::vector<nlohmann::json> readEvents(const std::filesystem::path& path) {
    std::vector<nlohmann::json> events;
    for (const auto& line : readLines(path)) {
        // Without exceptions a parse error yields a discarded value, which is not an object, so a
        // bad line fails the check rather than throwing.
        const auto event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object()) << line;
        events.push_back(event);
    }
    return events;
}

} // namespace

TEST(JsonLinesAnalyticsService, WritesOneJsonObjectPerEventWithItsParametersIntact) {
    testsupport::TempDir folder;
    const auto log = folder / "events.jsonl";
    JsonLinesAnalyticsService flurry("flurry", log);
    JsonLinesAnalyticsService facebook("facebook", log);

    flurry.logEvent("Horizon Used", {});
    // The value holds a quote, a newline and non-ASCII text. All must be escaped so that the event
    // stays on one line, which the count of 4 lines confirms.
    facebook.logEvent("Share", {{"Destination", "Mail \"x\"\nnext line, café ✓"}});
    facebook.activateApp();
    flurry.logEvent("Perspective or Crop", {{"Perspective", "No"}, {"Crop", "Square"}});

    const auto lines = readLines(log);
    ASSERT_EQ(lines.size(), 4u);
    // rfind at position 0 checks a prefix. It fixes the key order as service, name, parameters,
    // time, with empty parameters written as {}.
    EXPECT_EQ(
        lines[0].rfind(R"({"service":"flurry","name":"Horizon Used","parameters":{},"time":)", 0),
        0u)
        << lines[0];
    const auto events = readEvents(log);
    EXPECT_EQ(events[1]["service"], "facebook");
    EXPECT_EQ(events[1]["name"], "Share");
    EXPECT_EQ(events[1]["parameters"],
              (nlohmann::json{{"Destination", "Mail \"x\"\nnext line, café ✓"}}));
    EXPECT_EQ(events[2]["name"], JsonLinesAnalyticsService::kActivationEventName);
    EXPECT_EQ(events[3]["parameters"], (nlohmann::json{{"Perspective", "No"}, {"Crop", "Square"}}));
    for (const auto& event : events) {
        ASSERT_TRUE(event["time"].is_number());
        // time is a Unix time in seconds and may have a fraction, since it is read as a double.
        EXPECT_GT(event["time"].get<double>(), 1.5e9);
    }
}

TEST(JsonLinesAnalyticsService, ASecondWriterAppendsToTheExistingLog) {
    testsupport::TempDir folder;
    // The existing line ends with a newline, so new events must start on the lines after it.
    const auto log = folder.write("events.jsonl", R"({"service":"flurry","name":"Old"})"
                                                  "\n");
    {
        JsonLinesAnalyticsService first("flurry", log);
        first.logEvent("First", {});
    }
    JsonLinesAnalyticsService second("flurry", log);
    second.logEvent("Second", {{"k", "v"}});

    const auto events = readEvents(log);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["name"], "Old");
    EXPECT_EQ(events[1]["name"], "First");
    EXPECT_EQ(events[2]["name"], "Second");
    EXPECT_EQ(events[2]["parameters"], (nlohmann::json{{"k", "v"}}));
}

TEST(JsonLinesAnalyticsService, InvalidUtf8FromACallerStillGivesAValidLine) {
    testsupport::TempDir folder;
    const auto log = folder / "events.jsonl";
    JsonLinesAnalyticsService service("flurry", log);
    // The byte sequence is not valid UTF-8. The expected value is the rewrite the service must
    // make for the line to parse.
    service.logEvent("Font", {{"Font name", std::string("bad \xC3\x28 byte")}});
    const auto events = readEvents(log);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["parameters"]["Font name"], "bad \xEF\xBF\xBD( byte");
}

TEST(JsonLinesAnalyticsService, ASessionWithoutAKeySwitchesTheSinkOffSilentlyPerEvent) {
    testsupport::TempDir folder;
    const auto log = folder / "events.jsonl";
    JsonLinesAnalyticsService service("flurry", log);
    // An empty key turns the service off: later events create no file and write no log line.
    service.startSession("");
    LogCapture capture;
    service.logEvent("Horizon Used", {});
    service.activateApp();
    EXPECT_FALSE(service.isActive());
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(JsonLinesAnalyticsService, AStartedSessionWritesNothingAndNeverLogsItsKey) {
    testsupport::TempDir folder;
    const auto log = folder / "events.jsonl";
    JsonLinesAnalyticsService service("flurry", log);
    LogCapture capture;
    // The key appears neither in the captured log nor in the events file, while the event is still
    // written as one line.
    service.startSession("KEY-ABC-123");
    service.logEvent("Horizon Used", {});
    EXPECT_TRUE(service.isActive());
    EXPECT_EQ(readLines(log).size(), 1u);
    EXPECT_TRUE(capture.linesContaining("KEY-ABC-123").empty());
    EXPECT_EQ(testsupport::readFile(log).find("KEY-ABC-123"), std::string::npos);
}

TEST(JsonLinesAnalyticsService, AConfiguredEndpointIsNotedOnceWithoutNamingIt) {
    testsupport::TempDir folder;
    const auto log = folder / "events.jsonl";
    // With an endpoint configured, events still go only to the file. The endpoint is noted once at
    // debug level, and neither its host nor its path is logged.
    JsonLinesAnalyticsService service("facebook", log, "https://events.example/secret-path");
    LogCapture capture;
    service.logEvent("Share", {{"Destination", "Mail"}});
    service.logEvent("Share", {{"Destination", "Copy"}});
    EXPECT_EQ(readLines(log).size(), 2u) << "events stay in the log";
    const auto notes = capture.linesContaining("endpoint");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("debug", 0), 0u) << notes[0];
    EXPECT_TRUE(capture.linesContaining("events.example").empty());
    EXPECT_TRUE(capture.linesContaining("secret-path").empty());
}

TEST(JsonLinesAnalyticsService, AnUnwritableLogDropsEventsWithOneWarning) {
    testsupport::TempDir folder;
    // A folder and a symbolic link where the log should be: neither is written through.
    std::filesystem::create_directories(folder / "folder.jsonl");
    const auto target = folder.write("target.jsonl", "");
    std::filesystem::create_symlink(target, folder / "link.jsonl");
    for (const char* name : {"folder.jsonl", "link.jsonl"}) {
        SCOPED_TRACE(name);
        JsonLinesAnalyticsService service("flurry", folder / name);
        LogCapture capture;
        service.logEvent("Horizon Used", {});
        service.logEvent("Horizon Used", {});
        std::size_t warnings = 0;
        for (const auto& line : capture.lines()) {
            // Lines starting with "warning" are counted. Two dropped events must give exactly one
            // warning.
            warnings += line.rfind("warning", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(warnings, 1u);
    }
    EXPECT_EQ(testsupport::readFile(target), "");
}
