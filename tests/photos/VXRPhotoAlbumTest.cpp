/*
 * Tests the album wrapper and its request options against a photo store built from folders on
 * disk. Each test writes photo files, then folderAlbum rescans the store and wraps the collection
 * of one folder, optionally with configurations. The tests check display order, what each position
 * returns, and how thumbnail, full-image and editing requests deliver. Picture requests complete
 * asynchronously, so tests wait with waitFor and then drain the main run loop to catch any second
 * delivery. The last test checks the request option defaults and the image and editing settings
 * derived from them.
 */
#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoAsset.h"
#include "photos/VXRPhotoAssetRequestOptions.h"

#include "PhotosTestSupport.h"
#include "platform/base/MainThread.h"

#include <gtest/gtest.h>

namespace {

// Albums are found among the store's album collections by local identifier, which for these folder
// collections is the folder name, as the checks on Trip show.
class VXRPhotoAlbumTest : public photostest::PhotoLibraryFixture {
protected:
    /// The album of one folder of the library.
    std::shared_ptr<VXRPhotoAlbum>
    folderAlbum(const std::string& name,
                std::shared_ptr<VXRPhotoAlbumConfigurations> configurations = {}) {
        // Rescan first so that photos the test wrote since the last scan are in the fetched
        // collections; without it a new folder would not be found.
        m_store->rescan();
        const auto collections = m_store->fetchAssetCollections(sys::AssetCollectionType::Album);
        for (const auto& collection : collections) {
            if (collection.localIdentifier == name) {
                // Configurations are set after construction, so reoloadAssets is called for the
                // album's list to follow them.
                auto album = VXRPhotoAlbum::make(collection, m_store);
                if (configurations) {
                    album->setConfigurations(configurations);
                    album->reoloadAssets();
                }
                return album;
            }
        }
        // gtest's fatal ASSERT macros only work in functions returning void, so a missing folder
        // is reported with ADD_FAILURE and a null album is returned.
        ADD_FAILURE() << "no album " << name;
        return nullptr;
    }

    // Maps an empty result to "nil", so out-of-range positions and withheld photos compare as
    // strings alongside real file names.
    static std::string nameAt(const VXRPhotoAlbum& album, long index) {
        const auto asset = album.assetAtIndex(index);
        return asset ? asset->phAsset().path.filename().string() : "nil";
    }
};

// --- Display order ------------------------------------------------------------------------------

TEST_F(VXRPhotoAlbumTest, PositionIIsTheStoreElementCountMinusOneMinusI) {
    // With the dates 10, 20, 30, C is newest: with 3 photos, position 0 is store element 3 - 1 - 0
    // = 2, which is C, and position 2 is element 0, A.
    photo("Trip/A.jpg", 10);
    photo("Trip/B.jpg", 20);
    photo("Trip/C.jpg", 30);
    const auto album = folderAlbum("Trip");
    EXPECT_EQ(album->localizedTitle(), "Trip");
    EXPECT_EQ(album->identifier(), "Trip");
    ASSERT_EQ(album->assetsNumber(), 3);
    EXPECT_EQ(nameAt(*album, 0), "C.jpg");
    EXPECT_EQ(nameAt(*album, 1), "B.jpg");
    EXPECT_EQ(nameAt(*album, 2), "A.jpg");
    // Positions 3 and -1 lie outside 0..2 and give no asset rather than failing.
    EXPECT_EQ(nameAt(*album, 3), "nil");
    EXPECT_EQ(nameAt(*album, -1), "nil");
    // A new wrapper every time.
    EXPECT_NE(album->assetAtIndex(0), album->assetAtIndex(0));

    // Sort descriptors in the album configuration do not change the order.
    auto configurations = VXRPhotoAlbumConfigurations::defaultConfigurations();
    sys::FetchOptions options = configurations->fetchOptions();
    options.sortDescriptors = {{sys::SortDescriptor::Key::FileName, false}};
    configurations->setFetchOptions(options);
    const auto sorted = folderAlbum("Trip", configurations);
    EXPECT_EQ(nameAt(*sorted, 0), "C.jpg");
    EXPECT_EQ(nameAt(*sorted, 2), "A.jpg");

    // The album of every photo shows the same newest-first order.
    const auto all = VXRPhotoAlbum::allPhotosAlbumWithTitle("Everything", m_store);
    EXPECT_EQ(all->localizedTitle(), "Everything");
    // The all-photos album has no collection behind it and takes its identifier from the store's
    // all-photos constant.
    EXPECT_FALSE(all->assetCollection().has_value());
    EXPECT_EQ(all->identifier(), sys::kAllPhotosCollectionId);
    EXPECT_EQ(nameAt(*all, 0), "C.jpg");
}

TEST_F(VXRPhotoAlbumTest, WithoutCloudPhotosAPhotoThatCannotBeEditedIsCountedButNotGiven) {
    photo("Trip/A.jpg", 10);
    const auto locked = photo("Trip/B.jpg", 20);
    photo("Trip/C.jpg", 30);
    // Only read bits are left, so B can no longer be written; this is the photo that cannot be
    // edited.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read);
    auto configurations = VXRPhotoAlbumConfigurations::defaultConfigurations();
    configurations->setFetchCloudAssets(false);
    const auto album = folderAlbum("Trip", configurations);
    // B still counts toward the three positions, but position 1 gives no asset while cloud
    // fetching is off.
    EXPECT_EQ(album->assetsNumber(), 3);
    EXPECT_EQ(nameAt(*album, 0), "C.jpg");
    EXPECT_EQ(nameAt(*album, 1), "nil");
    EXPECT_EQ(nameAt(*album, 2), "A.jpg");
    EXPECT_FALSE(album->shouldFetchPhotoAsset(nullptr));

    // The album holds the same configurations object, so turning cloud fetching on takes effect at
    // once, without reoloadAssets.
    configurations->setFetchCloudAssets(true);
    EXPECT_EQ(nameAt(*album, 1), "B.jpg");
}

// --- Pictures -----------------------------------------------------------------------------------

TEST_F(VXRPhotoAlbumTest, TheCoverIsTheNewestPhotosThumbnailAndAnEmptyAlbumAsksNothing) {
    // A 300 x 200 photo, so the square cover below has to crop it.
    photo("One/only.jpg", 10, 300, 200);
    const auto album = folderAlbum("One");
    gfx::Image cover;
    int calls = 0;
    bool onMain = false;
    album->requestThumbnailWithCompletion([&](const gfx::Image& image) {
        ++calls;
        onMain = base::isMainThread();
        cover = image;
    });
    // Wait for the first delivery, then drain the main loop so that a second delivery would be
    // counted before calls is checked.
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.pixelWidth(), 128); // the default 128 x 128 aspect-fill cover
    EXPECT_EQ(cover.pixelHeight(), 128);

