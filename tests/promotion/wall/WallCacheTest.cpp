/*
 * Tests the per-page caches that KGCacheManager creates and that KGContentReadAgent reads from.
 * The fixture writes built-in page content before the manager is first asked. The manager then
 * seeds a prime cache from it and records that cache's ID in KGConfig. Later launches, simulated
 * with `resetForTesting`, keep only the recorded folder. They seed it again once it has been
 * erased or the language changes. The tests also check hard-linked sharing between two caches, and
 * that page names or request URLs which could reach outside the cache root are refused.
 */
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGPageExpert.h"
#include "tests/promotion/wall/WallTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using nlohmann::json;

class WallCacheTest : public walltest::WallFixture {
protected:
    /// Built-in pages: a banners page of two slots and a help page, plus a picture pre-named by
    /// its URL's digest and a stray JSON file that must not be copied.
    void writeBakedContent() {
        // Built-in content for each page lives under Baked/iphone/<page> in the resources folder.
        const auto more = resources() / "Baked" / "iphone" / "More";
        const auto help = resources() / "Baked" / "iphone" / "Help";
        base::Files::createDirectories(more);
        base::Files::createDirectories(help);
        // One slot holds two English premium banners, "a" then "b". The page document repeats this
        // slot twice, so reading it gives one banner per slot.
        const json slot = {{"banners",
                            {{"en",
                              {{"premium",
                                {{{"banner_id", "a"}, {"type", "premium"}},
                                 {{"banner_id", "b"}, {"type", "premium"}}}}}}}}};
        const json document = {{"pageNumber", "1"},
                               {"slots", {{"premium_with_filters", {slot, slot}}}}};
        base::Files::writeAtomically(more / "WW.json", base::Json::dump(document));
        // The picture is named by the SHA-256 digest of its URL, which is how the seeded cache
        // later finds it by URL.
        base::Files::writeAtomically(more / KGCache::sha256HashFromString("https://pictures/a.png"),
                                     std::string_view("picture"));
        base::Files::writeAtomically(help / "EN.json",
                                     base::Json::dump(json{{"html", "<p>built in</p>"}}));
        base::Files::writeAtomically(help / "other.json", std::string_view("{}"));
    }
};

TEST_F(WallCacheTest, TheFirstLaunchSeedsCacheOneFromTheBuiltInPages) {
    writeBakedContent();
    auto& manager = KGCacheManager::instance();
    // On a first launch the "More" page gets cache ID 1, and that ID is written to config under
    // kgPrimeCacheID_More.
    const auto more = manager.primeCacheForKey("More");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->cacheID(), 1);
    EXPECT_EQ(KGConfig::instance().objectForKey("kgPrimeCacheID_More").asInteger(), 1);
    // The seeded picture is found by URL and carries a fixed cache date rather than the time of
    // the copy.
    EXPECT_TRUE(more->isCachedResourcePresentForURL("https://pictures/a.png"));
    EXPECT_EQ(more->cacheDateForResourceWithURL("https://pictures/a.png"),
              base::Date(1'700'000'000));

    const auto banners = KGContentReadAgent::instance().bannersForPage("More");
    ASSERT_EQ(banners.size(), 2u) << "the last banner of each slot";
    EXPECT_NE(KGContentReadAgent::instance().kitegridInfoForPage("More"), nullptr);
    EXPECT_EQ(KGContentReadAgent::instance().badgesForPage("More"), nullptr)
        << "no badges are seeded";

    const auto help = manager.primeCacheForKey("Help");
    const auto document = KGContentReadAgent::instance().documentForPage("Help");
    EXPECT_EQ(std::string(document.html.begin(), document.html.end()), "<p>built in</p>");
    EXPECT_TRUE(document.baseURL.starts_with("kgcontentread-kgcontent://local/Help.html"));
    // Neither EN.json nor other.json is copied, yet the help cache folder ends up holding exactly
    // one entry.
    const auto entries = base::Files::listDirectory(help->cacheDirectory());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u) << "built-in JSON files are not copied";
}

TEST_F(WallCacheTest, ALaterLaunchKeepsOnlyThePrimeFolderAndAnEmptiedOneIsSeededAgain) {
    writeBakedContent();
    auto& config = KGConfig::instance();
    KGCacheManager::instance().primeCacheForKey("More");
    // Storing a resource in IDs 1 to 4 makes each folder exist on disk before the relaunch.
    for (const int id : {1, 2, 3, 4}) {
        KGCache(std::string("More"), id)
            .addResourceToCachedContentWithURL("https://x", base::Bytes{1});
    }
    config.setObject("kgPrimeCacheID_More", base::Value(3));
    // The recorded ID is written out before the manager is reset, so the simulated relaunch picks
    // 3 and deletes folders 1, 2 and 4.
    config.synchronize();
    KGCacheManager::instance().resetForTesting();
    const auto cache = KGCacheManager::instance().primeCacheForKey("More");
    EXPECT_EQ(cache->cacheID(), 3);
    const auto folders = base::Files::listDirectory(KGCache::rootDirectory() / "More");
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().filename(), "3");

    // Erasing the prime cache and relaunching gives back the same ID 3, now filled again from the
    // built-in pages.
    cache->erase();
    KGCacheManager::instance().resetForTesting();
    const auto seeded = KGCacheManager::instance().primeCacheForKey("More");
    EXPECT_EQ(seeded->cacheID(), 3);
    EXPECT_FALSE(seeded->isEmpty());
}

