/*
 * Tests the photo library: which collections it lists as albums and in what order, access checks
 * and requests, the shared configuration singleton and the forwarding of change reports. A fixture
 * store backed by folders on disk supplies the collections; makeAlbums lays out a known set, and
 * titles flattens the album list into "title:count" strings for comparison. Access is driven
 * through the fixture's permissions object and a prompt that answers at once, with each event
 * recorded along with the thread it ran on. Change tests register observers that log thread,
 * inserted count and the library's album count.
 */
#include "photos/VXRPhotoLibrary.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/VXRSharedPhotosConfigurations.h"

#include "PhotosTestSupport.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using sys::AuthorizationStatus;

// One "title:count" entry per listed album, in list order, such as "Beta:3".
std::vector<std::string> titles(const VXRPhotoLibrary& library) {
    std::vector<std::string> list;
    for (const auto& album : library.photoAlbums()) {
        list.push_back(album->localizedTitle() + ":" + std::to_string(album->assetsNumber()));
    }
    return list;
}

// Builds a collection record by hand, with identifier and title both set to the folder name, so
// albums can be made without fetching from the store.
sys::PhotoCollection folderCollection(const std::string& name,
                                      sys::AssetCollectionSubtype subtype) {
    sys::PhotoCollection collection;
    collection.localIdentifier = name;
    collection.localizedTitle = name;
    collection.type = sys::AssetCollectionType::Album;
    collection.subtype = subtype;
    return collection;
}

class VXRPhotoLibraryTest : public photostest::PhotoLibraryFixture {
protected:
    /// Library folder: 1 own photo; Alpha 2, Beta 3, Gamma 2, and an album without photos.
    void makeAlbums() {
        photos("", 1, 100);
        photos("Alpha", 2, 200);
        photos("Beta", 3, 300);
        photos("Gamma", 2, 400);
        std::filesystem::create_directories(root() / "Empty");
        // Empty holds only a dot file, which is not counted, so Empty has no photos and is not
        // listed; the all-photos count is 1 + 2 + 3 + 2 = 8.
        photo("Empty/.hidden.jpg", 500);
    }
};

// --- Album list ---------------------------------------------------------------------------------

TEST_F(VXRPhotoLibraryTest, AlbumsWithPhotosComeMostPhotosFirstAndTiesKeepTheirOrder) {
    makeAlbums();
    // The comparator of the default configurations, and one that never answers "equal" (as
    // some comparators are written): both give one well-defined order.
    auto neverEqual = VXRPhotoLibraryConfigurations::defaultConfigurations();
    // On a tie both calls answer OrderedDescending, so the pair never compares equal and the two
    // answers contradict each other; the expected list still keeps Alpha before Gamma.
    neverEqual->setAlbumsSortComparator([](const VXRPhotoAlbum& a, const VXRPhotoAlbum& b) {
        return a.assetsNumber() > b.assetsNumber() ? VXRComparisonResult::OrderedAscending
                                                   : VXRComparisonResult::OrderedDescending;
    });
    // All three configurations must give the same list.
    for (const auto& configurations : {VXRPhotoLibraryConfigurations::defaultConfigurations(),
                                       neverEqual, TSNPhotoLibrary::libraryConfigurations()}) {
        const auto library = VXRPhotoLibrary::make(configurations, m_store);
        // The smart album of every photo (8) leads; Alpha and Gamma tie and keep folder order.
        EXPECT_EQ(titles(*library),
                  (std::vector<std::string>{"All Photos:8", "Beta:3", "Alpha:2", "Gamma:2"}));
    }
}

