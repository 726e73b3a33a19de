// The freedesktop shared thumbnail cache, alone and on the photo store's thumbnail road:
// names, the two text keys, staleness, atomic private files, and that a thumbnail of the cache
// is used instead of decoding the photo.

#include "platform/sys/ThumbnailCache.h"

#include "PhotoTestSupport.h"
#include "platform/base/Files.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/PhotoStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <semaphore>
#include <string>

namespace {

using sys::ThumbnailCache;
using systest::LibraryFolder;

class ThumbnailCacheTest : public testing::Test {
protected:
    void TearDown() override { base::RunLoop::main().discardPendingWork(); }

    /// The photo store's picture of a photo of the library, filling (or fitted into) a square
    /// `side` pixels wide.
    gfx::Image thumbnailFromStore(const std::string& identifier, double side,
                                  sys::ContentMode mode = sys::ContentMode::AspectFill) {
        sys::PhotoStore::Options options;
        options.root = m_library.root();
        options.observeChanges = false;
        const auto store = sys::PhotoStore::make(options);
        const auto asset = store->fetchAsset(identifier);
        EXPECT_TRUE(asset);
        if (!asset) {
            return {};
        }
        gfx::Image image;
        bool done = false;
        store->requestImage(*asset, {side, side}, mode, {}, [&](const sys::ImageResult& result) {
            image = result.image;
            done = true;
        });
        EXPECT_TRUE(systest::waitFor([&] { return done; }));
        return image;
    }

