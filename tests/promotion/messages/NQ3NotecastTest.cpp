/*
 * Tests, against the fixture's local service, how the messages client moves through its update and
 * show states: it loads a session and its pictures, refuses bad answers and bad pictures, shows
 * spots and reports them, and sends statistics. Most tests make a client with makeClient, bring it
 * to a state with update, activate or a gate that holds a service answer, then read back the
 * recorded transitions, the service's request counts, the cache folder and the captured log. Time
 * is moved by stepping m_now (or a manual clock), and runUntil, drain and settle let the main loop
 * and the client's general queue run before each check. The last few tests call the integration
 * assistant, the content provider's path check, the config and the activation context directly,
 * without a client.
 */
#include "promotion/messages/NQ3Cache.h"
#include "promotion/messages/NQ3IntegrationAssistant.h"
#include "promotion/messages/NQ3ContentProvider.h"
#include "promotion/messages/NQ3Profile.h"
#include "promotion/messages/NQ3Session.h"
#include "promotion/messages/NQ3SpotActivationContext.h"
#include "promotion/messages/NQ3StatsReporter.h"
#include "tests/analytics/LogCapture.h"
#include "tests/promotion/messages/MessagesTestSupport.h"
#include "tests/support/ProgressiveJpeg.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/InfoValues.h"
#include "platform/base/Clock.h"
#include "platform/gfx/ImageCodec.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

namespace {

using messagestest::MessagesFixture;
using messagestest::Transition;
using wallservice::Fault;

using NQ3NotecastTest = MessagesFixture;

// Counts the regular files directly inside the folder; subfolders are not counted. The error_code
// overload does not throw when the folder is missing or unreadable: the iterator is then empty and
// the count is 0, which is what a test expects after the cache has been removed.
std::size_t countNQ3CacheFiles(const std::filesystem::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        count += item.is_regular_file() ? 1 : 0;
    }
    return count;
}

// The two transitions both happen within one update: they leave state 0 and reach ready through
// the updating state. The three cache files are the three pictures named by the fixture's default
// session.
TEST_F(NQ3NotecastTest, AnUpdateLoadsTheSessionAndEveryPictureThenIsReady) {
    auto& client = makeClient();
    EXPECT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_transitions, (std::vector<Transition>{{0, 1}, {1, 2}}));
    EXPECT_EQ(client.actualSession()->status(), NQ3Session::kStatusSuccess);
    EXPECT_EQ(m_service.count("/frontend/session"), 1u);
    EXPECT_EQ(countNQ3CacheFiles(home() / "cache" / "NQ3Caches"), 3u);
    EXPECT_TRUE(m_shows.empty()) << "no automatic spot in this session";
    EXPECT_EQ(m_service.refusedSignatures(), 0u);
}

// The counters are bumped by observer blocks, so they count the start and finish notifications
// that each update sends, whether or not the service is asked.
TEST_F(NQ3NotecastTest, ASecondUpdateWithinTheValidityReusesTheSession) {
    auto& client = makeClient();
    int started = 0;
    int finished = 0;
    auto observer = std::make_shared<NQ3StateObserver>();
    observer->nq3DidStartUpdateBlock = [&started] { ++started; };
    observer->nq3DidFinishUpdateBlock = [&finished] { ++finished; };
    client.registerStateObserver(observer);
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    const auto session = client.actualSession();
    m_transitions.clear();

    // 3000 is less than the default validity (later tests step 7200 to expire it), so the kept
    // session still counts as valid.
    m_now = m_now + 3000;
    client.updateDataWithConfig(m_service.config());
    // The second update goes back to updating and then to ready before updateDataWithConfig
    // returns, without waiting for the service.
    EXPECT_EQ(m_transitions, (std::vector<Transition>{{2, 1}, {1, 2}})) << "at once";
    EXPECT_EQ(client.actualSession(), session);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
    // Lets any queued work finish, so that the request count below would show a late second
    // session request.
    drain(client);
    EXPECT_EQ(m_service.count("/frontend/session"), 1u);
}

// With a validity of 60, stepping 61 puts the session one unit past it, so the service is asked
// for a second session.
TEST_F(NQ3NotecastTest, AnExpiredSessionOrAnotherKeyStartsANewSession) {
    auto& client = makeClient();
    m_service.setValidity(60);
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    m_now = m_now + 61;
    EXPECT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/frontend/session"), 2u);

    // Entering the background stamps the validity again: counted from there, still valid.
    m_now = m_now + 50;
    // After the post, the validity counts from this moment: 50 + 50 = 100 since the session was
    // loaded, which is past 60, but only 50 since the stamp, so no third request is expected.
    m_center.post(base::kApplicationDidEnterBackgroundNotification);
    drain(client);
    m_now = m_now + 50;
    EXPECT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/frontend/session"), 2u);
}

// While a session for the same key is still loading, a new update joins it: it never reports
// ready (the still-valid path) before the service has answered.
TEST_F(NQ3NotecastTest, AnUpdateWhileUpdatingNeverTakesTheStillValidPath) {
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    auto gate = std::make_shared<testsupport::Gate>();
    // The gate holds the session answer until it is opened, so the update to the other key stays
    // in progress for the checks below.
    m_service.setFault("/frontend/session", Fault::slow(gate));
    auto otherKey = NQ3Config::configWithSDKKey("other-key", m_service.secretKey());
    otherKey.setBaseServicesURL(m_service.config().baseServicesURL());
    // The key differs from the fixture's, so the kept session does not match it and a new session
    // is asked for.
    client.updateDataWithConfig(otherKey);
    ASSERT_EQ(client.state(), NQ3Notecast::Updating);
    m_transitions.clear();

    // A second update with the same key while the first is still waiting must neither leave the
    // updating state nor report any transition.
    client.updateDataWithConfig(otherKey);
    EXPECT_EQ(client.state(), NQ3Notecast::Updating);
    EXPECT_TRUE(m_transitions.empty());
    gate->open();
    settle(client);
    EXPECT_EQ(client.state(), NQ3Notecast::Idle) << "the service refuses the unknown key";
}

