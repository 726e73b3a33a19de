/*
 * Tests Bundle, which maps a resource name, type and subdirectory to a regular file under a root
 * folder, lists files of a type, and loads Info.json into typed values with built-in defaults. The
 * fixture builds a small resources tree, a folder named like a JSON file, and files whose names a
 * climbing request would reach. Further cases read the shipped Info.json and find the main
 * resource folder from the environment or the build tree.
 */
#include "platform/base/Bundle.h"

#include "platform/base/Log.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using base::Bundle;
namespace fs = std::filesystem;

class BundleTest : public testing::Test {
protected:
    void SetUp() override {
        m_root.write("resources/icons/red_cross_icon.svg", "<svg/>");
        m_root.write("resources/icons/red_cross_icon.png", "png");
        m_root.write("resources/affiliate_url_templates.json", "{}");
        m_root.write("resources/svg_artworks/sub/1.svg", "<svg/>");
        // A directory named folder.json checks that only regular files count as resources.
        fs::create_directories(m_root / "resources/folder.json");
        // Files outside the bundle that a climbing name would reach.
        m_root.write("secret.txt", "secret");
        m_root.write("resources/icons/..hidden", "dots");
    }

    fs::path resources() const { return m_root / "resources"; }

    testsupport::TempDir m_root;
};

TEST_F(BundleTest, FindsRegularFilesByNameTypeAndSubdirectory) {
    const Bundle bundle(resources());
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::optional<fs::path> expected;
    };
    // The type works with or without a leading dot, or can be empty when the name already ends in
    // it. An empty subdirectory means the root, and a subdirectory may hold several components.
    // The lookup searches only the given folder, so a file in icons is not found from the root.
    const Case cases[] = {
        {"red_cross_icon", "svg", "icons", resources() / "icons/red_cross_icon.svg"},
        {"red_cross_icon", ".png", "icons", resources() / "icons/red_cross_icon.png"},
        {"red_cross_icon.svg", "", "icons", resources() / "icons/red_cross_icon.svg"},
        {"affiliate_url_templates", "json", "", resources() / "affiliate_url_templates.json"},
        {"1", "svg", "svg_artworks/sub", resources() / "svg_artworks/sub/1.svg"},
        {"red_cross_icon", "svg", "", std::nullopt}, // wrong folder
        {"missing", "svg", "icons", std::nullopt},
        {"folder", "json", "", std::nullopt}, // a folder is not a resource
        {"", "svg", "icons", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle.pathForResource(c.name, c.type, c.subdirectory), c.expected)
            << c.name << " " << c.type << " " << c.subdirectory;
    }
}

TEST_F(BundleTest, RefusesNamesThatClimbOutOfTheBundle) {
    const Bundle bundle(resources());
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
    };
    // Refusals: any ".." inside a name, type or subdirectory, even within a longer name. A name
    // may not contain a path separator, and a subdirectory or type may not climb above the root.
    const Case cases[] = {
        {"../secret", "txt", ""},
        {"..", "", ""},
        {"..hidden", "", "icons"}, // any ".." in a name is refused
        {"secret", "txt", ".."},
        {"secret", "txt", "icons/../.."},
        {"icons/red_cross_icon", "svg", ""}, // names carry no folders
        {"secret", "txt", "/.."},
        {"red_cross_icon", "svg/../../secret", "icons"},
        {"x", "../secret.txt", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle.pathForResource(c.name, c.type, c.subdirectory), std::nullopt)
            << c.name << " " << c.type << " " << c.subdirectory;
    }
    // Absolute sub-folders are refused even when they exist.
    EXPECT_EQ(bundle.pathForResource("secret", "txt", m_root.path().string()), std::nullopt);
}

TEST_F(BundleTest, ListsResourcesOfAType) {
    const Bundle bundle(resources());
    // Only files in icons with the asked type are listed, so the png next to the svg is left out.
    EXPECT_EQ(bundle.pathsForResources("svg", "icons"),
              std::vector<fs::path>{resources() / "icons/red_cross_icon.svg"});
    // At this point the only root-level JSON file is the affiliate templates file, because
    // Info.json is not written in this fixture case.
    EXPECT_EQ(bundle.pathsForResources("json").size(), 1u); // the folder named *.json is skipped
    EXPECT_TRUE(bundle.pathsForResources("svg", "..").empty());
    EXPECT_TRUE(bundle.pathsForResources("svg", "missing").empty());
}