    // A folder with no photo files still becomes an album, with zero assets.
    std::filesystem::create_directories(root() / "Nothing");
    const auto empty = folderAlbum("Nothing");
    bool called = false;
    empty->requestThumbnailWithCompletion([&](const gfx::Image&) { called = true; });
    // With no newest photo there is nothing to render: the completion is never called, not even
    // with an empty image.
    base::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(called);
}

TEST_F(VXRPhotoAlbumTest, EachPictureRequestDeliversOnceAlsoWhenItFailsOrIsCancelled) {
    photo("Trip/good.jpg", 10, 40, 30);
    // A photo that breaks after the index read it.
    const auto bad = photo("Trip/bad.jpg", 20);
    const auto album = folderAlbum("Trip");
    // Overwritten after folderAlbum scanned it, so the album still lists the photo while decoding
    // it fails; the ASSERT_FALSE shows writeAtomically returns a false value on success.
    ASSERT_FALSE(base::Files::writeAtomically(bad, std::string_view("\xFF\xD8 broken")));
    // bad is dated 20 and good 10, so bad is newest, at position 0.
    const auto badAsset = album->assetAtIndex(0);
    const auto goodAsset = album->assetAtIndex(1);
    ASSERT_NE(badAsset, nullptr);
    ASSERT_NE(goodAsset, nullptr);

    struct Delivery {
        int calls = 0;
        gfx::Image image;
        std::optional<base::Error> error;
        bool onMain = false;
    };
    auto recorder = [](Delivery& d) {
        // The third, bool argument of the image completion is not used here.
        return [&d](const gfx::Image& image, const std::optional<base::Error>& error, bool) {
            ++d.calls;
            d.image = image;
            d.error = error;
            d.onMain = base::isMainThread();
        };
    };
    Delivery good, broken, cancelled, thumbnail;
    goodAsset->requestAssetImageWithOptions(VXRPhotoAssetRequestOptions::make(), recorder(good));
    // Null options are accepted for a full-image request.
    badAsset->requestAssetImageWithOptions(nullptr, recorder(broken));
    // Cancelled right after it is issued; its completion must still run, once, with no image.
    const auto id = goodAsset->requestAssetImageWithOptions(nullptr, recorder(cancelled));
    goodAsset->cancelImageRequest(id);
    // A thumbnail of the broken photo also completes once, with an empty image rather than never.
    badAsset->requestAssetThumbnailWithSize({50, 50}, [&](const gfx::Image& image) {
        ++thumbnail.calls;
        thumbnail.image = image;
    });
    // Wait for all four, then drain the main loop so that duplicate deliveries would show in the
    // counts.
    ASSERT_TRUE(
        waitFor([&] { return good.calls && broken.calls && cancelled.calls && thumbnail.calls; }));
    base::RunLoop::main().runUntilIdle();

    EXPECT_EQ(good.calls, 1);
    EXPECT_TRUE(good.onMain);
    ASSERT_FALSE(good.image.isNull());
    EXPECT_EQ(good.image.pixelWidth(), 40);
    EXPECT_FALSE(good.error.has_value());

    EXPECT_EQ(broken.calls, 1);
    EXPECT_TRUE(broken.onMain);
    EXPECT_TRUE(broken.image.isNull());
    EXPECT_TRUE(broken.error.has_value());

    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(cancelled.image.isNull());

    EXPECT_EQ(thumbnail.calls, 1);
    EXPECT_TRUE(thumbnail.image.isNull());
}

