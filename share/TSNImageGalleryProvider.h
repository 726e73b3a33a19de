#pragma once

// Saves the finished picture to the picture library as a new photo (a new JPEG file in the
// library's application album, written atomically under a new name; nothing is ever replaced).
//
// saveImageToGallery may be called on any thread and returns at once; every block runs on the
// main queue, at most one of them per call:
// - success: the photo is on disk;
// - accessFailure: the application may not use the library (nothing is written). While the
//   answer is still undecided the user is asked first;
// - failure: the photo could not be written, with a short reason for the user ("the library
//   folder is read-only", "the disk is full", ...). Without a failure block a failed save is
//   only logged.
// The saver keeps no state: saving the same picture twice makes two photos.

#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "platform/sys/PhotoStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sys {
class PhotoPermissions;
}

class TSNImageGalleryProvider : public std::enable_shared_from_this<TSNImageGalleryProvider> {
public:
    static constexpr double kJpegQuality = 0.92;

    using Block = std::function<void()>;
    using FailureBlock = std::function<void(const std::string& reason)>;
    /// Success with the file the photo was written to.
    using SavedBlock = std::function<void(const std::filesystem::path& file)>;
    /// What writes the photo (tests replace it); default: the store's createAsset.
    using AssetCreator = std::function<void(sys::AssetCreationRequest request,
                                            sys::PhotoStore::CreationCompletion completion)>;

    /// The application's library and permissions.
    static std::shared_ptr<TSNImageGalleryProvider> make();
    /// A saver over `store` gated by `permissions`.
    static std::shared_ptr<TSNImageGalleryProvider>
    make(std::shared_ptr<sys::PhotoStore> store,
         std::shared_ptr<sys::PhotoPermissions> permissions);

    TSNImageGalleryProvider(std::shared_ptr<sys::PhotoStore> store,
                            std::shared_ptr<sys::PhotoPermissions> permissions);

    void saveImageToGallery(const gfx::Image& image, Block success, Block accessFailure);
    void saveImageToGallery(const gfx::Image& image, Block success, Block accessFailure,
                            FailureBlock failure);
    /// The same, telling the success block which file was written.
    void saveImageToGalleryWithFile(const gfx::Image& image, SavedBlock success,
                                    Block accessFailure, FailureBlock failure);

    void setAssetCreatorForTesting(AssetCreator creator) { m_creator = std::move(creator); }

    /// The sentence for the user about why a photo was not written.
    static std::string reasonForError(const base::Error& error);

private:
    void write(const gfx::Image& image, SavedBlock success, FailureBlock failure);

    std::shared_ptr<sys::PhotoStore> m_store;
    std::shared_ptr<sys::PhotoPermissions> m_permissions;
    AssetCreator m_creator;
};
