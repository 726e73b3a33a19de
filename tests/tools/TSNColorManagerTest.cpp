/*
 * Tests for TSNColorManager. Preset colours come in order from a bundle's colors.plist as hex
 * strings, and entries that do not read as a colour are skipped. Custom colours are kept newest
 * first, at most fifteen of them, in a UserDefaults file under "in_app_created_colors". They
 * survive a restart and start empty when the stored data does not parse. The fixture writes a
 * four-entry plist, one of them invalid, into a temporary directory that acts as the bundle.
 */
#include "tools/TSNColorManager.h"

#include "tests/support/TempDir.h"

#include "platform/base/Bytes.h"
#include "platform/base/PropertyList.h"
#include "ui/UIColor+HexString.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class ColorStore : public testing::Test {
protected:
    // m_dir is declared before m_bundle, so it is constructed first and its path exists when the
    // bundle is built.
    ColorStore() : m_bundle(m_dir.path()) {
        std::ofstream plist(m_dir / "colors.plist");
        plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<string>FF0000</string><string>#00FF00</string><string>not a colour</string><string>00F</string>
</array></plist>)";
    }

    std::filesystem::path defaultsFile() const { return m_dir / "defaults.json"; }

    testsupport::TempDir m_dir;
    base::Bundle m_bundle;
};

// Each step moves the red channel by 0.05, more than the 0.02 tolerance for near duplicates:
// grey(1) is (0.05, 0.3, 0.6).
gfx::Color grey(int i) {
    return gfx::Color(0.05 * i, 0.3, 0.6, 1);
}

TEST_F(ColorStore, PresetsComeFromTheResourceInOrder) {
    base::UserDefaults defaults(defaultsFile());
    const TSNColorManager store(m_bundle, defaults);
    // The entry that is no colour is skipped.
    ASSERT_EQ(store.colorsNumber(), 3u);
    EXPECT_EQ(store.colors()[0], gfx::Color(1, 0, 0, 1));
    EXPECT_EQ(store.colors()[1], gfx::Color(0, 1, 0, 1));
    EXPECT_EQ(store.colors()[2], gfx::Color(0, 0, 1, 1));
    EXPECT_EQ(store.customColorsNumber(), 0u);
}

TEST_F(ColorStore, MissingResourceGivesNoPresets) {
    testsupport::TempDir empty;
    const base::Bundle bundle(empty.path());
    base::UserDefaults defaults(defaultsFile());
    const TSNColorManager store(bundle, defaults);
    EXPECT_EQ(store.colorsNumber(), 0u);
}

// Sixteen additions drop grey(0), the oldest, and the newest stays in front. The block ends both
// objects before the same defaults file is opened again.
TEST_F(ColorStore, KeepsTheNewestFifteenAndSurvivesARestart) {
    {
        base::UserDefaults defaults(defaultsFile());
        TSNColorManager store(m_bundle, defaults);
        for (int i = 0; i < 16; ++i) {
            store.addCustomColor(grey(i));
        }
        ASSERT_EQ(store.customColorsNumber(), 15u);
        EXPECT_EQ(store.customColors().front(), grey(15));
        EXPECT_EQ(store.customColors().back(), grey(1));
        EXPECT_FALSE(store.colorIsCustom(grey(0)));
    }
    base::UserDefaults defaults(defaultsFile());
    const TSNColorManager restarted(m_bundle, defaults);
    ASSERT_EQ(restarted.customColorsNumber(), 15u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(restarted.customColors()[i], grey(15 - static_cast<int>(i)));
    }
    // All colours: presets first.
    const auto all = restarted.allColors();
    // The 3 presets come first, then the 15 customs starting at index 3.
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all[0], gfx::Color(1, 0, 0, 1));
    EXPECT_EQ(all[3], grey(15));
}

