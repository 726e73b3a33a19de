// The Send's picture kept in an unnamed file: read back pixel for pixel with its size, scale,
// orientation and rendering mode, never visible as a file, refused without leaving anything.

#include "share/TSNKeptPicture.h"

#include "platform/gfx/PixelBuffer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

/// A picture whose every pixel differs from its neighbours; translucent ones hold premultiplied
/// colours that a round trip through straight alpha would not bring back exactly.
gfx::Image keptPictureSample(int width, int height, bool opaque) {
    // Pixels are appended row by row, four bytes each (red, green, blue, alpha), so the buffer
    // ends up width × height × 4 bytes long.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Translucent alpha is 1 + (x·7 + y·13) mod 254, which lies in 1..254. It is never
            // zero, so the modulo below is defined. At x = 1, y = 0 the alpha is 8.
            const auto alpha = static_cast<std::uint8_t>(opaque ? 255 : 1 + (x * 7 + y * 13) % 254);
            // Each colour is taken modulo alpha, so it stays below alpha, as a premultiplied pixel
            // needs. At x = 1, y = 0 with alpha 8, red is 3 % 8 = 3, green is 1 and blue is 0.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>((x * 3 + y) % alpha),
                                     static_cast<std::uint8_t>((x + y * 5) % alpha),
                                     static_cast<std::uint8_t>((x * y) % alpha), alpha});
        }
    }
    // The row stride is width × 4 bytes. The width is cast before multiplying so the product is a
    // size_t.
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Premultiplied);
}

// Gives false when either image has no pixel buffer. The memcmp runs only after width, height and
// opacity match, so both buffers cover the left one's byteCount.
bool samePixels(const gfx::Image& a, const gfx::Image& b) {
    const auto* left = a.pixels();
    const auto* right = b.pixels();
    return left && right && left->width() == right->width() && left->height() == right->height() &&
           left->opacity() == right->opacity() &&
           std::memcmp(left->bytes(), right->bytes(), left->byteCount()) == 0;
}

// Uses the error_code overloads, so nothing throws. A folder that cannot be opened counts as zero,
// and an error mid-way stops at the count so far.
std::size_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

TEST(TSNKeptPictureTest, APictureComesBackPixelForPixelAndNoFileIsSeen) {
    struct Case {
        const char* name;
        gfx::Image image;
    };
    const Case cases[] = {
        {"opaque", keptPictureSample(37, 21, true)},
        {"translucent, turned, at scale 2",
         keptPictureSample(19, 33, false).withScale(2).withOrientation(gfx::Orientation::Right)},
        {"one pixel, template",
         keptPictureSample(1, 1, false).withRenderingMode(gfx::RenderingMode::AlwaysTemplate)},
    };
    testsupport::TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = TSNKeptPicture::make(c.image, temp.path());
        ASSERT_TRUE(kept) << kept.error().describe();
        // The folder is still empty right after make, so the kept picture never shows up as a
        // named entry.
        EXPECT_EQ(entriesIn(temp.path()), 0u);
        // The kept size is exactly the source pixel buffer's byte count.
        EXPECT_EQ((*kept)->byteCount(), c.image.pixels()->byteCount());
        // The original may go: the file holds the picture on its own.
        for (int round = 0; round < 2; ++round) {
            auto loaded = (*kept)->load();
            ASSERT_TRUE(loaded) << loaded.error().describe();
            EXPECT_FALSE(loaded->sharesPixelsWith(c.image));
            EXPECT_TRUE(samePixels(*loaded, c.image));
            EXPECT_EQ(loaded->scale(), c.image.scale());
            EXPECT_EQ(loaded->orientation(), c.image.orientation());
            EXPECT_EQ(loaded->renderingMode(), c.image.renderingMode());
            EXPECT_EQ(loaded->isOpaque(), c.image.isOpaque());
        }
    }
}

TEST(TSNKeptPictureTest, NothingToKeepOrNowhereToKeepItIsAnErrorThatLeavesNothing) {
    testsupport::TempDir temp;
    // A regular file is created here and then handed over as the folder in the third case.
    const auto notAFolder = temp.path() / "file";
    std::ofstream(notAFolder) << "x";
    struct Case {
        const char* name;
        gfx::Image image;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {"null picture", gfx::Image{}, temp.path()},
        {"missing folder", keptPictureSample(4, 4, true), temp.path() / "missing"},
        {"a file for a folder", keptPictureSample(4, 4, true), notAFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TSNKeptPicture::make(c.image, c.folder));
        // Each failed make leaves the folder holding only that one file.
        EXPECT_EQ(entriesIn(temp.path()), 1u); // the file standing in for a folder
    }
}

TEST(TSNKeptPictureTest, SeveralThreadsReadTheSamePictureAtOnce) {
    testsupport::TempDir temp;
    const auto image = keptPictureSample(64, 48, false);
    auto kept = TSNKeptPicture::make(image, temp.path());
    ASSERT_TRUE(kept);
    // The picture is held as const, so every reader goes through the const load.
    const std::shared_ptr<const TSNKeptPicture> picture = *kept;
    // An int per reader, not vector<bool>: packed bits would make writes to different slots touch
    // shared bytes. Results are read only after every thread is joined.
    std::vector<int> same(4, 0);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < same.size(); ++i) {
        // The index is captured by value, so each thread writes only its own slot.
        readers.emplace_back([&, i] {
            const auto loaded = picture->load();
            same[i] = loaded && samePixels(*loaded, image) ? 1 : 0;
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(same, std::vector<int>(4, 1));
}

} // namespace
