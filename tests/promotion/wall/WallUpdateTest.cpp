/*
 * Runs the wall's content update against a local wallservice::WallService, then checks what the
 * prime caches, the reader and the log hold afterwards. WallUpdateTest points the wall's service
 * keys at that service and shortens the request timeouts. Its runUpdate starts a
 * KGContentUpdateAgent and runs the main loop until the agent's delegate says it has finished. The
 * failure tests compare a prime cache folder before and after by a snapshot of file names and
 * digests, so any changed, added or removed file shows. WallUpdateFailureTest runs one good update
 * in SetUp and records each page's prime ID and snapshot. One test spawns this same binary as a
 * child and kills it partway through an update.
 */
#include "analytics/ALConfig.h"
#include "analytics/ServicesConfiguration.h"
#include "platform/base/ApplicationEvents.h"
#include "platform/base/Strings.h"
#include "platform/crypto/Digest.h"
#include "platform/net/Url.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "promotion/wall/KGAPIOperation.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGContentUpdateAgent.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGPageExpert.h"
#include "tests/promotion/wall/WallTestSupport.h"
#include "tests/support/WallService.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

// The process environment, copied into the child that the kill test spawns.
extern char** environ;

namespace {

using nlohmann::json;
using wallservice::Fault;

/// The files of a folder by name, with the digests of their bytes.
std::map<std::string, std::string> kgSnapshot(const std::filesystem::path& folder) {
    // A folder that cannot be listed gives an empty map; a file that cannot be read is digested as
    // empty bytes.
    std::map<std::string, std::string> files;
    if (const auto entries = base::Files::listDirectory(folder)) {
        for (const auto& entry : *entries) {
            files[entry.filename().string()] =
                crypto::sha256Hex(base::Files::readFile(entry).valueOr({}));
        }
    }
    return files;
}

struct FinishWatcher final : IKGContentUpdateAgentDelegate {
    // Atomic, so the run-loop predicate can read the flag whichever thread the agent finishes on.
    std::atomic<bool> finished{false};
    void contentAgentDidFinishUpdating(KGContentUpdateAgent&) override { finished = true; }
};

class WallUpdateTest : public walltest::WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        m_service = std::make_unique<wallservice::WallService>();
        // Must follow the service's creation, since the keys carry its addresses.
        reopenWithService();
        // Shorter timeouts than the ones TearDown restores, so failing requests end within the
        // run-loop limit.
        KGBaseWebserviceOperation::setRequestTimeouts(5, 10);
    }
    void TearDown() override {
        KGBaseWebserviceOperation::setRequestTimeouts(10, 30);
        m_service.reset();
        WallFixture::TearDown();
    }

    void reopenWithService() {
        // The content address and API URL of the local service, its SDK and AES keys, and two
        // empty trailing values.
        reopen({m_service->base(), m_service->apiURL(), wallservice::kSDKKey, wallservice::kAESKey,
                "", ""});
    }

    std::shared_ptr<KGContentUpdateAgent> runUpdate() {
        auto agent = KGContentUpdateAgent::make();
        auto watcher = std::make_shared<FinishWatcher>();
        agent->setDelegate(watcher);
        agent->startContentUpdate();
        // Uses EXPECT, so on a timeout the agent is still returned and the test goes on to report
        // what it holds.
        EXPECT_TRUE(runUntil([&] { return watcher->finished.load(); }));
        return agent;
    }

    std::int64_t primeID(const std::string& page) {
        // 0 when no prime cache ID has been recorded for the page yet.
        return KGConfig::instance().objectForKey("kgPrimeCacheID_" + page).asInteger().value_or(0);
    }

    std::filesystem::path primeFolder(const std::string& page) {
        // Prime caches live under the root folder, in a folder named for the page and then one
        // named for the ID.
        return KGCache::rootDirectory() / page / std::to_string(primeID(page));
    }

    std::unique_ptr<wallservice::WallService> m_service;
};

TEST_F(WallUpdateTest, AFullUpdateRenewsEveryPageAndTheReaderSeesIt) {
    std::vector<std::string> updated;
    auto observation = kgKitegridCenter().observe(
        KGKitegridPageWasUpdatedNotification, nullptr,
        [&updated](const base::Notification& notification) {
            // Each notification carries the page name under KGKitegridPageKey; they are kept in
            // arrival order.
            updated.push_back(*notification.value<std::string>(std::string(KGKitegridPageKey)));
        });
    const auto observer = KGPageObserver::observerForPage("More");
    // Cleared first, so the check at the end shows the update set it.
    observer->setPageRenewed(false);
    const auto agent = runUpdate();
    EXPECT_EQ(agent->renewedPages(), (std::vector<std::string>{"More", "Help"}));
    EXPECT_TRUE(agent->failedPages().empty());
    // The notifications come through the main loop, so the test waits for both before comparing.
    runUntil([&] { return updated.size() == 2; });
    EXPECT_EQ(updated, (std::vector<std::string>{"More", "Help"}));
    EXPECT_TRUE(observer->isPageRenewed());

    auto& reader = KGContentReadAgent::instance();
    const auto banners = reader.bannersForPage("More");
    ASSERT_EQ(banners.size(), 2u) << "one banner per slot";
    const auto cache = KGCacheManager::instance().primeCacheForKey("More");
    for (const auto& banner : banners) {
        EXPECT_TRUE(cache->isCachedResourcePresentForURL(banner->actualImageURLString()));
    }
    const auto info = reader.kitegridInfoForPage("More");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->hideInstalledApplications());
    ASSERT_NE(reader.badgesForPage("More"), nullptr);
    EXPECT_EQ(reader.badgesForPage("More")->allBadges().size(), 1u);
    // The service publishes several candidates per slot; only the first of each of the two slots
    // is fetched when it loads.
    EXPECT_EQ(m_service->requestCount("/pictures/"), 2u)
        << "the first candidate of each slot loads";

    const auto document = reader.documentForPage("Help");
    EXPECT_NE(std::string(document.html.begin(), document.html.end()).find("<h1>Help</h1>"),
              std::string::npos);
    // The file is served from the cache, resolved against the Help document's base URL, with the
    // bytes the service published.
    EXPECT_EQ(
        reader.proxyResourceDataForRequest(document.baseURL, m_service->base() + "files/notes.txt"),
        base::Bytes(std::string_view("Made for the wall's help page.").begin(),
                    std::string_view("Made for the wall's help page.").end()));
    // Disposed before `updated` goes out of scope, since the callback holds a reference to it.
    observation.dispose();
}