// Updates asked while a spot is on screen are held as state observers and run after the show
// closes, one update cycle each.
TEST_F(NQ3NotecastTest, UpdatesAskedDuringAShowRunOnceEachWhenItCloses) {
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // Once the session is ready, StartingAds with the flag true leads to a recorded show and the
    // showing state.
    const auto context = activate(client, "StartingAds", true);
    EXPECT_TRUE(context.isGoingToShow);
    ASSERT_EQ(m_shows.size(), 1u);
    EXPECT_EQ(client.state(), NQ3Notecast::Showing);
    const auto observers = client.stateObserverCount();

    client.updateDataWithConfig(m_service.config());
    client.updateDataWithConfig(m_service.config());
    EXPECT_EQ(client.state(), NQ3Notecast::Showing);
    // Each held update adds one observer; both are counted, so two updates asked give two cycles
    // later, not one.
    EXPECT_EQ(client.stateObserverCount(), observers + 2);
    m_transitions.clear();

    // std::exchange takes the show's finished callback out of the record, leaving null, so it is
    // called exactly once.
    std::exchange(m_shows[0].finished, nullptr)(NQ3ShowOutcome::Closed);
    // Five transitions are expected: the show closes to ready, then each of the two held updates
    // goes to updating and back to ready.
    ASSERT_TRUE(runUntil([&] { return m_transitions.size() >= 5; }));
    drain(client);
    EXPECT_EQ(m_transitions, (std::vector<Transition>{{3, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}}));
    // The held observers are removed once their updates have run, so the count returns to what it
    // was before.
    EXPECT_EQ(client.stateObserverCount(), observers);
}

TEST_F(NQ3NotecastTest, TheSpotCallbackDecidesAndLearnsWhenTheShowClosed) {
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);

    // The callback clears shouldShow: the result still says the spot is going to show, yet no show
    // is recorded and the state stays ready.
    const auto stopped =
        activate(client, "StartingAds", true, [](auto& context) { context.shouldShow = false; });
    EXPECT_TRUE(stopped.isGoingToShow);
    EXPECT_TRUE(m_shows.empty());
    EXPECT_EQ(client.state(), NQ3Notecast::Ready);

    // Set only inside the completion, so an empty value means the completion has not run yet.
    std::optional<std::int64_t> stateAtCompletion;
    activate(client, "AdsAfterSave", false, [&](auto& context) {
        context.showCompletion = [&] { stateAtCompletion = client.state(); };
    });
    ASSERT_EQ(m_shows.size(), 1u);
    EXPECT_EQ(m_shows[0].content.spotName, "AdsAfterSave");
    EXPECT_FALSE(stateAtCompletion);
    // Closing the show runs the completion, which records the client's state at that moment; the
    // test expects ready, so the showing state has already been left.
    std::exchange(m_shows[0].finished, nullptr)(NQ3ShowOutcome::Closed);
    ASSERT_TRUE(runUntil([&] { return stateAtCompletion.has_value(); }));
    EXPECT_EQ(*stateAtCompletion, NQ3Notecast::Ready);
}

TEST_F(NQ3NotecastTest, ASpotWithoutAShowOrBeforeReadyIsNotGoingToShow) {
    auto& client = makeClient();
    // Before any update the client has no session, so no spot can show.
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow) << "state 0";
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // A spot name the session does not hold, and StartingAds with the flag false, both give no
    // show while the client stays ready.
    EXPECT_FALSE(activate(client, "NoSuchSpot", false).isGoingToShow);
    EXPECT_FALSE(activate(client, "StartingAds", false).isGoingToShow) << "an ads spot";
    EXPECT_TRUE(m_shows.empty());
    EXPECT_EQ(client.state(), NQ3Notecast::Ready);
}

// The main thread never waits for the general queue: with the service holding its answer, every
// call of the main thread returns at once (a wait would throw: the dispatch refuses it).
TEST_F(NQ3NotecastTest, ASlowServiceNeverHoldsTheMainThread) {
    auto& client = makeClient();
    auto gate = std::make_shared<testsupport::Gate>();
    // The gate holds the session answer, so every main-thread call below runs while the update is
    // still waiting on the service.
    m_service.setFault("/frontend/session", Fault::slow(gate));
    client.updateDataWithConfig(m_service.config());
    EXPECT_EQ(client.state(), NQ3Notecast::Updating);
    client.updateDataWithConfig(m_service.config());
    // Activation during updating returns at once with no show.
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow);
    // The outer optional tells whether the callback has run; the inner one is its answer, expected
    // empty while no session is ready.
    std::optional<std::optional<double>> estimate;
    client.detectProbableECPMForAdsSpotNamed("StartingAds", [&](auto value) { estimate = value; });
    ASSERT_TRUE(runUntil([&] { return estimate.has_value(); }));
    EXPECT_FALSE(*estimate);
    EXPECT_EQ(client.state(), NQ3Notecast::Updating);
    // The service must have received exactly the one session request before the gate opens, so the
    // second update joined the first.
    EXPECT_TRUE(runUntil([&] { return m_service.count("/frontend/session") == 1; }));
    gate->open();
    settle(client);
    EXPECT_EQ(client.state(), NQ3Notecast::Ready);
}

