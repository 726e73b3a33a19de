/*
 * Checks base::ExtendedAttributes, which keeps named byte values on files either as native "user."
 * attributes or in a hidden JSON sidecar next to the item. The parametrised cases run once with
 * each storage. forceSidecarForTesting is process-wide, so each case that sets it also clears it.
 * setString, remove and the Files calls return an error code that is false on success. get returns
 * a result whose error().code is compared with std::errc values.
 */
#include "platform/base/ExtendedAttributes.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <string>
#include <vector>

namespace {

using base::ExtendedAttributes;

/// The whole file as text ("" when unreadable).
std::string attributeFileContents(const std::filesystem::path& path) {
    // An unreadable or missing file yields an empty string, so a search in it simply finds
    // nothing.
    auto bytes = base::Files::readFile(path);
    return bytes ? base::stringFromBytes(*bytes) : std::string();
}

enum class Storage { Native, Sidecar };

/// Runs each case twice: with the filesystem's attributes, and with the sidecar forced as if
/// the filesystem refused them.
class ExtendedAttributesTest : public testing::TestWithParam<Storage> {
protected:
    void SetUp() override {
        m_file = m_folder.write("photo.jpg", "pixels");
        if (GetParam() == Storage::Sidecar) {
            ExtendedAttributes::forceSidecarForTesting(true);
        } else if (::setxattr(m_file.c_str(), "user.probe", "1", 1, 0) != 0) {
            GTEST_SKIP() << "the temporary folder's filesystem refuses user attributes";
        } else {
            ::removexattr(m_file.c_str(), "user.probe");
        }
    }
    // Clears the process-wide switch so that later cases start on native storage.
    void TearDown() override { ExtendedAttributes::forceSidecarForTesting(false); }

    bool sidecarExists() const {
        return base::Files::exists(ExtendedAttributes::sidecarPath(m_file));
    }

    testsupport::TempDir m_folder;
    std::filesystem::path m_file;
};

TEST_P(ExtendedAttributesTest, SetGetListRemove) {
    const std::string name = "com.vexora.tsn.remote.file.hash";
    // The explicit length keeps the embedded NUL, and the 0xff byte is kept as well, showing that
    // values are raw bytes and not C strings.
    const std::string binary("a\0b\xff", 4);
    ASSERT_FALSE(ExtendedAttributes::setString(m_file, name, "/remote/path/12.svg"));
    ASSERT_FALSE(ExtendedAttributes::setString(m_file, "second", binary));
    EXPECT_EQ(ExtendedAttributes::getString(m_file, name), "/remote/path/12.svg");
    EXPECT_EQ(ExtendedAttributes::getString(m_file, "second"), binary);
    // Overwriting replaces the value.
    ASSERT_FALSE(ExtendedAttributes::setString(m_file, name, "/other"));
    EXPECT_EQ(ExtendedAttributes::getString(m_file, name), "/other");

    const auto names = ExtendedAttributes::list(m_file);
    ASSERT_TRUE(names);
    // The listing must hold exactly these two names, in the order they were first set. The
    // overwrite does not add a second entry.
    EXPECT_EQ(*names, (std::vector<std::string>{name, "second"}));

    const auto absent = ExtendedAttributes::get(m_file, "missing");
    ASSERT_FALSE(absent);
    // A missing attribute is reported as errc::no_message_available, not as an empty value.
    EXPECT_EQ(absent.error().code, std::errc::no_message_available);

    EXPECT_FALSE(ExtendedAttributes::remove(m_file, name));
    EXPECT_FALSE(ExtendedAttributes::remove(m_file, name)); // already gone: still fine
    EXPECT_EQ(ExtendedAttributes::getString(m_file, name), std::nullopt);
    EXPECT_EQ(ExtendedAttributes::getString(m_file, "second"), binary);
    // After one removal, the sidecar exists only under sidecar storage, because one attribute is
    // still stored.
    EXPECT_EQ(sidecarExists(), GetParam() == Storage::Sidecar);

    // The sidecar goes away with the last attribute; nothing is ever left by native storage.
    EXPECT_FALSE(ExtendedAttributes::remove(m_file, "second"));
    EXPECT_FALSE(sidecarExists());
    EXPECT_TRUE(ExtendedAttributes::list(m_file)->empty());
}

TEST_P(ExtendedAttributesTest, NativeAttributesUseTheUserNamespace) {
    ASSERT_FALSE(ExtendedAttributes::setString(m_file, "tag", "v"));
    char buffer[16] = {};
    // A raw read of the prefixed name shows where setString("tag") put the value. Natively it is
    // the value itself. Under the sidecar the read fails with -1, and the sidecar text holds the
    // prefixed name.
    const ssize_t size = ::getxattr(m_file.c_str(), "user.tag", buffer, sizeof buffer);
    if (GetParam() == Storage::Native) {
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(size)), "v");
    } else {
        EXPECT_EQ(size, -1);
        EXPECT_NE(attributeFileContents(ExtendedAttributes::sidecarPath(m_file)).find("user.tag"),
                  std::string::npos);
    }
    // A name that already carries the prefix is not prefixed twice.
    EXPECT_EQ(ExtendedAttributes::getString(m_file, "user.tag"), "v");
}

