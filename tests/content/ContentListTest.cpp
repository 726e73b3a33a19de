/*
 * Drives a resources provider ("hub") against the fixture's local HTTP server, where a list
 * handler serves the content list as JSON and a file handler serves artwork and filter files. Each
 * test checks what the provider keeps, downloads, tags, removes, logs and archives. Most tests
 * follow one order: set the list or handler, create the provider, call loadNetworkResources,
 * waitFor a condition, then settle so queued main-thread work has run before any check. m_gate
 * holds a server answer until the test opens it, which is how overlapping or late answers are
 * staged.
 */
#include "ContentTestSupport.h"

#include "content/TSNDownloadableItem.h"
#include "platform/base/Clock.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/imaging/FilterFile.h"
#include "platform/imaging/Recipe.h"
#include "platform/net/Url.h"
#include "platform/svg/Document.h"

#include <nlohmann/json.hpp>

#include <thread>

using contenttest::Answer;
using contenttest::ContentFixture;
using contenttest::LogCapture;

namespace {

// One artwork entry of the list; only id and url vary. For example, artworkEntry(900,
// fileURL("900.svg")) yields {"id":900,"url":…,"display_size":100,"list_size":60}.
nlohmann::json artworkEntry(std::uint64_t id, const std::string& url) {
    return {{"id", id}, {"url", url}, {"display_size", 100}, {"list_size", 60}};
}

// The whole list has a single artworks section, id 1, with the given title and items. The
// "filters" key is written only when filters is non-empty, so a list without filters has no such
// key rather than an empty array.
std::string contentList(const std::string& title, const std::vector<nlohmann::json>& artworks,
                        const std::vector<nlohmann::json>& filters = {}) {
    nlohmann::json document = {
        {"artworks",
         {{"sections", {{{"id", 1}, {"loc_title", title}, {"items", artworks}}}}}}};
    if (!filters.empty()) {
        document["filters"] = filters;
    }
    return document.dump();
}

// Maps each regular file's path, relative to folder and including subfolders, to its size. With
// the error_code overload a missing folder gives an empty map instead of throwing. Comparing two
// snapshots shows any file written, removed or resized.
std::map<std::string, std::uintmax_t> folderState(const std::filesystem::path& folder) {
    std::map<std::string, std::uintmax_t> state;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            state[std::filesystem::relative(entry.path(), folder).string()] = entry.file_size();
        }
    }
    return state;
}

// Records, in call order, every collection it is told of and every artwork update as an (id,
// itemState) pair. Tests use it to count updates and to compare the last collection with the
// provider's.
class RecordingArtworksListener : public TSNArtworksProviderListener {
public:
    void collectionUpdated(const std::shared_ptr<TSNSVGArtworksCollection>& collection) override {
        collections.push_back(collection);
    }
    void artworkUpdated(const std::shared_ptr<TSNSVGArtwork>& artwork) override {
        updates.emplace_back(artwork->id(), artwork->itemState());
    }
    std::vector<std::shared_ptr<TSNSVGArtworksCollection>> collections;
    std::vector<std::pair<std::uint64_t, unsigned>> updates;
};

using ContentListTest = ContentFixture;