TEST_F(WallUpdateTest, TheFacadesUpdateRecordsTheBannersPageRenewalBeforeAnyBadgeExists) {
    // As at launch: no badge and no page observer exist yet.
    KGPageObserver::forgetAllForTesting();
    // Recorded as not renewed, so only the update can make the observer report a renewal.
    KGConfig::instance().setObject("KGPageRenewed_More", base::Value(false));
    KGKitegrid::instance().updateContent();
    ASSERT_TRUE(runUntil([] { return !KGKitegrid::instance().isUpdating(); }));
    EXPECT_TRUE(KGPageObserver::observerForPage("More")->isPageRenewed())
        << "the badge made afterwards would never show";
}

TEST_F(WallUpdateTest, AnUnchangedServiceAnswers304AndNothingIsSwitched) {
    // The first update fills the caches; the second asks with the same documents and gets 304 for
    // both pages.
    runUpdate();
    const auto more = primeID("More");
    const auto help = primeID("Help");
    m_service->clearRecords();
    const auto agent = runUpdate();
    EXPECT_TRUE(agent->renewedPages().empty());
    EXPECT_EQ(m_service->requests().size(), 2u) << "one conditional request per page";
    EXPECT_EQ(primeID("More"), more);
    // Unchanged IDs show that no prime cache was switched.
    EXPECT_EQ(primeID("Help"), help);

    // New documents: files already in the prime cache are linked, not fetched.
    m_service->touch();
    m_service->clearRecords();
    EXPECT_EQ(runUpdate()->renewedPages().size(), 2u);
    EXPECT_EQ(m_service->requestCount("/files/"), 0u);
}

TEST_F(WallUpdateTest, EveryFailureKeepsThePreviousPrimeCacheWhole) {
    runUpdate();
    const auto before = kgSnapshot(primeFolder("More"));
    const auto beforeID = primeID("More");
    ASSERT_FALSE(before.empty());
    // Every case that breaks the More page document answers this path; the Help page uses another
    // path and renews each time.
    const std::string page = "/kitegrids/live/*";
    const auto encrypted = [](const json& document, const char* key = wallservice::kAESKey) {
        return wallservice::encryptDocument(document, key);
    };
    // Holds its answer until opened, so the request times out.
    const auto slow = std::make_shared<testsupport::Gate>();
    struct Case {
        std::string why;
        std::string path;
        Fault fault;
    };
    // Each case breaks the More page document, or its pictures, in a different way; every case
    // must fail only More.
    const std::vector<Case> cases = {
        {"404", page, Fault::withStatus(404)},
        {"500", page, Fault::withStatus(500)},
        {"truncated", page, Fault::truncated()},
        {"slow", page, Fault::slow(slow)},
        {"empty 2xx", page, Fault::replacing("", 200)},
        {"not a zip", page, Fault::replacing("plain text, no archive")},
        {"no entries", page,
         Fault::replacing(std::string("PK\x05\x06", 4) + std::string(18, '\0'))},
        {"zip bomb", page,
         Fault::replacing(wallservice::makeZip({{"bomb", std::string(6 * 1024 * 1024, '0')}}))},
        {"not Base64", page,
         Fault::replacing(wallservice::makeZip({{"page", "@@@@ not base64 @@@@"}}))},
        {"does not decrypt", page,
         Fault::replacing(wallservice::makeZip({{"page", "QUJDREVGRw=="}}))},
        {"wrong key", page,
         Fault::replacing(wallservice::makeZip(
             {{"page", encrypted({{"pageNumber", "1"}}, "another-key-0000")}}))},
        {"plain JSON", page,
         Fault::replacing(wallservice::makeZip({{"page", "{\"pageNumber\":\"1\"}"}}))},
        {"no page number", page,
         Fault::replacing(
             wallservice::makeZip({{"page", encrypted({{"slots", json::object()}})}}))},
        {"not an object", page,
         Fault::replacing(wallservice::makeZip({{"page", encrypted(json::array({1, 2}))}}))},
        {"pictures are not images", "/pictures/0-*", Fault::replacing("GIF89a not really")},
        {"pixel bombs", "/pictures/0-*", Fault::replacing(wallservice::makePixelBombHeader())},
    };
    int round = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.why);
        // Only the held answer is meant to time out: the others keep a limit a loaded machine
        // never reaches.
        KGBaseWebserviceOperation::setRequestTimeouts(5, item.fault.gate ? 1 : 10);
        walltest::WallLogCapture log;
        m_service->touch();
        // New picture addresses, so that pictures are fetched rather than linked from the prime.
        m_service->setBannersDocument(
            m_service->sampleBannersDocument(2, 3, "?round=" + std::to_string(++round)));
        m_service->setFault(item.path, item.fault);
        const auto agent = runUpdate();
        // The fault is cleared and the gate opened only after the update, so the held request is
        // released and cannot answer into the next case.
        m_service->setFault(item.path, std::nullopt);
        if (item.fault.gate) {
            item.fault.gate->open();
        }
        EXPECT_EQ(agent->failedPages(), std::vector<std::string>{"More"});
        EXPECT_EQ(agent->renewedPages(), std::vector<std::string>{"Help"});
        EXPECT_EQ(primeID("More"), beforeID);
        EXPECT_EQ(kgSnapshot(primeFolder("More")), before);
        // Three lines: the page is tried three times, and each failed attempt logs once.
        EXPECT_EQ(log.count("an error occurred during updating"), 3u) << "one line per attempt";
        // The reader still shows the two banners of the kept prime cache.
        EXPECT_EQ(KGContentReadAgent::instance().bannersForPage("More").size(), 2u);
    }
}