// One way the session answer can fail, the timeout given to the config for it, and the name used
// as the test's suffix.
struct SessionFailureCase {
    const char* name;
    Fault fault;
    double timeout;
};

class NQ3SessionFailureTest : public MessagesFixture,
                              public ::testing::WithParamInterface<SessionFailureCase> {};

// Each failure ends the update in state 0 with one fail notification, and a later update with a
// sound answer loads a session normally.
TEST_P(NQ3SessionFailureTest, TheStateGoesToZeroAndTheNextUpdateStartsAgain) {
    auto& client = makeClient();
    int failed = 0;
    auto observer = std::make_shared<NQ3StateObserver>();
    observer->nq3DidFailUpdateBlock = [&failed] { ++failed; };
    client.registerStateObserver(observer);
    m_service.setFault("/frontend/session", GetParam().fault);
    // The timeout is passed into the config, so the slow case fails once its 0.5 has passed while
    // the gate still holds the answer.
    EXPECT_EQ(update(client, m_service.config(GetParam().timeout)), NQ3Notecast::Idle);
    EXPECT_EQ(m_transitions, (std::vector<Transition>{{0, 1}, {1, 0}}));
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow);
    EXPECT_TRUE(m_shows.empty());

    // Only the slow case carries a gate; opening it lets the held request end before the fault is
    // cleared and the next update is asked.
    if (GetParam().fault.gate) {
        GetParam().fault.gate->open();
    }
    m_service.setFault("/frontend/session", std::nullopt);
    EXPECT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
}

// Made once at namespace scope because the parameter values are built before any test runs;
// TheStateGoesToZeroAndTheNextUpdateStartsAgain opens it at the end of the slow case.
const auto kNQ3SlowGate = std::make_shared<testsupport::Gate>();

// Each case replaces or breaks the session answer in another way; the over-the-cap body is padded
// with 300 * 1024 x characters, and the last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, NQ3SessionFailureTest,
    ::testing::Values(
        SessionFailureCase{"Status500", Fault::withStatus(500), 10},
        SessionFailureCase{"HtmlBody", Fault::replacing("<html><body>hi</body></html>"), 10},
        SessionFailureCase{"NotJson", Fault::replacing("{\"validity\": 3600, spots"), 10},
        SessionFailureCase{"NotASession", Fault::replacing("[1, 2, 3]"), 10},
        SessionFailureCase{"Truncated", Fault::truncated(), 10},
        SessionFailureCase{"OverTheCap",
                           Fault::replacing("{\"validity\": 1, \"spots\": [], \"pad\": \"" +
                                            std::string(300 * 1024, 'x') + "\"}"),
                           10},
        SessionFailureCase{"TooSlow", Fault::slow(kNQ3SlowGate), 0.5}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Bytes to serve for the StartingAds picture; with no bytes the test answers that path with a 404
// instead.
struct PictureFailureCase {
    const char* name;
    std::optional<std::string> bytes; ///< nullopt: missing
};

class NQ3PictureFailureTest : public MessagesFixture,
                              public ::testing::WithParamInterface<PictureFailureCase> {};

// A picture that cannot be used only takes its own spot out: the session still becomes ready and
// the other spots keep their pictures.
TEST_P(NQ3PictureFailureTest, TheSpotHasNoShowAndTheOthersStillDo) {
    auto& client = makeClient();
    if (GetParam().bytes) {
        m_service.setPicture("/pictures/start.png", *GetParam().bytes);
    } else {
        m_service.setFault("/pictures/start.png", Fault::withStatus(404));
    }
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow);
    // Of the three pictures only the two sound ones are kept in the cache folder; the bad or
    // missing one leaves no file.
    EXPECT_EQ(countNQ3CacheFiles(home() / "cache" / "NQ3Caches"), 2u) << "nothing bad is kept";
    EXPECT_TRUE(activate(client, "AdsAfterSave", false).isGoingToShow);
    ASSERT_EQ(m_shows.size(), 1u);
    EXPECT_EQ(m_shows[0].content.spotName, "AdsAfterSave");
}

