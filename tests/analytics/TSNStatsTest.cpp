/*
 * Checks which analytics events each TSNStats logging call sends, to which services and in what
 * order. Each case runs under its own ScopedRecordingAnalytics, and the recorded calls are
 * compared with an expected list. The fb, flurry and firebase helpers build the expected records,
 * tagged by service name, so a case reads as the sequence of events it should produce. Cases with
 * empty input expect an empty list, so nothing may be recorded for them. A second test switches
 * one service off and checks that only that service's events drop out.
 */
#include "analytics/TSNStats.h"

#include "analytics/ScopedRecordingAnalytics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using analytics::AnalyticsCall;
using analytics::AnalyticsServiceId;
using analytics::ScopedRecordingAnalytics;
using Parameters = analytics::AnalyticsService::Parameters;

// Builds an expected event for the service named "facebook"; the parameters default to empty for
// events that carry none.
AnalyticsCall fb(std::string name, Parameters parameters = {}) {
    return {"facebook", AnalyticsCall::Kind::Event, std::move(name), std::move(parameters)};
}
AnalyticsCall flurry(std::string name, Parameters parameters = {}) {
    return {"flurry", AnalyticsCall::Kind::Event, std::move(name), std::move(parameters)};
}
// Firebase events in this table carry no parameters, so this helper takes only a name; the hashtag
// case shows its name uses underscores where Flurry's uses spaces.
AnalyticsCall firebase(std::string name) {
    return {"firebase", AnalyticsCall::Kind::Event, std::move(name), {}};
}

// One table row: description labels failures through SCOPED_TRACE, operation makes the TSNStats
// calls, and expected lists every recorded call in the order it must arrive.
struct EventCase {
    std::string description;
    std::function<void()> operation;
    std::vector<AnalyticsCall> expected;
};

// A stand-in for a canvas element: only its colour matters to the colour store's test.
struct Element {
    // This is the only field read, by the predicate each colour case passes to
    // logDrawableElementsState.
    int colorIndex = 0;
};