    LibraryFolder m_library;
    ThumbnailCache m_cache{m_library.temp() / "cache" / "thumbnails"};
};

TEST_F(ThumbnailCacheTest, NamesFollowTheFileURIAndTheSize) {
    // The URIs GLib's g_filename_to_uri gives, which file managers key the shared cache by:
    // sub-delimiters stay as they are, everything else outside the unreserved set is escaped.
    const std::pair<const char*, const char*> kNames[] = {
        {"/home/a b/Été.jpg", "file:///home/a%20b/%C3%89t%C3%A9.jpg"},
        {"/home/a b/IMG_0001 (1).jpg", "file:///home/a%20b/IMG_0001%20(1).jpg"},
        {"/p/it's.jpg", "file:///p/it's.jpg"},
        {"/p/a+b=c,d@e!f&g$h.jpg", "file:///p/a+b=c,d@e!f&g$h.jpg"},
        {"/p/Été 東京.jpg", "file:///p/%C3%89t%C3%A9%20%E6%9D%B1%E4%BA%AC.jpg"},
        {"/p/-lead.jpg", "file:///p/-lead.jpg"},
        {"/p/100%.jpg", "file:///p/100%25.jpg"},
        {"/p/q?#[]\"<>.jpg", "file:///p/q%3F%23%5B%5D%22%3C%3E.jpg"},
        {"/p/x~y;z:w.jpg", "file:///p/x~y%3Bz:w.jpg"},
        {"/p/tab\tx.jpg", "file:///p/tab%09x.jpg"},
        {"/p/./dots/../x.jpg", "file:///p/x.jpg"},
    };
    for (const auto& [path, uri] : kNames) {
        EXPECT_EQ(ThumbnailCache::uriForPath(path), uri) << path;
    }
    EXPECT_EQ(m_cache.thumbnailPath("file:///x.jpg", ThumbnailCache::Size::Large),
              m_cache.root() / "large" / (crypto::md5Hex("file:///x.jpg") + ".png"));
    EXPECT_EQ(ThumbnailCache::sizeFor(100), ThumbnailCache::Size::Normal);
    EXPECT_EQ(ThumbnailCache::sizeFor(256), ThumbnailCache::Size::Large);
    EXPECT_EQ(ThumbnailCache::sizeFor(371), ThumbnailCache::Size::XLarge);
    EXPECT_EQ(ThumbnailCache::sizeFor(1025), std::nullopt);
    EXPECT_EQ(ThumbnailCache::shared()->root(), m_library.temp() / "cache" / "thumbnails");
}

TEST_F(ThumbnailCacheTest, AThumbnailIsWrittenPrivatelyWithItsKeysAndReadOnlyWhileCurrent) {
    const auto picture =
        m_library.write("a.jpg", systest::jpeg(systest::solid(600, 300, systest::kRed)), 1000);
    const auto mtime = ThumbnailCache::modificationTime(picture);
    ASSERT_EQ(mtime, 1000);
    ASSERT_FALSE(m_cache.write(picture, *mtime, systest::solid(600, 300, systest::kRed),
                               ThumbnailCache::Size::Large));
    const auto file =
        m_cache.thumbnailPath(ThumbnailCache::uriForPath(picture), ThumbnailCache::Size::Large);
    const auto bytes = base::Files::readFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(ThumbnailCache::pngText(*bytes, "Thumb::URI"), ThumbnailCache::uriForPath(picture));
    EXPECT_EQ(ThumbnailCache::pngText(*bytes, "Thumb::MTime"), "1000");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    const auto read = m_cache.read(picture, 1000, ThumbnailCache::Size::Large);
    ASSERT_TRUE(read);
    // Scaled down to fit 256, proportions kept.
    EXPECT_EQ(read->pixelWidth(), 256);
    EXPECT_EQ(read->pixelHeight(), 128);
    // A newer file, or another file, does not get it.
    EXPECT_FALSE(m_cache.read(picture, 1001, ThumbnailCache::Size::Large));
    EXPECT_FALSE(m_cache.read(m_library.root() / "b.jpg", 1000, ThumbnailCache::Size::Large));
    EXPECT_FALSE(m_cache.read(picture, 1000, ThumbnailCache::Size::Normal));
    // A damaged cache file is a miss, not a picture.
    ASSERT_FALSE(
        base::Files::writeAtomically(file, base::Bytes(bytes->begin(), bytes->begin() + 60)));
    EXPECT_FALSE(m_cache.read(picture, 1000, ThumbnailCache::Size::Large));
    // The cache never thumbnails its own files.
    EXPECT_TRUE(
        m_cache.write(file, 1, systest::solid(4, 4, systest::kRed), ThumbnailCache::Size::Normal));
}

TEST_F(ThumbnailCacheTest, TheStoreWritesThumbnailsAndUsesThoseItFinds) {
    const auto picture =
        m_library.write("a.jpg", systest::jpeg(systest::solid(400, 300, systest::kRed)), 1000);
    sys::PhotoStore::Options options;
    options.root = m_library.root();
    options.observeChanges = false;
    const auto store = sys::PhotoStore::make(options);
    const auto asset = store->fetchAsset("a.jpg");
    ASSERT_TRUE(asset);
    auto thumbnail = [&] {
        gfx::Image image;
        bool done = false;
        store->requestImage(*asset, {200, 200}, sys::ContentMode::AspectFill, {},
                            [&](const sys::ImageResult& result) {
                                image = result.image;
                                done = true;
                            });
        EXPECT_TRUE(systest::waitFor([&] { return done; }));
        return image;
    };
    const gfx::Image first = thumbnail();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelWidth(), 200);
    EXPECT_TRUE(systest::near(first, 100, 100, systest::kRed));
    ThumbnailCache::pendingWrites().waitUntilDone();
    // 200 filled from a 4:3 picture needs 267 on the long side: the x-large folder.
    const auto cached = m_cache.read(picture, 1000, ThumbnailCache::Size::XLarge);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 400);

    // Another program's thumbnail of the same file and time is used as it is.
    ASSERT_FALSE(m_cache.write(picture, 1000, systest::solid(400, 300, systest::kBlue),
                               ThumbnailCache::Size::XLarge));
    EXPECT_TRUE(systest::near(thumbnail(), 100, 100, systest::kBlue));
    // Once the photo changes, the stale thumbnail is ignored and replaced.
    ASSERT_FALSE(base::Files::setModificationDate(picture, base::Date(2000)));
    const auto fresh = thumbnail();
    EXPECT_TRUE(systest::near(fresh, 100, 100, systest::kRed));
    ThumbnailCache::pendingWrites().waitUntilDone();
    EXPECT_TRUE(m_cache.read(picture, 2000, ThumbnailCache::Size::XLarge));
}

