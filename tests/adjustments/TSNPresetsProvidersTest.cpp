// Background presets: the colour and pattern lists as read from the resources, the colour
// images, and the pattern previews with their cache keys.

#include "tests/platform/kit/KitTestSupport.h"
#include "tests/support/TempDir.h"

#include "adjustments/presets/TSNColorPresetsProvider.h"
#include "adjustments/presets/TSNImagePresetDatasource.h"
#include "adjustments/presets/TSNPatternImageCollectionViewCell.h"
#include "adjustments/presets/TSNPatternsProvider.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/DeviceProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Fixture over a fresh temporary folder wrapped as the bundle the providers read. m_folder is
// declared before m_bundle, so the folder exists when the bundle is built from its path.
class PresetsTest : public kittest::KitTest {
protected:
    PresetsTest() : m_bundle(m_folder.path()) {
        std::filesystem::create_directories(m_folder / "patterns");
        // The preview cache is process-wide. Emptying its memory and unsetting its disk folder
        // keeps previews from one test out of the next.
        TSNPatternPreviewCache::shared().clearMemory();
        TSNPatternPreviewCache::shared().setDiskFolder({});
    }

    // Writes an opaque, single-colour JPEG of the given pixel size into the patterns folder, where
    // patterns look for their pictures by id.
    void writePicture(const std::string& name, gfx::Size pixels) {
        gfx::ImageContext context(pixels, gfx::Opacity::Opaque, 1);
        context.canvas().setFillColor(gfx::Color(0.8, 0.3, 0.2, 1));
        context.canvas().fillRect(gfx::Rect(gfx::Point(0, 0), pixels));
        const auto bytes = gfx::encodeJpeg(context.takeImage(), 0.85);
        ASSERT_TRUE(bytes);
        // A true result from writeAtomically is taken as a failure here.
        ASSERT_FALSE(base::Files::writeAtomically(m_folder.path() / "patterns" / name, *bytes));
    }

    testsupport::TempDir m_folder;
    base::Bundle m_bundle;
};