// Each case serves one unusable answer to a provider that already holds a list. The provider must
// keep the same collection objects and the documents folder unchanged, log exactly one problem and
// fetch no item.
TEST_F(ContentListTest, BadAnswersKeepTheContentAndSayOnceWhatHappened) {
    const std::string valid = contentList("Fresh", {artworkEntry(900, fileURL("900.svg"))});
    // Ten bytes past kMaxDocumentBytes of spaces, then "{}": the body would still parse as JSON,
    // so only its size can reject it.
    std::string huge(AppSettingsLoader::kMaxDocumentBytes + 10, ' ');
    huge += "{}";
    struct Case {
        std::string name;
        Answer answer;
    };
    // As the case names pair them, Answer takes a status, body, content type and headers, then a
    // truncated-body flag, a slow-answer flag and a redirect target. The last case lists an id of
    // 0, an id of 2^31 and an entry with no id.
    const std::vector<Case> cases = {
        {"304 without a cached copy", {304, "", "text/plain"}},
        {"404 with an HTML page", {404, "<html>missing</html>", "text/html"}},
        {"500 with an HTML page", {500, "<html>oops</html>", "text/html"}},
        {"200 that is not JSON", {200, "<html>hello</html>", "text/html"}},
        {"200 with a JSON array", {200, "[1, 2]"}},
        {"truncated body", {200, valid, "application/json", {}, true}},
        {"body over the cap", {200, huge}},
        {"slower than the timeout", {200, valid, "application/json", {}, false, true}},
        {"redirect to http", {200, "", "", {}, false, false, m_server.url("/api/lists")}},
        {"every artwork id unusable",
         {200, contentList("Broken", {artworkEntry(0, fileURL("0.svg")),
                                      artworkEntry(2147483648ULL, fileURL("big.svg")),
                                      {{"url", fileURL("none.svg")}, {"display_size", 9}, {"list_size", 9}}})}},
    };
    // The documents folder and the list cache carry over from one case to the next; only the
    // provider is created anew each time.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The answer is captured by value, so the handler does not depend on the loop variable.
        setListHandler([answer = item.answer](const httplib::Request&) { return answer; });
        auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
        // Only the slow answer is meant to time out: the others get a limit a loaded machine
        // never reaches (0.3 s for every case once timed out a good answer and logged the wrong
        // problem).
        const bool slow = item.name == "slower than the timeout";
        hub->configService()->settingsLoader()->setTimeoutsForTesting(2.0, slow ? 0.3 : 30.0);
        // Settles first so the starting list, whose 8 sections are checked below, is in place
        // before the baseline snapshot and log capture are taken.
        settle(hub);
        const auto artworks = hub->svgaArtworkCollection();
        const auto filters = hub->filtersCollection();
        ASSERT_TRUE(artworks);
        // Taken before the load: equality after it shows the bad answer neither wrote nor removed
        // any file.
        const auto files = folderState(documents());
        // Started after settling, so only problems raised by this load count toward the single one
        // expected.
        LogCapture log;
        // listRequests accumulates across cases on the same server, so the wait below compares
        // against this count to see this case's own request.
        const auto requestsBefore = listRequests().size();
        hub->loadNetworkResources();
        // Waiting for the request before the problem ties the logged problem to this load.
        ASSERT_TRUE(waitFor([&] { return listRequests().size() > requestsBefore; }));
        ASSERT_TRUE(waitFor([&] { return !log.problems().empty(); }));
        settle(hub);
        // shared_ptr equality is identity: the provider must keep the very same objects, not build
        // equal ones.
        EXPECT_EQ(hub->svgaArtworkCollection(), artworks);
        EXPECT_EQ(hub->filtersCollection(), filters);
        EXPECT_EQ(hub->svgaArtworkCollection()->sections.size(), 8u);
        EXPECT_EQ(folderState(documents()), files);
        EXPECT_EQ(log.problems().size(), 1u) << ::testing::PrintToString(log.problems());
        EXPECT_EQ(fileHits("900.svg"), 0);
        // Only a body that parses is cached (the last case's does).
        const auto cached = hub->configService()->settingsLoader()->cache().cachePathForURL(listURL());
        // Comparing addresses picks out the last case, the only one whose body parses.
        EXPECT_EQ(base::Files::exists(cached), &item == &cases.back());
    }
}

// A content service on this machine without --allow-loopback-http: however often the list is
// asked for, its refused address is named once (by the HTTP layer), not at every load.
TEST_F(ContentListTest, ARefusedListAddressIsNamedOnceHoweverOftenItIsAsked) {
    // Clears the record of addresses already named, so a refusal logged by an earlier test cannot
    // hide the one expected here.
    net::Url::forgetNamedRefusalsForTesting();
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    // Settling while loopback is still allowed keeps start-up work out of the capture, which
    // should then see only the three refused loads.
    settle(hub);
    net::Url::setLoopbackHttpAllowed(false);
    LogCapture log;
    for (int load = 0; load < 3; ++load) {
        hub->loadNetworkResources();
        settle(hub);
    }
    // Restored before any check, so later tests can reach the local server even if an expectation
    // here fails.
    net::Url::setLoopbackHttpAllowed(true);
    // The refusal happens before anything is sent: the server sees no request at all.
    EXPECT_TRUE(listRequests().empty());
    EXPECT_EQ(log.problems(),
              std::vector<std::string>{"net: plain http is refused for 127.0.0.1; it is allowed "
                                       "only for loopback with --allow-loopback-http"});
}