// The order inside each expected list is part of the check. Share and preset go to app events
// before Flurry, while permissions and filters go to Flurry first, so swapping the calls inside
// TSNStats fails the table.
std::vector<EventCase> eventCases() {
    return {
        {"share with a destination goes to app events, then Flurry",
         [] { TSNStats::logShareEventWithDestination("Mail"); },
         {fb("Share", {{"Destination", "Mail"}}), flurry("Share", {{"Destination", "Mail"}})}},
        {"share with an empty destination sends nothing",
         [] { TSNStats::logShareEventWithDestination(""); },
         {}},
        {"deep-link start goes to app events only",
         [] { TSNStats::logStartFromDeeplinkWithSource("Push"); },
         {fb("Start From Deeplink", {{"Source", "Push"}})}},
        {"deep-link start with an empty source sends nothing",
         [] { TSNStats::logStartFromDeeplinkWithSource(""); },
         {}},
        {"font name",
         [] { TSNStats::logMostPopularFont("Lobster-Regular"); },
         {flurry("Most Popular Font", {{"Font name", "Lobster-Regular"}})}},
        {"empty font name sends nothing", [] { TSNStats::logMostPopularFont(""); }, {}},
        {"align tool slider name",
         [] { TSNStats::logAlignProUsage("Character Spacing"); },
         {flurry("Most Popular Alignment", {{"Alignment", "Character Spacing"}})}},
        {"text alignment 0 is left",
         [] { TSNStats::logMostPopularTextAlignment(0); },
         {flurry("Most Popular Alignment", {{"Alignment", "left"}})}},
        {"text alignment 1 is center",
         [] { TSNStats::logMostPopularTextAlignment(1); },
         {flurry("Most Popular Alignment", {{"Alignment", "center"}})}},
        {"text alignment 2 (right) is the empty word",
         [] { TSNStats::logMostPopularTextAlignment(2); },
         {flurry("Most Popular Alignment", {{"Alignment", ""}})}},
        {"text alignment 3 (justified) is the empty word",
         [] { TSNStats::logMostPopularTextAlignment(3); },
         {flurry("Most Popular Alignment", {{"Alignment", ""}})}},
        {"a negative alignment is the empty word",
         [] { TSNStats::logMostPopularTextAlignment(-1); },
         {flurry("Most Popular Alignment", {{"Alignment", ""}})}},
        {"camera picture",
         [] { TSNStats::logGalleryVSCamera(true); },
         {flurry("Gallery VS Camera", {{"Select", "camera"}})}},
        {"gallery picture",
         [] { TSNStats::logGalleryVSCamera(false); },
         {flurry("Gallery VS Camera", {{"Select", "gallery"}})}},
        {"unknown source",
         [] { TSNStats::logGalleryVSCamera(std::nullopt); },
         {flurry("Gallery VS Camera", {{"Select", "non"}})}},
        {"hashtag copied: spaces for Flurry first, underscores for Firebase",
         [] { TSNStats::logHashtagCopied(); },
         {flurry("Hashtag copied to Clipboard"), firebase("Hashtag_copied_to_Clipboard")}},
        {"horizon used", [] { TSNStats::logHorizonUsage(); }, {flurry("Horizon Used")}},
        {"notifications granted: Flurry, then app events",
         [] { TSNStats::logNotificationsPermissionWithAccess(true); },
         {flurry("Permissions on Start", {{"Notifications", "Yes"}}),
          fb("Permissions on Start", {{"Notifications", "Yes"}})}},
        {"notifications refused",
         [] { TSNStats::logNotificationsPermissionWithAccess(false); },
         {flurry("Permissions on Start", {{"Notifications", "No"}}),
          fb("Permissions on Start", {{"Notifications", "No"}})}},
        {"photo library granted",
         [] { TSNStats::logPhotoLibraryPermissionWithAccess(true); },
         {flurry("Permissions In Use", {{"Photo Library", "Yes"}}),
          fb("Permissions In Use", {{"Photo Library", "Yes"}})}},
        {"camera refused, under the five-letter key",
         [] { TSNStats::logCameraPermissionWithAccess(false); },
         {flurry("Permissions In Use", {{"Camer", "No"}}),
          fb("Permissions In Use", {{"Camer", "No"}})}},
        {"menu option",
         [] { TSNStats::logMostUsedMenuOptions("Restart"); },
         {flurry("Most Used Menu Options", {{"Type", "Restart"}})}},
        {"three elements give three colour events in element order",
         [] {
             // The predicate treats colorIndex == 7 as custom, so indices 7, 2, 7 give custom,
             // preset, custom: one event per element, in vector order.
             const std::vector<Element> elements{{7}, {2}, {7}};
             TSNStats::logDrawableElementsState(
                 elements, [](const Element& element) { return element.colorIndex == 7; });
         },
         {flurry("Colors. Custom VS Preset", {{"Type", "custom"}}),
          flurry("Colors. Custom VS Preset", {{"Type", "preset"}}),
          flurry("Colors. Custom VS Preset", {{"Type", "custom"}})}},
        {"no elements send nothing",
         [] {
             // An empty element list must record nothing, even though the predicate would answer
             // true for any element.
             const std::vector<Element> elements;
             TSNStats::logDrawableElementsState(elements, [](const Element&) { return true; });
         },
         {}},
        {"artwork: category first, then the id",
         [] { TSNStats::logArtworkUsage("12", "Animals"); },
         {flurry("Artworks Usage", {{"Artwork", "Animals: 12"}})}},
        {"artwork with an empty category sends nothing",
         [] { TSNStats::logArtworkUsage("12", ""); },
         {}},
        {"artwork with an empty id sends nothing",
         [] { TSNStats::logArtworkUsage("", "Animals"); },
         {}},
        {"filter: Flurry, then app events",
         [] { TSNStats::logFilterUsage("Sepia"); },
         {flurry("Filter Used", {{"Filter", "Sepia"}}), fb("Filter Used", {{"Filter", "Sepia"}})}},
        {"filter name is not checked",
         [] { TSNStats::logFilterUsage(""); },
         {flurry("Filter Used", {{"Filter", ""}}), fb("Filter Used", {{"Filter", ""}})}},
        {"no perspective and an unknown crop kind",
         [] { TSNStats::logPerspectiveHorisontal(false, false, false, 5); },
         {flurry("Perspective or Crop", {{"Perspective", "No"}, {"Crop", "No"}}),
          fb("Perspective or Crop", {{"Perspective", "No"}, {"Crop", "No"}})}},
        {"horizontal and horizon fix, freeform crop",
         [] { TSNStats::logPerspectiveHorisontal(true, false, true, 2); },
         {flurry("Perspective or Crop",
                 {{"Perspective", "Horizontal, Horizon Fix"}, {"Crop", "Freeform"}}),
          fb("Perspective or Crop",
             {{"Perspective", "Horizontal, Horizon Fix"}, {"Crop", "Freeform"}})}},
        {"vertical only, square crop",
         [] { TSNStats::logPerspectiveHorisontal(false, true, false, 1); },
         {flurry("Perspective or Crop", {{"Perspective", "Vertical"}, {"Crop", "Square"}}),
          fb("Perspective or Crop", {{"Perspective", "Vertical"}, {"Crop", "Square"}})}},
        {"all three flags in their order, crop kind 0",
         [] { TSNStats::logPerspectiveHorisontal(true, true, true, 0); },
         {flurry("Perspective or Crop",
                 {{"Perspective", "Horizontal, Vertical, Horizon Fix"}, {"Crop", "No"}}),
          fb("Perspective or Crop",
             {{"Perspective", "Horizontal, Vertical, Horizon Fix"}, {"Crop", "No"}})}},
        {"preset: app events, then Flurry",
         [] { TSNStats::logPresetUsageWithPreset("FF8800"); },
         {fb("Background Preset Used", {{"Preset", "FF8800"}}),
          flurry("Background Preset Used", {{"Preset", "FF8800"}})}},
        {"an absent preset sends nothing",
         [] { TSNStats::logPresetUsageWithPreset(std::nullopt); },
         {}},
        {"an empty preset text is still sent",
         [] { TSNStats::logPresetUsageWithPreset(""); },
         {fb("Background Preset Used", {{"Preset", ""}}),
          flurry("Background Preset Used", {{"Preset", ""}})}},
    };
}

} // namespace

