// The artworks list and the art panel: fold state (defaults, stored, unreadable, sections that
// came later), picks, rows that wait for their pictures, provider notifications, the scroll
// position, and the panel's Add road to its delegate.

#include "tests/tools/ToolsTestSupport.h"
#include "tests/support/Settle.h"

#include "artworks/TSNArtPanelView.h"
#include "artworks/TSNArtworksToolView.h"

#include "content/TSNImageCache.h"
#include "content/artworks/TSNSVGArtwork.h"
#include "platform/base/Archive.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/LayoutAnchor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

/// A provider whose collection the test sets.
class FixedArtworksProvider : public TSNArtworksProvider {
public:
    void setCollection(std::shared_ptr<TSNSVGArtworksCollection> collection) {
        m_data = std::move(collection);
    }
    /// Tells every listener the list again (as after a download of a new one).
    void announceCollection() { notifyAllListenersWithCollection(); }
};

std::shared_ptr<TSNSVGArtwork> shippedArtwork(std::uint64_t id, double listSize = 70,
                                              unsigned state = TSNItemStateAvailable) {
    return std::make_shared<TSNSVGArtwork>(
        id, "https://content.tessivane.example/artworks/v1/" + std::to_string(id) + ".svg", 120,
        listSize, state);
}

TSNSVGArtworkSection section(std::uint64_t id, const char* title, bool openOnStart,
                             std::vector<std::shared_ptr<TSNSVGArtwork>> items) {
    TSNSVGArtworkSection result;
    result.id = id;
    result.title = title;
    result.openOnStart = openOnStart;
    result.items = std::move(items);
    return result;
}

/// Shapes (open, 3 rows), Frames (folded at start, 2 rows), Marks (open, 1 row).
std::shared_ptr<TSNSVGArtworksCollection> threeSections() {
    auto collection = std::make_shared<TSNSVGArtworksCollection>();
    collection->sections = {
        section(1, "Shapes", true, {shippedArtwork(101), shippedArtwork(102), shippedArtwork(103)}),
        section(4, "Frames", false, {shippedArtwork(127), shippedArtwork(128)}),
        section(5, "Marks", true, {shippedArtwork(133)}),
    };
    return collection;
}

class RecordingArtPanelDelegate : public TSNArtPanelDelegate {
public:
    void artPanelDidAddArtwork(TSNArtPanelView&, const std::shared_ptr<TSNSVGArtwork>& artwork) override {
        added.push_back(artwork->id());
    }
    void artPanelBackPressed(TSNArtPanelView&) override { ++backs; }
    std::vector<std::uint64_t> added;
    int backs = 0;
};

class ArtworksListTest : public toolstest::ToolsTest {
protected:
    ArtworksListTest() {
        base::UserDefaults::standard().removeObject(TSNArtworksToolView::kSectionsToCloseStateKey);
        m_provider->setCollection(threeSections());
    }
    ~ArtworksListTest() override {
        // List pictures still drawn end on the main queue, and the next test starts by dropping
        // what waits there: a picture whose end was dropped stays "in flight" for the rest of the
        // program, and every later ask for it waits for nothing (seen on a loaded machine).
        EXPECT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
        runUntilIdle();
        base::UserDefaults::standard().removeObject(TSNArtworksToolView::kSectionsToCloseStateKey);
    }

    std::shared_ptr<TSNArtworksToolView> openList() {
        auto list = TSNToolView::create<TSNArtworksToolView>(m_provider);
        show(list, gfx::Rect(0, 0, 180, 600));
        return list;
    }
    static std::vector<int> rowCounts(const TSNArtworksToolView& list) {
        std::vector<int> counts;
        const auto& table = *list.artworksTableView();
        for (int s = 0; s < table.numberOfSections(); ++s) {
            counts.push_back(table.numberOfRowsInSection(s));
        }
        return counts;
    }
    void tapHeader(TSNArtworksToolView& list, int section) {
        const auto header = list.artworksTableView()->headerViewForSection(section);
        ASSERT_TRUE(header);
        m_fingers.tap(centerOf(*header));
        runFor(1);
    }
    bool waitFor(const std::function<bool()>& done) {
        return base::RunLoop::main().runUntil(done, 20.0);
    }