TEST_F(PresetsTest, ColourListsMapOrBecomeNothing) {
    struct Case {
        const char* what;
        const char* file; // nullptr: no file
        int expected;     // -1: nothing
    };
    // An entry that does not map, or a list that is not an array, makes the whole list absent
    // rather than partial. An empty array gives an empty list.
    const Case cases[] = {
        {"two colours", R"({"color_presets":[{"color":"#ff8800"},{"color":"0C0"}]})", 2},
        {"empty list", R"({"color_presets":[]})", 0},
        {"not an array", R"({"color_presets":{"color":"#fff"}})", -1},
        {"an entry that does not map", R"({"color_presets":[{"color":"#ff8800"},{"colour":1}]})", -1},
        {"not JSON", "color_presets = red", -1},
        {"no file", nullptr, -1},
    };
    for (const auto& c : cases) {
        // Each case starts without a file, so the case with none tests a missing file rather than
        // the previous case's contents.
        std::filesystem::remove(m_folder / "color_presets.json");
        if (c.file != nullptr) {
            m_folder.write("color_presets.json", c.file);
        }
        auto provider = TSNColorPresetsProvider::make(m_bundle);
        provider->loadPresets();
        if (c.expected < 0) {
            EXPECT_FALSE(provider->presets()) << c.what;
        } else {
            ASSERT_TRUE(provider->presets()) << c.what;
            EXPECT_EQ(static_cast<int>(provider->presets()->size()), c.expected) << c.what;
        }
    }

    // A good list, then a file that no longer parses: the list empties.
    m_folder.write("color_presets.json", R"({"color_presets":[{"color":"#ff8800"}]})");
    auto provider = TSNColorPresetsProvider::make(m_bundle);
    provider->loadPresets();
    ASSERT_TRUE(provider->presets());
    const auto& preset = *provider->presets()->front();
    // The source is the hex text upper-cased, while colorHex keeps it as written. A colour needs
    // no cropping.
    EXPECT_EQ(preset.source(), "#FF8800");
    EXPECT_EQ(preset.colorHex(), "#ff8800");
    EXPECT_FALSE(preset.needsToCrop());
    m_folder.write("color_presets.json", "{");
    // Reloading over a file that no longer parses drops the earlier list instead of keeping it.
    provider->loadPresets();
    EXPECT_FALSE(provider->presets());
}

TEST_F(PresetsTest, ColourImageIsASolid2048PixelSquareAndThePreviewItsSize) {
    // A colour made from a gfx::Color has no source text.
    const auto preset = TSNImagePresetColor::presetWithColor(gfx::Color(0, 0.5, 1, 1));
    EXPECT_FALSE(preset->source());
    const gfx::Image image = preset->presetImage();
    EXPECT_EQ(image.pixelWidth(), 2048);
    EXPECT_EQ(image.pixelHeight(), 2048);
    EXPECT_DOUBLE_EQ(image.scale(), 1);
    // 0.5 of 255 is 127.5, so the green channel is compared with kittest::near against 128.
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 1000, 1000), {0, 128, 255, 255}));
    const gfx::Image preview = preset->presetPreviewWithSize(gfx::Size(30, 20));
    EXPECT_EQ(preview.pixelWidth(), 30);
    // The preview is made at exactly the requested size, here 30 by 20.
    EXPECT_EQ(preview.pixelHeight(), 20);
}

TEST_F(PresetsTest, PatternsFindTheirPicturesBesideTheList) {
    writePicture("7.jpg", gfx::Size(640, 480));
    // Only id 7 has a picture, found as 7.jpg beside the list in the patterns folder.
    m_folder.write("patterns/patterns.json", R"({"patterns":[{"id":7},{"id":8}]})");
    auto provider = TSNPatternsProvider::make(m_bundle);
    provider->loadPatterns();
    ASSERT_TRUE(provider->patterns());
    ASSERT_EQ(provider->patterns()->size(), 2u);

    const auto& present = *(*provider->patterns())[0];
    EXPECT_EQ(present.id(), 7);
    EXPECT_EQ(present.source(), "7.jpg");
    // A pattern needs cropping, unlike a colour.
    EXPECT_TRUE(present.needsToCrop());
    EXPECT_EQ(present.presetImage().pixelWidth(), 640);

    // Without its picture: no path, image, preview or source.
    const auto& missing = *(*provider->patterns())[1];
    EXPECT_FALSE(missing.localPath());
    EXPECT_TRUE(missing.presetImage().isNull());
    EXPECT_TRUE(missing.presetPreviewWithSize(gfx::Size(100, 100)).isNull());
    EXPECT_FALSE(missing.source());

    // A list without the file leaves the patterns as they are; one whose ids are not integers
    // gives nothing.
    std::filesystem::remove(m_folder / "patterns" / "patterns.json");
    provider->loadPatterns();
    EXPECT_TRUE(provider->patterns());
    m_folder.write("patterns/patterns.json", R"({"patterns":[{"id":"7"}]})");
    provider->loadPatterns();
    EXPECT_FALSE(provider->patterns());
}

TEST_F(PresetsTest, PreviewCoversTheSizeAndIsMadeOncePerKey) {
    // A 3x screen, so the cache key carries @3x and previews are drawn at that scale.
    kit::DeviceProfile profile = kit::DeviceProfile::defaultProfile();
    profile.scale = 3;
    const kit::ScopedDeviceProfile threeX(profile);
    writePicture("3.jpg", gfx::Size(1200, 800));
    const auto pattern = TSNImagePattern::patternFromJSON(nlohmann::json{{"id", 3}}, m_bundle);
    ASSERT_TRUE(pattern);

    // The key starts with the picture's file name and holds the size in points and the scale.
    const std::string key = pattern->cacheKeyForSize(gfx::Size(240, 240));
    EXPECT_EQ(key.rfind("3.jpg-", 0), 0u) << key;
    EXPECT_NE(key.find("-{240, 240}-@3x.key"), std::string::npos) << key;

    // With a disk folder set, making the preview also writes it there under the same key.
    TSNPatternPreviewCache::shared().setDiskFolder(m_folder / "previews");
    // 1200 x 800 scaled so that its 800 side becomes 240 gives 360 x 240 points.
    const gfx::Image preview = pattern->presetPreviewWithSize(gfx::Size(240, 240));
    // Covers 240 x 240 (the shorter side fits) in points, drawn at the screen's scale.
    EXPECT_EQ(preview.size(), gfx::Size(360, 240));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "previews" / key));

    // The picture is gone: the preview still comes from the cache, memory or disk.
    std::filesystem::remove(m_folder / "patterns" / "3.jpg");
    EXPECT_EQ(pattern->presetPreviewWithSize(gfx::Size(240, 240)).size(), gfx::Size(360, 240));
    // Emptying memory makes the next request read the file written to the disk folder.
    TSNPatternPreviewCache::shared().clearMemory();
    const gfx::Image fromDisk = pattern->presetPreviewWithSize(gfx::Size(240, 240));
    EXPECT_EQ(fromDisk.pixelWidth(), preview.pixelWidth());
    EXPECT_EQ(fromDisk.size(), gfx::Size(360, 240));
    // Unsets the disk folder so the shared cache stops writing into this test's temporary folder.
    TSNPatternPreviewCache::shared().setDiskFolder({});
}

