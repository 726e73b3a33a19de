/*
 * Exercises base::Files against a real temporary folder, covering atomic writes, capped reads,
 * directory queries, recursive copy and removal, hard links, and modification and creation dates.
 * Failures are injected at the write, sync and rename steps, and a real folder collision is also
 * used. The helpers read back contents, permission bits and sorted folder names, so each test
 * checks the filesystem itself rather than trusting return values. The InjectedFailure guard sets
 * the failing step on construction and clears it on destruction.
 */
#include "platform/base/Files.h"

#include "platform/base/ExtendedAttributes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using base::Files;
namespace fs = std::filesystem;

/// The whole file as text ("" when unreadable).
std::string fileContents(const std::filesystem::path& path) {
    // Any read error becomes an empty string, so a missing file and an empty file compare the same
    // here.
    auto bytes = base::Files::readFile(path);
    return bytes ? base::stringFromBytes(*bytes) : std::string();
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. If stat fails, the zero-initialised struct yields 0.
mode_t fileModeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// directory_iterator yields entries in no fixed order and never yields "." or "..". Sorting makes
// the vector comparisons below stable.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Restores normal writes even when an assertion fails half-way.
struct InjectedFailure {
    explicit InjectedFailure(Files::InjectedFailure step) {
        Files::injectWriteFailureForTesting(step);
    }
    // Resetting in the destructor means a fatal assertion that leaves the test early still
    // restores normal writes for the tests that follow.
    ~InjectedFailure() { Files::injectWriteFailureForTesting(Files::InjectedFailure::None); }
};

TEST(Files, WriteAtomicallyReplacesTheFileWithExactlyTheRequestedMode) {
    testsupport::TempDir folder;
    const auto file = folder / "settings.json";
    // With umask 077 a plain create at 0644 would end up as 0644 & ~077 = 0600. Getting exactly
    // 0644 shows the mode is applied regardless of the umask.
    const mode_t previousMask = ::umask(077);
    // writeAtomically returns an error code, so false means success.
    EXPECT_FALSE(Files::writeAtomically(file, std::string_view("first"), 0644));
    ::umask(previousMask);
    EXPECT_EQ(fileContents(file), "first");
    EXPECT_EQ(fileModeOf(file), 0644u);
    // The second write replaces both the contents and the mode, here 0644 to 0600.
    EXPECT_FALSE(Files::writeAtomically(file, std::string_view("second"), 0600,
                                        Files::Durability::Unsynced));
    EXPECT_EQ(fileContents(file), "second");
    EXPECT_EQ(fileModeOf(file), 0600u);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(Files, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    testsupport::TempDir folder;
    const auto file = folder.write("data.bin", "good old contents");
    for (const auto step : {Files::InjectedFailure::Write, Files::InjectedFailure::Sync,
                            Files::InjectedFailure::Rename}) {
        // The guard lives inside the loop body, so each step's injection is cleared before the
        // next step is tried.
        InjectedFailure failure(step);
        const auto error = Files::writeAtomically(file, std::string_view("new contents"));
        EXPECT_EQ(error, base::make_error_code(base::DataError::Injected));
        EXPECT_EQ(fileContents(file), "good old contents");
        // After a failure at any of the three steps, no temporary file is left beside the target.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"data.bin"});
    }
    // A real failure: the target name is taken by a folder, so the rename is refused.
    const auto blocked = folder / "blocked";
    fs::create_directories(blocked / "child");
    // A truthy error code means failure. The directory and its child must survive untouched.
    EXPECT_TRUE(Files::writeAtomically(blocked, std::string_view("x")));
    EXPECT_TRUE(fs::is_directory(blocked / "child"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"blocked", "data.bin"}));
    // A folder that does not exist.
    EXPECT_EQ(Files::writeAtomically(folder / "missing" / "f", std::string_view("x")),
              std::errc::no_such_file_or_directory);
}

TEST(Files, WriteIntoAReadOnlyFolderFailsWithoutDamage) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    testsupport::TempDir folder;
    const auto file = folder.write("locked/data.txt", "old");
    // Read and execute only: the existing file stays readable, but no new entry, such as a
    // temporary file, can be created in the folder.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Files::writeAtomically(file, std::string_view("new")), std::errc::permission_denied);
    EXPECT_EQ(fileContents(file), "old");
}