// A provider configured from services.json applies a new list with two artworks and two filters.
// It downloads and tags each file, removes the leftover item 102 and archives the list for the
// next start.
TEST_F(ContentListTest, NewListAppliedFilesDownloadedAndTaggedDroppedItemRemoved) {
    // The endpoint comes from the user's services.json.
    const auto config = base::AppFolders::config() / "services.json";
    // Writes the server's base URL as the content endpoint. provider(), called without a URL, must
    // derive listURL from it, as checked a few lines on.
    base::Files::writeAtomically(
        config, R"({"content": {"endpoint": ")" + m_server.url("") + R"("}})");
    // Last session left a downloaded file for artwork 102.
    const auto artworksFolder = documents() / "artworks";
    base::Files::createDirectories(artworksFolder);
    // The hash attribute makes 102.svg look like a file downloaded earlier. Item 102 is absent
    // from the new list, so its file must be removed.
    base::Files::writeAtomically(artworksFolder / "102.svg", std::string("<svg/>"));
    base::ExtendedAttributes::setString(artworksFolder / "102.svg", kTSNRemoteFileHashAttribute,
                                        "/artworks/v1/102.svg");

    setList(contentList("New", {artworkEntry(101, fileURL("101-v2.svg")),
                                artworkEntry(900, fileURL("900.svg"))},
                        {{{"id", 1}, {"filter_name", "Warm"}, {"url", fileURL("1-v2.fx")}},
                         {{"id", 30}, {"filter_name", "Ink"}, {"url", fileURL("30.fx")}}}));
    auto hub = TSNResourcesProvider::provider();
    EXPECT_EQ(hub->configService()->contentListURL(), listURL());
    auto listener = std::make_shared<RecordingArtworksListener>();
    hub->artworksProvider()->addListener(listener);
    hub->loadNetworkResources();

    // Ready only when there is exactly one section, there are two config filters and every
    // downloadable item in both collections is Available. Checking item states alone could pass on
    // the starting list before the new one arrives.
    const auto allAvailable = [&] {
        const auto artworks = hub->svgaArtworkCollection();
        const auto filters = hub->filtersCollection();
        if (!artworks || artworks->sections.size() != 1 || filters->configFilters().size() != 2) {
            return false;
        }
        for (const auto& item : artworks->downloadableItems()) {
            if (item->itemState() != TSNItemStateAvailable) {
                return false;
            }
        }
        for (const auto& item : filters->downloadableItems()) {
            if (item->itemState() != TSNItemStateAvailable) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitFor(allAvailable));
    settle(hub);

    EXPECT_EQ(hub->svgaArtworkCollection()->sections[0].title, "New");
    // Files are named by item id and tagged with the path they were fetched from. For example,
    // 101's file stays artworks/101.svg but carries /files/101-v2.svg, so a new version replaces
    // the same file.
    for (const auto& [file, hash] : std::vector<std::pair<std::string, std::string>>{
             {"artworks/101.svg", "/files/101-v2.svg"},
             {"artworks/900.svg", "/files/900.svg"},
             {"filters/1.fx", "/files/1-v2.fx"},
             {"filters/30.fx", "/files/30.fx"}}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(tsn_isFileCurrent(documents() / file, hash));
    }
    EXPECT_FALSE(base::Files::exists(artworksFolder / "102.svg"));
    // The filter's file URL points into the local documents folder, not at the server.
    EXPECT_EQ(hub->filtersCollection()->filterWithId(30)->fileURL(), documents() / "filters/30.fx");
    ASSERT_FALSE(listener->collections.empty());
    EXPECT_EQ(listener->collections.back(), hub->svgaArtworkCollection());
    // Exactly one update to Available for 900: the download is reported once, not repeated.
    EXPECT_EQ(std::count(listener->updates.begin(), listener->updates.end(),
                         std::make_pair(std::uint64_t{900}, unsigned{TSNItemStateAvailable})),
              1);

    // The next launch starts from the archived list and finds every file current.
    auto next = TSNResourcesProvider::providerWithContentListURL({});
    EXPECT_EQ(next->svgaArtworkCollection()->sections[0].title, "New");
    EXPECT_EQ(next->filtersCollection()->configFilters().size(), 2u);
    // After this start settles, 900.svg still has one hit, so the archived files were found
    // current and nothing was fetched again.
    next->artworksProvider()->noUpdates();
    settle(next);
    EXPECT_EQ(fileHits("900.svg"), 1);
}

// The first list request is held at m_gate while a second load gets the newer list. Once released,
// the older answer must be logged as older and dropped.
TEST_F(ContentListTest, OfTwoOverlappingAnswersTheNewerWins) {
    std::atomic<int> requests{0};
    const std::string older = contentList("Older", {artworkEntry(901, fileURL("901.svg"))});
    const std::string newer = contentList("Newer", {artworkEntry(902, fileURL("902.svg"))});
    setListHandler([&, older, newer](const httplib::Request&) {
        // ++ on the atomic yields the new value, so only the first request blocks on the gate.
        const int request = ++requests;
        testsupport::wakeMainLoop();
        if (request == 1) {
            m_gate.wait();
            return Answer{200, older};
        }
        return Answer{200, newer};
    });
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    hub->loadNetworkResources();
    // The second load starts only once the first request has reached the server, so the two truly
    // overlap.
    ASSERT_TRUE(waitFor([&] { return requests.load() == 1; }));
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] { return hub->svgaArtworkCollection()->sections[0].title == "Newer"; }));
    // Capture starts after the newer list is applied, so the awaited message can only come from
    // releasing the held answer.
    LogCapture log;
    m_gate.open();
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : log.lines()) {
            if (line.message.find("older content list answer") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    settle(hub);
    EXPECT_EQ(hub->svgaArtworkCollection()->sections[0].title, "Newer");
    // No file from the older list was fetched.
    EXPECT_EQ(fileHits("901.svg"), 0);
}

// 700.svg's download is held at the gate while a second list drops item 700. When the transfer
// completes, nothing from it may remain.
TEST_F(ContentListTest, DownloadOfAnItemANewerListDroppedWritesNothing) {
    std::atomic<bool> heldFileServed{false};
    setFileHandler([&](const std::string& name, httplib::Response& response) {
        if (name == "700.svg") {
            m_gate.wait();
            heldFileServed = true;
        }
        response.set_content(fileBody(name), "image/svg+xml");
    });
    setList(contentList("First", {artworkEntry(700, fileURL("700.svg"))}));
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    hub->loadNetworkResources();
    // The second list is set only after 700.svg's request has reached the server, so that download
    // is in flight when the item is dropped.
    ASSERT_TRUE(waitFor([&] { return fileHits("700.svg") == 1; }));
    setList(contentList("Second", {artworkEntry(701, fileURL("701.svg"))}));
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] {
        return tsn_isFileCurrent(documents() / "artworks/701.svg", "/files/701.svg");
    }));
    m_gate.open();
    ASSERT_TRUE(waitFor([&] { return heldFileServed.load(); }));
    // The dropped transfer's partial file goes once its end reaches the main thread, which a
    // loaded machine can hold back past a settle.
    EXPECT_TRUE(waitFor([&] {
        settle(hub);
        return folderState(documents() / "artworks").size() == 2u; // 701.svg and the cache
    }));
    // Checked again after the wait: the held transfer has ended, yet 700.svg never appears and the
    // folder still holds two files.
    EXPECT_FALSE(base::Files::exists(documents() / "artworks/700.svg"));
    EXPECT_EQ(folderState(documents() / "artworks").size(), 2u);
}