// The cut-off case keeps only the first 200 bytes of a 300 x 400 banner, so the file is a
// truncated image rather than a foreign one.
INSTANTIATE_TEST_SUITE_P(
    Pictures, NQ3PictureFailureTest,
    ::testing::Values(PictureFailureCase{"NotAnImage", std::string("GIF89a not a banner")},
                      PictureFailureCase{"PixelBomb", wallservice::makePixelBombHeader()},
                      PictureFailureCase{"CutOff",
                                         messageservice::bannerPicture(300, 400).substr(0, 200)},
                      PictureFailureCase{"Missing", std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The bytes are built by a function when the test runs rather than held in the parameter; a case
// without a function serves a 404.
struct RefusedPictureCase {
    const char* name;
    std::function<std::string()> bytes; ///< empty: missing (404)
    /// Whether it is refused for what it is, and so not asked for again.
    bool remembered;

    // Prints only the name, so a failing test shows the case name and not the picture bytes.
    friend void PrintTo(const RefusedPictureCase& c, std::ostream* out) { *out << c.name; }
};

class NQ3RefusedPictureTest : public MessagesFixture,
                              public ::testing::WithParamInterface<RefusedPictureCase> {};

// A picture refused for what it is used to be asked for and decoded again by every session: 64
// such spots kept the client's queue busy for 45 s each time. It is asked for once; a changed
// picture (under a new address) is tried again. A picture that was not loaded is asked for again.
TEST_P(NQ3RefusedPictureTest, IsAskedForOnceUntilItChanges) {
    // Captures the log from here on, so the refusal lines of this test can be counted.
    analyticstest::LogCapture log;
    auto& client = makeClient();
    if (GetParam().bytes) {
        m_service.setPicture("/pictures/start.png", GetParam().bytes());
    } else {
        m_service.setFault("/pictures/start.png", Fault::withStatus(404));
    }
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow);
    EXPECT_EQ(m_service.count("/pictures/start.png"), 1u);
    // The number of refusal lines after the first session, compared after the second to check that
    // the picture was not decoded again.
    const std::size_t refusals = log.linesContaining("banner picture refused").size();

    // 7200 is past the session's validity, so the update below asks the service for a second
    // session.
    m_now = m_now + 7200; // the session expires
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/frontend/session"), 2u);
    EXPECT_FALSE(activate(client, "StartingAds", true).isGoingToShow);
    // Refused pictures are remembered across sessions and are neither fetched nor decoded again,
    // while a 404 is not remembered and is fetched again.
    if (GetParam().remembered) {
        EXPECT_EQ(m_service.count("/pictures/start.png"), 1u) << "not asked for again";
        EXPECT_EQ(log.linesContaining("banner picture refused").size(), refusals)
            << "not decoded again";
        // The later session logs one summary line for the remembered refusal instead of refusing
        // the picture again.
        EXPECT_EQ(log.linesContaining("1 banner picture(s) refused by an earlier session").size(),
                  1u);
    } else {
        EXPECT_EQ(m_service.count("/pictures/start.png"), 2u) << "asked for again";
    }

    // The spot now names a sound picture at a new path, so it is fetched once and shown, whatever
    // was remembered for the old path.
    m_service.setSpotPicture("StartingAds", "pictures/start-2.png",
                             messageservice::bannerPicture(300, 400));
    m_now = m_now + 7200;
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/pictures/start-2.png"), 1u);
    EXPECT_TRUE(activate(client, "StartingAds", true).isGoingToShow) << "the new picture shows";
}

// Every case except the 404 is refused for its content and marked remembered; the byte-cap case is
// one byte longer than kMaxPictureBytes.
INSTANTIATE_TEST_SUITE_P(
    Pictures, NQ3RefusedPictureTest,
    ::testing::Values(
        RefusedPictureCase{
            "TooManyScans",
            [] { return testsupport::progressiveJpeg(64, 48, gfx::kMaxJpegScans + 1); }, true},
        RefusedPictureCase{"NotAnImage", [] { return std::string("GIF89a not a banner"); }, true},
        RefusedPictureCase{"PixelBomb", [] { return wallservice::makePixelBombHeader(); }, true},
        RefusedPictureCase{
            "CutOff", [] { return messageservice::bannerPicture(300, 400).substr(0, 200); }, true},
        RefusedPictureCase{
            "OverTheByteCap",
            [] { return std::string(NQ3ContentProvider::kMaxPictureBytes + 1, 'x'); }, true},
        RefusedPictureCase{"Missing", {}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A refused picture counts against the session's pixel budget as its header declares (here
// 4.2 megapixels of a file of too many scans), in the session that refused it and in later ones
// that remember it: an 8-megapixel picture that fits the budget alone no longer fits beside it.
TEST_F(NQ3NotecastTest, ARefusedPictureCountsAgainstTheSessionsBudget) {
    // Two custom spots, each with its own picture, make up the whole session.
    const auto refused = messageservice::spot("Refused", "custom", "pictures/refused.jpg");
    const auto big = messageservice::spot("Big", "custom", "pictures/big.png");
    m_service.setSpots({refused, big});
    m_service.setPicture("/pictures/refused.jpg",
                         testsupport::progressiveJpeg(2100, 2000, gfx::kMaxJpegScans + 1, 30));
    m_service.setPicture("/pictures/big.png", messageservice::solidPicture(2828, 2828));
    // Checked at compile time: 2100 x 2000 = 4,200,000 plus 2828 x 2828 = 7,997,584 gives
    // 12,197,584, over the session budget, while 7,997,584 alone fits it.
    static_assert(2100ull * 2000 + 2828ull * 2828 > NQ3ContentProvider::kMaxSessionPixels);
    static_assert(2828ull * 2828 <= NQ3ContentProvider::kMaxSessionPixels);
    analyticstest::LogCapture log;
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // Exactly one log line names the scan limit, from the refused picture's decode in the first
    // session.
    EXPECT_EQ(
        log.linesContaining("more than " + std::to_string(gfx::kMaxJpegScans) + " scans").size(),
        1u);
    EXPECT_FALSE(activate(client, "Refused", false).isGoingToShow);
    EXPECT_FALSE(activate(client, "Big", false).isGoingToShow) << "over the budget";

    m_now = m_now + 7200;
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // The later session does not fetch the refused picture again, yet its declared size still
    // keeps Big over the budget.
    EXPECT_EQ(m_service.count("/pictures/refused.jpg"), 1u);
    EXPECT_FALSE(activate(client, "Big", false).isGoingToShow) << "still over the budget";

    // With the refused spot gone from the session, Big's 7,997,584 pixels are within the budget on
    // their own.
    m_service.setSpots({big});
    m_now = m_now + 7200;
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_TRUE(activate(client, "Big", false).isGoingToShow) << "alone it fits";
}

// Two clients share the fixture's home folder, so the second finds the picture the first kept.
TEST_F(NQ3NotecastTest, AWarmCacheShowsWithoutThePictureService) {
    auto& first = makeClient();
    ASSERT_EQ(update(first, m_service.config()), NQ3Notecast::Ready);
    auto& second = makeClient();
    // The picture path now answers 500, yet the second client shows the spot from the kept file,
    // and the service has still been asked for it only once.
    m_service.setFault("/pictures/start.png", Fault::withStatus(500));
    ASSERT_EQ(update(second, m_service.config()), NQ3Notecast::Ready);
    EXPECT_TRUE(activate(second, "StartingAds", true).isGoingToShow);
    EXPECT_EQ(m_service.count("/pictures/start.png"), 1u);
}

// A 2828 x 2828 picture (8 megapixels, a small file) named by 64 spots used to be decoded 64
// times: 2 GiB for one session answer. Each path is decoded once and the spots share it, the
// pictures of a session stay within its pixel budget, and a session update uses the picture
// decoded before while its kept file has not changed.
TEST_F(NQ3NotecastTest, ASessionDecodesEachPictureOnceWithinItsPixelBudget) {
    // 62 spots name the same picture, and two more name their own, for 64 spots in the session
    // answer.
    std::vector<nlohmann::json> spots;
    for (int index = 0; index < 62; ++index) {
        spots.push_back(messageservice::spot("Spot" + std::to_string(index), "custom",
                                             "pictures/big.png"));
    }
    // Two more pictures (64 spots in all): the first fits the budget beside big.png, not both.
    spots.push_back(messageservice::spot("Second", "custom", "pictures/second.png"));
    spots.push_back(messageservice::spot("Third", "custom", "pictures/third.png"));
    m_service.setSpots(spots);
    const std::string big = messageservice::solidPicture(2828, 2828);
    m_service.setPicture("/pictures/big.png", big);
    m_service.setPicture("/pictures/second.png", messageservice::solidPicture(1000, 3000));
    m_service.setPicture("/pictures/third.png", messageservice::solidPicture(2000, 2000));
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/pictures/big.png"), 1u);

    // Four bytes per pixel: the pixel budget turned into bytes, to compare with what the session
    // holds decoded.
    const std::uint64_t budget = NQ3ContentProvider::kMaxSessionPixels * 4;
    std::uint64_t held = 0;
    // The session is read on the general queue, and drain waits for that task before held is
    // checked.
    client.generalQueue().async([&client, &held] {
        held = client.actualSession()->decodedPictureBytes();
    });
    drain(client);
    // 2828 x 2828 = 7,997,584 pixels plus 1000 x 3000 = 3,000,000 gives 10,997,584, times 4 =
    // 43,990,336 bytes: big.png counted once for 62 spots, and second.png; third.png's 4,000,000
    // pixels are not in it.
    EXPECT_EQ(held, (2828ull * 2828 + 1000ull * 3000) * 4) << "big.png once, then second.png";
    EXPECT_LE(held, budget);
    EXPECT_LT(held, 64ull * 1000 * 1000);
    EXPECT_TRUE(activate(client, "Second", false).isGoingToShow);
    // Closing this show returns the client to ready, which the next activation needs.
    std::exchange(m_shows.back().finished, nullptr)(NQ3ShowOutcome::Closed);
    ASSERT_TRUE(runUntil([&] { return client.state() == NQ3Notecast::Ready; }));
    EXPECT_FALSE(activate(client, "Third", false).isGoingToShow) << "over the session's budget";
    // The sound third.png is kept in the cache even though the session does not show it, so the
    // folder holds three files.
    EXPECT_EQ(countNQ3CacheFiles(home() / "cache" / "NQ3Caches"), 3u)
        << "a sound picture over the budget is still kept";

    // Shows a spot, copies its image out of the record before closing the show, then waits for
    // ready so the next show can start.
    const auto showOf = [&](const std::string& name) {
        EXPECT_TRUE(activate(client, name, false).isGoingToShow) << name;
        gfx::Image image = m_shows.back().content.image;
        std::exchange(m_shows.back().finished, nullptr)(NQ3ShowOutcome::Closed);
        EXPECT_TRUE(runUntil([&] { return client.state() == NQ3Notecast::Ready; }));
        return image;
    };
    const gfx::Image first = showOf("Spot0");
    // Two spots with the same picture path get images that share one set of pixels.
    EXPECT_TRUE(showOf("Spot61").sharesPixelsWith(first)) << "one decoded picture for all";

    // The session expires; the next one finds big.png kept and unchanged.
    m_now = m_now + 7200;
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    EXPECT_EQ(m_service.count("/frontend/session"), 2u);
    // The second session finds big.png kept and unchanged, so it is not fetched again, and its
    // image still shares pixels with the first.
    EXPECT_EQ(m_service.count("/pictures/big.png"), 1u);
    EXPECT_TRUE(showOf("Spot5").sharesPixelsWith(first)) << "not decoded again";
}

TEST_F(NQ3NotecastTest, ShowsAreReportedAndOnlyHttpsLinksAreOpened) {
    // The ads spot links to an https address and the custom spot to a file address, so one show of
    // each checks which links are opened.
    m_service.setSpots({messageservice::spot("StartingAds", "ads", "pictures/start.png",
                                             "https://example.org/start"),
                        messageservice::spot("AdsAfterSave", "custom", "pictures/save.png",
                                             "file:///etc/passwd")});
    // The manual clock lets the test step past the reporter's retry delays without waiting.
    const auto clock = std::make_shared<base::ManualClock>();
    base::Clock::setCurrent(clock);
    analyticstest::LogCapture log;
    auto& client = makeClient();
    // Statistics are refused with 503, so the reports stay queued in the client for later retries.
    m_service.setFault("/frontend/stats", Fault::withStatus(503));
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    activate(client, "StartingAds", true);
    ASSERT_EQ(m_shows.size(), 1u);
    // The triggered outcome opens the spot's link and is reported as a click after the show.
    std::exchange(m_shows[0].finished, nullptr)(NQ3ShowOutcome::Triggered);
    ASSERT_TRUE(runUntil([&] { return client.state() == NQ3Notecast::Ready; }));
    activate(client, "AdsAfterSave", false);
    ASSERT_EQ(m_shows.size(), 2u);
    std::exchange(m_shows[1].finished, nullptr)(NQ3ShowOutcome::Triggered);
    ASSERT_TRUE(runUntil([&] { return m_service.count("/frontend/stats") > 0; }));
    drain(client);
    EXPECT_EQ(m_openedLinks, std::vector<std::string>{"https://example.org/start"})
        << "a file link is never opened";
    EXPECT_TRUE(m_service.statsEvents().empty()) << "refused, kept";
    // Refused again at each retry: one line for the failure, not one per attempt.
    for (int retry = 0; retry < 2; ++retry) {
        // Each pass steps the clock by the longest retry delay and wakes the main loop until the
        // service has been asked again, so each retry is seen.
        const auto asked = m_service.count("/frontend/stats");
        EXPECT_TRUE(runUntil([&] {
            clock->advance(NQ3StatsReporter::kLongestRetryDelay);
            testsupport::wakeMainLoop();
            return m_service.count("/frontend/stats") > asked;
        }));
        drain(client);
    }
    // Three refused attempts give a single log line.
    EXPECT_EQ(log.linesContaining("messages statistics refused").size(), 1u);

    // The refused reports go again later (the clock steps past each retry's delay).
    m_service.setFault("/frontend/stats", std::nullopt);
    EXPECT_TRUE(runUntil([&] {
        clock->advance(NQ3StatsReporter::kLongestRetryDelay);
        testsupport::wakeMainLoop(); // look again after the next pass
        return m_service.statsEvents().size() >= 4;
    }));
    base::Clock::setCurrent(nullptr);
    std::vector<std::string> events;
    for (const auto& event : m_service.statsEvents()) {
        events.push_back(event["spot"].get<std::string>() + " " +
                         event["event"].get<std::string>());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"StartingAds show", "StartingAds click",
                                                "AdsAfterSave show", "AdsAfterSave click"}));
}

// "show" went out before the banner was presented, and with no screen to show it over "show"
// and "close" were both reported for a message nobody saw.
TEST_F(NQ3NotecastTest, AMessageThatCouldNotShowIsNotReported) {
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // With no screen to show over, the spot still says it is going to show, but its completion
    // runs, no show is recorded and no event is sent for it.
    m_screenToShowOver = false;
    bool closed = false;
    EXPECT_TRUE(activate(client, "StartingAds", true, [&closed](NQ3SpotActivationContext& context) {
                    context.showCompletion = [&closed] { closed = true; };
                }).isGoingToShow);
    ASSERT_TRUE(runUntil([&] { return closed; }));
    EXPECT_EQ(client.state(), NQ3Notecast::Ready) << "the client is ready for the next one";
    m_screenToShowOver = true;
    activate(client, "AdsAfterSave", false);
    ASSERT_EQ(m_shows.size(), 1u);
    std::exchange(m_shows[0].finished, nullptr)(NQ3ShowOutcome::Closed);
    // Only the second spot's show and close reach the service.
    ASSERT_TRUE(runUntil([&] { return m_service.statsEvents().size() >= 2; }));
    drain(client);
    std::vector<std::string> events;
    for (const auto& event : m_service.statsEvents()) {
        events.push_back(event["spot"].get<std::string>() + " " +
                         event["event"].get<std::string>());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"AdsAfterSave show", "AdsAfterSave close"}));
}

// The queue drops its oldest report when full. A batch's success used to erase as many reports
// as it had sent from the front of the queue: after a drop those were newer reports, never sent.
TEST_F(NQ3NotecastTest, AReportDroppedWhileABatchIsOnItsWayLosesNoOther) {
    // A reporter on its own serial queue, with the stats answer held by the gate, so a batch stays
    // in flight while more reports are queued.
    const auto queue = base::DispatchQueue::makeSerial("stats test");
    const auto reporter = NQ3StatsReporter::make(m_service.config(), queue);
    auto gate = std::make_shared<testsupport::Gate>();
    m_service.setFault("/frontend/stats", Fault::slow(gate));
    queue.async([reporter] { reporter->report("Spot", "r0"); });
    // The first report r0 has gone out as the first batch and is held at the service.
    ASSERT_TRUE(runUntil([&] { return m_service.count("/frontend/stats") == 1; }));
    bool queued = false;
    // Queues r1 through rN, N being kMaxQueued; the last one fills the queue and the oldest report
    // is dropped, while r0 is still on its way.
    queue.async([reporter, &queued] {
        for (std::size_t index = 1; index <= NQ3StatsReporter::kMaxQueued; ++index) {
            reporter->report("Spot", "r" + std::to_string(index)); // r0 is dropped at the last
        }
        // Posted after the loop, so the main thread knows every report has been queued before the
        // gate opens.
        base::DispatchQueue::main().async([&queued] { queued = true; });
    });
    ASSERT_TRUE(runUntil([&] { return queued; }));
    m_service.setFault("/frontend/stats", std::nullopt);
    gate->open();
    // The first batch ends with success, and the reporter sends the rest as a second batch.
    ASSERT_TRUE(runUntil([&] { return m_service.count("/frontend/stats") == 2; }));
    // Looked at after every pass of the loop (the service's records wake nobody), for a while.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    runUntil([&] {
        testsupport::wakeMainLoop();
        return m_service.statsEvents().size() >= NQ3StatsReporter::kMaxQueued + 1 ||
               std::chrono::steady_clock::now() > giveUp;
    });
    std::vector<std::string> events;
    for (const auto& event : m_service.statsEvents()) {
        events.push_back(event["event"].get<std::string>());
    }
    // N + 1 events in all: r0 from the first batch, then r1 through rN, none of them lost when the
    // first batch was taken off.
    ASSERT_EQ(events.size(), NQ3StatsReporter::kMaxQueued + 1);
    EXPECT_EQ(events[0], "r0");
    EXPECT_EQ(events[1], "r1") << "the first report queued during the batch was kept";
    EXPECT_EQ(events.back(), "r" + std::to_string(NQ3StatsReporter::kMaxQueued));
}