TEST(Files, ReadFileAcceptsOnlyRegularFilesUnderTheCap) {
    testsupport::TempDir folder;
    const auto file = folder.write("ten.txt", "0123456789");
    // A cap equal to the size (10 bytes) is accepted, while 9 is refused, so the cap is inclusive.
    ASSERT_TRUE(Files::readFile(file, 10));
    EXPECT_EQ(base::stringFromBytes(*Files::readFile(file, 10)), "0123456789");
    EXPECT_EQ(Files::readFile(file, 9).error().code,
              base::make_error_code(base::DataError::TooLarge));
    EXPECT_EQ(Files::readFile(folder.path()).error().code,
              base::make_error_code(base::DataError::NotRegularFile));
    const auto fifo = folder / "fifo";
    // Reading a FIFO could wait forever for a writer. It is refused as NotRegularFile instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Files::readFile(fifo).error().code,
              base::make_error_code(base::DataError::NotRegularFile));
    // A character device that never ends is refused the same way.
    EXPECT_EQ(Files::readFile("/dev/zero").error().code,
              base::make_error_code(base::DataError::NotRegularFile));
    EXPECT_EQ(Files::readFile(folder / "missing").error().code,
              std::errc::no_such_file_or_directory);
    // An empty file gives an engaged but empty buffer, not an error.
    EXPECT_TRUE(Files::readFile(folder.write("empty", ""))->empty());
    // A file whose size is not announced (read past what fstat gave, to its end), whole and
    // then against the cap.
    const auto status = Files::readFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_GT(status->size(), 100U);
    // rfind with position 0 checks that the text starts with "Name:".
    EXPECT_EQ(base::stringFromBytes(*status).rfind("Name:", 0), 0U);
    // The content is over 100 bytes, so a 50-byte cap is exceeded even though the announced size
    // was not.
    EXPECT_EQ(Files::readFile("/proc/self/status", 50).error().code,
              base::make_error_code(base::DataError::TooLarge));
}

TEST(Files, QueriesAndFolders) {
    testsupport::TempDir folder;
    const auto file = folder.write("a.txt", "abc");
    fs::create_symlink(file, folder / "link");
    EXPECT_TRUE(Files::exists(file));
    // isRegularFile follows the symlink to its target.
    EXPECT_TRUE(Files::isRegularFile(folder / "link"));
    EXPECT_FALSE(Files::isDirectory(file));
    EXPECT_FALSE(Files::exists(folder / "nothing"));
    EXPECT_EQ(*Files::fileSize(file), 3u);

    const auto deep = folder / "x" / "y" / "z";
    EXPECT_FALSE(Files::createDirectories(deep));
    // An existing folder counts as success.
    EXPECT_FALSE(Files::createDirectories(deep)); // already there
    EXPECT_TRUE(Files::isDirectory(deep));
    // A path that goes through a regular file fails with not_a_directory.
    EXPECT_EQ(Files::createDirectories(file / "sub"), std::errc::not_a_directory);

    folder.write(".hidden", "");
    const auto all = Files::listDirectory(folder.path());
    ASSERT_TRUE(all);
    std::vector<std::string> names;
    for (const auto& path : *all) {
        names.push_back(path.filename().string());
    }
    // Hidden entries are listed by default, and the symlink is listed as itself. This exact order
    // requires the listing to come back sorted.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "link", "x"}));
    EXPECT_EQ(Files::listDirectory(folder.path(), Files::HiddenFiles::Skip)->size(), 3u);
    // Listing a regular file yields an error instead of a list.
    EXPECT_FALSE(Files::listDirectory(file));

    EXPECT_FALSE(Files::removeRecursive(folder / "x"));
    EXPECT_FALSE(Files::exists(folder / "x"));
    EXPECT_FALSE(Files::removeRecursive(folder / "x")); // missing is fine
    // Removing a symlink deletes the link only.
    EXPECT_FALSE(Files::removeRecursive(folder / "link"));
    EXPECT_TRUE(Files::exists(file)); // the link went, not its target
}