// Version 1 of item 710 is held at the gate while a list naming version 2 arrives. Version 2 must
// be fetched without waiting, and the late version 1 must not overwrite it.
TEST_F(ContentListTest, ANewVersionQueuedWhileTheOldIsOnItsWayIsFetchedAndReported) {
    setFileHandler([&](const std::string& name, httplib::Response& response) {
        if (name == "710-v1.svg") {
            m_gate.wait();
        }
        response.set_content(fileBody(name), "image/svg+xml");
    });
    setList(contentList("First", {artworkEntry(710, fileURL("710-v1.svg"))}));
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] { return fileHits("710-v1.svg") == 1; }));
    setList(contentList("Second", {artworkEntry(710, fileURL("710-v2.svg"))}));
    hub->loadNetworkResources();
    const auto newVersionAvailable = [&] {
        const auto artwork = hub->svgaArtworkCollection()->artworkWithId(710);
        return artwork && artwork->remoteURL() == fileURL("710-v2.svg") &&
               artwork->itemState() == TSNItemStateAvailable;
    };
    // This wait succeeds while version 1 is still held, so the new version did not queue behind
    // the old transfer.
    ASSERT_TRUE(waitFor(newVersionAvailable));
    m_gate.open();
    settle(hub);
    // After the held version 1 is released and settled, the item still shows version 2 in memory,
    // on disk and, below, in the archive.
    EXPECT_TRUE(newVersionAvailable());
    EXPECT_TRUE(tsn_isFileCurrent(documents() / "artworks/710.svg", "/files/710-v2.svg"));
    // The archive says so too, for the next start.
    auto next = TSNResourcesProvider::providerWithContentListURL({});
    EXPECT_EQ(next->svgaArtworkCollection()->artworkWithId(710)->itemState(),
              unsigned{TSNItemStateAvailable});
}