TEST_F(PresetsTest, ShippedListsReadAndEveryPatternHasItsPicture) {
    // Reads the application's real resource folder rather than the temporary one.
    const base::Bundle shipped{std::filesystem::path(TSN_RESOURCES_DIR)};
    auto colours = TSNColorPresetsProvider::make(shipped);
    colours->loadPresets();
    ASSERT_TRUE(colours->presets());
    EXPECT_FALSE(colours->presets()->empty());

    auto patterns = TSNPatternsProvider::make(shipped);
    patterns->loadPatterns();
    ASSERT_TRUE(patterns->patterns());
    EXPECT_GE(patterns->patterns()->size(), 24u);
    for (const auto& pattern : *patterns->patterns()) {
        ASSERT_TRUE(pattern->localPath()) << pattern->id();
        const auto info = gfx::probeImageFile(*pattern->localPath());
        ASSERT_TRUE(info) << pattern->id();
        // Each pattern picture must be at least 2048 pixels on its longer side, the size of a
        // colour preset's image.
        EXPECT_GE(std::max(info->pixelWidth, info->pixelHeight), 2048) << pattern->id();
    }
}

} // namespace

namespace {

class PatternCellTest : public PresetsTest {
protected:
    // Fills a 300 pixel square with one colour, so a preview's centre pixel shows which picture it
    // came from.
    void writeColoured(const std::string& name, const gfx::Color& color) {
        gfx::ImageContext context(gfx::Size(300, 300), gfx::Opacity::Opaque, 1);
        context.canvas().setFillColor(color);
        context.canvas().fillRect(gfx::Rect(0, 0, 300, 300));
        const auto bytes = gfx::encodeJpeg(context.takeImage(), 0.9);
        ASSERT_TRUE(bytes);
        ASSERT_FALSE(base::Files::writeAtomically(m_folder.path() / "patterns" / name, *bytes));
    }
};

TEST_F(PatternCellTest, AReusedCellShowsOnlyItsNewPatternsPreview) {
    writeColoured("1.jpg", gfx::Color(1, 0, 0, 1));
    writeColoured("2.jpg", gfx::Color(0, 0, 1, 1));
    const auto red = TSNImagePattern::patternFromJSON(nlohmann::json{{"id", 1}}, m_bundle);
    const auto blue = TSNImagePattern::patternFromJSON(nlohmann::json{{"id", 2}}, m_bundle);

    auto cell = std::make_shared<TSNPatternImageCollectionViewCell>();
    cell->setFrame(gfx::Rect(0, 0, 40, 40));
    cell->setupWithItem(red);
    // prepareForReuse must drop the red item before the cell is set up again.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->item());
    cell->setupWithItem(blue);
    // The preview arrives after setupWithItem returns, so the loop runs until the image view has
    // an image.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !cell->imageView()->image().isNull(); }));
    const gfx::Image shown = cell->imageView()->image();
    const auto centre = kittest::pixel(shown, shown.pixelWidth() / 2, shown.pixelHeight() / 2);
    // A red centre fails here: the shown picture must be the blue one.
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[2], 200);
    EXPECT_EQ(cell->item(), blue);

    TSNImagePresetPatternDatasource patterns;
    patterns.setupWithItems({red, blue});
    // The section of the index path is not checked: section 5, item 1 still gives the second item,
    // and item 2 is past the end and gives nothing.
    EXPECT_EQ(patterns.itemAtIndexPath(kit::IndexPath(5, 1)), blue);
    EXPECT_FALSE(patterns.itemAtIndexPath(kit::IndexPath(0, 2)));
}

} // namespace
