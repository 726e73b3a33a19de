/*
 * Tests two things over real files in temporary library folders. First, parsing of EXIF capture
 * dates, from date text and from JPEG heads. Second, `sys::PhotoIndex`: how a folder tree becomes
 * albums and assets, in what order, and how links, unreadable files and rebuilds are handled.
 * Rebuilds pass the previous snapshot to `build` so unchanged files are reused and not logged
 * again. Snapshots are also saved, reloaded as provisional records with the folder gone, streamed
 * as partial results during a first walk, and compared by `difference`. Times come from
 * `localTime`, so results do not depend on the machine's time zone.
 */
#include "platform/sys/PhotoIndex.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/sys/ExifCaptureDate.h"

#include "PhotoTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

namespace {

using sys::PhotoIndex;
using systest::LibraryFolder;

// Keeps the snapshot's order, so comparing these vectors checks order as well as membership.
std::vector<std::string> identifiers(const std::vector<sys::PhotoAsset>& assets) {
    std::vector<std::string> ids;
    for (const auto& asset : assets) {
        ids.push_back(asset.localIdentifier);
    }
    return ids;
}

// Collects each album's identifier in the snapshot's order, so name comparisons below also check
// sorting.
std::vector<std::string> albumNames(const PhotoIndex::Snapshot& snapshot) {
    std::vector<std::string> names;
    for (const auto& album : snapshot.albums) {
        names.push_back(album.localIdentifier);
    }
    return names;
}

/// Seconds since 1970 of a local wall-clock time.
double localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 2019-07-14 becomes 119 and 6.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 leaves daylight saving to `mktime`, as a wall-clock reading must.
    fields.tm_isdst = -1;
    return static_cast<double>(std::mktime(&fields));
}

// --- Capture dates ------------------------------------------------------------------------------

TEST(ExifCaptureDateTest, ParsesExifDateTexts) {
    struct Case {
        const char* text;
        const char* offset;
        std::optional<double> expected; // nullopt: no date
    };
    // 1563099630 is 2019-07-14 10:20:30 UTC. An offset of +02:00 means the wall clock runs ahead
    // of UTC, so 7200 s are subtracted. An offset of -05:30 adds 19800 s.
    const Case cases[] = {
        {"2019:07:14 10:20:30", "+00:00", 1563099630.0},
        {"2019:07:14 10:20:30", "+02:00", 1563099630.0 - 7200},
        {"2019:07:14 10:20:30", "-05:30", 1563099630.0 + 5.5 * 3600},
        {"2020:02:29 00:00:00", "+00:00", 1582934400.0}, // a leap day
        {"2019:02:29 00:00:00", "", std::nullopt},       // not a leap year
        {"0000:00:00 00:00:00", "", std::nullopt},       // the "unknown" date cameras write
        {"                   ", "", std::nullopt},
        {"2019:13:01 00:00:00", "", std::nullopt},
        {"2019:07:14 24:00:00", "", std::nullopt},
        {"2019:07:14", "", std::nullopt},
        {"2019-07-14 10:20:30", "+00:00", 1563099630.0}, // dashes, as some tools write
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.offset);
        const auto parsed = sys::ExifCaptureDate::parse(c.text, c.offset);
        // Presence is compared before any value, so a wrong "no date" fails here without
        // dereferencing.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->secondsSince1970, *c.expected);
        }
    }
    // Without an offset the text is a local wall-clock time.
    const auto local = sys::ExifCaptureDate::parse("2019:07:14 10:20:30");
    ASSERT_TRUE(local.has_value());
    EXPECT_DOUBLE_EQ(local->secondsSince1970, localTime(2019, 7, 14, 10, 20, 30));
}