// Each case answers one file in a way no reader can use. The good, tagged file already in place
// must stay byte for byte and keep its old tag, while the item is marked Failed.
TEST_F(ContentListTest, AnswersNoReaderCouldUseNeverReplaceAGoodFile) {
    struct Case {
        std::string name;
        std::string file; ///< the file that gets the bad answer
        std::function<void(httplib::Response&)> answer;
    };
    const std::vector<Case> cases = {
        {"no content", "101.svg", [](httplib::Response& r) { r.status = 204; }},
        {"200 without a body", "30.fx",
         [](httplib::Response& r) { r.set_content("", "application/octet-stream"); }},
        {"an SVG larger than SVGs may be", "101.svg",
         [](httplib::Response& r) {
             // One byte over the SVG size cap; the filter case likewise goes one byte over
             // FilterFile::kMaxBytes.
             r.set_content(std::string(svg::Document::kMaxDataBytes + 1, ' '), "image/svg+xml");
         }},
        {"a filter file larger than filter files may be", "30.fx",
         [](httplib::Response& r) {
             r.set_content(std::string(imaging::FilterFile::kMaxBytes + 1, ' '), "text/plain");
         }},
        {"no valid status line", "101.svg",
         [](httplib::Response& r) {
             // 1 is not a valid HTTP status code, even though a usable SVG body is sent.
             r.status = 1;
             r.set_content("<svg/>", "image/svg+xml");
         }},
    };
    const auto artwork = documents() / "artworks/101.svg";
    const auto filter = documents() / "filters/30.fx";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Both files are rewritten and tagged with an old path before each case. Every case thus
        // starts from a good file whose tag differs from the list's path, which forces a fetch.
        for (const auto& [file, hash] :
             {std::pair{artwork, "/files/old.svg"}, std::pair{filter, "/files/old.fx"}}) {
            base::Files::createDirectories(file.parent_path());
            base::Files::writeAtomically(file, fileBody(file.filename().string()));
            base::ExtendedAttributes::setString(file, kTSNRemoteFileHashAttribute, hash);
        }
        const std::string old = testsupport::readFile(item.file == "30.fx" ? filter : artwork);
        // Only item.file gets the bad answer; every other file is served normally, so just one
        // item can fail.
        setFileHandler([&item](const std::string& name, httplib::Response& response) {
            if (name == item.file) {
                item.answer(response);
            } else {
                response.set_content(fileBody(name), "application/octet-stream");
            }
        });
        setList(contentList("Bad", {artworkEntry(101, fileURL("101.svg"))},
                            {{{"id", 30}, {"filter_name", "Ink"}, {"url", fileURL("30.fx")}}}));
        // fileHits counts across cases, so the wait below needs a hit beyond this count to see a
        // fresh fetch.
        const int hitsBefore = fileHits(item.file);
        auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
        hub->loadNetworkResources();
        const bool isFilter = item.file == "30.fx";
        // Returns 0 when the item is missing from its collection. That never equals Failed, so the
        // wait keeps going.
        const auto state = [&]() -> unsigned {
            if (isFilter) {
                const auto found = hub->filtersCollection()->filterWithId(30);
                return found ? found->itemState() : 0u;
            }
            const auto found = hub->svgaArtworkCollection()->artworkWithId(101);
            return found ? found->itemState() : 0u;
        };
        // (The list kept from the case before may say "failed" already: wait for the fetch.)
        ASSERT_TRUE(waitFor(
            [&] { return fileHits(item.file) > hitsBefore && state() == TSNItemStateFailed; }));
        settle(hub);
        const auto path = isFilter ? filter : artwork;
        EXPECT_EQ(testsupport::readFile(path), old);
        // The old file was not re-tagged with the path of the rejected download.
        EXPECT_FALSE(tsn_isFileCurrent(path, "/files/" + item.file));
    }
}