// Strings are taken as written. A non-string CFBundleVersion gives the default "1", and a missing
// identifier gives the built-in one. Non-string schemes are dropped, turning ["nq3", 5, "kgx"]
// into ["nq3", "kgx"], and a scheme list that is not a list gives none. Exactly two warnings come
// from this file.
TEST_F(BundleTest, InfoValuesComeFromInfoJsonWithFallbacks) {
    m_root.write("resources/Info.json", R"({
        "CFBundleDisplayName": "Shown",
        "CFBundleShortVersionString": "2.5",
        "CFBundleVersion": 77,
        "CFBundleURLTypes": [{"CFBundleURLName": "main", "CFBundleURLSchemes": ["nq3", 5, "kgx"]},
                             {"CFBundleURLSchemes": "not a list"}],
        "Custom": {"nested": true}
    })");
    std::vector<std::string> warnings;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view message) {
        if (level >= base::LogLevel::Warning) {
            warnings.emplace_back(message);
        }
    });
    const Bundle bundle(resources());
    const auto& info = bundle.info();
    EXPECT_EQ(info.displayName(), "Shown");
    EXPECT_EQ(info.shortVersion(), "2.5");
    EXPECT_EQ(info.buildNumber(), "1");                         // a number is not text
    EXPECT_EQ(info.bundleIdentifier(), "com.vexora.tessivane"); // missing
    EXPECT_EQ(warnings.size(), 2u);
    ASSERT_EQ(info.urlTypes().size(), 2u);
    EXPECT_EQ(info.urlTypes()[0].name, "main");
    EXPECT_EQ(info.urlTypes()[0].schemes, (std::vector<std::string>{"nq3", "kgx"}));
    EXPECT_TRUE(info.urlTypes()[1].schemes.empty());
    // value() returns the raw stored value for any key, or nullptr when the key is absent.
    ASSERT_NE(info.value("Custom"), nullptr);
    EXPECT_EQ(*info.value("Custom")->find("nested"), base::Value(true));
    EXPECT_EQ(info.value("Absent"), nullptr);
}

TEST_F(BundleTest, MissingOrDamagedInfoGivesTheBuiltInValues) {
    // Three states are tried: no file, unparsable JSON, and JSON that is an array instead of an
    // object. Each gives every built-in value with exactly one warning per load, not one per
    // field.
    for (const char* contents : {static_cast<const char*>(nullptr), "{oops", "[]"}) {
        std::error_code ignored;
        fs::remove(resources() / "Info.json", ignored);
        if (contents) {
            m_root.write("resources/Info.json", contents);
        }
        int warnings = 0;
        base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view) {
            warnings += level >= base::LogLevel::Warning ? 1 : 0;
        });
        const Bundle bundle(resources());
        EXPECT_EQ(bundle.info().displayName(), "tessivane");
        EXPECT_EQ(bundle.info().shortVersion(), "1.0");
        EXPECT_EQ(bundle.info().buildNumber(), "1");
        EXPECT_EQ(bundle.info().bundleIdentifier(), "com.vexora.tessivane");
        EXPECT_EQ(warnings, 1) << (contents ? contents : "(none)");
    }
}

TEST(Bundle, TheShippedInfoJsonIsComplete) {
    int warnings = 0;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view) {
        warnings += level >= base::LogLevel::Warning ? 1 : 0;
    });
    // TSN_RESOURCES_DIR names the shipped resources. Zero warnings means every checked key is
    // present there as text.
    const Bundle bundle(TSN_RESOURCES_DIR);
    EXPECT_EQ(bundle.info().displayName(), "tessivane");
    EXPECT_EQ(bundle.info().shortVersion(), "1.0");
    EXPECT_EQ(bundle.info().buildNumber(), "1");
    EXPECT_EQ(bundle.info().bundleIdentifier(), "com.vexora.tessivane");
    EXPECT_EQ(warnings, 0);
}

TEST(Bundle, TheMainResourceFolderFollowsTheEnvironmentThenTheBuildTree) {
    testsupport::ScopedEnvironment environment;
    environment.set("TSN_RESOURCES_DIR", "/opt/somewhere/resources");
    // The environment variable, when set, is returned as given without checking that it exists.
    EXPECT_EQ(Bundle::mainResourceFolder(), "/opt/somewhere/resources");
    environment.unset("TSN_RESOURCES_DIR");
    // A test program lives in the build tree, which links its share/tessivane to the resources.
    const auto folder = Bundle::mainResourceFolder();
    // Without the variable, the folder is derived from the test program's place in the build tree.
    // It ends in the app's folder name, its grandparent holds the CMake cache, and it resolves to
    // the shipped resources.
    EXPECT_EQ(folder.filename(), "tessivane");
    EXPECT_TRUE(std::filesystem::exists(folder.parent_path().parent_path() / "CMakeCache.txt"));
    EXPECT_TRUE(std::filesystem::equivalent(folder, TSN_RESOURCES_DIR));
}

} // namespace