TEST(ExifCaptureDateTest, ReadsDateTimeOriginalFromAJpegHeadOnly) {
    const auto image = systest::solid(8, 8, systest::kGreen);
    // A JPEG that carries orientation 6 and a date; the orientation alone, or no EXIF at all, must
    // give no date.
    const auto dated =
        sys::ExifCaptureDate::fromJpegHead(systest::jpeg(image, 6, "2001:02:03 04:05:06"));
    ASSERT_TRUE(dated.has_value());
    EXPECT_DOUBLE_EQ(dated->secondsSince1970, localTime(2001, 2, 3, 4, 5, 6));

    EXPECT_FALSE(sys::ExifCaptureDate::fromJpegHead(systest::jpeg(image, 6)).has_value());
    EXPECT_FALSE(sys::ExifCaptureDate::fromJpegHead(systest::jpeg(image)).has_value());
    auto png = gfx::encodePng(image);
    ASSERT_TRUE(png.hasValue());
    EXPECT_FALSE(sys::ExifCaptureDate::fromJpegHead(*png).has_value());

    // A segment length that runs past the data is not followed.
    base::Bytes cut = systest::jpeg(image, 0, "2001:02:03 04:05:06");
    // Forty bytes keep the start of the header but cut the segment short, so the declared length
    // reaches past the end.
    cut.resize(40);
    EXPECT_FALSE(sys::ExifCaptureDate::fromJpegHead(cut).has_value());
    const base::Bytes garbage{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'};
    EXPECT_FALSE(sys::ExifCaptureDate::fromJpegHead(garbage).has_value());
}

// --- Layout -------------------------------------------------------------------------------------

TEST(PhotoIndexTest, AlbumsAreTheVisibleSubFoldersAndAllPhotosHoldsEveryPhoto) {
    LibraryFolder library;
    // The number becomes the file's modification time, as the `creationDate` check below shows.
    library.photo("root.jpg", 100);
    library.photo("UPPER.JPG", 101);
    library.write("mixed.Png", *gfx::encodePng(systest::solid(4, 4, systest::kBlue)), 102);
    library.photo("Trip/a.jpeg", 200);
    library.photo("Trip/.hidden.jpg", 201);
    library.photo("Trip/deeper/nested.jpg", 202); // one level only
    library.write("Trip/notes.txt", base::bytesFromString("not a photo"), 203);
    library.photo(".secret/b.jpg", 300);          // hidden folder
    library.photo("Empty/.only-hidden.jpg", 301); // an album without visible photos
    library.photo("tessivane/c.jpg", 400);

    const auto snapshot = PhotoIndex::build(library.root(), nullptr, 1);
    ASSERT_TRUE(snapshot->rootReadable);
    // "Empty" is listed though it shows nothing. `.secret` and `Trip/deeper` are not albums, being
    // hidden and nested.
    EXPECT_EQ(albumNames(*snapshot), (std::vector<std::string>{"Empty", "Trip", "tessivane"}));
    // The order is by ascending time (100, 101, 102, 200, 400). Extensions match regardless of
    // case, while the text file, hidden and nested photos are absent.
    EXPECT_EQ(identifiers(*snapshot->allAssets),
              (std::vector<std::string>{"root.jpg", "UPPER.JPG", "mixed.Png", "Trip/a.jpeg",
                                        "tessivane/c.jpg"}));
    EXPECT_EQ(identifiers(**snapshot->assetsOf("Trip")), (std::vector<std::string>{"Trip/a.jpeg"}));
    EXPECT_TRUE((*snapshot->assetsOf("Empty"))->empty());
    // An unknown album gives a null pointer; a known empty one gives a pointer to an empty list.
    EXPECT_EQ(snapshot->assetsOf("Nope"), nullptr);
    EXPECT_EQ(snapshot->allPhotos.localIdentifier, sys::kAllPhotosCollectionId);
    EXPECT_EQ(snapshot->allPhotos.subtype, sys::AssetCollectionSubtype::SmartAlbumUserLibrary);

    const sys::PhotoAsset* root = snapshot->asset("root.jpg");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->pixelWidth, 8);
    EXPECT_EQ(root->pixelHeight, 8);
    EXPECT_FALSE(root->hasCaptureDate);
    EXPECT_DOUBLE_EQ(root->creationDate.secondsSince1970, 100);
    EXPECT_TRUE(root->editable);
}

TEST(PhotoIndexTest, SymbolicLinkLoopsAndSecondNamesAreTakenOnce) {
    LibraryFolder library;
    library.photo("Trip/a.jpg", 10);
    library.photo("own.jpg", 20);
    // "Loop" points at the library itself and "Self" points at Trip from inside it; neither may
    // make the walk recurse.
    std::filesystem::create_directory_symlink(library.root(), library.root() / "Loop");
    std::filesystem::create_directory_symlink(library.root() / "Trip", library.root() / "Alias");
    std::filesystem::create_directory_symlink(library.root() / "Trip",
                                              library.root() / "Trip" / "Self");
    std::filesystem::create_symlink(library.root() / "own.jpg",
                                    library.root() / "Trip" / "link.jpg");
    // A dangling link must simply be skipped.
    std::filesystem::create_symlink(library.root() / "missing.jpg",
                                    library.root() / "dangling.jpg");

    const auto snapshot = PhotoIndex::build(library.root(), nullptr, 1);
    // "Alias" comes first by name and takes the Trip folder; "Loop" is the library itself.
    EXPECT_EQ(albumNames(*snapshot), (std::vector<std::string>{"Alias"}));
    EXPECT_EQ(identifiers(**snapshot->assetsOf("Alias")),
              (std::vector<std::string>{"Alias/a.jpg", "Alias/link.jpg"}));
    // The linked photo is the library's own photo: every photo counts once.
    EXPECT_EQ(identifiers(*snapshot->allAssets),
              (std::vector<std::string>{"Alias/a.jpg", "own.jpg"}));
}

