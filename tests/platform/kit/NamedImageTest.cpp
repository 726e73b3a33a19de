#include "platform/kit/NamedImage.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using kit::NamedImageCatalog;

/// A PNG of w x h pixels in one colour.
std::string pngOf(int width, int height, const gfx::Color& color) {
    gfx::BitmapContext context(width, height);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)});
    const auto bytes = gfx::encodePng(context.makeImage());
    return {bytes->begin(), bytes->end()};
}

/// A 20 x 10 point drawing, green.
constexpr const char* kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
    R"(<rect width="20" height="10" fill="#00ff00"/></svg>)";

class NamedImageTest : public testing::Test {
protected:
    NamedImageTest() {
        m_dir.write("icons/both.png", pngOf(8, 6, gfx::Color(1, 0, 0)));
        m_dir.write("icons/both.svg", kSvg);
        m_dir.write("icons/vector.svg", kSvg);
        m_dir.write("icons/bg@2x.png", pngOf(12, 12, gfx::Color(0, 0, 1)));
        m_dir.write("icons/bg-568h@2x.png", pngOf(16, 16, gfx::Color(0, 0, 1)));
        m_dir.write("icons/sharp.png", pngOf(4, 4, gfx::Color(1, 0, 0)));
        m_dir.write("icons/sharp@2x.png", pngOf(8, 8, gfx::Color(0, 0, 1)));
        m_dir.write("icons/broken.png", "not a png");
        m_dir.write("secret.png", pngOf(4, 4, gfx::Color(1, 1, 1)));
    }

    testsupport::TempDir m_dir;
    kit::ScopedDeviceProfile m_profile{"phone-667"};
    kit::ScopedNamedImageCatalog m_catalog{m_dir.path()};
};

struct LookupCase {
    const char* name;
    double screenScale;
    // Expected result: pixel size, scale and the colour of the centre (r, g, b).
    int pixelWidth;
    int pixelHeight;
    double scale;
    std::array<std::uint8_t, 3> rgb;
};

TEST_F(NamedImageTest, FindsRasterFilesBeforeDrawingsAndKeepsTheirScale) {
    const LookupCase cases[] = {
        // A PNG of the name wins over the SVG; a file without suffix is a 1x picture.
        {"both.png", 2, 8, 6, 1, {255, 0, 0}},
        {"both", 2, 8, 6, 1, {255, 0, 0}},
        // Only the SVG asked for: drawn at the screen's scale, at its 20 x 10 point size.
        {"both.svg", 2, 40, 20, 2, {0, 255, 0}},
        {"vector", 2, 40, 20, 2, {0, 255, 0}},
        {"vector.png", 3, 60, 30, 3, {0, 255, 0}},
        // The screen's own @Sx file before the 1x one.
        {"sharp", 2, 8, 8, 2, {0, 0, 255}},
        {"sharp", 3, 4, 4, 1, {255, 0, 0}},
        // Suffixes: the exact file, else the base name's drawing at the suffix's scale.
        {"bg@2x.png", 1, 12, 12, 2, {0, 0, 255}},
        {"bg-568h@2x", 2, 16, 16, 2, {0, 0, 255}},
        {"vector@3x", 2, 60, 30, 3, {0, 255, 0}},
        {"vector-667h@2x.png", 3, 40, 20, 2, {0, 255, 0}},
        {"sharp@3x", 2, 4, 4, 1, {255, 0, 0}},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.screenScale));
        const gfx::Image image = m_catalog.catalog().image(c.name, c.screenScale);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image.pixelHeight(), c.pixelHeight);
        EXPECT_EQ(image.scale(), c.scale);
        const auto p = image.pixelRGBA8(c.pixelWidth / 2, c.pixelHeight / 2);
        EXPECT_EQ(p[0], c.rgb[0]);
        EXPECT_EQ(p[1], c.rgb[1]);
        EXPECT_EQ(p[2], c.rgb[2]);
    }
}