// The filter file downloads fine, so the item is Available, but its content is not a filter.
// Reading it must fail and be logged once over five evaluations, until a new file replaces it.
TEST_F(ContentListTest, ABrokenFilterFileIsReadOnceUntilANewOneComes) {
    setFileHandler([](const std::string&, httplib::Response& response) {
        response.set_content("this is no filter file", "application/octet-stream");
    });
    setList(contentList("Any", {},
                        {{{"id", 31}, {"filter_name", "Broken"}, {"url", fileURL("31.fx")}}}));
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] {
        const auto filter = hub->filtersCollection()->filterWithId(31);
        return filter && filter->itemState() == TSNItemStateAvailable;
    }));
    settle(hub);
    const auto filter = hub->filtersCollection()->filterWithId(31);
    LogCapture log;
    // An 8×8 opaque red image serves as input.
    const imaging::Recipe photo =
        imaging::Recipe::constantColor({1.0f, 0.0f, 0.0f, 1.0f}).croppedTo({0, 0, 8, 8});
    for (int evaluation = 0; evaluation < 5; ++evaluation) {
        // processedImage still returns a result on every call, although the filter cannot be read.
        ASSERT_TRUE(filter->processedImage(photo));
    }
    EXPECT_EQ(log.problems().size(), 1u) << ::testing::PrintToString(log.problems());
    // After five evaluations with a single logged problem, the filter still holds no parsed
    // filters.
    EXPECT_FALSE(filter->filters());

    // A new file in its place is read.
    base::Files::writeAtomically(documents() / "filters/31.fx", fileBody("31.fx"));
    EXPECT_TRUE(filter->filters());
}