TEST(PhotoIndexTest, CaptureOrderPrefersExifDatesThenModificationTimesThenNames) {
    LibraryFolder library;
    // `localTime` is used because the EXIF texts below carry no offset and are read as local
    // times.
    const double exifOld = localTime(2001, 1, 1, 12, 0, 0);
    const double exifNew = localTime(2020, 1, 1, 12, 0, 0);
    // Modification times contradict the EXIF dates on purpose.
    library.write("A/exif-new.jpg",
                  systest::jpeg(systest::solid(8, 8, systest::kRed), 0, "2020:01:01 12:00:00"),
                  exifOld);
    library.write("A/exif-old.jpg",
                  systest::jpeg(systest::solid(8, 8, systest::kRed), 0, "2001:01:01 12:00:00"),
                  exifNew);
    library.photo("A/plain-b.jpg", exifOld + 3600);
    // Both plain photos have exifOld+3600, so their tie is broken by identifier, a before b.
    library.photo("A/plain-a.jpg", exifOld + 3600); // same time: ordered by identifier
    // An all-zero EXIF date is ignored, so the file falls back to its modification time,
    // exifNew+10, and sorts last.
    library.write("A/zero-date.jpg",
                  systest::jpeg(systest::solid(8, 8, systest::kRed), 0, "0000:00:00 00:00:00"),
                  exifNew + 10);

    const auto snapshot = PhotoIndex::build(library.root(), nullptr, 1);
    // Traced: exif-old (2001) comes first, then the plain pair (2001 plus an hour), then exif-new
    // (2020), then zero-date (2020 plus 10 s).
    EXPECT_EQ(identifiers(**snapshot->assetsOf("A")),
              (std::vector<std::string>{"A/exif-old.jpg", "A/plain-a.jpg", "A/plain-b.jpg",
                                        "A/exif-new.jpg", "A/zero-date.jpg"}));
    const sys::PhotoAsset* dated = snapshot->asset("A/exif-new.jpg");
    ASSERT_NE(dated, nullptr);
    EXPECT_TRUE(dated->hasCaptureDate);
    // `creationDate` takes the EXIF date, while `modificationDate` keeps the file's own
    // contradicting time.
    EXPECT_DOUBLE_EQ(dated->creationDate.secondsSince1970, exifNew);
    EXPECT_DOUBLE_EQ(dated->modificationDate.secondsSince1970, exifOld);
}