TEST_F(NamedImageTest, UsesTheMainScreenScaleAndTheCurrentCatalog) {
    const gfx::Image atTwo = kit::imageNamed("vector");
    EXPECT_EQ(atTwo.scale(), 2);
    EXPECT_EQ(atTwo.size(), gfx::Size(20, 10));
    kit::ScopedDeviceProfile bigger("phone-736");
    const gfx::Image atThree = kit::imageNamed("vector");
    EXPECT_EQ(atThree.scale(), 3);
    EXPECT_EQ(atThree.pixelWidth(), 60);
}

TEST_F(NamedImageTest, CachesPerNameAndScale) {
    NamedImageCatalog& catalog = m_catalog.catalog();
    const gfx::Image first = catalog.image("both");
    std::filesystem::remove(m_dir / "icons/both.png");
    // Same name and scale: the cached picture, even though the file is gone.
    EXPECT_TRUE(catalog.image("both").sharesPixelsWith(first));
    // Another scale is another entry: the PNG is gone, so the drawing comes.
    EXPECT_EQ(catalog.image("both", 3).scale(), 3);
    catalog.clearCache();
    EXPECT_EQ(catalog.image("both").scale(), 2);
}

TEST_F(NamedImageTest, ConcurrentLookupsAgreeOnOneCachedPicture) {
    NamedImageCatalog& catalog = m_catalog.catalog();
    std::vector<gfx::Image> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&catalog, &results, i] {
            for (int n = 0; n < 10; ++n) {
                results[i] = catalog.image(n % 2 == 0 ? "vector" : "both", 2);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Every thread ended on "both"; all hold the one picture the cache kept.
    for (const gfx::Image& image : results) {
        EXPECT_TRUE(image.sharesPixelsWith(catalog.image("both", 2)));
    }
}

TEST_F(NamedImageTest, APictureWhenReadyIsDrawnOnAWorkerAndHandedOverOnTheMainThread) {
    NamedImageCatalog& catalog = m_catalog.catalog();
    std::vector<gfx::Image> handed;
    std::vector<bool> onMain;
    const auto take = [&](const gfx::Image& image) {
        handed.push_back(image);
        onMain.push_back(base::isMainThread());
    };
    // Two asks before the drawing is done share the one drawing; nothing arrives before the
    // main thread runs its queue.
    catalog.imageWhenReady("vector", 2, take);
    // The worker may have put the picture in the cache before the second ask (drawn here, so
    // it has): that ask still waits with the first, and comes after it.
    static_cast<void>(catalog.image("vector", 2));
    catalog.imageWhenReady("vector", 2, take);
    EXPECT_TRUE(handed.empty());
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return handed.size() == 2; }));
    EXPECT_EQ(handed[0].pixelWidth(), 40);
    EXPECT_TRUE(handed[1].sharesPixelsWith(handed[0]));
    EXPECT_TRUE(handed[0].sharesPixelsWith(catalog.image("vector", 2)));
    EXPECT_EQ(onMain, std::vector<bool>({true, true}));
    // Drawn before: at once. A name that is no picture gives the null picture, also at once.
    catalog.imageWhenReady("vector", 2, take);
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_TRUE(handed[2].sharesPixelsWith(handed[0]));
    catalog.imageWhenReady("../secret.png", 2, take);
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_TRUE(handed[3].isNull());
}

TEST_F(NamedImageTest, MissingDamagedAndRefusedNamesGiveNothing) {
    int warnings = 0;
    const base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view) {
        warnings += level == base::LogLevel::Warning ? 1 : 0;
    });
    for (const char* name : {"absent", "absent.png", "absent@2x", "broken.png"}) {
        EXPECT_TRUE(kit::imageNamed(name).isNull()) << name;
    }
    EXPECT_EQ(warnings, 1); // the damaged file
    warnings = 0;
    // Outside input never becomes a path: separators and ".." are refused, also when the
    // file they point at exists.
    for (const char* name :
         {"../secret.png", "..", "icons/both.png", "/etc/passwd", "a\\b.png", "", "x..png"}) {
        EXPECT_TRUE(kit::imageNamed(name).isNull()) << name;
        EXPECT_FALSE(m_catalog.catalog().pathForFile(name)) << name;
    }
    EXPECT_EQ(warnings, 7);
    EXPECT_TRUE(m_catalog.catalog().pathForFile("both.png"));
    EXPECT_FALSE(m_catalog.catalog().pathForFile("secret.png"));
}

} // namespace