TEST_F(NQ3NotecastTest, AWrongSecretIsRefusedByTheService) {
    auto& client = makeClient();
    // Both roots are copied from the fixture's config so the requests reach the test service; only
    // the secret is set by hand.
    auto config = NQ3Config::configWithSDKKey(m_service.sdkKey(), "0000000000000000");
    config.setBaseContentURL(m_service.config().baseContentURL());
    config.setBaseServicesURL(m_service.config().baseServicesURL());
    EXPECT_EQ(update(client, config), NQ3Notecast::Idle);
    EXPECT_EQ(m_service.refusedSignatures(), 1u);
}

TEST_F(NQ3NotecastTest, TheEstimateIsTheServicesNumberForAnAdsSpot) {
    auto& client = makeClient();
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    std::vector<std::optional<double>> answers;
    // The first spot gets the service's estimate of 2.5; the other spot and an unknown name get no
    // number.
    for (const char* name : {"StartingAds", "AdsAfterSave", "Nothing"}) {
        client.detectProbableECPMForAdsSpotNamed(name,
                                                 [&](auto value) { answers.push_back(value); });
    }
    ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::optional<double>>{2.5, std::nullopt, std::nullopt}));
}

TEST_F(NQ3NotecastTest, TheResetFlagGivesANewInstallIdAndAnEmptyCache) {
    auto& first = makeClient();
    ASSERT_EQ(update(first, m_service.config()), NQ3Notecast::Ready);
    const auto installId = m_defaults->stringForKey(NQ3Profile::kInstallIdKey);
    ASSERT_TRUE(installId);
    // Sets the flag that the next client start acts on.
    first.setResetFlag();

    auto& second = makeClient();
    // The second client's start-up work runs here: it clears the flag and empties the cache folder
    // before any update.
    drain(second);
    EXPECT_FALSE(m_defaults->boolForKey(NQ3Notecast::kShouldResetKey));
    EXPECT_EQ(countNQ3CacheFiles(home() / "cache" / "NQ3Caches"), 0u);
    ASSERT_EQ(update(second, m_service.config()), NQ3Notecast::Ready);
    // The update after the reset stores an install id that differs from the first one.
    EXPECT_NE(m_defaults->stringForKey(NQ3Profile::kInstallIdKey), installId);
}