// The server declares 4000 bytes but sends five and stops. The item must fail with one logged
// problem and keep its old file, and the folder must hold only 101.svg and the cache, with no
// partial file.
TEST_F(ContentListTest, HalfSentFileFailsTheItemAndKeepsItsOldFile) {
    const auto old = documents() / "artworks/101.svg";
    base::Files::createDirectories(old.parent_path());
    base::Files::writeAtomically(old, std::string("<svg>old</svg>"));
    base::ExtendedAttributes::setString(old, kTSNRemoteFileHashAttribute, "/files/old.svg");
    setFileHandler([](const std::string&, httplib::Response& response) {
        // At offset 0 the callback writes "<svg>" and returns true. At any later offset it returns
        // false, ending the response short of its declared length.
        response.set_content_provider(4000, "image/svg+xml",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              return false;
                                          }
                                          sink.write("<svg>", 5);
                                          return true;
                                      });
    });
    setList(contentList("Half", {artworkEntry(101, fileURL("101.svg"))}));
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    LogCapture log;
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] {
        const auto artwork = hub->svgaArtworkCollection()->artworkWithId(101);
        return artwork && artwork->itemState() == TSNItemStateFailed;
    }));
    settle(hub);
    EXPECT_EQ(testsupport::readFile(old), "<svg>old</svg>");
    EXPECT_EQ(log.problems().size(), 1u) << ::testing::PrintToString(log.problems());
    EXPECT_EQ(folderState(documents() / "artworks").size(), 2u);
}

// Each artwork and filter is listed twice. Each file must be fetched once, one config filter kept,
// and the whole load must log exactly one problem.
TEST_F(ContentListTest, FileListedTwiceIsFetchedOnce) {
    const nlohmann::json filter = {{"id", 5}, {"filter_name", "Twice"}, {"url", fileURL("5.fx")}};
    setList(contentList("Any", {artworkEntry(903, fileURL("903.svg")),
                                artworkEntry(903, fileURL("903.svg"))},
                        {filter, filter}));
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    LogCapture log;
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] {
        return tsn_isFileCurrent(documents() / "filters/5.fx", "/files/5.fx") &&
               tsn_isFileCurrent(documents() / "artworks/903.svg", "/files/903.svg");
    }));
    settle(hub);
    EXPECT_EQ(fileHits("5.fx"), 1);
    EXPECT_EQ(fileHits("903.svg"), 1);
    EXPECT_EQ(hub->filtersCollection()->configFilters().size(), 1u);
    EXPECT_EQ(log.problems().size(), 1u) << ::testing::PrintToString(log.problems());
}

TEST_F(ContentListTest, LateListWaitsForTheNextStart) {
    // The manual clock lets the test move time forward while the list answer is held, with no real
    // waiting.
    base::ManualClockScope time;
    setListHandler([this](const httplib::Request&) {
        m_gate.wait();
        return Answer{200, contentList("Late", {artworkEntry(904, fileURL("904.svg"))})};
    });
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    const auto before = hub->svgaArtworkCollection();
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] { return listRequests().size() == 1; }));
    // 5.2 s pass by the provider's clock before the answer is released, so it arrives late.
    time.advance(5.2);
    m_gate.open();
    const auto lastSession = documents() / "artworks/artworks_last_session.backup";
    // Settling inside the wait lets main-thread work run, which is where the last-session backup
    // appears.
    ASSERT_TRUE(waitFor([&] {
        settle(hub);
        return base::Files::exists(lastSession);
    }));
    // The late list is not applied now: the collection object is unchanged and its artwork is not
    // fetched.
    EXPECT_EQ(hub->svgaArtworkCollection(), before);
    EXPECT_EQ(fileHits("904.svg"), 0);

    // The next start applies the late list and removes its backup. The start after that still
    // shows "Late", so the list was kept beyond that backup.
    auto next = TSNResourcesProvider::providerWithContentListURL({});
    settle(next);
    EXPECT_EQ(next->svgaArtworkCollection()->sections[0].title, "Late");
    EXPECT_FALSE(base::Files::exists(lastSession));
    auto third = TSNResourcesProvider::providerWithContentListURL({});
    EXPECT_EQ(third->svgaArtworkCollection()->sections[0].title, "Late");
}