TEST_F(VXRPhotoLibraryTest, ConfigurationsChooseWhatIsListed) {
    makeAlbums();
    struct Case {
        const char* name;
        std::function<void(VXRPhotoLibraryConfigurations&)> configure;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"user albums only",
         [](auto& c) { c.setSupportedAssetCollectionTypes({1}); },
         {"Beta:3", "Alpha:2", "Gamma:2"}},
        {"unknown types are skipped",
         [](auto& c) {
             // Type 7 is skipped, and type 2 alone yields only the all-photos album.
             c.setSupportedAssetCollectionTypes({7, 2});
         },
         {"All Photos:8"}},
        {"the all-photos smart album unsupported",
         [](auto& c) { c.setUnsupportedAssetCollectionSubtypes({209}); },
         {"Beta:3", "Alpha:2", "Gamma:2"}},
        {"an all-photos album generated first",
         [](auto& c) {
             // Even with only type 1 supported, the generated all-photos album is listed and put
             // first.
             c.setGenerateAllPhotosAlbum(true);
             c.setSupportedAssetCollectionTypes({1});
         },
         {"All Photos:8", "Beta:3", "Alpha:2", "Gamma:2"}},
        {"top-level user collections",
         [](auto& c) {
             // With no supported types, the user folders come from the top-level user collections
             // fetch alone.
             c.setFetchTopLevelUserCollections(true);
             c.setSupportedAssetCollectionTypes({});
         },
         {"Beta:3", "Alpha:2", "Gamma:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto configurations = VXRPhotoLibraryConfigurations::defaultConfigurations();
        c.configure(*configurations);
        // Each case starts from fresh defaults, so settings from one case never reach the next.
        EXPECT_EQ(titles(*VXRPhotoLibrary::make(configurations, m_store)), c.expected);
    }
}

TEST_F(VXRPhotoLibraryTest, OnlyCollectionsThatCanHoldPhotosAreSupported) {
    // Null configurations are accepted; the library then reads the shared ones, as a later test
    // shows.
    const auto library = VXRPhotoLibrary::make(nullptr, m_store);
    auto collection = folderCollection("A", sys::AssetCollectionSubtype::AlbumRegular);
    EXPECT_TRUE(library->supportedAssetCollection(collection));
    for (const auto subtype : {sys::AssetCollectionSubtype::SmartAlbumVideos,
                               sys::AssetCollectionSubtype::SmartAlbumSlomoVideos,
                               sys::AssetCollectionSubtype::SmartAlbumTimelapses}) {
        collection.subtype = subtype;
        EXPECT_FALSE(library->supportedAssetCollection(collection));
    }
    collection.subtype.reset(); // a folder of collections
    EXPECT_FALSE(library->supportedAssetCollection(collection));
    collection.subtype = sys::AssetCollectionSubtype::AlbumRegular;
    // A regular album that cannot contain assets is still refused.
    collection.canContainAssets = false;
    EXPECT_FALSE(library->supportedAssetCollection(collection));
}

TEST_F(VXRPhotoLibraryTest, TheApplicationOrderPutsCloudSharedAlbumsLast) {
    makeAlbums();
    using Subtype = sys::AssetCollectionSubtype;
    auto album = [&](const std::string& name, Subtype subtype) {
        return VXRPhotoAlbum::make(folderCollection(name, subtype), m_store);
    };
    struct Case {
        const char* name;
        VXRPhotoLibrary::Albums albums;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"shared with the most photos",
         {album("Alpha", Subtype::AlbumRegular), album("Beta", Subtype::AlbumCloudShared),
          album("Gamma", Subtype::AlbumRegular)},
         {"Alpha", "Gamma", "Beta"}},
        {"every album shared: by count",
         {album("Alpha", Subtype::AlbumCloudShared), album("Beta", Subtype::AlbumCloudShared)},
         {"Beta", "Alpha"}},
        {"two shared after the others",
         {album("Gamma", Subtype::AlbumCloudShared), album("Alpha", Subtype::AlbumRegular),
          album("Beta", Subtype::AlbumCloudShared)},
         {"Alpha", "Beta", "Gamma"}},
    };
    // Case is copied because the list is const and sortAlbums reorders the albums in place.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Shared albums go after the others, and within each group the larger album comes first:
        // in the last case Alpha stands alone, then shared Beta (3) before Gamma (2).
        VXRPhotoLibrary::sortAlbums(c.albums, &TSNPhotoLibrary::applicationAlbumsOrder);
        std::vector<std::string> names;
        for (const auto& a : c.albums) {
            names.push_back(a->localizedTitle());
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST_F(VXRPhotoLibraryTest, IndexesOutsideTheListAndMissingAccessGiveNoAlbum) {
    makeAlbums();
    // Access is denied before construction: the library starts empty and a reload still fetches
    // nothing.
    m_permissions->setStatus(AuthorizationStatus::Denied);
    const auto library = VXRPhotoLibrary::make(nullptr, m_store);
    EXPECT_TRUE(library->photoAlbums().empty()); // no fetch without access
    library->reloadAlbums();
    EXPECT_EQ(library->albumsNumber(), 0);
    EXPECT_EQ(library->albumAtIndex(0), nullptr);

    m_permissions->setStatus(AuthorizationStatus::Authorized);
    library->reloadAlbums();
    // With access, a reload lists All Photos, Beta, Alpha and Gamma, so 3 is the last valid index,
    // and 4 and -1 give no album.
    ASSERT_EQ(library->albumsNumber(), 4);
    EXPECT_NE(library->albumAtIndex(3), nullptr);
    EXPECT_EQ(library->albumAtIndex(4), nullptr);
    EXPECT_EQ(library->albumAtIndex(-1), nullptr);
}

TEST_F(VXRPhotoLibraryTest, AlbumsKeepTheirIdentityWhenAReloadReordersThem) {
    makeAlbums();
    const auto library = VXRPhotoLibrary::make(nullptr, m_store);
    // Gamma starts last, behind All Photos, Beta and Alpha, with its 2 photos.
    ASSERT_EQ(library->indexOfAlbumWithIdentifier("Gamma"), 3);
    const auto before = library->albumWithIdentifier("Gamma");

    photos("Gamma", 4, 600); // Gamma now holds 4 (p0...p3 rewritten, 2 kept: 4 in all)
    m_store->rescan();
    library->reloadAlbums();
    // With 4 photos Gamma now follows All Photos, at index 1; lookup by identifier follows the
    // move.
    EXPECT_EQ(library->indexOfAlbumWithIdentifier("Gamma"), 1);
    EXPECT_EQ(library->albumWithIdentifier("Gamma")->assetsNumber(), 4);
    EXPECT_EQ(before->assetsNumber(), 2); // an album handed out keeps its own list
    // An unknown identifier gives -1 and no album.
    EXPECT_EQ(library->indexOfAlbumWithIdentifier("Nope"), -1);
    EXPECT_EQ(library->albumWithIdentifier("Nope"), nullptr);
}

// --- Configurations -----------------------------------------------------------------------------

TEST_F(VXRPhotoLibraryTest, SharedConfigurationsAreNeverNull) {
    auto& shared = VXRSharedPhotosConfigurations::sharedConfigurations();
    // The same object on every call.
    EXPECT_EQ(&shared, &VXRSharedPhotosConfigurations::sharedConfigurations());
    const auto library = VXRPhotoLibrary::make(nullptr, m_store);
    // A library made with null configurations reads the shared library configurations.
    EXPECT_EQ(library->configurations(), shared.photoLibraryConfigurations());

    const auto mine = VXRPhotoLibraryConfigurations::defaultConfigurations();
    mine->setGenerateAllPhotosAlbum(true);
    shared.setPhotoLibraryConfigurations(mine);
    EXPECT_EQ(library->configurations(), mine); // read, not stored
    // Setting null brings back a default object rather than leaving none, so the all-photos flag
    // set on mine is gone.
    shared.setPhotoLibraryConfigurations(nullptr);
    ASSERT_NE(shared.photoLibraryConfigurations(), nullptr);
    EXPECT_FALSE(shared.photoLibraryConfigurations()->generateAllPhotosAlbum());
    shared.setPhotoAlbumsConfigurations(nullptr);
    ASSERT_NE(shared.photoAlbumsConfigurations(), nullptr);
    // Album configurations reset the same way, back to the 128 x 128 thumbnail.
    EXPECT_EQ(shared.photoAlbumsConfigurations()->thumbnailSize(), gfx::Size(128, 128));

    const auto defaults = VXRPhotoLibraryConfigurations::defaultConfigurations();
    EXPECT_EQ(defaults->supportedAssetCollectionTypes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(defaults->unsupportedAssetCollectionSubtypes(), (std::vector<int>{202, 208, 204}));
    EXPECT_FALSE(defaults->fetchTopLevelUserCollections());
}

TEST_F(VXRPhotoLibraryTest, TheApplicationLibraryIsOneLibraryWithTheApplicationOrder) {
    const auto library = TSNPhotoLibrary::sharedLibrary();
    ASSERT_NE(library, nullptr);
    // Both calls give the one instance.
    EXPECT_EQ(library, TSNPhotoLibrary::sharedLibrary());

    photos("Big", 3, 10);
    photos("Small", 1, 20);
    const auto shared = VXRPhotoAlbum::make(
        folderCollection("Big", sys::AssetCollectionSubtype::AlbumCloudShared), m_store);
    const auto plain = VXRPhotoAlbum::make(
        folderCollection("Small", sys::AssetCollectionSubtype::AlbumRegular), m_store);
    const auto& order = library->configurations()->albumsSortComparator();
    // The shared album sorts after the plain one although it holds 3 photos to 1, and the reversed
    // call agrees.
    EXPECT_EQ(order(*shared, *plain), VXRComparisonResult::OrderedDescending);
    EXPECT_EQ(order(*plain, *shared), VXRComparisonResult::OrderedAscending);
}

// --- Access request -----------------------------------------------------------------------------

/// A prompt that answers at once with a fixed answer.
class AnsweringPrompt : public sys::ConsentPrompt {
public:
    // Answers synchronously inside the request and counts how often it was asked.
    explicit AnsweringPrompt(bool grant) : m_grant(grant) {}
    void askForPhotoAccess(const std::filesystem::path&, Answer answer) override {
        ++questions;
        answer(m_grant);
    }
    int questions = 0;

private:
    bool m_grant;
};

using photostest::AuthorizationRecorder;

TEST_F(VXRPhotoLibraryTest, TheAccessRequestIsAnnouncedAndAnsweredOnTheMainQueue) {
    for (const bool grant : {true, false}) {
        SCOPED_TRACE(grant ? "granted" : "denied");
        // Each round resets to undecided and installs a new prompt, so questions counts that round
        // only.
        m_permissions->setStatus(AuthorizationStatus::NotDetermined);
        auto prompt = std::make_shared<AnsweringPrompt>(grant);
        m_permissions->setConsentPrompt(prompt);
        EXPECT_TRUE(VXRPhotoLibrary::needAuthorization());
        EXPECT_FALSE(VXRPhotoLibrary::hasPhotosPermission());

        AuthorizationRecorder recorder;
        std::optional<bool> answer;
        VXRPhotoLibrary::requestAuthorizationWithCompletion([&](bool granted) {
            answer = granted;
            recorder.record("completion");
        });
        // Four events are expected: begin on main, end on the worker, and the completion and the
        // observer's queued work on main.
        ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 4; }));
        // The end notification comes from the answering worker while the main thread may
        // already run the completion; what is certain: the completion was queued first, so it
        // runs before the work an observer of the end notification queues.
        const auto events = recorder.snapshot();
        // Gives an event's position, or 4 (the list size) when it is missing, so the less-than-4
        // checks also prove that the event happened.
        const auto at = [&](const std::string& event) {
            return std::find(events.begin(), events.end(), event) - events.begin();
        };
        EXPECT_EQ(at("begin (main)"), 0);
        EXPECT_LT(at("end (worker)"), 4);
        EXPECT_LT(at("completion (main)"), at("observer work (main)"));
        EXPECT_LT(at("observer work (main)"), 4);
        EXPECT_EQ(answer, grant);
        EXPECT_EQ(prompt->questions, 1);
        EXPECT_EQ(VXRPhotoLibrary::hasPhotosPermission(), grant);
        // Once answered either way, access is decided and no further request is needed.
        EXPECT_FALSE(VXRPhotoLibrary::needAuthorization());
    }
}