TEST_F(ThumbnailCacheTest, ATileIsShownBeforeItsSharedThumbnailIsWritten) {
    const auto picture =
        m_library.write("a.jpg", systest::jpeg(systest::solid(400, 300, systest::kRed)), 1000);
    // The shared copy's write is held at its worker until the tile has arrived.
    auto held = std::make_shared<std::binary_semaphore>(0);
    ThumbnailCache::pendingWrites().setBeforeEachWrite([held] { held->acquire(); });
    const gfx::Image tile = thumbnailFromStore("a.jpg", 200);
    ThumbnailCache::pendingWrites().setBeforeEachWrite({});
    EXPECT_TRUE(systest::near(tile, 100, 100, systest::kRed));
    const auto file = m_cache.thumbnailPath(ThumbnailCache::uriForPath(picture),
                                            ThumbnailCache::Size::XLarge);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The same thumbnail asked for again meanwhile (a grid's early ask, then its cell's) is not
    // queued twice, and the first one stays found.
    m_cache.writeLater(picture, 1000, systest::solid(400, 300, systest::kRed),
                       ThumbnailCache::Size::XLarge);
    // Meanwhile a read finds the thumbnail that waits (a tap on the tile opens on it at once).
    // (No ASSERT before the release: a failure must not leave the write held.)
    const auto waiting = m_cache.read(picture, 1000, ThumbnailCache::Size::XLarge);
    EXPECT_TRUE(waiting && systest::near(*waiting, 200, 150, systest::kRed));
    EXPECT_FALSE(m_cache.read(picture, 999, ThumbnailCache::Size::XLarge));
    held->release();
    ThumbnailCache::pendingWrites().waitUntilDone();
    const auto stored = m_cache.read(picture, 1000, ThumbnailCache::Size::XLarge);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 400);
    EXPECT_TRUE(systest::near(*stored, 200, 150, systest::kRed));
}

TEST_F(ThumbnailCacheTest, OneDecodeMakesTheTileAndTheSharedThumbnail) {
    // The JPEG decoder reduces by eighths: a 1000 x 750 photo gives 125 x 94 at 1/8, which
    // covers a 90-pixel tile and falls a step short of the normal size (128 x 96). The decode
    // stops there instead of at 1/4 (250 x 188), and that is what the cache keeps. (The same
    // step takes a 12-megapixel photo's 4000 x 3000 to 500 x 375 for a 371-pixel tile.)
    const struct {
        int width, height;
        double tile;
        int keptWidth, keptHeight;
    } kCases[] = {
        {1000, 750, 90, 125, 94}, // a step short of the size is kept as it is
        {600, 450, 90, 128, 96},  // 1/8 (75 x 57) is far short: 1/4, fitted to 128
        {100, 75, 60, 100, 75},   // smaller than the size: never enlarged
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string name = "p" + std::to_string(c.width) + ".jpg";
        const auto picture = m_library.write(
            name,
            systest::jpeg(systest::quadrants(c.width, c.height, systest::kRed, systest::kGreen,
                                             systest::kBlue, systest::kWhite)),
            1000);
        const gfx::Image tile = thumbnailFromStore(name, c.tile);
        ASSERT_EQ(tile.pixelWidth(), static_cast<int>(c.tile));
        EXPECT_TRUE(systest::near(tile, 3, 3, systest::kRed));
        EXPECT_TRUE(
            systest::near(tile, tile.pixelWidth() - 3, tile.pixelHeight() - 3, systest::kWhite));
        ThumbnailCache::pendingWrites().waitUntilDone();
        const auto kept = m_cache.read(picture, 1000, ThumbnailCache::Size::Normal);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->pixelWidth(), c.keptWidth);
        EXPECT_EQ(kept->pixelHeight(), c.keptHeight);
    }
}

/// Black and white columns one pixel wide: shrunk, they must average to grey.
gfx::Image stripes(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            rgba[at] = rgba[at + 1] = rgba[at + 2] = 0;
        }
    }
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight);
}

/// Whether the middle row is grey within `tolerance` (fine detail averaged, not picked from),
/// away from the edges (where the picture's last column is repeated outwards).
bool middleRowIsGrey(const gfx::Image& image, int tolerance) {
    constexpr int kEdge = 4;
    for (int x = kEdge; x + kEdge < image.pixelWidth(); ++x) {
        if (!systest::near(image, x, image.pixelHeight() / 2, {128, 128, 128, 255}, tolerance)) {
            return false;
        }
    }
    return true;
}

TEST_F(ThumbnailCacheTest, ShrinkingAveragesFineDetailOnTheWayInAndOut) {
    const auto picture = m_library.write("a.png", *gfx::encodePng(stripes(64, 48)), 1000);
    // Into the cache: a larger picture is fitted to the size.
    ASSERT_FALSE(m_cache.write(picture, 1000, stripes(1000, 750), ThumbnailCache::Size::XLarge));
    const auto cached = m_cache.read(picture, 1000, ThumbnailCache::Size::XLarge);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelWidth(), 512);
    EXPECT_TRUE(middleRowIsGrey(*cached, 16));

    // Out of it: a cached thumbnail shrunk to a tile, by less than half (the cache's sizes are
    // at most twice a tile): a finer filter than a box of that width could do better, but no
    // column may come out black or white.
    ThumbnailCache::pendingWrites().waitUntilDone();
    ASSERT_FALSE(m_cache.write(picture, 1000, stripes(512, 384), ThumbnailCache::Size::XLarge));
    const gfx::Image tile = thumbnailFromStore("a.png", 270);
    ASSERT_EQ(tile.pixelWidth(), 270);
    EXPECT_TRUE(middleRowIsGrey(tile, 64));
}