// Both archives are damaged: the last-session file is not JSON and the regular backup is cut
// short. The provider must fall back to the 8-section list, remove the last-session file and leave
// a usable archive for the next start.
TEST_F(ContentListTest, UnreadableArchivesFallThroughToTheNextSource) {
    const auto folder = documents() / "artworks";
    base::Files::createDirectories(folder);
    base::Files::writeAtomically(folder / "artworks_last_session.backup", std::string("garbage"));
    base::Files::writeAtomically(folder / "artworks.backup", std::string("{\"format\": 1"));
    LogCapture log;
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    settle(hub);
    ASSERT_TRUE(hub->svgaArtworkCollection());
    EXPECT_EQ(hub->svgaArtworkCollection()->sections.size(), 8u);
    EXPECT_FALSE(base::Files::exists(folder / "artworks_last_session.backup"));
    // The built-in list replaced the damaged cache.
    auto next = TSNResourcesProvider::providerWithContentListURL({});
    EXPECT_EQ(next->svgaArtworkCollection()->sections.size(), 8u);
}

// addListener does not call back at once; the collection is delivered once the main loop runs.
// Listeners are held weakly, and a network status change brings a further notification.
TEST_F(ContentListTest, ListenersHearTheCollectionAfterRegisteringAndAreHeldWeakly) {
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    auto listener = std::make_shared<RecordingArtworksListener>();
    hub->artworksProvider()->addListener(listener);
    EXPECT_TRUE(listener->collections.empty());
    base::RunLoop::main().runUntilIdle();
    ASSERT_EQ(listener->collections.size(), 1u);
    EXPECT_EQ(listener->collections[0], hub->svgaArtworkCollection());

    auto gone = std::make_shared<RecordingArtworksListener>();
    hub->artworksProvider()->addListener(gone);
    std::weak_ptr<RecordingArtworksListener> weak = gone;
    gone.reset();
    base::RunLoop::main().runUntilIdle();
    // The listener was destroyed as soon as the test dropped its own reference, so the provider
    // kept no strong one.
    EXPECT_TRUE(weak.expired());

    // The return of the network makes the providers look for missing files; the artworks
    // provider tells its listeners even when nothing was missing.
    analytics::NetworkReachability::shared().setStatus(
        analytics::NetworkReachability::Status::ReachableViaWiFi);
    settle(hub);
    // The first listener has now heard exactly two collections: the one on registering and the one
    // after the network status change.
    EXPECT_EQ(listener->collections.size(), 2u);
}

// The first list answer is a 200 with a Last-Modified header; every later one is a 304 with no
// body. The cached body must then be replayed, and the stored value must be sent back on the next
// request.
TEST_F(ContentListTest, NotModifiedAnswerReplaysTheCachedListWithItsDate) {
    std::atomic<int> requests{0};
    const std::string list = contentList("Cached", {artworkEntry(905, fileURL("905.svg"))});
    setListHandler([&, list](const httplib::Request&) {
        if (++requests == 1) {
            return Answer{200, list, "application/json",
                          {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}};
        }
        return Answer{304, "", "text/plain"};
    });
    auto hub = TSNResourcesProvider::providerWithContentListURL(listURL());
    hub->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] { return hub->svgaArtworkCollection()->sections[0].title == "Cached"; }));
    const auto cacheFile = hub->configService()->settingsLoader()->cache().cachePathForURL(listURL());
    // The cache file is named by 64 characters, whatever the URL.
    EXPECT_EQ(cacheFile.filename().string().size(), 64u);

    // The end of the list's download writes the backup again: it must be done before the
    // backup is removed below.
    ASSERT_TRUE(waitFor([&] {
        const auto artwork = hub->svgaArtworkCollection()->artworkWithId(905);
        return artwork && (artwork->itemState() == TSNItemStateAvailable ||
                           artwork->itemState() == TSNItemStateFailed);
    }));
    settle(hub);
    // A fresh start from the built-in list, then the 304 brings the cached list back.
    base::Files::removeRecursive(documents() / "artworks/artworks.backup");
    auto third = TSNResourcesProvider::providerWithContentListURL(listURL());
    EXPECT_EQ(third->svgaArtworkCollection()->sections.size(), 8u);
    third->loadNetworkResources();
    ASSERT_TRUE(waitFor([&] { return third->svgaArtworkCollection()->sections[0].title == "Cached"; }));
    // The last recorded request carries the Last-Modified value stored with the cached list.
    EXPECT_EQ(listRequests().back(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

} // namespace