TEST_F(WallCacheTest, AfterTheLanguageChangesNoCachePointsAtADeletedFolder) {
    writeBakedContent();
    auto& manager = KGCacheManager::instance();
    const auto before = manager.primeCacheForKey("More");
    ASSERT_FALSE(before->isEmpty());
    // Only environment variables change; the next prime-cache request notices the new language by
    // itself.
    m_environment.set("LANGUAGE", "de").set("LC_ALL", "de_DE.UTF-8");
    const auto after = manager.primeCacheForKey("More");
    EXPECT_FALSE(after->isEmpty()) << "the page is seeded again, not answered from the erased tree";
    EXPECT_EQ(KGContentReadAgent::instance().bannersForPage("More").size(), 2u);
    EXPECT_EQ(manager.storedLanguage(), "de");
}

TEST_F(WallCacheTest, SharedFilesAreHardLinksAndAReplacementNeverTouchesThePrimeCopy) {
    KGCache prime(std::string("Help"), 1);
    KGCache fresh(std::string("Help"), 2);
    // The fragment is part of the cache name, so "#1" and "#2" are different files.
    ASSERT_FALSE(prime.addResourceToCachedContentWithURL("https://a#1", base::Bytes{1, 2, 3}));
    EXPECT_FALSE(prime.isCachedResourcePresentForURL("https://a#2"))
        << "a fragment makes another file";
    prime.shareCachedResourceWithURL("https://a#1", fresh);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.cachePathForURL("https://a#1").c_str(), &info), 0);
    // A link count of 2 means that both caches' paths name the same file on disk.
    EXPECT_EQ(info.st_nlink, 2u);
    // The replacement must not write through the shared file: the prime copy keeps its original
    // three bytes.
    fresh.addResourceToCachedContentWithURL("https://a#1", base::Bytes{9});
    EXPECT_EQ(prime.cachedResourceDataForURL("https://a#1"), (base::Bytes{1, 2, 3}));
    // Sharing back onto a cache that already holds the URL leaves its present file in place.
    fresh.shareCachedResourceWithURL("https://a#1", prime);
    EXPECT_EQ(prime.cachedResourceDataForURL("https://a#1"), (base::Bytes{1, 2, 3}))
        << "a present target stays";
}

TEST_F(WallCacheTest, NamesFromRequestsNeverBecomePathsOutsideTheCache) {
    writeBakedContent();
    // This file sits under the cache area in the home folder and must survive every call with a
    // bad name below.
    const auto sentinel = home() / "cache" / "tessivane" / "sentinel";
    base::Files::createDirectories(sentinel.parent_path());
    base::Files::writeAtomically(sentinel, std::string_view("keep"));
    auto& manager = KGCacheManager::instance();
    // Parent references, an absolute path, a nested path, the empty name and "." are each refused
    // as a page name, and cleaning with them deletes nothing.
    for (const std::string_view name : {"..", "../..", "/etc", "a/b", "", "."}) {
        EXPECT_FALSE(KGCache(std::string(name), 1).isValid()) << name;
        EXPECT_EQ(manager.primeCacheForKey(name), nullptr) << name;
        manager.cleanTempCachesForKey(name, 7);
    }
    EXPECT_TRUE(base::Files::exists(sentinel));

    auto& reader = KGContentReadAgent::instance();
    manager.primeCacheForKey("Help")->addResourceToCachedContentWithURL("https://files/style.css",
                                                                        base::Bytes{'c', 's', 's'});
    const std::string page = "kgcontentread-kgcontent://local/Help.html";
    // The same stored file answers a request URL given with or without the content-read prefix.
    EXPECT_EQ(reader.proxyResourceDataForRequest(page, "https://files/style.css"),
              (base::Bytes{'c', 's', 's'}));
    EXPECT_EQ(reader.proxyResourceDataForRequest(page, "kgcontentread-https://files/style.css"),
              (base::Bytes{'c', 's', 's'}));
    // Past the bytes the page's resources have left, a file is refused by its size.
    EXPECT_TRUE(reader.proxyResourceDataForRequest(page, "https://files/style.css", 3));
    EXPECT_FALSE(reader.proxyResourceDataForRequest(page, "https://files/style.css", 2));
    EXPECT_FALSE(reader.proxyResourceDataForRequest("https://elsewhere/Help.html",
                                                    "https://files/style.css"))
        << "an ordinary page is not answered from the cache";
    // Encoded and raw parent references, a page name with no cache, and the file scheme all find
    // no cache.
    for (const std::string_view trick :
         {"kgcontentread-kgcontent://local/..%2F..%2Fsentinel.html",
          "kgcontentread-kgcontent://local/sentinel.html",
          "kgcontentread-kgcontent://local/../../sentinel", "kgcontentread-file:///etc/passwd"}) {
        EXPECT_EQ(reader.primeCacheForRequest(trick), nullptr) << trick;
    }
    // Adding the content-read prefix and then removing it gives back the original URL. A URL that
    // already has the prefix does not get a second one.
    EXPECT_EQ(KGContentReadAgent::urlFromContentReadURL(
                  KGContentReadAgent::contentReadURLFromURL("https://a/b")),
              "https://a/b");
    EXPECT_EQ(KGContentReadAgent::contentReadURLFromURL("kgcontentread-https://a"),
              "kgcontentread-https://a");
}

} // namespace