TEST_P(ExtendedAttributesTest, MissingFilesAndBadNamesAreErrors) {
    const auto missing = m_folder / "missing";
    // A missing target is an error before any storage is touched, so no sidecar is created for it.
    EXPECT_EQ(ExtendedAttributes::setString(missing, "a", "b"),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(ExtendedAttributes::get(missing, "a").error().code,
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(base::Files::exists(ExtendedAttributes::sidecarPath(missing)));
    for (const std::string& bad :
         {std::string(), std::string("user."), std::string(300, 'n'), std::string("a\0b", 3)}) {
        EXPECT_EQ(ExtendedAttributes::setString(m_file, bad, "x"),
                  base::make_error_code(base::DataError::InvalidName));
    }
}

TEST_P(ExtendedAttributesTest, AttributesFollowMovesAndCopies) {
    ASSERT_FALSE(ExtendedAttributes::setString(m_file, "hash", "abc"));
    const auto moved = m_folder / "moved.jpg";
    ASSERT_FALSE(base::Files::moveItem(m_file, moved));
    EXPECT_EQ(ExtendedAttributes::getString(moved, "hash"), "abc");
    // After the move, no sidecar is left at the old path.
    EXPECT_FALSE(base::Files::exists(ExtendedAttributes::sidecarPath(m_file)));

    const auto copy = m_folder / "copy.jpg";
    ASSERT_FALSE(base::Files::copyRecursive(moved, copy));
    EXPECT_EQ(ExtendedAttributes::getString(copy, "hash"), "abc");

    ASSERT_FALSE(base::Files::removeRecursive(moved));
    // Removing the moved file also removes its sidecar, while the copy keeps its own value.
    EXPECT_FALSE(base::Files::exists(ExtendedAttributes::sidecarPath(moved)));
    EXPECT_EQ(ExtendedAttributes::getString(copy, "hash"), "abc");
}

INSTANTIATE_TEST_SUITE_P(Storage, ExtendedAttributesTest,
                         testing::Values(Storage::Native, Storage::Sidecar),
                         [](const testing::TestParamInfo<Storage>& parameter) {
                             // Names the instantiations so that test names end in Native or
                             // Sidecar.
                             return parameter.param == Storage::Native ? "Native" : "Sidecar";
                         });

TEST(ExtendedAttributes, SidecarsWorkForFoldersAndHideFromListings) {
    testsupport::TempDir folder;
    ExtendedAttributes::forceSidecarForTesting(true);
    const auto album = folder / "Album";
    ASSERT_FALSE(base::Files::createDirectories(album));
    folder.write("Album/a.jpg", "a");
    ASSERT_FALSE(ExtendedAttributes::setString(album / "a.jpg", "k", "file"));
    // A trailing separator names the same folder.
    ASSERT_FALSE(ExtendedAttributes::setString(album.string() + "/", "k", "folder"));
    EXPECT_EQ(ExtendedAttributes::getString(album, "k"), "folder");
    // A folder's sidecar sits in its parent folder as a dot-file named after the folder.
    EXPECT_EQ(ExtendedAttributes::sidecarPath(album), folder / ".Album.xattrs.json");

    const auto entries = base::Files::listDirectory(album);
    ASSERT_TRUE(entries);
    // Listing the folder shows only the photo, not the sidecar that a.jpg's attribute created
    // beside it.
    EXPECT_EQ(*entries, std::vector<std::filesystem::path>{album / "a.jpg"});
    ExtendedAttributes::forceSidecarForTesting(false);
}

TEST(ExtendedAttributes, ADamagedSidecarIsLoggedAndReplaced) {
    testsupport::TempDir folder;
    const auto file = folder.write("f.txt", "x");
    // Broken JSON is planted at the path the sidecar for f.txt would use.
    folder.write(".f.txt.xattrs.json", "{broken");
    std::vector<std::string> warnings;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view message) {
        if (level >= base::LogLevel::Warning) {
            warnings.emplace_back(message);
        }
    });
    ExtendedAttributes::forceSidecarForTesting(true);
    // An unparsable sidecar reads as no attribute and logs a warning. The next write replaces it
    // with valid content.
    EXPECT_EQ(ExtendedAttributes::get(file, "k").error().code, std::errc::no_message_available);
    EXPECT_FALSE(warnings.empty());
    ASSERT_FALSE(ExtendedAttributes::setString(file, "k", "v"));
    EXPECT_EQ(ExtendedAttributes::getString(file, "k"), "v");
    ExtendedAttributes::forceSidecarForTesting(false);
}

TEST(ExtendedAttributes, ANativeWriteRetiresAStaleSidecarValue) {
    testsupport::TempDir folder;
    const auto file = folder.write("f.txt", "x");
    if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's filesystem refuses user attributes";
    }
    ExtendedAttributes::forceSidecarForTesting(true);
    // The value goes into the sidecar while the switch is set, then is read back once native
    // storage is allowed again.
    ASSERT_FALSE(ExtendedAttributes::setString(file, "k", "old"));
    ExtendedAttributes::forceSidecarForTesting(false);
    // Written while the filesystem refused attributes, still readable once it takes them.
    EXPECT_EQ(ExtendedAttributes::getString(file, "k"), "old");
    ASSERT_FALSE(ExtendedAttributes::setString(file, "k", "new"));
    EXPECT_EQ(ExtendedAttributes::getString(file, "k"), "new");
    // The native write removes the stale sidecar value, and with it the sidecar file, whose only
    // attribute it was.
    EXPECT_FALSE(base::Files::exists(ExtendedAttributes::sidecarPath(file)));
}

} // namespace
