/*
 * Tests FontRegistry name resolution to installed faces, aliases and the Roboto fallback. Each
 * resulting Font reports its face, source, requested name and size. Other tests cover alias
 * targets, aliases to missing faces and which file wins for a shared PostScript name. They also
 * check the bundled fonts.json list, face names and how bad sizes are clamped. The rest cover
 * rejecting non-font files with log lines, application font folders taking precedence until
 * cleared, and resolving through Font::named from several threads at once.
 */
#include "platform/typeset/FontRegistry.h"

#include "platform/base/Log.h"
#include "tests/platform/typeset/TypesetTestSupport.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

using typeset::Font;
using typeset::FontRegistry;
using typeset::FontSource;
using namespace typeset_test;

namespace {

struct ResolutionCase {
    const char* requested;
    const char* expectedFace;
    FontSource expectedSource;
};

class FontResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(FontResolution, ResolvesToTheExpectedFaceAndSource) {
    const ResolutionCase& c = GetParam();
    // The face required is the one the request should land on, because aliased and unknown names
    // are not faces themselves.
    TSN_REQUIRE_FACE(c.expectedFace);
    FontRegistry registry;
    const Font font = registry.font(c.requested, 20);
    EXPECT_EQ(font.postScriptName(), c.expectedFace);
    EXPECT_EQ(font.source(), c.expectedSource);
    EXPECT_EQ(font.requestedName(), c.requested);
    EXPECT_EQ(font.size(), 20);
    // isInstalled is true only when the name resolved directly, not through an alias or the
    // fallback.
    EXPECT_EQ(font.isInstalled(), c.expectedSource == FontSource::Installed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FontResolution,
    ::testing::Values(ResolutionCase{"Roboto-Regular", "Roboto-Regular", FontSource::Installed},
                      ResolutionCase{"Roboto-Medium", "Roboto-Medium", FontSource::Installed},
                      ResolutionCase{"LobsterTwo", "LobsterTwo", FontSource::Installed},
                      ResolutionCase{"BebasNeueRegular", "BebasNeueRegular", FontSource::Installed},
                      ResolutionCase{"EBGaramond12-Regular", "EBGaramond12-Regular",
                                     FontSource::Installed},
                      ResolutionCase{"GubiaRegular", "LobsterTwo", FontSource::Aliased},
                      ResolutionCase{"Lobster-Regular", "LobsterTwo-Bold", FontSource::Aliased},
                      ResolutionCase{"NoSuchFace-Bold", "Roboto-Regular", FontSource::Fallback},
                      ResolutionCase{"", "Roboto-Regular", FontSource::Fallback}));

// An alias name does not count as installed, even though it resolves to a real face.
TEST(FontRegistry, InstalledCheckCountsOnlyRealFaces) {
    TSN_REQUIRE_FACE(kSans);
    FontRegistry registry;
    EXPECT_TRUE(registry.isInstalled("Roboto-Regular"));
    EXPECT_FALSE(registry.isInstalled("GubiaRegular"));
    EXPECT_FALSE(registry.isInstalled("NoSuchFace-Bold"));
    const auto names = registry.installedPostScriptNames();
    // binary_search relies on installedPostScriptNames returning its names in sorted order.
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string("Roboto-Regular")));
}

TEST(FontRegistry, AliasesCanBeAddedAndAnAliasToAMissingFaceFallsBack) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE("Comfortaa-Regular");
    FontRegistry registry;
    registry.setAlias("HouseFont", "Comfortaa-Regular");
    // An alias whose target is missing resolves as Fallback to Roboto-Regular, not as Aliased.
    registry.setAlias("BrokenAlias", "NotInstalledAnywhere");
    EXPECT_EQ(registry.aliasTarget("HouseFont"), "Comfortaa-Regular");
    EXPECT_EQ(registry.font("HouseFont", 12).postScriptName(), "Comfortaa-Regular");
    EXPECT_EQ(registry.font("HouseFont", 12).source(), FontSource::Aliased);
    const Font broken = registry.font("BrokenAlias", 12);
    EXPECT_EQ(broken.source(), FontSource::Fallback);
    EXPECT_EQ(broken.postScriptName(), "Roboto-Regular");
}

TEST(FontRegistry, AmbiguousPostScriptNamePicksThePlainestFile) {
    // Every cut of Courier Prime claims the PostScript name "Courier-Prime".
    TSN_REQUIRE_FACE("Courier-Prime");
    FontRegistry registry;
    // Among files sharing a PostScript name, the one named "Courier Prime.otf" is expected to be
    // picked.
    EXPECT_EQ(std::filesystem::path(registry.font("Courier-Prime", 12).face()->file()).filename(),
              "Courier Prime.otf");
}