// A thumbnail as ImageMagick writes it for a file manager: its text keys after the pixels.
base::Bytes
pngWithTextAfterThePixels(const gfx::Image& image,
                          const std::vector<std::pair<std::string, std::string>>& texts) {
    const auto encoded = gfx::encodePng(image);
    EXPECT_TRUE(encoded.hasValue());
    base::Bytes png = *encoded;
    const auto crc = [](std::span<const std::uint8_t> bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (const std::uint8_t b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto bigEndian = [](base::Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    base::Bytes chunks;
    for (const auto& [key, value] : texts) {
        base::Bytes chunk{'t', 'E', 'X', 't'};
        chunk.insert(chunk.end(), key.begin(), key.end());
        chunk.push_back(0);
        chunk.insert(chunk.end(), value.begin(), value.end());
        bigEndian(chunks, static_cast<std::uint32_t>(chunk.size() - 4));
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        bigEndian(chunks, crc(chunk));
    }
    // IEND is the last 12 bytes.
    png.insert(png.end() - 12, chunks.begin(), chunks.end());
    return png;
}

TEST_F(ThumbnailCacheTest, AFileManagersThumbnailIsUsedWhereverItsTextStands) {
    // Named by the MD5 of GLib's URI of the photo, with the keys after the pixels: the roll
    // shows it (blue) instead of decoding the photo (red).
    const auto picture = m_library.write(
        "IMG_0001 (1).jpg", systest::jpeg(systest::solid(400, 300, systest::kRed)), 1000);
    std::string uri = "file://" + picture.string();
    uri.replace(uri.find(" (1)"), 4, "%20(1)");
    ASSERT_EQ(ThumbnailCache::uriForPath(picture), uri);
    const auto path = m_cache.root() / "x-large" / (crypto::md5Hex(uri) + ".png");
    std::filesystem::create_directories(path.parent_path());
    ASSERT_FALSE(base::Files::writeAtomically(
        path, pngWithTextAfterThePixels(systest::solid(512, 384, systest::kBlue),
                                        {{"Thumb::MTime", "1000"}, {"Thumb::URI", uri}})));
    const auto cached = m_cache.read(picture, 1000, ThumbnailCache::Size::XLarge);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(systest::near(*cached, 10, 10, systest::kBlue));

    EXPECT_TRUE(
        systest::near(thumbnailFromStore("IMG_0001 (1).jpg", 200), 100, 100, systest::kBlue));
}

TEST_F(ThumbnailCacheTest, AThumbnailIsKeptOnlyInASizeThatHoldsThePicturesProportions) {
    struct Case {
        const char* name;
        int width;
        int height;
        double side;
        sys::ContentMode mode;
        std::optional<ThumbnailCache::Size> cached;
    };
    const Case cases[] = {
        {"a 4:3 photo fitted into 128", 800, 600, 128, sys::ContentMode::AspectFit,
         ThumbnailCache::Size::Normal},
        {"a 4:3 photo filling 200", 800, 600, 200, sys::ContentMode::AspectFill,
         ThumbnailCache::Size::XLarge},
        // 128 x 0.125 would be drawn a whole pixel high: only the picture itself keeps it.
        {"a 1024 x 1 line fitted into 128", 1024, 1, 128, sys::ContentMode::AspectFit,
         ThumbnailCache::Size::XXLarge},
        {"a 2000 x 1 line fitted into 128", 2000, 1, 128, sys::ContentMode::AspectFit,
         std::nullopt},
        {"a 600 x 3 line fitted into 100", 600, 3, 100, sys::ContentMode::AspectFit,
         ThumbnailCache::Size::Large},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "p" + std::to_string(++number) + ".png";
        const auto picture = m_library.write(
            name, gfx::encodePng(systest::solid(c.width, c.height, systest::kRed)).value(), 1000);
        EXPECT_FALSE(thumbnailFromStore(name, c.side, c.mode).isNull());
        for (const auto size : {ThumbnailCache::Size::Normal, ThumbnailCache::Size::Large,
                                ThumbnailCache::Size::XLarge, ThumbnailCache::Size::XXLarge}) {
            EXPECT_EQ(m_cache.read(picture, 1000, size).has_value(), c.cached == size)
                << m_cache.folder(size).filename();
        }
    }
}

} // namespace
