/*
 * Tests the content model in two groups. The first group needs no fixture and checks these things:
 * how list ids and URLs are parsed, the filter and artwork collections built from JSON, and the
 * shipped catalogue and font list. The second group, ContentHubTest, uses ContentFixture's private
 * home and loopback server. It checks when an item has a file, how the hub loads and logs, and how
 * list thumbnails are drawn, cached and written to disk. The main screen scale and
 * TSNImageCache::shared() are shared by every test. So each test sets the scale it relies on and
 * waits on pendingWrites before looking at disk.
 */
#include "ContentTestSupport.h"

#include "content/TSNDownloadableItem.h"
#include "content/TSNImageCache.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/imaging/FilterFile.h"
#include "platform/svg/Document.h"
#include "platform/typeset/FontRegistry.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <latch>
#include <memory>
#include <semaphore>
#include <vector>

using contenttest::ContentFixture;

namespace {

// Builds one catalogue entry whose URL path ends in the id, so the store keys checked below derive
// from it; for example, id 3 gives the path "/a/3.svg" before the scale suffix.
nlohmann::json artwork(std::uint64_t id) {
    return {{"id", id},
            {"url", "https://cdn.example.org/a/" + std::to_string(id) + ".svg"},
            {"display_size", 100},
            {"list_size", 50}};
}

TEST(ContentModelTest, ListIdsMustBeFromOneToBelowTwoToTheThirtyOne) {
    // Ids are accepted only as whole numbers from 1 to 2147483647. A float with no fraction, such
    // as 7.0, counts as 7. Zero, 2^31, negatives, 7.5, a string and a missing key all give
    // nullopt.
    const std::vector<std::pair<nlohmann::json, std::optional<std::uint64_t>>> cases = {
        {{{"id", 7}}, 7},
        {{{"id", 2147483647}}, 2147483647},
        {{{"id", 7.0}}, 7},
        {{{"id", 0}}, std::nullopt},
        {{{"id", 2147483648LL}}, std::nullopt},
        {{{"id", -3}}, std::nullopt},
        {{{"id", 7.5}}, std::nullopt},
        {{{"id", "7"}}, std::nullopt},
        {nlohmann::json::object(), std::nullopt},
    };
    for (const auto& [entry, expected] : cases) {
        EXPECT_EQ(tsn_contentItemId(entry), expected) << entry.dump();
    }
    // A URL passes only with the https scheme and a path that names a file: plain http fails, and
    // so does a path ending in "/".
    EXPECT_TRUE(tsn_contentItemURL({{"url", "https://cdn.example.org/a.svg"}}));
    EXPECT_FALSE(tsn_contentItemURL({{"url", "http://cdn.example.org/a.svg"}}));
    EXPECT_FALSE(tsn_contentItemURL({{"url", "https://cdn.example.org/"}}));
}

TEST(ContentModelTest, FiltersStartWithNoneAndNeverFindIt) {
    const auto collection = TSNFiltersCollection::collectionFromJSON(nlohmann::json::parse(R"(
        {"filters": [{"id": 3, "filter_name": "A", "url": "https://x.org/f/3.fx"},
                     {"id": 7, "filter_name": "B", "url": "https://x.org/f/7.fx"}]})"));
    ASSERT_TRUE(collection);
    // The JSON lists two filters but the collection holds three, because "None" is put first;
    // configFilters keeps only the two from the config.
    ASSERT_EQ(collection->filters().size(), 3u);
    EXPECT_EQ(collection->filters()[0]->filterName(), "None");
    EXPECT_EQ(collection->filters()[1]->id(), 3u);
    EXPECT_EQ(collection->configFilters().size(), 2u);
    // "None" has id 0, yet looking up 0 returns null, so lookups by id never reach it.
    EXPECT_EQ(collection->filterWithId(0), nullptr);
    // The file hash is the URL's path alone, without scheme or host.
    EXPECT_EQ(collection->filterWithId(7)->remoteFileHash(), "/f/7.fx");
    EXPECT_EQ(collection->filterWithId(3)->itemState(), TSNItemStateUnset);
    // "None" passes a picture through with its extent.
    const imaging::Recipe picture = imaging::Recipe::constantColor({0.2f, 0.4f, 0.6f, 1.0f})
                                        .croppedTo({0, 0, 1000, 800});
    // "None" is applied to a 1000 by 800 crop and must return a picture of the same extent.
    const auto passed = collection->filters()[0]->processedImage(picture);
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->extent().rect(), picture.extent().rect());
    // Archived and restored, a filter keeps its id, name, address and state.
    collection->filterWithId(7)->setItemState(TSNItemStateFailed);
    const auto restored = TSNFiltersCollection::fromArchive(collection->archivePayload());
    ASSERT_TRUE(restored);
    const auto filter = restored->filterWithId(7);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->filterName(), "B");
    EXPECT_EQ(filter->remoteURL(), "https://x.org/f/7.fx");
    EXPECT_EQ(filter->itemState(), TSNItemStateFailed);
}