TEST_F(VXRPhotoAlbumTest, ACappedFullPictureFitsTheCapNeverEnlargedAndUpright) {
    struct Case {
        int width; // as stored; orientation 6 turns it upright
        int height;
        int orientation;
        int uprightWidth; // delivered
        int uprightHeight;
    };
    const Case cases[] = {
        {800, 600, 1, 800, 600},     // below the cap: as it is
        {1500, 1000, 1, 1500, 1000}, // between half the cap and the cap: not enlarged
        {2048, 1024, 1, 2048, 1024}, // at the cap
        {3000, 2000, 1, 2048, 1365}, // over: fitted
        {4000, 3000, 1, 2048, 1536}, // exactly to the cap, not to a size the decoder makes
        {1000, 4100, 1, 500, 2048},  {3000, 2000, 6, 1365, 2048}, // turned upright first
    };
    std::filesystem::create_directories(root() / "Big");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto path = root() / "Big" / ("p" + std::to_string(i) + ".jpg");
        // Each file gets the stored size and EXIF orientation tag of its case.
        const auto bytes =
            photostest::rotatedJpeg(cases[i].width, cases[i].height, 30, 60, 90,
                                    static_cast<std::uint16_t>(cases[i].orientation));
        ASSERT_FALSE(base::Files::writeAtomically(path, bytes));
        // Dates fall with the index, p0 at 100 down to p6 at 94, so position i holds case i.
        ASSERT_FALSE(base::Files::setModificationDate(path, base::Date(100.0 - i)));
    }
    const auto album = folderAlbum("Big");
    ASSERT_EQ(album->assetsNumber(), static_cast<long>(std::size(cases)));
    const auto options = VXRPhotoAssetRequestOptions::make();
    // The cap limits the longer upright side: 3000 x 2000 scales by 2048/3000 to 2048 x 1365.3,
    // kept as 1365; 1000 x 4100 scales by 2048/4100 to 499.5 x 2048, delivered as 500; tagged 6,
    // 3000 x 2000 is 2000 x 3000 upright and becomes 1365 x 2048.
    options->setMaximumPixelSide(2048);
    std::vector<gfx::Image> images(std::size(cases));
    std::size_t delivered = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Position i is the i-th newest photo: p0 is the newest.
        album->assetAtIndex(static_cast<long>(i))
            ->requestAssetImageWithOptions(
                options, [&, i](const gfx::Image& image, const std::optional<base::Error>&, bool) {
                    images[i] = image;
                    ++delivered;
                });
    }
    ASSERT_TRUE(waitFor([&] { return delivered == std::size(cases); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(images[i].isNull());
        // Up means the rotation was applied to the pixels instead of being left as a tag.
        EXPECT_EQ(images[i].orientation(), gfx::Orientation::Up);
        EXPECT_EQ(images[i].pixelWidth(), cases[i].uprightWidth);
        EXPECT_EQ(images[i].pixelHeight(), cases[i].uprightHeight);
    }
}

TEST_F(VXRPhotoAlbumTest, AnEditedPhotoCanBeSavedAndOpenedForEditingAgain) {
    photo("Trip/seed.jpg", 10);
    const auto album = folderAlbum("Trip");
    const auto asset = album->assetAtIndex(0);
    ASSERT_NE(asset, nullptr);

    const auto options = VXRPhotoAssetRequestOptions::make();
    std::optional<sys::PhotoAsset> saved;
    bool saveDone = false;
    // The first image is the unedited original, the second the edited result, and {7, 8, 9} the
    // adjustment data saved with them through default options.
    asset->saveAssetWithOriginalImage(photostest::solid(20, 20, 0, 0, 250),
                                      photostest::solid(20, 20, 250, 250, 0), {7, 8, 9}, options,
                                      [&](const std::optional<sys::PhotoAsset>& created,
                                          bool success, const std::optional<base::Error>& error) {
                                          EXPECT_TRUE(success);
                                          EXPECT_FALSE(error.has_value());
                                          saved = created;
                                          saveDone = true;
                                      });
    ASSERT_TRUE(waitFor([&] { return saveDone; }));
    ASSERT_TRUE(saved.has_value());
    // The saved photo lands in the tessivane folder under the library root.
    EXPECT_EQ(saved->path.parent_path(), root() / "tessivane");

    struct Case {
        const char* version;
        bool accepted;
    };
    // Saving used the default version "1.0", so a reader asking for "1.0" accepts the data and one
    // asking for "2.0" does not.
    for (const Case c : {Case{"1.0", true}, Case{"2.0", false}}) {
        SCOPED_TRACE(c.version);
        const auto reader = VXRPhotoAssetRequestOptions::make();
        reader->setAdjustmentDataVersion(std::string(c.version));
        bool done = false;
        std::optional<base::Bytes> data;
        gfx::Image full;
        // A new wrapper built from the saved photo record and the store.
        VXRPhotoAsset::make(*saved, m_store)
            ->requestContentEditingInputWithOptions(
                reader, [&](const gfx::Image&, const gfx::Image& fullSize,
                            const std::optional<base::Bytes>& adjustment,
                            const std::optional<base::Error>& error, bool inCloud) {
                    EXPECT_FALSE(error.has_value());
                    EXPECT_FALSE(inCloud);
                    full = fullSize;
                    data = adjustment;
                    done = true;
                });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_FALSE(full.isNull());
        EXPECT_EQ(data.has_value(), c.accepted);
        // Accepted data brings the unedited (blue) original; otherwise the edited (yellow) one.
        const auto pixel = full.pixelRGBA8(10, 10);
        // Channel 2 of RGBA8 is blue: 250 in the original, 0 in the edited yellow.
        EXPECT_EQ(pixel[2] > 128, c.accepted);
        if (data) {
            EXPECT_EQ(*data, (base::Bytes{7, 8, 9}));
        }
    }
}

TEST(VXRPhotoAssetRequestOptionsTest, DefaultsAndTheRequestSettingsBuiltFromThem) {
    const auto options = VXRPhotoAssetRequestOptions::make();
    EXPECT_EQ(options->adjustmentDataIdentifier(),
              "div.udoradodod.aridir.azodadazud_ider_erezurezoz");
    // This default version is the one the saving test above relies on.
    EXPECT_EQ(options->adjustmentDataVersion(), "1.0");
    EXPECT_TRUE(options->networkAccessAllowed());
    // No progress handler is set by default, so the derived image settings carry none.
    EXPECT_FALSE(options->imageRequestOptions().progressHandler);

    // Clearing either value reads back as an empty string.
    options->setAdjustmentDataVersion(std::nullopt);
    EXPECT_EQ(options->adjustmentDataVersion(), "");
    options->setAdjustmentDataIdentifier(std::nullopt);
    EXPECT_EQ(options->adjustmentDataIdentifier(), "");

    options->setAdjustmentDataIdentifier(std::string("com.example"));
    options->setAdjustmentDataVersion(std::string("3"));
    options->setNetworkAccessAllowed(false);
    double told = -1;
    // The handler records the progress and asks to stop through its out-parameter.
    options->setRequestProgressHandler([&](double progress, bool* stop) {
        told = progress;
        *stop = true;
    });
    const sys::ImageRequestOptions image = options->imageRequestOptions();
    EXPECT_FALSE(image.networkAccessAllowed);
    ASSERT_TRUE(image.progressHandler);
    bool stop = false;
    // Calling the derived handler reaches ours: the progress goes in and the stop flag comes back
    // out.
    image.progressHandler(0.5, &stop);
    EXPECT_EQ(told, 0.5);
    EXPECT_TRUE(stop);

    const sys::ContentEditingInputOptions content = options->contentRequestOptions();
    EXPECT_FALSE(content.networkAccessAllowed);
    // Adjustment data is accepted only for the exact identifier and version string: "3.0" is not
    // "3".
    EXPECT_TRUE(content.canHandleAdjustmentData({"com.example", "3", {}}));
    EXPECT_FALSE(content.canHandleAdjustmentData({"com.example", "3.0", {}}));
    EXPECT_FALSE(content.canHandleAdjustmentData({"com.other", "3", {}}));
}

} // namespace