// Services on this machine without --allow-loopback-http: however often and by whichever
// client a refused host is asked (the wall's update, three attempts at each page; the messages
// configuration; the affiliate templates), the log names it once, and each refused host once.
TEST_F(WallUpdateTest, ARefusedHostIsNamedOnceWhicheverClientAsks) {
    // Two loopback hosts; with loopback HTTP refused, both are refused.
    const std::string wallHost = "127.0.0.71";
    const std::string otherHost = "127.0.0.72";
    // Refusals named by earlier tests would otherwise hide this test's log lines.
    net::Url::forgetNamedRefusalsForTesting();
    net::Url::setLoopbackHttpAllowed(false);
    walltest::WallLogCapture log;
    reopen({"http://" + wallHost + ":8765/", "http://" + wallHost + ":8765/api",
            wallservice::kSDKKey, wallservice::kAESKey, "", ""});
    // The messages configuration names the wall's host too, so a second client asks it.
    base::Files::writeAtomically(home() / "services.json",
                                 std::string_view(R"({"messages": {"host": ")" + wallHost +
                                                  R"(:8766", "sdk_key_phone": "p",
            "secret_key_phone": "ps", "sdk_key_pad": "t", "secret_key_pad": "ts"}})"));
    const auto services =
        analytics::ServicesConfiguration::loadFiles(home() / "services.json", home() / "none");
    // Shared, so completions that run after fetchTemplates has returned still count.
    const auto fetched = std::make_shared<int>(0);
    const auto fetchTemplates = [fetched](const std::string& host) {
        ALConfigFetcher("key", "http://" + host + "/t.json")
            .fetchWithCompletionBlock([fetched](auto) { ++*fetched; });
    };
    // Two rounds, so every client asks each host more than once.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(runUpdate()->failedPages(), (std::vector<std::string>{"More", "Help"}));
        EXPECT_FALSE(TSNNotecastManager::configurationFrom(services));
        fetchTemplates(wallHost);
        fetchTemplates(otherHost);
    }
    // 4 completions: two rounds, each fetching templates from both hosts.
    EXPECT_TRUE(runUntil([fetched] { return *fetched == 4; }));
    // Loopback is allowed again before the checks, so a failing check does not leave it refused.
    net::Url::setLoopbackHttpAllowed(true);
    // One line per host, although each host was asked many times by several clients.
    EXPECT_EQ(log.count(wallHost), 1u) << ::testing::PrintToString(log.problems());
    EXPECT_EQ(log.count(otherHost), 1u) << ::testing::PrintToString(log.problems());
}

TEST_F(WallUpdateTest, AFailedPictureIsReplacedByTheSlotsNextCandidate) {
    // The first two candidates of slot 0 fail in different ways: one gets no answer, the other
    // cannot be read as a picture.
    m_service->setFault("/pictures/0-0.png", Fault::withStatus(404));
    m_service->setFault("/pictures/0-1.png", Fault::replacing("not a picture"));
    const auto agent = runUpdate();
    EXPECT_EQ(agent->renewedPages().size(), 2u);
    std::set<std::string> shown;
    for (const auto& banner : KGContentReadAgent::instance().bannersForPage("More")) {
        shown.insert(banner->bannerId());
    }
    // 0-2 is the third candidate, the only one left after both failures.
    EXPECT_TRUE(shown.count("banner-0-2")) << "the only good picture of slot 0";
}

TEST_F(WallUpdateTest, ArchiveEntryNamesAndPageNamesNeverBecomePaths) {
    auto config = defaultBundleConfig();
    // Page names that would leave the cache folder or nest in it; only More is a plain name.
    config["KGPages"] =
        base::Value(base::Value::Array{base::Value("../../escaped"), base::Value("More"),
                                       base::Value("/tmp/absolute"), base::Value("a/b")});
    writeBundleConfig(config);
    reopenWithService();
    json document = m_service->sampleBannersDocument(1, 1);
    m_service->setBannersDocument(document);
    // The archive's entry names are path-like; the second entry holds a valid banners document.
    m_service->setFault("/kitegrids/live/*",
                        Fault::replacing(wallservice::makeZip(
                            {{"../../escaped-entry", "x"},
                             {"/tmp/absolute-entry", wallservice::encryptDocument(document)}})));
    walltest::WallLogCapture log;
    const auto agent = runUpdate();
    EXPECT_EQ(agent->renewedPages(), std::vector<std::string>{"More"})
        << "the archive's names are not used";
    // 3 lines, one for each of "../../escaped", "/tmp/absolute" and "a/b".
    EXPECT_EQ(log.count("cannot name a cache"), 3u);
    // Walks the whole test home: no file or folder may take a name from the pages or the archive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home())) {
        const auto name = entry.path().filename().string();
        EXPECT_EQ(name.find("escaped"), std::string::npos) << entry.path();
        EXPECT_EQ(name.find("absolute"), std::string::npos) << entry.path();
    }
}