    /// The store keys of the first screenful's pictures (Shapes and Marks; Frames is folded), after
    /// an earlier list's drawings have ended and their files are written, with those pictures gone
    /// from both caches.
    std::vector<std::string> firstScreenfulDrawnAnew() {
        const auto& collection = *m_provider->data();
        auto& cache = TSNImageCache::shared();
        std::vector<std::string> firstScreen;
        for (const auto& [section, row] : {std::pair{0, 0}, {0, 1}, {0, 2}, {2, 0}}) {
            firstScreen.push_back(collection.artworkAtIndexPath(section, row)->tsn_storeKey());
        }
        std::size_t answered = 0;
        std::size_t asked = 0;
        for (const auto& section : collection.sections) {
            for (const auto& artwork : section.items) {
                ++asked;
                artwork->tsn_cachedImageForListWithCallback([&](const gfx::Image&) { ++answered; });
            }
        }
        EXPECT_TRUE(waitFor([&] { return answered == asked; }));
        cache.pendingWrites().waitUntilDone();
        for (const auto& key : firstScreen) {
            cache.removeImageForKey(key);
        }
        return firstScreen;
    }

    std::shared_ptr<FixedArtworksProvider> m_provider = std::make_shared<FixedArtworksProvider>();
};

TEST_F(ArtworksListTest, FoldStateStartsFromTheSectionsAndIsStoredOnEveryToggle) {
    auto list = openList();
    EXPECT_EQ(rowCounts(*list), (std::vector<int>{3, 0, 1}));
    ASSERT_TRUE(list->artworksTableView()->headerViewForSection(1));
    EXPECT_EQ(std::dynamic_pointer_cast<TSNArtworksHeaderView>(
                  list->artworksTableView()->headerViewForSection(1))
                  ->arrowLabel()
                  ->text(),
              "\u25B8");

    tapHeader(*list, 0); // fold Shapes
    tapHeader(*list, 1); // unfold Frames
    EXPECT_EQ(rowCounts(*list), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(TSNArtworksToolView::storedSectionsState(base::UserDefaults::standard()),
              (TSNArtworksToolView::SectionsState{{0, true}, {1, false}, {2, false}}));

    // A new list (the next opening, or the next launch) shows the same folds.
    list->removeFromSuperview();
    auto again = openList();
    EXPECT_EQ(rowCounts(*again), (std::vector<int>{0, 2, 1}));
}

TEST_F(ArtworksListTest, SectionsThatCameLaterGetTheirDefaultAndStoredOnesKeepTheirPlaces) {
    auto list = openList();
    tapHeader(*list, 2); // fold Marks (position 2)
    list->removeFromSuperview();

    auto grown = threeSections();
    grown->sections.insert(grown->sections.begin(),
                           section(9, "Seasonal", false, {shippedArtwork(151)}));
    grown->sections.push_back(section(6, "Badges", true, {shippedArtwork(140)}));
    m_provider->setCollection(grown);
    auto again = openList();
    // Flags stay with their positions (open, folded, folded): the inserted Seasonal opens, Shapes
    // shows folded; the fourth and fifth positions are new and start at their defaults.
    EXPECT_EQ(rowCounts(*again), (std::vector<int>{1, 0, 0, 1, 1}));
}

TEST_F(ArtworksListTest, AnUnreadableStoredStateStartsFromTheDefaults) {
    const std::vector<base::Bytes> stored = {
        base::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'},
        base::Archive::encode("TSNColorList", 1, nlohmann::json::object({{"0", 1}})),
        base::Archive::encode(TSNArtworksToolView::kSectionsArchiveType, 1,
                              nlohmann::json::array({1, 0})),
        base::Archive::encode(TSNArtworksToolView::kSectionsArchiveType, 1,
                              nlohmann::json::object({{"0", "yes"}})),
        base::Archive::encode(TSNArtworksToolView::kSectionsArchiveType, 1,
                              nlohmann::json::object({{"-1", 1}})),
    };
    for (const auto& bytes : stored) {
        base::UserDefaults::standard().setData(bytes, TSNArtworksToolView::kSectionsToCloseStateKey);
        auto list = openList();
        EXPECT_EQ(rowCounts(*list), (std::vector<int>{3, 0, 1}));
        list->removeFromSuperview();
    }
}

TEST_F(ArtworksListTest, APickReachesTheBlockOnlyWhenTheFileCanBeRead) {
    auto collection = threeSections();
    collection->sections[0].items[1] = shippedArtwork(99999); // no such file anywhere
    m_provider->setCollection(collection);
    auto list = openList();
    std::vector<std::uint64_t> picked;
    list->setSelectionBlock([&](const std::shared_ptr<TSNSVGArtwork>& artwork) {
        picked.push_back(artwork->id());
    });
    for (int row : {1, 0, 2}) {
        const auto cell = list->artworksTableView()->cellForRow(kit::IndexPath(0, row));
        ASSERT_TRUE(cell);
        m_fingers.tap(centerOf(*cell));
        runFor(1);
    }
    EXPECT_EQ(picked, (std::vector<std::uint64_t>{101, 103}));
}

TEST_F(ArtworksListTest, RowsShowTheirPictureOrASpinnerAndAReusedRowNeverShowsTheOldPicture) {
    auto list = openList();
    const auto cell = std::dynamic_pointer_cast<TSNSVGArtworkCell>(
        list->artworksTableView()->cellForRow(kit::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitFor([&] { return !cell->artworkImageView()->image().isNull(); }));
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());

    // A row asks for a picture, then is reused for an artwork still downloading before the
    // picture arrives: it keeps its spinner and nothing else.
    auto fresh = std::make_shared<TSNSVGArtworkCell>();
    fresh->setFrame(gfx::Rect(0, 0, 180, 70));
    fresh->setupWithArtwork(shippedArtwork(104, 71)); // not cached yet: drawn in the background
    fresh->prepareForReuse();
    fresh->setupWithArtwork(shippedArtwork(105, 70, TSNItemStateDownloading));
    bool settled = false;
    base::DispatchQueue::global().async(
        [&] { base::DispatchQueue::main().async([&] { settled = true; }); });
    ASSERT_TRUE(waitFor([&] { return settled; }));
    runFor(1);
    EXPECT_TRUE(fresh->artworkImageView()->image().isNull());
    EXPECT_TRUE(fresh->activityIndicator()->isAnimating());
    EXPECT_FALSE(fresh->artwork());
}

TEST_F(ArtworksListTest, AnUpdatedArtworkReloadsItsRowOnlyWhereItShows) {
    auto collection = threeSections();
    collection->sections[0].items[2] = shippedArtwork(103, 70, TSNItemStateDownloading);
    collection->sections[1].items[0] = shippedArtwork(127, 70, TSNItemStateDownloading);
    m_provider->setCollection(collection);
    auto list = openList();
    const auto row = [&] {
        return std::dynamic_pointer_cast<TSNSVGArtworkCell>(
            list->artworksTableView()->cellForRow(kit::IndexPath(0, 2)));
    };
    ASSERT_TRUE(row());
    EXPECT_TRUE(row()->activityIndicator()->isAnimating());

    for (const auto& item : {collection->sections[0].items[2], collection->sections[1].items[0]}) {
        item->setItemState(TSNItemStateAvailable);
        m_provider->notifyAllListenerWithUpdatedArtwork(item);
    }
    runFor(1);
    ASSERT_TRUE(waitFor([&] { return row() && !row()->artworkImageView()->image().isNull(); }));
    EXPECT_EQ(rowCounts(*list), (std::vector<int>{3, 0, 1}));

    tapHeader(*list, 1); // unfolding shows the folded section's current state
    const auto frame = std::dynamic_pointer_cast<TSNSVGArtworkCell>(
        list->artworksTableView()->cellForRow(kit::IndexPath(1, 0)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->artwork() ? frame->artwork()->id() : 0u, 127u);
}

TEST_F(ArtworksListTest, AListAnnouncedAgainKeepsTheRowsAndAChangedOneReloadsThem) {
    const auto shown = m_provider->data();
    const struct {
        const char* name;
        std::function<std::shared_ptr<TSNSVGArtworksCollection>()> announced;
        std::vector<int> rows;
        bool reloaded;
    } cases[] = {
        {"the same list", [&] { return shown; }, {3, 0, 1}, false},
        {"a copy of it", [&] { return std::make_shared<TSNSVGArtworksCollection>(*shown); },
         {3, 0, 1}, false},
        {"a section renamed",
         [&] {
             auto changed = std::make_shared<TSNSVGArtworksCollection>(*shown);
             changed->sections[0].title = "Forms";
             return changed;
         },
         {3, 0, 1}, true},
        {"an artwork made anew",
         [&] {
             auto changed = std::make_shared<TSNSVGArtworksCollection>(*shown);
             changed->sections[0].items[1] = shippedArtwork(102);
             return changed;
         },
         {3, 0, 1}, true},
        {"a row fewer",
         [&] {
             auto changed = std::make_shared<TSNSVGArtworksCollection>(*shown);
             changed->sections[0].items.pop_back();
             return changed;
         },
         {2, 0, 1}, true},
        {"no list", [] { return nullptr; }, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_provider->setCollection(shown);
        auto list = openList();
        runFor(1); // the provider's first answer to the new listener
        const auto header = list->artworksTableView()->headerViewForSection(0);
        const auto firstRow = list->artworksTableView()->cellForRow(kit::IndexPath(0, 0));
        ASSERT_TRUE(header);
        ASSERT_TRUE(firstRow);
        m_provider->setCollection(c.announced());
        m_provider->announceCollection();
        runFor(1);
        EXPECT_EQ(rowCounts(*list), c.rows);
        // A reload makes the headers anew and hands the rows out again.
        EXPECT_EQ(list->artworksTableView()->headerViewForSection(0) != header, c.reloaded);
        if (!c.reloaded) {
            EXPECT_EQ(list->artworksTableView()->cellForRow(kit::IndexPath(0, 0)), firstRow);
        }
        list->removeFromSuperview();
    }
}

TEST_F(ArtworksListTest, ANewListOpensWhereTheLastOneWasLeft) {
    auto list = openList();
    tapHeader(*list, 1);
    list->artworksTableView()->setContentOffset(gfx::Point(0, 80), kit::ScrollAnimated::No);
    list->didHide();
    list->removeFromSuperview();
    auto again = openList();
    EXPECT_DOUBLE_EQ(again->artworksTableView()->contentOffset().y, 80);
}

TEST_F(ArtworksListTest, TheFirstScreenfulsPicturesAreDrawnBeforeItsRowsExist) {
    // Shapes (open) and Marks (open) show at once; Frames is folded.
    auto& cache = TSNImageCache::shared();
    const auto collection = m_provider->data();
    const auto key = [&](std::size_t section, std::size_t row) {
        return collection->artworkAtIndexPath(section, row)->tsn_storeKey();
    };
    // An earlier test's list may still be drawing these pictures: a drawing stored after the
    // removal below, or one that ends after it, would leave nothing for this list to draw.
    // Asking for each picture waits for such a drawing to end.
    std::size_t answered = 0;
    std::size_t asked = 0;
    for (const auto& section : collection->sections) {
        for (const auto& artwork : section.items) {
            ++asked;
            artwork->tsn_cachedImageForListWithCallback([&](const gfx::Image&) { ++answered; });
        }
    }
    ASSERT_TRUE(waitFor([&] { return answered == asked; }));
    cache.pendingWrites().waitUntilDone();
    for (const auto& section : collection->sections) {
        for (const auto& artwork : section.items) {
            cache.removeImageForKey(artwork->tsn_storeKey());
        }
    }
    // Made, not shown: no row exists yet.
    auto list = TSNToolView::create<TSNArtworksToolView>(m_provider);
    ASSERT_EQ(list->artworksTableView()->visibleCells().size(), 0u);
    ASSERT_TRUE(waitFor([&] {
        return !cache.memoryImageForKey(key(0, 0)).isNull() &&
               !cache.memoryImageForKey(key(0, 2)).isNull() &&
               !cache.memoryImageForKey(key(2, 0)).isNull();
    }));
    EXPECT_TRUE(cache.memoryImageForKey(key(1, 0)).isNull()); // folded: not drawn
    // The rows take those very pictures.
    show(list, gfx::Rect(0, 0, 180, 600));
    const auto cell = std::dynamic_pointer_cast<TSNSVGArtworkCell>(
        list->artworksTableView()->cellForRow(kit::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->artworkImageView()->image().pixels(),
              cache.memoryImageForKey(key(0, 0)).pixels());
    cache.pendingWrites().waitUntilDone();
}

bool allOnDisk(const std::vector<std::string>& keys) {
    return std::all_of(keys.begin(), keys.end(), [](const auto& key) {
        return base::Files::isRegularFile(TSNImageCache::shared().diskPathForKey(key));
    });
}

TEST_F(ArtworksListTest, TheFirstScreenfulsCacheFilesWaitUntilAllItsPicturesAreHandedOver) {
    auto& cache = TSNImageCache::shared();
    const auto firstScreen = firstScreenfulDrawnAnew();
    auto list = TSNToolView::create<TSNArtworksToolView>(m_provider);
    // The workers draw the pictures and go idle; the main queue, which hands the pictures over,
    // has not run: no file is written yet, each waits.
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    for (const auto& key : firstScreen) {
        EXPECT_FALSE(cache.memoryImageForKey(key).isNull()) << key;
        EXPECT_FALSE(base::Files::exists(cache.diskPathForKey(key))) << key;
    }
    EXPECT_EQ(cache.pendingWrites().pending(), firstScreen.size());
    // Handed over, the pictures let their files be written, every one of them.
    show(list, gfx::Rect(0, 0, 180, 600));
    ASSERT_TRUE(waitFor([&] {
        const auto cells = list->artworksTableView()->visibleCells();
        return cells.size() == firstScreen.size() &&
               std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
                   return !std::static_pointer_cast<TSNSVGArtworkCell>(cell)
                               ->artworkImageView()
                               ->image()
                               .isNull();
               });
    }));
    // The rows may show the pictures from the memory cache before the main queue has handed
    // them to those who waited for the drawings: the files follow that hand-over.
    EXPECT_TRUE(waitFor([&] { return allOnDisk(firstScreen); }));
    cache.pendingWrites().waitUntilDone();
    EXPECT_EQ(cache.pendingWrites().pending(), 0u);
}

TEST_F(ArtworksListTest, AListThatGoesBeforeItsPicturesAreHandedOverLetsTheCacheFilesGo) {
    auto& cache = TSNImageCache::shared();
    const auto firstScreen = firstScreenfulDrawnAnew();
    auto list = TSNToolView::create<TSNArtworksToolView>(m_provider);
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(cache.pendingWrites().pending(), firstScreen.size());
    // The list goes while the hand-overs still wait on the main queue, which does not run
    // here: the files are written all the same, and later writes are not held either.
    list.reset();
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(cache.pendingWrites().pending(), 0u);
    EXPECT_TRUE(allOnDisk(firstScreen));
    // The hand-overs land (a later test would otherwise wait for them).
    EXPECT_TRUE(testsupport::settleWorkers());
}

class ArtPanelTest : public ArtworksListTest {
protected:
    ArtPanelTest() {
        m_panel = TSNPanelView::create<TSNArtPanelView>(m_provider);
        m_panel->setDelegate(m_delegate);
        showPanel(m_panel);
    }
    std::shared_ptr<TSNArtworksToolView> list() const {
        return std::dynamic_pointer_cast<TSNArtworksToolView>(m_panel->presentedToolView());
    }

    std::shared_ptr<RecordingArtPanelDelegate> m_delegate =
        std::make_shared<RecordingArtPanelDelegate>();
    std::shared_ptr<TSNArtPanelView> m_panel;
};

TEST_F(ArtPanelTest, AddOpensTheListAndAPickClosesItAndAddsOnceHoweverFastTheTaps) {
    m_panel->callActionWithTitle("Add");
    runFor(1);
    ASSERT_TRUE(list());
    const auto shown = list();
    const auto cell = shown->artworksTableView()->cellForRow(kit::IndexPath(0, 1));
    ASSERT_TRUE(cell);
    const gfx::Point where = centerOf(*cell);
    m_fingers.tap(where);
    m_fingers.tap(where);
    runFor(1);
    EXPECT_EQ(m_delegate->added, (std::vector<std::uint64_t>{102}));
    EXPECT_FALSE(m_panel->presentedToolView());

    // Add again, then deselect it: the list goes away without a pick.
    m_panel->callActionWithTitle("Add");
    runFor(1);
    ASSERT_TRUE(list());
    m_panel->callActionWithTitle("Add");
    runFor(1);
    EXPECT_FALSE(m_panel->presentedToolView());
    EXPECT_EQ(m_delegate->added.size(), 1u);
}

} // namespace