TEST(PhotoIndexTest, FilesThatCannotBeShownAreLeftOutOfEveryAlbumAndLoggedOnce) {
    const base::Bytes good = systest::jpeg(systest::solid(64, 48, systest::kRed));
    const base::Bytes goodPng = *gfx::encodePng(systest::solid(64, 48, systest::kRed));
    auto cut = [](base::Bytes bytes) {
        // Keeping two thirds leaves a valid start with a truncated image.
        bytes.resize(bytes.size() * 2 / 3);
        return bytes;
    };
    auto followedBy = [](base::Bytes bytes, const std::string& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    base::Bytes pngBomb = goodPng; // the IHDR size fields say 65000 x 65000
    const std::uint8_t huge[8] = {0, 0, 0xfd, 0xe8, 0, 0, 0xfd, 0xe8};
    // Offset 16 is past the 8-byte PNG signature and the IHDR length and type fields, so these 8
    // bytes overwrite width and height.
    std::copy(std::begin(huge), std::end(huge), pngBomb.begin() + 16);
    struct Case {
        const char* name;
        base::Bytes bytes;
        bool shown;
    };
    const Case cases[] = {
        {"good.jpg", good, true},
        {"good.png", goodPng, true},
        // A motion photo: a whole JPEG with a video after it.
        {"motion.jpg", followedBy(good, std::string(4096, 'v')), true},
        {"text.jpg", base::bytesFromString("hello, this is no picture"), false},
        {"magic-then-text.jpg", base::bytesFromString("\xFF\xD8 this is no picture"), false},
        {"empty.png", {}, false},
        {"cut.jpg", cut(good), false},
        {"cut.png", cut(goodPng), false},
        {"bomb.jpg", systest::jpegClaimingSize(60000, 60000), false},
        {"small-bomb.jpg", systest::jpegClaimingSize(9000, 9000), false},
        {"bomb.png", pngBomb, false},
    };
    LibraryFolder library;
    std::vector<std::string> expected;
    // Distinct, increasing times make the expected shown order equal the case order.
    double when = 1;
    for (const Case& c : cases) {
        library.write("Album/" + std::string(c.name), c.bytes, when++);
        if (c.shown) {
            expected.push_back("Album/" + std::string(c.name));
        }
    }
    std::vector<std::string> lines;
    // Only the index's own category is counted, so unrelated logging cannot change the line count.
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view category, std::string_view text) {
        if (category == "photos.index") {
            lines.emplace_back(text);
        }
    });
    const auto first = PhotoIndex::build(library.root(), nullptr, 1);
    EXPECT_EQ(identifiers(*first->allAssets), expected);
    EXPECT_EQ(identifiers(*first->albumAssets.at("Album")), expected);
    for (const Case& c : cases) {
        const std::string id = "Album/" + std::string(c.name);
        EXPECT_EQ(first->asset(id) != nullptr, c.shown) << c.name;
        // Records are keyed by the file's full path string and exist for unreadable files too,
        // flagged not readable, which lets later builds skip them.
        const auto record = first->records.find((library.root() / id).string());
        ASSERT_NE(record, first->records.end()) << c.name;
        EXPECT_EQ(record->second.readable, c.shown) << c.name;
    }
    // Exactly one line per file that is not shown.
    EXPECT_EQ(lines.size(), std::size(cases) - expected.size());

    // The next build knows them: no new lines. A file that changes is judged (and logged) again.
    lines.clear();
    // The previous snapshot lets unchanged files be taken from their records, so nothing is judged
    // or logged again.
    const auto second = PhotoIndex::build(library.root(), first.get(), 2);
    EXPECT_TRUE(lines.empty());
    // New times mark both files as changed. `text.jpg` is still bad and logs once more, while
    // `cut.jpg` now holds a good JPEG and logs nothing.
    library.write("Album/text.jpg", base::bytesFromString("still no picture"), 100);
    library.write("Album/cut.jpg", good, 101);
    const auto third = PhotoIndex::build(library.root(), second.get(), 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("text.jpg"), std::string::npos);
    EXPECT_NE(third->asset("Album/cut.jpg"), nullptr);
    // The width comes from the new bytes, 64, showing the record was replaced, not reused.
    EXPECT_EQ(third->asset("Album/cut.jpg")->pixelWidth, 64);

    // An album of nothing but such files holds no photos.
    library.write("Broken/a.jpg", base::bytesFromString("nope"), 1);
    const auto fourth = PhotoIndex::build(library.root(), third.get(), 4);
    // `at` would throw if the album were missing, so this also checks that the album exists.
    EXPECT_TRUE(fourth->albumAssets.at("Broken")->empty());
}

TEST(PhotoIndexTest, KeptRecordsShowTheLibraryAsTheWalkDidWithoutTheFolder) {
    LibraryFolder library;
    library.photo("root.jpg", 100);
    library.photo("Trip/b.jpg", 300);
    library.photo("Trip/a.jpeg", 200);
    library.photo("Beach/c.jpg", 250);
    library.write("broken.jpg", base::bytesFromString("not a photo"), 150);
    // A second name in an album for the library's own photo: "all" takes the first name.
    std::filesystem::create_symlink(library.root() / "root.jpg",
                                    library.root() / "Trip" / "link.jpg");
    const auto walked = PhotoIndex::build(library.root(), nullptr, 1);
    const auto file = library.temp() / "kept-index";
    // `save` yields a false value on success, so ASSERT_FALSE checks that there was no error.
    ASSERT_FALSE(PhotoIndex::save(*walked, file));
    // With the folder gone, any result below must come from the saved file alone.
    std::filesystem::remove_all(library.root()); // nothing is read from the folder

    const auto kept = PhotoIndex::loadRecords(file, library.root());
    ASSERT_TRUE(kept);
    // Records rebuilt from the file are flagged provisional, unlike a real walk.
    const auto shown = PhotoIndex::fromRecords(*kept, 2);
    EXPECT_TRUE(shown->provisional);
    EXPECT_FALSE(walked->provisional);
    EXPECT_EQ(albumNames(*shown), (std::vector<std::string>{"Beach", "Trip"}));
    EXPECT_EQ(identifiers(*shown->allAssets), identifiers(*walked->allAssets));
    EXPECT_EQ(identifiers(**shown->assetsOf("Trip")), identifiers(**walked->assetsOf("Trip")));
    // Unreadable files stay out of the reloaded view, as they did in the walk.
    EXPECT_EQ(shown->asset("broken.jpg"), nullptr);
    // Once the walk lands, nothing is reported as changed.
    EXPECT_TRUE(PhotoIndex::difference(shown.get(), *walked).isEmpty());
}