TEST_F(WallUpdateTest, ServiceCallsAreEncryptedAndDownloadIsReportedOnce) {
    auto& wall = KGKitegrid::instance();
    wall.queueAPIOperation(std::make_shared<KGDownloadAPIOperation>());
    wall.queueAPIOperation(std::make_shared<KGRegisterVersionAPIOperation>());
    wall.queueAPIOperation(std::make_shared<KGClickAPIOperation>("banner-1"));
    wall.queueAPIOperation(std::make_shared<KGImpressionAPIOperation>());
    // Waits for the four calls, then for the queue to empty, so no operation is still running when
    // the calls are read.
    runUntil([&] { return m_service->calls().size() == 4; });
    KGBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished();
    const auto calls = m_service->calls();
    ASSERT_EQ(calls.size(), 4u);
    std::map<std::string, json> byMethod;
    for (const auto& call : calls) {
        EXPECT_TRUE(call.decrypted);
        EXPECT_EQ(call.applicationCode, wallservice::kSDKKey);
        // Keyed by method, so the checks below do not depend on the order the calls arrived in.
        byMethod[call.method] = call.body;
    }
    EXPECT_EQ(byMethod["registerVersion"]["bundleVersion"],
              KGConfig::instance().applicationBundleVersion());
    EXPECT_EQ(byMethod["click"]["bannerId"], "banner-1");
    // The impression was queued without banners, so its body has no bannersList key at all.
    EXPECT_FALSE(byMethod["impression"].contains("bannersList")) << "no banner, no key";
    EXPECT_EQ(byMethod["download"]["screen"], byMethod["download"]["applicationScreen"]);
    EXPECT_EQ(byMethod["download"]["sdkVersion"], "1.0.80");
    EXPECT_TRUE(KGConfig::instance().isDownloadReported());

    m_service->clearRecords();
    // Waited on directly: once the download is recorded as reported, this operation finishes
    // without a call.
    auto again = std::make_shared<KGDownloadAPIOperation>();
    wall.queueAPIOperation(again);
    again->waitUntilFinished();
    EXPECT_TRUE(m_service->calls().empty()) << "an accepted download is never sent again";

    // Without a key pair nothing is sent, with one log line.
    reopen({m_service->base(), m_service->apiURL(), "", "", "", ""});
    walltest::WallLogCapture log;
    wall.queueAPIOperation(std::make_shared<KGSessionAPIOperation>());
    KGBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(m_service->calls().empty());
    // One line for the one operation that was refused.
    EXPECT_EQ(log.count("no wall key pair"), 1u);
}

TEST_F(WallUpdateTest, ImpressionsAreReportedOncePerSession) {
    // A banner built from JSON with only an ID.
    KGBanner banner(json{{"banner_id", "seen"}});
    banner.sendImpressionIfPossible();
    // The second send in the same session makes no call.
    banner.sendImpressionIfPossible();
    runUntil([&] { return m_service->calls().size() >= 1; });
    // A new session makes a session call and forgets the session's impressions, so the next send
    // makes a call again.
    KGKitegrid::instance().onNewSession();
    banner.sendImpressionIfPossible();
    runUntil([&] { return m_service->calls().size() >= 3; });
    KGBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished();
    std::vector<std::string> methods;
    for (const auto& call : m_service->calls()) {
        methods.push_back(call.method);
    }
    // Sorted, because the order in which the three calls arrive is not checked.
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods, (std::vector<std::string>{"impression", "impression", "session"}));
    EXPECT_TRUE(KGKitegrid::instance().wasImpressionInCurrentSessionForBannerId("seen"));
    // An empty ID is never recorded as seen.
    EXPECT_FALSE(KGKitegrid::instance().wasImpressionInCurrentSessionForBannerId(""));
}

TEST_F(WallUpdateTest, AnUnreachableHostIsNotContactedAndTheCountryHeaderIsKeptOnErrors) {
    // A probe that reports every host as unreachable: both pages fail and no request reaches the
    // service.
    KGBaseWebserviceOperation::setReachabilityProbe([](const std::string&) { return false; });
    walltest::WallLogCapture log;
    EXPECT_EQ(runUpdate()->failedPages().size(), 2u);
    EXPECT_TRUE(m_service->requests().empty());
    // Cleared before the second part, so requests are made again.
    KGBaseWebserviceOperation::setReachabilityProbe(nullptr);

    m_service->setCountryHeader("DE");
    // The page answers 404, yet the country the service sent in its header is still recorded.
    m_service->setFault("/kitegrids/live/*", Fault::withStatus(404));
    runUpdate();
    EXPECT_EQ(KGConfig::instance().serverDetectedCountryCode(), "DE");
}

/// The child half of the next test: runs an update against the parent's service until killed.
TEST_F(WallUpdateTest, ChildRunsAnUpdateUntilKilled) {
    const char* childHome = std::getenv("KG_WALL_CHILD_HOME");
    const char* childService = std::getenv("KG_WALL_CHILD_SERVICE");
    // Without both variables this runs as an ordinary test and skips.
    if (childHome == nullptr || childService == nullptr) {
        GTEST_SKIP() << "only as the child of KillingTheProcessMidUpdateLeavesThePrimeCacheWhole";
    }
    // Points the child's folders at the parent's test home, so both processes use the same caches.
    m_environment.set("XDG_DATA_HOME", std::string(childHome) + "/data")
        .set("XDG_CACHE_HOME", std::string(childHome) + "/cache")
        .set("XDG_CONFIG_HOME", std::string(childHome) + "/config")
        .set("TSN_RESOURCES_DIR", std::string(childHome) + "/resources");
    const std::string base = childService;
    // The API address is the service base with "api" appended, as reopenWithService builds it.
    reopen({base, base + "api", wallservice::kSDKKey, wallservice::kAESKey, "", ""});
    runUpdate();
}