TEST(Files, CopyRecursiveSkipsWhatExistsAtTheDestination) {
    testsupport::TempDir folder;
    folder.write("src/top.txt", "new top");
    folder.write("src/keep.txt", "new keep");
    folder.write("src/sub/inner.txt", "new inner");
    folder.write("src/sub/deeper/leaf.txt", "leaf");
    folder.write("src/clash/child.txt", "child");
    // The link target is relative, so the copy can be checked for the same text.
    fs::create_symlink("top.txt", folder / "src" / "link");
    ::chmod((folder / "src" / "top.txt").c_str(), 0640);
    // The destination already has some of it.
    folder.write("dst/keep.txt", "old keep");
    folder.write("dst/sub/other.txt", "other");
    folder.write("dst/clash", "a file where the source has a folder");

    // The copy merges into the existing destination.
    ASSERT_FALSE(Files::copyRecursive(folder / "src", folder / "dst"));
    const auto dst = folder / "dst";
    EXPECT_EQ(fileContents(dst / "top.txt"), "new top");
    EXPECT_EQ(fileModeOf(dst / "top.txt"), 0640u);
    // An existing destination file is never overwritten.
    EXPECT_EQ(fileContents(dst / "keep.txt"), "old keep");
    EXPECT_EQ(fileContents(dst / "sub" / "inner.txt"), "new inner");
    EXPECT_EQ(fileContents(dst / "sub" / "other.txt"), "other");
    EXPECT_EQ(fileContents(dst / "sub" / "deeper" / "leaf.txt"), "leaf");
    // Where the source has a folder and the destination has a file, the file stays and nothing is
    // copied beneath it.
    EXPECT_EQ(fileContents(dst / "clash"), "a file where the source has a folder");
    EXPECT_TRUE(fs::is_symlink(dst / "link"));
    // The link is recreated as a link with the same relative target, not dereferenced.
    EXPECT_EQ(fs::read_symlink(dst / "link"), "top.txt");
    // No temporary files were left behind.
    EXPECT_EQ(namesIn(dst),
              (std::vector<std::string>{"clash", "keep.txt", "link", "sub", "top.txt"}));

    // A single file onto an existing one is skipped too; into a new name it is copied.
    EXPECT_FALSE(Files::copyRecursive(folder / "src" / "top.txt", dst / "keep.txt"));
    EXPECT_EQ(fileContents(dst / "keep.txt"), "old keep");
    EXPECT_FALSE(Files::copyRecursive(folder / "src" / "top.txt", dst / "fresh.txt"));
    EXPECT_EQ(fileContents(dst / "fresh.txt"), "new top");

    // Copying a folder into itself is refused rather than looping.
    EXPECT_EQ(Files::copyRecursive(folder / "src", folder / "src" / "sub" / "again"),
              std::errc::invalid_argument);
    // A missing source yields an error.
    EXPECT_TRUE(Files::copyRecursive(folder / "nothing", dst / "nothing"));
}

TEST(Files, HardLinksShareContents) {
    testsupport::TempDir folder;
    const auto file = folder.write("a", "shared");
    EXPECT_FALSE(Files::hardLink(file, folder / "b"));
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    // Linking onto an existing name fails with file_exists.
    EXPECT_EQ(Files::hardLink(file, folder / "b"), std::errc::file_exists);
}

TEST(Files, ModificationAndCreationDates) {
    testsupport::TempDir folder;
    const auto file = folder.write("photo.jpg", "x");
    const base::Date when(1500000000.123456);
    ASSERT_FALSE(Files::setModificationDate(file, when));
    // A 1e-6 tolerance checks that the sub-second part survives setting and reading back.
    EXPECT_NEAR(Files::modificationDate(file)->secondsSince1970, when.secondsSince1970, 1e-6);
    EXPECT_TRUE(Files::setModificationDate(folder / "missing", when));

    // Without a stored creation date: the birth time if the filesystem has one, else mtime.
    const auto fallback = Files::creationDate(file);
    ASSERT_TRUE(fallback);
    EXPECT_GT(fallback->secondsSince1970, 0);
    // One second of slack allows for rounding of the current time.
    EXPECT_LE(fallback->secondsSince1970, base::Date::now().secondsSince1970 + 1);

    // Runs once with real extended attributes and once with the sidecar store forced. Both must
    // give back the same date under the same attribute name.
    for (const bool sidecar : {false, true}) {
        base::ExtendedAttributes::forceSidecarForTesting(sidecar);
        const base::Date created(1234567890.5);
        ASSERT_FALSE(Files::setCreationDate(file, created));
        // Equality is exact, including the half second.
        EXPECT_EQ(*Files::creationDate(file), created) << sidecar;
        const auto names = base::ExtendedAttributes::list(file);
        EXPECT_NE(std::find(names->begin(), names->end(), "tsn.created"), names->end());
        // The attribute and the forced mode are cleared so the next iteration and later tests
        // start from the fallback state.
        base::ExtendedAttributes::remove(file, "tsn.created");
        base::ExtendedAttributes::forceSidecarForTesting(false);
    }
    EXPECT_FALSE(Files::creationDate(folder / "missing"));
}

} // namespace