TEST_F(VXRPhotoLibraryTest, ADecidedAccessAnswersAtOnceWithoutNotifications) {
    auto prompt = std::make_shared<AnsweringPrompt>(true);
    m_permissions->setConsentPrompt(prompt);
    struct Case {
        AuthorizationStatus status;
        bool expected;
    };
    for (const Case c :
         {Case{AuthorizationStatus::Authorized, true}, Case{AuthorizationStatus::Denied, false},
          Case{AuthorizationStatus::Restricted, false}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        if (c.status == AuthorizationStatus::Restricted) {
            // Pointing the library at a missing folder is what gives the restricted status here.
            m_permissions->setLibraryFolder(m_temp / "absent");
        } else {
            m_permissions->setStatus(c.status);
        }
        AuthorizationRecorder recorder;
        std::optional<bool> answer;
        VXRPhotoLibrary::requestAuthorizationWithCompletion([&](bool granted) {
            answer = granted;
            recorder.record("completion");
        });
        VXRPhotoLibrary::requestAuthorizationWithCompletion(nullptr); // no completion: fine
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        // Drain the main loop so that a stray begin or end notification would reach the recorder
        // before the check.
        base::RunLoop::main().runUntilIdle();
        EXPECT_EQ(*answer, c.expected);
        // Only the completion is recorded: a decided status posts no begin or end notification.
        EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"completion (main)"}));
    }
    // A decided status never asks the prompt, in any of the three cases.
    EXPECT_EQ(prompt->questions, 0);
}

