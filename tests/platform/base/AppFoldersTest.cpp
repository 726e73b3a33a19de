/*
 * Tests the app-folder lookups, which take an XDG base variable or a fallback below HOME and add
 * the app's own folder name. By default each lookup also creates the folder. The fixture points
 * HOME and TMPDIR into a fresh temporary directory and unsets the four XDG base variables, so each
 * case starts from the fallbacks and sets only the variables it needs. The cases cover lookups
 * that leave folders missing, the private per-user temporary folder and the files made in it, a
 * directory link already holding that folder's name, and the pictures folder read from
 * user-dirs.dirs.
 */
#include "platform/base/AppFolders.h"

#include "platform/base/Log.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>

namespace {

using base::AppFolders;
namespace fs = std::filesystem;

// lstat reads the mode of a link itself rather than of its target, and its result is not checked.
// Masking with 07777 drops the file-type bits and keeps only the permissions, so a private folder
// reads as 0700.
mode_t linkModeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class AppFoldersTest : public testing::Test {
protected:
    // With HOME and TMPDIR inside m_root, every fallback and temporary path these cases produce
    // lands in the test's own directory.
    void SetUp() override {
        m_environment.set("HOME", (m_root / "home").string());
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            m_environment.unset(name);
        }
        m_environment.set("TMPDIR", m_root.path().string());
    }

    testsupport::TempDir m_root;
    testsupport::ScopedEnvironment m_environment;
};