TEST(FontRegistry, FontListResourceNamesInstalledFaces) {
    std::ifstream in(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
    ASSERT_TRUE(in.good());
    const nlohmann::json document = nlohmann::json::parse(in);
    const auto& fonts = document.at("fonts");
    // The list must hold at least ten fonts.
    ASSERT_GE(fonts.size(), 10u);
    TSN_REQUIRE_FACE(kSans); // without the font packages only the format can be checked
    FontRegistry registry;
    for (const auto& entry : fonts) {
        const std::string name = entry.at("font_name").get<std::string>();
        EXPECT_FALSE(entry.at("preview_text").get<std::string>().empty()) << name;
        EXPECT_GT(entry.at("font_size").get<double>(), 0) << name;
        // Every listed name must be a real installed face, and it must resolve to itself.
        EXPECT_TRUE(registry.isInstalled(name)) << name;
        // The name resolves to that very face, not to an alias or the fallback.
        EXPECT_EQ(registry.font(name, 12).postScriptName(), name);
    }
}

TEST(FontRegistry, NamesOfAFace) {
    TSN_REQUIRE_FACE("Roboto-Medium");
    const Font font = Font::named("Roboto-Medium", 10);
    EXPECT_EQ(font.familyName(), "Roboto");
    EXPECT_EQ(font.displayName(), "Roboto Medium");
    EXPECT_EQ(font.postScriptName(), "Roboto-Medium");
}

TEST(FontRegistry, BadSizesBecomeTheDefaultSize) {
    // Zero, negative and NaN sizes each give kDefaultSize, so the comparison never involves NaN
    // itself.
    for (double size : {0.0, -3.0, std::nan("")}) {
        EXPECT_EQ(Font::named(kSans, size).size(), Font::kDefaultSize) << size;
    }
}

TEST(FontRegistry, RejectsFilesThatAreNotFonts) {
    testsupport::TempDir dir;
    const auto junk = dir.write("junk.ttf", "this is not a font");
    std::vector<std::string> lines;
    base::ScopedLogSink sink(
        [&lines](base::LogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
    FontRegistry registry;
    // Three failing inputs: a file whose bytes are not a font, a path that does not exist, and a
    // directory passed as a file.
    EXPECT_FALSE(registry.addFontFile(junk));
    EXPECT_FALSE(registry.addFontFile(dir / "missing.ttf"));
    EXPECT_FALSE(registry.addFontFile(dir.path()));
    // A folder holding only the junk file adds no faces, and a missing folder adds none either.
    EXPECT_EQ(registry.addFontFolder(dir.path()), 0u);
    EXPECT_EQ(registry.addFontFolder(dir / "nowhere"), 0u);
    EXPECT_FALSE(lines.empty());
}

TEST(FontRegistry, RegisteredApplicationFontWinsOverTheInstalledFace) {
    // A copy of an installed face in another folder stands in for a font the application
    // ships.
    TSN_REQUIRE_FACE("Quicksand-Regular");
    const Font installed = Font::named("Quicksand-Regular", 10);
    testsupport::TempDir dir;
    const auto copy = dir / "Bundled.ttf";
    // The copy is found by the PostScript name inside it, not by its file name.
    std::filesystem::copy_file(installed.face()->file(), copy);
    FontRegistry registry;
    EXPECT_EQ(registry.addFontFolder(dir.path()), 1u);
    const Font bundled = registry.font("Quicksand-Regular", 10);
    EXPECT_EQ(bundled.face()->file(), copy.string());
    // A face from an added folder still reports Installed as its source.
    EXPECT_EQ(bundled.source(), FontSource::Installed);
    // After clearing the application fonts, the same name resolves to the system file again.
    registry.clearApplicationFonts();
    EXPECT_EQ(registry.font("Quicksand-Regular", 10).face()->file(), installed.face()->file());
}

TEST(FontRegistry, ResolvesFromManyThreadsAtOnce) {
    TSN_REQUIRE_FACE(kSans);
    std::vector<std::thread> threads;
    std::vector<std::string> names(8);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each thread writes only its own element of names, which is sized before any thread
        // starts. Odd threads ask for an alias and even ones for a real face, at sizes 10 through
        // 17.
        threads.emplace_back([i, &names] {
            names[i] =
                Font::named(i % 2 ? "GubiaRegular" : "Roboto-Regular", 10.0 + i).postScriptName();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], i % 2 ? "LobsterTwo" : "Roboto-Regular");
    }
}

} // namespace