TEST_F(WallUpdateTest, KillingTheProcessMidUpdateLeavesThePrimeCacheWhole) {
    // Skips in the child, which has the variable set.
    if (std::getenv("KG_WALL_CHILD_HOME") != nullptr) {
        GTEST_SKIP();
    }
    // A first good update, so there is a prime cache to keep whole.
    runUpdate();
    const auto before = kgSnapshot(primeFolder("More"));
    const auto beforeID = primeID("More");
    // New picture addresses: a picture already in the prime cache is shared without a request,
    // and the child shuffles each slot's banners, so with the old addresses it would sometimes
    // pick only pictures it already has and finish before the kill.
    m_service->setBannersDocument(m_service->sampleBannersDocument(2, 3, "?edition=2"));
    m_service->touch();
    const auto gate = std::make_shared<testsupport::Gate>();
    std::atomic<bool> pictureAsked{false};
    // The flag shows that the child has reached the picture downloads, i.e. that it is partway
    // through filling a fresh cache.
    m_service->setObserver([&pictureAsked](const std::string& path) {
        if (path.starts_with("/pictures/")) {
            pictureAsked = true;
        }
    });
    // Every picture answer is held, so the child cannot finish before it is killed.
    m_service->setFault("/pictures/*", Fault::slow(gate));

    const std::string homeVariable = "KG_WALL_CHILD_HOME=" + home().string();
    const std::string serviceVariable = "KG_WALL_CHILD_SERVICE=" + m_service->base();
    std::vector<std::string> environment = {homeVariable, serviceVariable};
    // Variables starting with GTEST_ are left out, so the parent's GoogleTest settings do not
    // change which test the child runs.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("GTEST_")) {
            environment.emplace_back(*variable);
        }
    }
    std::vector<char*> envp = base::cStringArray(environment);
    // The running binary is found through the Linux /proc link and started again with a filter for
    // the child test alone.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WallUpdateTest.ChildRunsAnUpdateUntilKilled";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Kills only after a picture was asked for; a timeout is reported, and the kill goes ahead
    // anyway.
    EXPECT_TRUE(runUntil([&] { return pictureAsked.load(); }));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Opened after the child is reaped, so the held request is released.
    gate->open();
    // The child must have ended by the signal, not finished on its own.
    EXPECT_TRUE(WIFSIGNALED(status));

    // A new start of the process: the same prime cache, whole; the half-filled one is gone.
    reopenWithService();
    EXPECT_EQ(primeID("More"), beforeID);
    // The folder for the next ID still exists just after reopening.
    EXPECT_TRUE(
        base::Files::isDirectory(KGCache::rootDirectory() / "More" / std::to_string(beforeID + 1)))
        << "the child got as far as filling the fresh cache";
    const auto cache = KGCacheManager::instance().primeCacheForKey("More");
    EXPECT_EQ(cache->cacheID(), beforeID);
    EXPECT_EQ(kgSnapshot(primeFolder("More")), before);
    // After the prime cache has been asked for, the half-filled folder for the next ID is gone.
    EXPECT_FALSE(
        base::Files::exists(KGCache::rootDirectory() / "More" / std::to_string(beforeID + 1)));
    EXPECT_EQ(KGContentReadAgent::instance().bannersForPage("More").size(), 2u);
}

} // namespace

namespace {

/// The pages an update fetches and gives up, and what the prime caches hold, for cases that
/// must leave everything as it was.
class WallUpdateFailureTest : public WallUpdateTest {
protected:
    void SetUp() override {
        WallUpdateTest::SetUp();
        // A good update first, so both pages have a prime cache the failure cases can compare
        // against.
        runUpdate();
        // Each literal is copied into a string, so it can serve as a map key.
        for (const std::string page : {"More", "Help"}) {
            m_beforeID[page] = primeID(page);
            m_before[page] = kgSnapshot(primeFolder(page));
            // An empty snapshot would make the later comparisons prove nothing.
            ASSERT_FALSE(m_before[page].empty());
        }
    }
    void TearDown() override {
        // The fault is cleared here too, so one left behind by a failed assertion cannot reach a
        // later test.
        KGCache::setWriteFaultForTesting(nullptr);
        WallUpdateTest::TearDown();
    }