TEST_F(AppFoldersTest, FollowTheXdgVariablesAndAreCreatedOnDemand) {
    m_environment.set("XDG_CONFIG_HOME", (m_root / "cfg").string());
    m_environment.set("XDG_DATA_HOME", (m_root / "data").string());
    m_environment.set("XDG_CACHE_HOME", (m_root / "cache").string());
    m_environment.set("XDG_STATE_HOME", (m_root / "state").string());
    // The accessors run only after the variables are set, so each one reads the overridden values.
    // Documents and Library both sit below the data variable's app folder.
    const std::pair<fs::path, fs::path> cases[] = {
        {AppFolders::config(), m_root / "cfg/tessivane"},
        {AppFolders::documents(), m_root / "data/tessivane/Documents"},
        {AppFolders::library(), m_root / "data/tessivane/Library"},
        {AppFolders::caches(), m_root / "cache/tessivane"},
        {AppFolders::state(), m_root / "state/tessivane"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
        // The default call creates the folder, so each expected path must exist as a directory
        // afterwards.
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
    }
}

TEST_F(AppFoldersTest, ALookUpGetsTheSameFolderWithoutMakingIt) {
    m_environment.set("XDG_DATA_HOME", (m_root / "data").string());
    m_environment.set("XDG_CACHE_HOME", (m_root / "cache").string());
    // Missing::Leave returns the same path as the default call, but creates nothing, not even the
    // variable's own folder, as the checks after the loop confirm.
    const std::pair<fs::path, fs::path> cases[] = {
        {AppFolders::documents(AppFolders::Missing::Leave), m_root / "data/tessivane/Documents"},
        {AppFolders::caches(AppFolders::Missing::Leave), m_root / "cache/tessivane"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
        EXPECT_FALSE(fs::exists(expected)) << expected;
    }
    EXPECT_FALSE(fs::exists(m_root / "data"));
    EXPECT_FALSE(fs::exists(m_root / "cache"));
}

TEST_F(AppFoldersTest, UnsetOrRelativeVariablesFallBackBelowHome) {
    // A relative value is ignored, as the XDG Base Directory rules require, so config falls back
    // to HOME/.config.
    m_environment.set("XDG_CONFIG_HOME", "relative/config");
    const fs::path home = m_root / "home";
    EXPECT_EQ(AppFolders::config(), home / ".config/tessivane");
    EXPECT_EQ(AppFolders::documents(), home / ".local/share/tessivane/Documents");
    EXPECT_EQ(AppFolders::caches(), home / ".cache/tessivane");
    EXPECT_EQ(AppFolders::state(), home / ".local/state/tessivane");
    // Nothing is created relative to the working directory because of the rejected value.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(AppFoldersTest, TemporaryFolderIsPrivate) {
    // The folder name is a fixed prefix plus the effective user id, placed directly in TMPDIR. For
    // uid 1000 that is the prefix followed by "-1000", inside m_root.
    const fs::path expected = m_root / ("tessivane-" + std::to_string(::geteuid()));
    EXPECT_EQ(AppFolders::temporary(), expected);
    EXPECT_EQ(linkModeOf(expected), 0700u);
    // A folder left too open is tightened.
    ::chmod(expected.c_str(), 0777);
    // A second lookup finds the existing folder open to everyone and sets it back to 0700.
    EXPECT_EQ(AppFolders::temporary(), expected);
    EXPECT_EQ(linkModeOf(expected), 0700u);

    std::set<fs::path> names;
    // Twenty calls must each give a file in the private folder that keeps the prefix and suffix
    // and has mode 0600. Collecting them in a set proves that all twenty names differ.
    for (int i = 0; i < 20; ++i) {
        const auto file = AppFolders::makeTemporaryFile("export-", ".jpg");
        ASSERT_TRUE(file) << file.error().describe();
        EXPECT_EQ(file->parent_path(), expected);
        EXPECT_TRUE(file->filename().string().starts_with("export-"));
        EXPECT_EQ(file->extension(), ".jpg");
        EXPECT_EQ(linkModeOf(*file), 0600u);
        names.insert(*file);
    }
    EXPECT_EQ(names.size(), 20u);
    // A prefix that carries a climbing path component is refused, so the file cannot be created
    // outside the folder.
    EXPECT_FALSE(AppFolders::makeTemporaryFile("../escape"));
    const auto folder = AppFolders::makeTemporaryFolder("work-");
    ASSERT_TRUE(folder);
    EXPECT_EQ(linkModeOf(*folder), 0700u);
}

// A directory link already holds the expected name. temporary() must choose another folder in
// TMPDIR rather than use the link, and it must keep returning that choice.
TEST_F(AppFoldersTest, ATemporaryNameTakenByALinkIsNotFollowed) {
    const fs::path elsewhere = m_root / "attacker";
    fs::create_directories(elsewhere);
    const fs::path name = m_root / ("tessivane-" + std::to_string(::geteuid()));
    fs::create_directory_symlink(elsewhere, name);
    // The silent sink swallows the warning that the occupied name is expected to produce.
    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    const fs::path chosen = AppFolders::temporary();
    EXPECT_NE(chosen, name);
    EXPECT_EQ(chosen.parent_path(), m_root.path());
    EXPECT_EQ(linkModeOf(chosen), 0700u);
    EXPECT_EQ(AppFolders::temporary(), chosen); // stable for the process
    const auto file = AppFolders::makeTemporaryFile("x");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), chosen);
    // The link's target stays empty, which shows no file was written through it.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The pictures folder is read from user-dirs.dirs under XDG_CONFIG_HOME. A line is taken only if
// it is quoted, uncommented and starts with $HOME/ or an absolute path. Surrounding spaces and CR
// are trimmed and escaped quotes are unescaped. Any other line, a bare "$HOME/", or a missing file
// falls back to HOME/Pictures.
TEST_F(AppFoldersTest, PicturesComeFromUserDirsOrDefaultToHome) {
    m_environment.set("XDG_CONFIG_HOME", (m_root / "cfg").string());
    const fs::path home = m_root / "home";
    struct Case {
        std::optional<std::string> contents; // none: no user-dirs.dirs
        fs::path expected;
    };
    const Case cases[] = {
        {std::nullopt, home / "Pictures"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home / "Bilder"},
        {"XDG_PICTURES_DIR=\"" + (m_root / "photos").string() + "\"", m_root / "photos"},
        {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"  \r\n", home / "My \"Pics\""},
        {"XDG_PICTURES_DIR=\"$HOME/\"", home / "Pictures"}, // disabled
        {"XDG_PICTURES_DIR=relative", home / "Pictures"},   // not quoted
        {"XDG_PICTURES_DIR=\"$HOMEsick\"", home / "Pictures"},
        {"#XDG_PICTURES_DIR=\"/commented\"", home / "Pictures"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        // Removes the previous case's file so that the case with no contents really finds none.
        // The error_code overload keeps remove from throwing when the file is absent.
        fs::remove(m_root / "cfg/user-dirs.dirs", ignored);
        if (c.contents) {
            m_root.write("cfg/user-dirs.dirs", *c.contents);
        }
        const fs::path pictures = AppFolders::pictures();
        EXPECT_EQ(pictures, c.expected) << c.contents.value_or("(none)");
        // Whatever path is chosen, the lookup creates it.
        EXPECT_TRUE(fs::is_directory(pictures));
    }
}

} // namespace