// A first start makes the install id and writes it to disk on the general queue: the start on
// the main thread returns before the queue has run, with nothing written.
// Every observer registered when a transition happens hears of it, even one that another
// observer removes on the way (the notification walks a copy of the set).
TEST_F(NQ3NotecastTest, ObserversRemovedDuringANotificationStillHearOfIt) {
    auto& client = makeClient();
    auto first = std::make_shared<NQ3StateObserver>();
    auto second = std::make_shared<NQ3StateObserver>();
    std::vector<std::string> heard;
    // Each observer removes the other while being notified; both must still be heard, since the
    // removals do not change the set being walked.
    first->nq3DidStartUpdateBlock = [&] {
        heard.push_back("first");
        client.removeStateObserver(second);
    };
    second->nq3DidStartUpdateBlock = [&] {
        heard.push_back("second");
        client.removeStateObserver(first);
    };
    client.registerStateObserver(first);
    client.registerStateObserver(second);
    ASSERT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    // The order in which the two observers are called is not checked, so the names are sorted
    // first.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
}

TEST_F(NQ3NotecastTest, TheResetLinkSetsTheResetFlag) {
    auto& client = makeClient();
    drain(client); // its start-up tasks (the reset check among them) have run
    // Three links that differ from the accepted one in host, in path, or by having no scheme at
    // all: none is handled and none sets the flag.
    for (const char* url : {"nq3gtest://nq3g/reset/more", "nq3gtest://other/reset", "reset"}) {
        EXPECT_FALSE(NQ3IntegrationAssistant::handleURL(url, client)) << url;
    }
    EXPECT_FALSE(m_defaults->boolForKey(NQ3Notecast::kShouldResetKey));
    // This link is handled and sets the reset flag in the defaults.
    EXPECT_TRUE(NQ3IntegrationAssistant::handleURL("nq3gtest://nq3g/a/reset", client));
    EXPECT_TRUE(m_defaults->boolForKey(NQ3Notecast::kShouldResetKey));
}