// --- Change forwarding --------------------------------------------------------------------------

class RecordingObserver : public VXRPhotoLibraryChangeObserver {
public:
    /// With a library, each entry also tells how many albums it lists when the change arrives.
    RecordingObserver(std::vector<std::string>& log, std::string name,
                      const std::shared_ptr<VXRPhotoLibrary>& library = nullptr)
        : m_log(log), m_name(std::move(name)), m_library(library) {}
    // Logs entries like "second main 1 of 2 albums": the name, the thread the call ran on, the
    // number of inserted ids and, while the library lives, its album count.
    void photoLibraryDidChange(const sys::PhotoChange& change) override {
        m_log.push_back(m_name + (base::isMainThread() ? " main " : " worker ") +
                        std::to_string(change.insertedAssetIds.size()) +
                        (m_library.lock()
                             ? " of " + std::to_string(m_library.lock()->albumsNumber()) + " albums"
                             : std::string()));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    std::weak_ptr<VXRPhotoLibrary> m_library; // the library holds its observers
};

TEST_F(VXRPhotoLibraryTest, ChangesReachTheObserversOnTheMainQueueInOrder) {
    photos("Alpha", 1, 10);
    const auto library = VXRPhotoLibrary::make(nullptr, m_store);
    std::vector<std::string> log;
    auto first = std::make_shared<RecordingObserver>(log, "first");
    auto second = std::make_shared<RecordingObserver>(log, "second", library);
    library->registerChangeObserver(first);
    library->registerChangeObserver(second);
    library->registerChangeObserver(first); // once only
    // Unregistering an observer that was never registered changes nothing; the two registered ones
    // remain.
    library->unregisterChangeObserver(std::make_shared<RecordingObserver>(log, "stranger"));
    EXPECT_EQ(library->observers().size(), 2u);

    // A report from a worker thread.
    sys::PhotoChange change;
    change.insertedAssetIds = {"x"};
    // The report is made on a worker thread and joined; the observers are expected to hear it
    // afterwards on the main queue.
    std::thread([&] { library->photoLibraryDidChange(change); }).join();
    ASSERT_TRUE(waitFor([&] { return log.size() == 2; }));
    // Alpha gives the library 2 albums, All Photos and Alpha; each observer hears once, in
    // registration order.
    EXPECT_EQ(log, (std::vector<std::string>{"first main 1", "second main 1 of 2 albums"}));

    // A change of the store itself: the album list is fetched again before the observers hear
    // of it (they read the new album).
    log.clear();
    library->unregisterChangeObserver(first);
    // Beta adds 2 photos and a third album; only second, still registered, hears of it.
    photos("Beta", 2, 20);
    m_store->rescan();
    ASSERT_TRUE(waitFor([&] { return !log.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"second main 2 of 3 albums"}));
    EXPECT_EQ(library->albumsNumber(), 3);
}

} // namespace