TEST(ContentModelTest, ArtworksSharedBetweenSectionsAndTheirLookups) {
    const nlohmann::json document = {
        {"artworks",
         {{"sections",
           {{{"id", 1}, {"loc_title", "A"}, {"is_open_on_start", true}, {"items", {artwork(1), artwork(2)}}},
            {{"id", 2}, {"loc_title", "B"}, {"items", {artwork(2), artwork(3)}}}}}}}};
    const auto collection = TSNSVGArtworksCollection::collectionFromJSON(document);
    ASSERT_TRUE(collection);
    // Artwork 2 is listed in both sections but counted once, giving 3 distinct artworks.
    EXPECT_EQ(collection->allArtworks().size(), 3u);
    // The lookup by id returns the very object held in section 0, slot 1, compared as pointers, so
    // both sections share one instance.
    EXPECT_EQ(collection->artworkWithId(2), collection->sections[0].items[1]);
    // The index path is the first place the id appears, (0, 1), not its second place at (1, 0).
    EXPECT_EQ(collection->indexpathForArtworkWithId(2), std::make_pair(std::size_t{0}, std::size_t{1}));
    // An item or section index past the end gives nullptr rather than failing.
    EXPECT_EQ(collection->artworkAtIndexPath(0, 2), nullptr);
    EXPECT_EQ(collection->artworkAtIndexPath(5, 0), nullptr);
    EXPECT_TRUE(collection->sections[0].openOnStart);
    // A section without is_open_on_start is closed on start.
    EXPECT_FALSE(collection->sections[1].openOnStart);
    EXPECT_EQ(collection->sectionTitleAtIndex(1), "B");

    // The store key appends "@<scale>x.png" to the URL path and reads the scale on each call, so
    // one object gives "@3x" and then "@2x".
    gfx::setMainScreenScale(3);
    EXPECT_EQ(collection->artworkWithId(3)->tsn_storeKey(), "/a/3.svg@3x.png");
    gfx::setMainScreenScale(2);
    EXPECT_EQ(collection->artworkWithId(3)->tsn_storeKey(), "/a/3.svg@2x.png");

    TSNArtworksSettings settings;
    // The value is split at commas with the spaces trimmed, so "a, b,c" gives a, b and c; an
    // unknown category gives an empty result.
    settings.artworksCategoriesToUnavailableArtworks["letters"] = "a, b,c";
    EXPECT_EQ(settings.unavailableArtworksForCategory("letters"),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(settings.unavailableArtworksForCategory("other"));
}

TEST(ContentModelTest, ShippedCatalogueIsCompleteAndClean) {
    const auto& bundle = base::Bundle::main();
    const auto path = bundle.pathForResource("content_config.json");
    ASSERT_TRUE(path);
    // Artworks and filters are both read from the one bundled content_config.json.
    const auto artworks = TSNSVGArtworksCollection::collectionFromJSONBundle(*path);
    const auto filters = TSNFiltersCollection::collectionFromJSONBundle(*path);
    ASSERT_TRUE(artworks && filters);
    EXPECT_GE(artworks->sections.size(), 5u);
    EXPECT_GE(artworks->allArtworks().size(), 40u);
    for (const auto& section : artworks->sections) {
        EXPECT_FALSE(section.title.empty());
    }
    for (const auto& item : artworks->allArtworks()) {
        SCOPED_TRACE(item->filename());
        // Every shipped artwork must be Available and have a bundled file that can be read.
        EXPECT_EQ(item->itemState(), TSNItemStateAvailable);
        ASSERT_TRUE(item->bundleURL());
        const auto text = base::Files::readFile(*item->bundleURL());
        ASSERT_TRUE(text);
        const std::string svg = base::stringFromBytes(*text);
        // One colour, no outside references: recolouring gives a clean single-colour picture.
        EXPECT_EQ(svg.find("href"), std::string::npos);
        EXPECT_EQ(svg.find("url("), std::string::npos);
        EXPECT_EQ(svg.find("stroke"), std::string::npos);
        // After the text checks above, the file must also parse as an SVG document.
        EXPECT_TRUE(svg::Document::fromString(svg));
    }
    EXPECT_GE(filters->configFilters().size(), 12u);
    const auto document = base::Json::parseFile(*path);
    ASSERT_TRUE(document);
    // The thumbnail is checked on the raw JSON entries, since the collection's filters are not
    // asked for it.
    for (const auto& entry : (*document)["filters"]) {
        EXPECT_TRUE(base::Json::getString(entry, "thumbnail")) << entry.dump();
    }
    for (const auto& filter : filters->configFilters()) {
        SCOPED_TRACE(filter->filename());
        ASSERT_TRUE(filter->bundleURL());
        // Each configured filter's bundled file must load as a filter file.
        EXPECT_TRUE(imaging::FilterFile::load(*filter->bundleURL()));
    }
}

TEST(ContentModelTest, FontListNamesInstalledFontsInOrder) {
    const auto path = base::Bundle::main().pathForResource("fonts.json");
    ASSERT_TRUE(path);
    const auto document = base::Json::parseFile(*path);
    ASSERT_TRUE(document);
    // The font list comes from the bundled fonts.json, and needs at least 8 fonts, each of which
    // resolves to a font and has preview text.
    const auto fonts = TSNFontsCollection::fromJSON(*document);
    ASSERT_TRUE(fonts);
    ASSERT_GE(fonts->fonts.size(), 8u);
    for (const auto& font : fonts->fonts) {
        EXPECT_TRUE(font.font()) << font.fontName;
        EXPECT_FALSE(font.previewText.empty());
    }
    TSNFont missing;
    missing.fontName = "NoSuchFont-Regular";
    missing.fontSize = 20;
    // An unknown font name resolves to nothing instead of a fallback font.
    EXPECT_FALSE(missing.font());
    // An empty "fonts" array still yields a collection, just with no fonts.
    const auto empty = TSNFontsCollection::fromJSON(nlohmann::json::parse(R"({"fonts": []})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->fonts.empty());
}

using ContentHubTest = ContentFixture;

TEST_F(ContentHubTest, AnItemHasAFileExactlyWhenItNamesOne) {
    // 101 is shipped, 900 is not; a downloaded copy counts unless a new one is being fetched.
    const struct {
        std::uint64_t id;
        unsigned state;
        bool downloaded;
        bool hasFile;
    } cases[] = {
        {101, TSNItemStateAvailable, false, true}, {101, TSNItemStateDownloading, false, true},
        {101, TSNItemStateAvailable, true, true},  {900, TSNItemStateAvailable, false, false},
        {900, TSNItemStateAvailable, true, true},  {900, TSNItemStateDownloading, true, false},
        {900, TSNItemStateFailed, true, true},     {0, TSNItemStateAvailable, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.id << " in state " << c.state << ", downloaded " << c.downloaded);
        const auto item = std::make_shared<TSNSVGArtwork>(
            c.id, "https://cdn.example.org/a/" + std::to_string(c.id) + ".svg", 100, 50, c.state);
        // localURL is the download path whether or not a file is there; each case writes a stub or
        // removes it, so no case sees the previous case's file.
        const auto local = item->localURL();
        if (c.downloaded) {
            base::Files::createDirectories(local.parent_path());
            // The ASSERT_FALSE expects writeAtomically to report no error.
            ASSERT_FALSE(base::Files::writeAtomically(local, std::string_view("<svg/>")));
        } else {
            base::Files::removeRecursive(local);
        }
        EXPECT_EQ(item->hasFile(), c.hasFile);
        EXPECT_EQ(item->fileURL().has_value(), c.hasFile);
        // Asked again after the downloaded copy went: the shipped copy still counts.
        base::Files::removeRecursive(local);
        // Only id 101 keeps a file once the download is gone, whatever its state, so hasFile looks
        // again on each call.
        EXPECT_EQ(item->hasFile(), c.id == 101);
    }
}

TEST_F(ContentHubTest, LookUpsMakeNoFolderAndSeeFoldersAndFilesThatComeAndGo) {
    // 900 is not shipped: only a downloaded copy gives it a file.
    const auto item = std::make_shared<TSNSVGArtwork>(900, "https://cdn.example.org/a/900.svg", 100,
                                                      50, TSNItemStateAvailable);
    const auto documents = base::AppFolders::documents();
    const auto local = item->localURL();
    // Both the documents folder and the caches folder are removed, and the memory entry is
    // dropped, so the lookups below start from nothing.
    ASSERT_FALSE(base::Files::removeRecursive(documents));
    auto& cache = TSNImageCache::shared();
    ASSERT_FALSE(base::Files::removeRecursive(base::AppFolders::caches()));
    const std::string key = "/a/900.svg@2x.png";
    cache.removeImageForKey(key);

    // Looked up while neither folder exists: nothing found, nothing made.
    EXPECT_FALSE(item->hasFile());
    EXPECT_FALSE(item->fileURL());
    EXPECT_TRUE(cache.imageForKey(key).isNull());
    EXPECT_FALSE(base::Files::exists(documents));
    // Passes Missing::Leave to caches() for this existence check, unlike the earlier call that
    // removed the folder.
    EXPECT_FALSE(base::Files::exists(base::AppFolders::caches(base::AppFolders::Missing::Leave)));

    // A download made the folder and the file meanwhile.
    base::Files::createDirectories(local.parent_path());
    ASSERT_FALSE(base::Files::writeAtomically(local, std::string_view("<svg/>")));
    // The file made after the failed lookups is seen, so no earlier miss was remembered.
    EXPECT_TRUE(item->hasFile());
    EXPECT_EQ(item->fileURL(), local);

    // A store makes the caches folder it needs; the copy comes back from disk alone.
    gfx::ImageContext context(gfx::Size(4, 4), gfx::Opacity::Translucent, 2);
    context.canvas().setFillColor(gfx::Color::white());
    context.canvas().fillRect(gfx::Rect(0, 0, 4, 4));
    cache.storeImage(context.takeImage(), key);
    // The disk write is asynchronous, so the file is checked only after pendingWrites finishes.
    cache.pendingWrites().waitUntilDone();
    EXPECT_TRUE(base::Files::isRegularFile(cache.diskPathForKey(key)));
    cache.clearMemory();
    // With memory cleared, the 8-pixel width can only come from the copy on disk.
    EXPECT_EQ(cache.imageForKey(key).pixelWidth(), 8);

    // The whole documents folder goes: the item has no file again.
    ASSERT_FALSE(base::Files::removeRecursive(documents));
    // Removing the whole documents folder, not just the file, again leaves the item without a
    // file.
    EXPECT_FALSE(item->hasFile());
    EXPECT_FALSE(item->fileURL());
    cache.removeImageForKey(key);
}

TEST_F(ContentHubTest, HubLoadsFontsAndCatalogueAndStaysQuietAboutKeys) {
    contenttest::LogCapture log;
    auto hub = TSNResourcesProvider::providerWithContentListURL(
        m_server.url("/api/lists?version=1&signature=SECRET-SIGNATURE"));
    ASSERT_TRUE(hub->fontsCollection());
    EXPECT_EQ(hub->fontsCollection()->fonts.front().fontName, "Roboto-Regular");
    // These counts come from the bundled catalogue and presets, read before any network load.
    EXPECT_EQ(hub->svgaArtworkCollection()->sections.size(), 8u);
    EXPECT_EQ(hub->filtersCollection()->filters().front()->filterName(), "None");
    // The background presets are read with the rest, once, at creation.
    ASSERT_TRUE(hub->colorPresetsProvider()->presets());
    EXPECT_FALSE(hub->colorPresetsProvider()->presets()->empty());
    ASSERT_TRUE(hub->patternsProvider()->patterns());
    EXPECT_GE(hub->patternsProvider()->patterns()->size(), 24u);
    hub->loadNetworkResources(); // the server answers 404
    // Runs the main loop until a warning or error is logged, which is how the 404 shows up.
    ASSERT_TRUE(waitFor([&] { return !log.problems().empty(); }));
    // Drains both providers' queues, so any later log lines are in the capture before they are
    // checked.
    settle(hub);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.message.find("SECRET"), std::string::npos) << line.message;
    }
    // Bytes that are not JSON leave the font list as it was.
    hub->setupFontsCollectionWithData(base::bytesFromString("not json"));
    // The bad bytes are rejected and the earlier collection is still there.
    EXPECT_TRUE(hub->fontsCollection());
}

TEST_F(ContentHubTest, PatternPreviewsAreKeptInTheCachesFolder) {
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    ASSERT_TRUE(hub->patternsProvider()->patterns());
    ASSERT_FALSE(hub->patternsProvider()->patterns()->empty());
    const auto pattern = hub->patternsProvider()->patterns()->front();
    const gfx::Size pixels(48, 48);
    // Drawing a preview of 48 by 48 pixels stores it under caches/PatternPreviews as
    // cacheKeyForSize; the file is checked with no wait.
    ASSERT_FALSE(pattern->presetPreviewWithSize(pixels).isNull());
    const auto stored =
        base::AppFolders::caches() / "PatternPreviews" / pattern->cacheKeyForSize(pixels);
    EXPECT_TRUE(base::Files::isRegularFile(stored)) << stored;
}

TEST_F(ContentHubTest, WithoutAServiceTheCatalogueIsUsedAndSaidOnce) {
    contenttest::LogCapture log;
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    // With an empty list URL there is no service. Two loads are counted, but the fallback to the
    // shipped catalogue is logged only once.
    hub->loadNetworkResources();
    hub->loadNetworkResources();
    int said = 0;
    for (const auto& line : log.lines()) {
        said += line.message.find("shipped catalogue") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
    EXPECT_EQ(hub->networkLoadCount(), 2u);
}

TEST_F(ContentHubTest, ThumbnailIsCachedOnlyForTheVersionItsKeyNames) {
    gfx::setMainScreenScale(2);
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    const auto shipped = hub->svgaArtworkCollection()->artworkWithId(101);
    ASSERT_TRUE(shipped);
    // A newer remote version of the same artwork whose file is not here yet: the built-in copy
    // is drawn, but not stored under the new version's key.
    const auto newer = std::make_shared<TSNSVGArtwork>(
        101, "https://content.tessivane.example/artworks/v2/101.svg", 100, 60, TSNItemStateAvailable);
    for (const auto& [item, stored] :
         std::vector<std::pair<std::shared_ptr<TSNSVGArtwork>, bool>>{{shipped, true}, {newer, false}}) {
        SCOPED_TRACE(item->remoteURL());
        gfx::Image picture;
        // The callback may run on the main queue, so waitFor runs the main loop until a picture
        // arrives.
        item->tsn_cachedImageForListWithCallback([&](const gfx::Image& image) { picture = image; });
        ASSERT_TRUE(waitFor([&] { return !picture.isNull(); }));
        // Width is list size times 0.8 times scale; for the newer item, 60 × 0.8 × 2 = 96 pixels.
        EXPECT_EQ(picture.pixelWidth(), std::lround(item->listSize() * 0.8 * 2)); // at scale 2
        TSNImageCache::shared().pendingWrites().waitUntilDone();
        const auto disk = TSNImageCache::shared().diskPathForKey(item->tsn_storeKey());
        EXPECT_EQ(base::Files::exists(disk), stored);
        // The file on disk has a fixed name length of 64 + 4 characters, whatever the key.
        EXPECT_EQ(disk.filename().string().size(), 64u + 4u);
    }
    // A cached thumbnail comes back at once, on the calling thread.
    TSNImageCache::shared().clearMemory();
    bool atOnce = false;
    shipped->tsn_cachedImageForListWithCallback([&](const gfx::Image&) { atOnce = true; });
    // The callback runs before the call returns, not later through the main loop.
    EXPECT_TRUE(atOnce);
}

TEST_F(ContentHubTest, AListPictureIsShownBeforeItsDiskCopyIsWrittenAndDrawnOnceForAllWhoWait) {
    gfx::setMainScreenScale(2);
    auto hub = TSNResourcesProvider::providerWithContentListURL({});
    const auto shipped = hub->svgaArtworkCollection()->artworkWithId(102);
    ASSERT_TRUE(shipped);
    auto& cache = TSNImageCache::shared();
    // Earlier writes finish first, so the hook below holds only this picture's write.
    cache.pendingWrites().waitUntilDone();
    cache.removeImageForKey(shipped->tsn_storeKey());
    const auto disk = cache.diskPathForKey(shipped->tsn_storeKey());
    // The disk copy's write is held at its worker until the picture has arrived.
    auto held = std::make_shared<std::binary_semaphore>(0);
    // The semaphore starts at zero, so each write blocks its worker until release; the lambda
    // shares ownership, so the semaphore outlives the test's scope.
    cache.pendingWrites().setBeforeEachWrite([held] { held->acquire(); });
    // Two asks while it is drawn (a list's early ask and its row's): one drawing for both.
    const std::size_t drawnBefore = TSNSVGArtwork::listPicturesDrawn();
    std::vector<gfx::Image> pictures;
    for (int ask = 0; ask < 2; ++ask) {
        shipped->tsn_cachedImageForListWithCallback(
            [&](const gfx::Image& image) { pictures.push_back(image); });
    }
    // Both callbacks arrive while the write is still held, so the picture is delivered before its
    // disk copy exists.
    ASSERT_TRUE(waitFor([&] { return pictures.size() == 2; }));
    // Clearing the hook affects only later writes; the write already waiting stays blocked until
    // release.
    cache.pendingWrites().setBeforeEachWrite({});
    ASSERT_FALSE(pictures[0].isNull());
    EXPECT_EQ(pictures[0].pixels(), pictures[1].pixels());
    // Every worker idle at once: a second drawing would have stored its own picture by now.
    const auto workers = static_cast<std::ptrdiff_t>(base::DispatchQueue::workerCount());
    // Each task waits at `together` until all `workers` tasks have arrived, so they run at once,
    // one per worker; `finished` lets the main thread wait for all of them.
    auto together = std::make_shared<std::latch>(workers);
    auto finished = std::make_shared<std::latch>(workers);
    for (std::ptrdiff_t i = 0; i < workers; ++i) {
        base::DispatchQueue::global().async([together, finished] {
            together->arrive_and_wait();
            finished->count_down();
        });
    }
    finished->wait();
    // Exactly one drawing served both asks.
    EXPECT_EQ(TSNSVGArtwork::listPicturesDrawn() - drawnBefore, 1u);
    // The disk copy is still held back, then appears once the semaphore is released and the writes
    // finish.
    EXPECT_FALSE(base::Files::exists(disk));
    held->release();
    cache.pendingWrites().waitUntilDone();
    EXPECT_TRUE(base::Files::exists(disk));
}

} // namespace