    /// The lines that end the update's attempts at a page.
    static std::vector<std::string> attemptLines(const walltest::WallLogCapture& log) {
        std::vector<std::string> lines;
        for (const auto& line : log.problems()) {
            // Only the line that ends an attempt is kept, not the rest of the log.
            if (line.find("an error occurred during updating") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    /// The update gave up `page` (three attempts), renewed the other one, and `page`'s prime
    /// cache is the one before, untouched and still shown.
    void expectOnlyFailed(const std::shared_ptr<KGContentUpdateAgent>& agent,
                          const std::string& page, const walltest::WallLogCapture& log) {
        // Each case fails exactly one of the two pages.
        const std::string other = page == "More" ? "Help" : "More";
        EXPECT_EQ(agent->failedPages(), std::vector<std::string>{page});
        EXPECT_EQ(agent->renewedPages(), std::vector<std::string>{other});
        expectUnchanged(page);
        EXPECT_EQ(log.count("an error occurred during updating"), 3u) << "one line per attempt";
        // The other page renewed, so its new prime ID and snapshot become the baseline for the
        // next case.
        m_beforeID[other] = primeID(other);
        m_before[other] = kgSnapshot(primeFolder(other));
    }

    void expectUnchanged(const std::string& page) {
        // Checks the ID in the configuration, the ID the cache manager uses, the files themselves,
        // and that the reader still shows the page.
        EXPECT_EQ(primeID(page), m_beforeID[page]);
        EXPECT_EQ(KGCacheManager::instance().primeCacheForKey(page)->cacheID(), m_beforeID[page]);
        EXPECT_EQ(kgSnapshot(primeFolder(page)), m_before[page]);
        auto& reader = KGContentReadAgent::instance();
        if (page == "More") {
            EXPECT_EQ(reader.bannersForPage("More").size(), 2u);
        } else {
            EXPECT_FALSE(reader.documentForPage("Help").html.empty());
        }
    }

    /// New documents; with `newPictures` the banners' pictures get new addresses, so that they
    /// are downloaded rather than linked from the prime cache.
    void publishAgain(bool newPictures) {
        m_service->touch();
        // Without new addresses, the pictures already in the prime cache are linked rather than
        // downloaded.
        if (newPictures) {
            m_service->setBannersDocument(
                m_service->sampleBannersDocument(2, 3, "?round=" + std::to_string(++m_round)));
        }
    }

    std::map<std::string, std::int64_t> m_beforeID;
    std::map<std::string, std::map<std::string, std::string>> m_before;
    int m_round = 0;
};

TEST_F(WallUpdateFailureTest, AWriteThatFailsFailsTheUpdateAndThePrimeCacheStaysWhole) {
    struct Case {
        std::string why;
        std::string page;
        std::string urlPart;
        bool newPictures = true;
        /// Only the n-th write of such a URL after the banners document's fails (0: every one).
        int nth = 0;
    };
    const std::vector<Case> cases = {
        {"a downloaded picture", "More", "/pictures/"},
        {"a picture linked from the prime cache", "More", "/pictures/", false},
        {"the page document", "More", "/kitegrids/live/"},
        {"the wall information", "More", "More.kitegridInfo"},
        {"the badge rules", "More", "More.badges"},
        {"the banner list", "More", "More.banners"},
        {"the file list", "More", "More.files", true, 1},
        {"the file list with the pictures", "More", "More.files", true, 2},
        {"the help page's HTML", "Help", "Help.html"},
        {"a help file linked from the prime cache", "Help", "/files/"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.why);
        walltest::WallLogCapture log;
        publishAgain(item.newPictures);
        // The predicate is asked about each cache write by URL and returns true for the write that
        // must fail.
        KGCache::setWriteFaultForTesting(
            [part = item.urlPart, nth = item.nth,
             seen = std::make_shared<std::atomic<int>>(0)](std::string_view url) {
                if (url.find("/kitegrids/live/") != std::string_view::npos) {
                    *seen = 0; // a new attempt
                }
                if (url.find(part) == std::string_view::npos) {
                    return false;
                }
                // With nth 2 the first matching write in an attempt counts 1 and passes; the
                // second counts 2 and fails.
                return nth == 0 || ++*seen == nth;
            });
        const auto agent = runUpdate();
        // Cleared before the checks, so reading the prime cache meets no fault.
        KGCache::setWriteFaultForTesting(nullptr);
        expectOnlyFailed(agent, item.page, log);
        // The line that ends the update names the write's own cause, not the answer.
        const auto lines = attemptLines(log);
        ASSERT_FALSE(lines.empty());
        // The last attempt's line must carry the injected write failure's message, not a message
        // about the answer.
        EXPECT_NE(lines.back().find("No space left on device"), std::string::npos)
            << lines.back();
        EXPECT_EQ(lines.back().find("cannot be processed"), std::string::npos) << lines.back();
    }
}

TEST_F(WallUpdateFailureTest, ASwitchThatCannotBeRecordedSwitchesNothing) {
    // The configuration's name is taken by a folder: no write of it can succeed.
    const auto path = KGConfig::instance().configPath();
    // The configuration file is replaced by a folder with content, so the file cannot be written
    // over it.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "blocked");
    publishAgain(true);
    std::vector<std::string> updated;
    auto observation = kgKitegridCenter().observe(
        KGKitegridPageWasUpdatedNotification, nullptr,
        [&updated](const base::Notification&) { updated.push_back("updated"); });
    walltest::WallLogCapture log;
    const auto agent = runUpdate();
    // Runs the loop for no time, so any page-updated notification already queued is delivered
    // before the check.
    base::RunLoop::main().runUntil([] { return false; }, 0.0);
    EXPECT_EQ(agent->failedPages(), (std::vector<std::string>{"More", "Help"}));
    const auto lines = attemptLines(log);
    ASSERT_FALSE(lines.empty());
    // The message comes from std::errc::is_a_directory, so it matches this platform's wording.
    EXPECT_NE(lines.back().find("cannot be recorded (" +
                                std::make_error_code(std::errc::is_a_directory).message() + ")"),
              std::string::npos)
        << lines.back();
    EXPECT_TRUE(updated.empty());
    // The in-memory value is still the old ID, so a later successful write cannot record the
    // failed switch.
    EXPECT_EQ(KGConfig::instance().objectForKey("kgPrimeCacheID_More").asInteger(),
              m_beforeID["More"])
        << "no switch kept in memory for a later write to record";
    // The folder is removed first, so the configuration can be read and the pages checked.
    std::filesystem::remove_all(path);
    expectUnchanged("More");
    expectUnchanged("Help");
    observation.dispose();
}

TEST_F(WallUpdateFailureTest, WhatADocumentAsksForIsBoundedAndOverACapTheUpdateFails) {
    const auto localhost = "http://localhost:" + std::to_string(m_service->port());
    const auto origin = "http://127.0.0.1:" + std::to_string(m_service->port());
    const auto helpWithFiles = [this](const std::vector<std::string>& files) {
        auto document = m_service->sampleHelpDocument();
        document["files"] = files;
        m_service->setHelpDocument(document);
    };
    // Moves every banner picture to `base`, keeping the path from "/pictures/" onwards.
    const auto bannersWith = [this](int slots, int bannersPerSlot, const std::string& base) {
        auto document = m_service->sampleBannersDocument(slots, bannersPerSlot, "?many");
        for (auto& slot : document["slots"]["premium_with_filters"]) {
            for (auto& banner : slot["banners"]["en"]["premium"]) {
                auto& set = banner["images_set"];
                auto address = set["240x426"].get<std::string>();
                set["240x426"] = base + address.substr(address.find("/pictures/"));
            }
        }
        m_service->setBannersDocument(document);
    };
    // 70 slots of 20 pictures are published, so in the large cases a limit stops the update rather
    // than a missing file.
    for (int slot = 0; slot < 70; ++slot) {
        for (int banner = 0; banner < 20; ++banner) {
            m_service->setFile("/pictures/" + std::to_string(slot) + "-" +
                                   std::to_string(banner) + ".png",
                               wallservice::makePicture(8, 8, 0x203040, 0x405060));
        }
    }
    std::vector<std::string> manyFiles;
    // 101 files, 0 to 100.
    for (int index = 0; index <= 100; ++index) {
        const auto path = "/files/many-" + std::to_string(index) + ".txt";
        m_service->setFile(path, "file " + std::to_string(index));
        manyFiles.push_back(m_service->base() + path.substr(1));
    }
    struct Case {
        std::string why;
        std::string page;
        std::function<void()> prepare;
        // The default cap; only the byte case lowers it.
        std::size_t downloadCap = KGContentUpdateAgent::kMaxUpdateBytes;
        /// Requests that must not be made.
        std::string neverAsked = "/never";
    };
    // Each case breaks only one page; the neverAsked path shows that the limit stops the fetch
    // before the request is sent.
    const std::vector<Case> cases = {
        {"101 files", "Help", [&] { helpWithFiles(manyFiles); },
         KGContentUpdateAgent::kMaxUpdateBytes, "/files/many-"},
        {"65 slots", "More", [&] { bannersWith(65, 1, origin); }},
        {"a slot of 17 banners", "More", [&] { bannersWith(1, 17, origin); }},
        {"a file on another host", "Help",
         [&] { helpWithFiles({origin + "/files/notes.txt", localhost + "/files/logo.png"}); }},
        {"pictures on another host", "More", [&] { bannersWith(2, 3, localhost); },
         KGContentUpdateAgent::kMaxUpdateBytes, "/pictures/"},
        {"more bytes than the update may fetch", "Help",
         [&] {
             // Each file is within what is left when it starts; together they are not.
             std::vector<std::string> files;
             for (const auto* name : {"a.bin", "b.bin", "c.bin"}) {
                 m_service->setFile(std::string("/files/") + name, std::string(12 * 1024, 'x'));
                 files.push_back(origin + "/files/" + name);
             }
             helpWithFiles(files);
         },
         32 * 1024},
        {"a file redirected to another host", "Help",
         [&] {
             // The file answers with a redirect to the other host name, so following it would
             // leave the allowed host.
             m_service->setFault("/files/moved.png",
                                 Fault::redirect(localhost + "/files/logo.png"));
             helpWithFiles({origin + "/files/moved.png"});
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.why);
        walltest::WallLogCapture log;
        // Fresh sample documents for each case, so only what prepare changes breaks the page.
        m_service->touch();
        m_service->clearRecords();
        m_service->setHelpDocument(m_service->sampleHelpDocument());
        m_service->setBannersDocument(m_service->sampleBannersDocument(2, 3));
        item.prepare();
        // Built directly rather than through runUpdate, so the download cap can be set before the
        // start.
        auto agent = KGContentUpdateAgent::make();
        agent->setDownloadCap(item.downloadCap);
        auto watcher = std::make_shared<FinishWatcher>();
        agent->setDelegate(watcher);
        agent->startContentUpdate();
        ASSERT_TRUE(runUntil([&] { return watcher->finished.load(); }));
        expectOnlyFailed(agent, item.page, log);
        // Defaults to "/never", a path that is never published, so cases without a named path pass
        // this check.
        EXPECT_EQ(m_service->requestCount(item.neverAsked), 0u);
    }

    // Hosts the configuration names are fetched from too.
    base::Files::writeAtomically(
        resources() / "services.json",
        std::string_view(R"({"kitegrid": {"resource_hosts": "elsewhere.example, LOCALHOST"}})"));
    auto keys = KGServiceKeys::fromServicesConfiguration(
        analytics::ServicesConfiguration::loadFiles(resources() / "services.json", {}));
    // The service addresses and phone keys are filled in after the configuration is read, so only
    // the resource hosts come from the file.
    keys.contentAddress = m_service->base();
    keys.apiAddress = m_service->apiURL();
    keys.phoneSDKKey = wallservice::kSDKKey;
    keys.phoneAESKey = wallservice::kAESKey;
    reopen(keys);
    m_service->touch();
    helpWithFiles({origin + "/files/notes.txt", localhost + "/files/logo.png"});
    bannersWith(2, 3, localhost);
    walltest::WallLogCapture log;
    EXPECT_EQ(runUpdate()->renewedPages(), (std::vector<std::string>{"More", "Help"}));
    // A clean update logs no problem at all.
    EXPECT_TRUE(log.problems().empty()) << log.problems().front();
}

TEST_F(WallUpdateFailureTest, ASlotWhosePictureAddressesDoNotParseFailsTheAttempt) {
    auto document = m_service->sampleBannersDocument(2, 2, "?bad");
    // Every candidate of slot 1 gets an address that does not parse.
    for (auto& banner : document["slots"]["premium_with_filters"][1]["banners"]["en"]["premium"]) {
        banner["images_set"]["240x426"] = "not an address";
    }
    m_service->setBannersDocument(document);
    m_service->touch();
    walltest::WallLogCapture log;
    // With no usable candidate, slot 1 fails the More page.
    expectOnlyFailed(runUpdate(), "More", log);

    // One bad candidate of a slot is passed over like a picture that does not load.
    document["slots"]["premium_with_filters"][1]["banners"]["en"]["premium"][0]["images_set"]
            ["240x426"] = m_service->base() + "pictures/1-0.png?good";
    m_service->setBannersDocument(document);
    m_service->touch();
    EXPECT_EQ(runUpdate()->renewedPages(), (std::vector<std::string>{"More", "Help"}));
    EXPECT_EQ(KGContentReadAgent::instance().bannersForPage("More").size(), 2u);
}

TEST_F(WallUpdateTest, AnUpdateRequestWhileOneRunsIsDroppedNotQueued) {
    const auto gate = std::make_shared<testsupport::Gate>();
    // The page document's answer is held, so the first update is still running when the second is
    // asked for.
    m_service->setFault("/kitegrids/live/*", Fault::slow(gate));
    auto& wall = KGKitegrid::instance();
    wall.updateContent();
    ASSERT_TRUE(runUntil([&] { return m_service->requestCount("/kitegrids/live/") == 1; }));
    const auto running = wall.contentUpdateAgent();
    ASSERT_NE(running, nullptr);
    wall.updateContent();
    // The second request leaves the running agent in place instead of starting or queueing
    // another.
    EXPECT_EQ(wall.contentUpdateAgent(), running);
    gate->open();
    // The fault is cleared after the gate opens, so any later request answers normally.
    m_service->setFault("/kitegrids/live/*", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !wall.isUpdating(); }));
    // One request for each of these paths: the dropped request made none of its own.
    EXPECT_EQ(m_service->requestCount("/kitegrids/live/"), 1u);
    EXPECT_EQ(m_service->requestCount("/about/"), 1u);
}

TEST_F(WallUpdateTest, LaunchAndEachReturnToTheForegroundOpenASession) {
    auto& wall = KGKitegrid::instance();
    std::size_t wallForegrounds = 0;
    auto observation = kgKitegridCenter().observe(
        KGApplicationWillEnterForegroundNotification, nullptr,
        [&wallForegrounds](const base::Notification&) { ++wallForegrounds; });
    auto& center = base::NotificationCenter::defaultCenter();
    // Launch and the return to the foreground each start a new session.
    for (const auto event : {base::kApplicationDidFinishLaunchingNotification,
                             base::kApplicationWillEnterForegroundNotification}) {
        SCOPED_TRACE(std::string(event));
        // An impression is recorded before each event, so the check below shows the event forgot
        // it.
        wall.considerImpressionForBannerId("seen");
        m_service->clearRecords();
        center.post(event);
        EXPECT_FALSE(wall.wasImpressionInCurrentSessionForBannerId("seen"));
        // The only call made is the session call.
        ASSERT_TRUE(runUntil([&] { return m_service->calls().size() == 1; }));
        EXPECT_EQ(m_service->calls().front().method, "session");
    }
    // The wall's own notification is posted for the return to the foreground only, not at launch.
    EXPECT_EQ(wallForegrounds, 1u) << "only the return to the foreground";
    observation.dispose();
}

TEST_F(WallUpdateTest, TheBuiltInPagesServeOnceTheServiceConfigurationIsGone) {
    // Built-in pages for the phone family only: one banner with no pictures and a plain HTML Help
    // page.
    const auto more = resources() / "Baked" / "iphone" / "More";
    const auto help = resources() / "Baked" / "iphone" / "Help";
    base::Files::createDirectories(more);
    base::Files::createDirectories(help);
    const json slot = {
        {"banners", {{"en", {{"premium", {{{"banner_id", "built-in"}, {"type", "premium"}}}}}}}}};
    base::Files::writeAtomically(
        more / "WW.json",
        base::Json::dump(json{{"pageNumber", "1"}, {"slots", {{"premium_with_filters", {slot}}}}}));
    base::Files::writeAtomically(help / "EN.json",
                                 base::Json::dump(json{{"html", "<p>built in</p>"}}));
    EXPECT_EQ(runUpdate()->renewedPages().size(), 2u);
    auto& reader = KGContentReadAgent::instance();
    // The service's two banners win over the single built-in one while the service is configured.
    ASSERT_EQ(reader.bannersForPage("More").size(), 2u) << "the service's banners";

    // The next start has no wall service: the pieces cached for the service's address cannot
    // show the pages.
    reopen();
    const auto banners = reader.bannersForPage("More");
    ASSERT_EQ(banners.size(), 1u);
    // Only the built-in banner is shown now.
    EXPECT_EQ(banners.front()->bannerId(), "built-in");
    const auto document = reader.documentForPage("Help");
    EXPECT_EQ(std::string(document.html.begin(), document.html.end()), "<p>built in</p>");
}

} // namespace