TEST(TSNStats, EventTableSendsTheRightEventsToTheRightServicesInOrder) {
    for (const auto& eventCase : eventCases()) {
        // All cases run inside one test, so this tags every failure in this iteration with the
        // case's description.
        SCOPED_TRACE(eventCase.description);
        // Created inside the loop so each comparison sees only the calls made by its own case's
        // operation.
        ScopedRecordingAnalytics recording;
        eventCase.operation();
        // Vector equality also fails on any extra or missing call and on calls arriving in a
        // different order.
        EXPECT_EQ(recording.calls(), eventCase.expected);
    }
}

TEST(TSNStats, AServiceThatIsOffMissesItsEventsAndTheOthersStillGetThem) {
    ScopedRecordingAnalytics recording;
    recording.switchOff(AnalyticsServiceId::FacebookAppEvents);
    // These three calls cover an event shared with app events, one that goes to app events alone,
    // and one that never uses them.
    TSNStats::logShareEventWithDestination("Messenger");
    TSNStats::logStartFromDeeplinkWithSource("Other");
    TSNStats::logHashtagCopied();
    // Share now reaches only Flurry, the deep-link start records nothing because it goes to app
    // events alone, and both hashtag events are unaffected.
    EXPECT_EQ(recording.calls(),
              (std::vector<AnalyticsCall>{flurry("Share", {{"Destination", "Messenger"}}),
                                          flurry("Hashtag copied to Clipboard"),
                                          firebase("Hashtag_copied_to_Clipboard")}));
}