// (0.99, 0.01, 0.01) is 0.01 from the red preset, and (0.065, 0.315, 0.585) is 0.015 per channel
// from grey(1). Neither is added, and adding grey(1) again does not move it to the front.
TEST_F(ColorStore, NearDuplicatesChangeNothing) {
    base::UserDefaults defaults(defaultsFile());
    TSNColorManager store(m_bundle, defaults);
    store.addCustomColor(grey(1));
    store.addCustomColor(grey(2));
    // Within 0.01 of a preset, the same colour again, within 0.02 of a custom colour.
    store.addCustomColor(gfx::Color(0.99, 0.01, 0.01, 1));
    store.addCustomColor(grey(1));
    store.addCustomColor(gfx::Color(0.065, 0.315, 0.585, 1));
    ASSERT_EQ(store.customColorsNumber(), 2u);
    EXPECT_EQ(store.customColors()[0], grey(2));
    EXPECT_EQ(store.customColors()[1], grey(1));

    // A preset exists but is not custom. colorIsCustom accepts a near match within the tolerance
    // but not (0.08, 0.3, 0.6).
    EXPECT_FALSE(store.colorIsCustom(gfx::Color(1, 0, 0, 1)));
    EXPECT_TRUE(store.colorExists(gfx::Color(1, 0, 0, 1)));
    EXPECT_TRUE(store.colorIsCustom(gfx::Color(0.065, 0.315, 0.585, 1)));
    EXPECT_FALSE(store.colorIsCustom(gfx::Color(0.08, 0.3, 0.6, 1)));
}

TEST_F(ColorStore, RemovalsSaveAndIgnoreWhatIsNotThere) {
    base::UserDefaults defaults(defaultsFile());
    TSNColorManager store(m_bundle, defaults);
    store.addCustomColor(grey(1));
    store.addCustomColor(grey(2));
    store.addCustomColor(grey(3));
    // Indexes count from the newest, so index 1 is grey(2).
    store.removeCustomColorAtIndex(7); // beyond the end: nothing
    store.removeCustomColorAtIndex(1); // grey(2)
    // Exact equality only: a colour within the tolerance is not removed.
    store.removeCustomColor(gfx::Color(0.06, 0.3, 0.6, 1));
    store.removeCustomColor(grey(3));
    ASSERT_EQ(store.customColorsNumber(), 1u);

    base::UserDefaults reopened(defaultsFile());
    const TSNColorManager restarted(m_bundle, reopened);
    ASSERT_EQ(restarted.customColorsNumber(), 1u);
    EXPECT_EQ(restarted.customColors()[0], grey(1));
}

// The block writes unreadable data under the store's key and closes the file before a new store
// opens it.
TEST_F(ColorStore, UnreadableStoredColoursStartEmpty) {
    {
        base::UserDefaults defaults(defaultsFile());
        defaults.setData(base::bytesFromString("{\"format\":\"garbage\"}"),
                         "in_app_created_colors");
    }
    base::UserDefaults defaults(defaultsFile());
    const TSNColorManager store(m_bundle, defaults);
    EXPECT_EQ(store.customColorsNumber(), 0u);
}

// Compares the real palette entry by entry. A bad entry would be skipped quietly, which would
// leave the count short while the count check alone still passed.
TEST(ColorStoreResource, ShippedPaletteHasOnlyColours) {
    const base::Bundle bundle(TSN_RESOURCES_DIR);
    testsupport::TempDir dir;
    base::UserDefaults defaults(dir / "defaults.json");
    const TSNColorManager store(bundle, defaults);
    EXPECT_GE(store.colorsNumber(), 12u);

    // The store skips an entry that is no colour, so its count alone proves nothing: every
    // entry of the shipped file must read as a colour, and the store must hold each of them.
    const auto path = bundle.pathForResource("colors", "plist");
    ASSERT_TRUE(path);
    const auto list = base::PropertyList::parseFile(*path);
    ASSERT_TRUE(list);
    const base::Value::Array* entries = list->asArray();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), store.colorsNumber());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const std::string* text = (*entries)[i].asString();
        ASSERT_NE(text, nullptr) << "entry " << i << " is not a text";
        const auto color = colorWithHexString(*text);
        ASSERT_TRUE(color) << "entry " << i << " \"" << *text << "\" is not a colour";
        EXPECT_EQ(*color, store.colors()[i]) << "entry " << i;
    }
}

} // namespace
