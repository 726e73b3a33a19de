// The picture-library saver: a new photo on disk, the access roads, and failed writes that are
// reported with a reason, never as a success.

#include "ShareTestSupport.h"

#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "share/TSNImageGalleryProvider.h"

#include <gtest/gtest.h>

namespace {

using sharetest::solid;

struct Outcome {
    int success = 0;
    int access = 0;
    int failure = 0;
    std::string reason;
    int total() const { return success + access + failure; }
};

class TSNImageGalleryProviderTest : public sharetest::ShareTest {
protected:
    Outcome save(const std::shared_ptr<TSNImageGalleryProvider>& saver, const gfx::Image& image) {
        Outcome outcome;
        saver->saveImageToGallery(
            image, [&] { ++outcome.success; }, [&] { ++outcome.access; },
            [&](const std::string& reason) {
                ++outcome.failure;
                outcome.reason = reason;
            });
        waitFor([&] { return outcome.total() > 0; });
        runFor(0.5);
        return outcome;
    }
};

TEST_F(TSNImageGalleryProviderTest, SavesANewPhotoEachTime) {
    const auto saver = TSNImageGalleryProvider::make();
    const auto picture = solid(40, 30, 10, 200, 30);
    EXPECT_EQ(save(saver, picture).success, 1);
    EXPECT_EQ(save(saver, picture).success, 1);
    const auto photos = savedPhotos();
    ASSERT_EQ(photos.size(), 2u);
    auto bytes = base::Files::readFile(photos.front());
    ASSERT_TRUE(bytes);
    auto decoded = gfx::decodeImage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 40);
    EXPECT_EQ(decoded->pixelHeight(), 30);
}

TEST_F(TSNImageGalleryProviderTest, WithoutAccessOnlyTheAccessBlockRuns) {
    // Denied, and undecided with the default prompt (which answers no): the user is asked
    // first, and nothing is written.
    for (const auto status :
         {sys::AuthorizationStatus::Denied, sys::AuthorizationStatus::NotDetermined}) {
        m_permissions->setStatus(status);
        const auto outcome = save(TSNImageGalleryProvider::make(), solid(4, 4, 0, 0, 0));
        EXPECT_EQ(outcome.access, 1);
        EXPECT_EQ(outcome.total(), 1);
    }
    EXPECT_EQ(m_permissions->storedStatus(), sys::AuthorizationStatus::Denied);
    EXPECT_TRUE(savedPhotos().empty());
}

TEST_F(TSNImageGalleryProviderTest, AFailedWriteIsReportedWithItsReason) {
    // The album folder's name is taken by a file: nothing can be written there.
    std::filesystem::create_directories(library());
    {
        std::ofstream blocker(library() / "tessivane");
        blocker << "not a folder";
    }
    auto outcome = save(TSNImageGalleryProvider::make(), solid(4, 4, 0, 0, 0));
    EXPECT_EQ(outcome.failure, 1);
    EXPECT_EQ(outcome.total(), 1);
    EXPECT_FALSE(outcome.reason.empty());

    // A full disk and a read-only folder, as the store reports them.
    struct Case {
        int code;
        std::string reason;
    };
    for (const auto& c : {Case{ENOSPC, "There is no space left on the disk."},
                          Case{EROFS, "The picture library folder is read-only."}}) {
        auto saver = TSNImageGalleryProvider::make();
        saver->setAssetCreatorForTesting(
            [code = c.code](sys::AssetCreationRequest, sys::PhotoStore::CreationCompletion done) {
                base::DispatchQueue::main().async([done, code] {
                    done(base::Error(std::error_code(code, std::generic_category()), "write"));
                });
            });
        outcome = save(saver, solid(4, 4, 0, 0, 0));
        EXPECT_EQ(outcome.failure, 1);
        EXPECT_EQ(outcome.success, 0);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

} // namespace