// At the end of the launch, once, the check that the application declares a URL scheme of the
// client's ("nq..."); a missing one is reported with its text (the application's Info values
// declare none).
TEST(NQ3IntegrationAssistantTest, TheURLSchemeCheckRunsOnceAtTheEndOfTheLaunch) {
    // A temporary folder for the Info values that each check reads.
    testsupport::TempDir folder;
    // Writes an Info.json whose URL types are the given JSON array and loads it, so each check
    // sees only that list.
    const auto infoWith = [&folder](const std::string& types) {
        folder.write("Info.json", R"({"CFBundleURLTypes": )" + types + "}");
        return base::InfoValues::load(folder / "Info.json");
    };
    // The check passes when nq3gtest is among the declared schemes, in any position, and fails for
    // another scheme, for an empty list, or with no Info values given.
    EXPECT_TRUE(NQ3IntegrationAssistant::checkURLScheme(
        infoWith(R"([{"CFBundleURLSchemes": ["other", "nq3gtest"]}])")));
    EXPECT_FALSE(
        NQ3IntegrationAssistant::checkURLScheme(infoWith(R"([{"CFBundleURLSchemes": ["x"]}])")));
    EXPECT_FALSE(NQ3IntegrationAssistant::checkURLScheme(infoWith("[]")));
    EXPECT_FALSE(NQ3IntegrationAssistant::checkURLScheme());

    analyticstest::LogCapture log;
    auto& center = base::NotificationCenter::defaultCenter();
    const auto observers = center.observerCount();
    // Called twice but registered for one notification observer, as the count below shows.
    NQ3IntegrationAssistant::scheduleURLSchemeCheck();
    NQ3IntegrationAssistant::scheduleURLSchemeCheck();
    EXPECT_EQ(center.observerCount(), observers + 1) << "registered once";
    EXPECT_TRUE(log.linesContaining(NQ3IntegrationAssistant::kMissingSchemeText).empty());
    // Posted twice, the end of launch runs the check once: one missing-scheme line, and its
    // observer is removed afterwards.
    center.post(base::kApplicationDidFinishLaunchingNotification);
    center.post(base::kApplicationDidFinishLaunchingNotification);
    EXPECT_EQ(log.linesContaining(NQ3IntegrationAssistant::kMissingSchemeText).size(), 1u);
    EXPECT_EQ(center.observerCount(), observers) << "and gone after it ran";
}