TEST(PhotoIndexTest, AFirstWalkShowsTheNewestPhotosFirstAndOnlyAddsOlderOnesBelowThem) {
    // Enough photos for two partial results (after 256 and 512 files read).
    constexpr int kPhotos = 600;
    struct Case {
        const char* name;
        /// Where photo `i` (the higher, the newer) lives, relative to the library.
        std::string (*place)(int i);
    };
    const Case cases[] = {
        {"names in capture order",
         [](int i) { return "IMG_" + std::to_string(1000 + i) + ".jpg"; }},
        {"names against capture order",
         [](int i) { return "IMG_" + std::to_string(9000 - i) + ".jpg"; }},
        {"the newest in the last album",
         [](int i) {
             // `i * 3 / 600` splits the photos into albums 0 to 2, the newest (599) landing in
             // album 2.
             return "Album " + std::to_string(i * 3 / kPhotos) + "/" + std::to_string(i) + ".jpg";
         }},
    };
    const base::Bytes bytes = systest::jpeg(systest::solid(8, 8, systest::kRed));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFolder library;
        for (int i = 0; i < kPhotos; ++i) {
            const auto path = library.root() / c.place(i);
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // A false value means the time was set. The time 1e9 + i makes a higher `i` newer.
            ASSERT_FALSE(base::Files::setModificationDate(path, base::Date(1e9 + i)));
        }
        std::vector<std::vector<std::string>> partials;
        const auto walked =
            PhotoIndex::build(library.root(), nullptr, 1, [&](const PhotoIndex::Snapshot& partial) {
                // Each partial snapshot is turned into displayable assets the same way kept
                // records are.
                partials.push_back(identifiers(*PhotoIndex::fromRecords(partial, 1)->allAssets));
            });
        ASSERT_EQ(partials.size(), 2u);
        const auto all = identifiers(*walked->allAssets);
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kPhotos));
        // The roll shows the newest first: each partial result is the top of the final roll.
        for (const auto& partial : partials) {
            ASSERT_GE(partial.size(), 256u);
            // `allAssets` is oldest first, so comparing from the back checks that each partial
            // list is exactly the newest end of the final list.
            EXPECT_TRUE(std::equal(partial.rbegin(), partial.rend(), all.rbegin()));
        }
    }
}

TEST(PhotoIndexTest, AMissingFolderGivesAnEmptyUnreadableIndex) {
    LibraryFolder library;
    // A folder that does not exist is not an error; it gives an empty index flagged unreadable.
    const auto snapshot = PhotoIndex::build(library.root() / "absent", nullptr, 1);
    EXPECT_FALSE(snapshot->rootReadable);
    EXPECT_TRUE(snapshot->allAssets->empty());
    EXPECT_TRUE(snapshot->folders.empty());
}

TEST(PhotoIndexTest, DifferenceNamesInsertedRemovedAndChangedPhotos) {
    LibraryFolder library;
    library.photo("keep.jpg", 10);
    library.photo("Gone/gone.jpg", 20);
    library.photo("change.jpg", 30);
    const auto before = PhotoIndex::build(library.root(), nullptr, 1);

    std::filesystem::remove_all(library.root() / "Gone");
    // New bytes (16×8) and a new time, so the file counts as changed.
    library.write("change.jpg", systest::jpeg(systest::solid(16, 8, systest::kBlue)), 31);
    library.photo("New/new.jpg", 40);
    const auto after = PhotoIndex::build(library.root(), before.get(), 2);

    // The first argument is the earlier snapshot; each list names identifiers, and removing "Gone"
    // and adding "New" also changes the albums.
    const sys::PhotoChange change = PhotoIndex::difference(before.get(), *after);
    EXPECT_EQ(change.insertedAssetIds, (std::vector<std::string>{"New/new.jpg"}));
    EXPECT_EQ(change.removedAssetIds, (std::vector<std::string>{"Gone/gone.jpg"}));
    EXPECT_EQ(change.changedAssetIds, (std::vector<std::string>{"change.jpg"}));
    EXPECT_TRUE(change.albumsChanged);
    // The changed file's header was read again, not taken from the previous index.
    EXPECT_EQ(after->asset("change.jpg")->pixelWidth, 16);

    // A rebuild with nothing touched must report no change at all.
    EXPECT_TRUE(
        PhotoIndex::difference(after.get(), *PhotoIndex::build(library.root(), after.get(), 3))
            .isEmpty());
}

} // namespace