TEST_F(NQ3NotecastTest, TheInstallIdIsMadeAndKeptOffTheMainThread) {
    auto gate = std::make_shared<testsupport::Gate>();
    // The hook given to makeClient blocks on the gate, so the client's shared-data work cannot
    // finish until the gate opens.
    auto& client = makeClient([gate](NQ3SharedData&) { gate->wait(); });
    client.updateDataWithConfig(m_service.config());
    EXPECT_EQ(client.state(), NQ3Notecast::Updating);
    // While the hook is blocked the update has started and the main thread has returned, yet no
    // install id has been stored.
    EXPECT_FALSE(m_defaults->stringForKey(NQ3Profile::kInstallIdKey));
    gate->open();
    EXPECT_EQ(update(client, m_service.config()), NQ3Notecast::Ready);
    const auto installId = m_defaults->stringForKey(NQ3Profile::kInstallIdKey);
    ASSERT_TRUE(installId);
    // The stored install id is 32 characters long.
    EXPECT_EQ(installId->size(), 32u);
    EXPECT_EQ(m_service.count("/frontend/session"), 1u);
}

// A path is asked of the content root as it stands, and the service decodes its escapes: an
// escaped ".." climbs out as a plain one does.
TEST(NQ3ContentProviderTest, PicturePathsStayBelowTheContentRoot) {
    // Relative paths made of plain characters, with percent escapes that decode to a letter or a
    // space, are accepted.
    for (const char* path : {"pictures/start.png", "a/b-c_d.png", "pictures/caf%C3%A9.png",
                             "pictures/with%20space.png"}) {
        EXPECT_TRUE(NQ3ContentProvider::isSafePicturePath(path)) << path;
    }
    // Refused: empty and absolute paths, parent steps written plainly or escaped in either case,
    // escaped slash, backslash or null byte, bad escapes, a full URL, a query or a fragment, and a
    // plain backslash.
    for (const char* path :
         {"", "/pictures/start.png", "../frontend/session", "pictures/../../x",
          "%2e%2e/%2e%2e/frontend/session", "pictures/%2E%2E/x", "%2fetc/passwd",
          "pictures/%5c..%5cx", "pictures/%00.png", "pictures/%zz.png", "pictures/%ff.png",
          "https://elsewhere.example/a.png", "a.png?x=1", "a.png#x", "pictures\\a.png"}) {
        EXPECT_FALSE(NQ3ContentProvider::isSafePicturePath(path)) << path;
    }
}

// Two configs with the same keys are equal and hash alike even when their services roots differ; a
// different secret makes them unequal.
TEST(NQ3ConfigTest, KeysDecideEqualityAndHashNotTheRoots) {
    auto a = NQ3Config::configWithSDKKey("sdk", "secret");
    auto b = NQ3Config::configWithSDKKey("sdk", "secret");
    b.setBaseServicesURL("https://elsewhere.example/frontend");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == NQ3Config::configWithSDKKey("sdk", "other"));
    // The host is taken from the services URL that was set.
    EXPECT_EQ(b.servicesHost(), "elsewhere.example");
}

TEST(NQ3SpotActivationContextTest, DescribesItsFlags) {
    NQ3SpotActivationContext context;
    context.isGoingToShow = true;
    const auto text = context.description();
    // The description ends with the flags as 1 or 0 and shows a completion that is not set as
    // null; shouldShow reads 1 by default.
    EXPECT_NE(text.find("isGoingToShow=1, shouldShow=1, showCompletion=(null)>"), std::string::npos)
        << text;
}

} // namespace
