/*
 * Saves a picture to the photo library as a new asset, after checking photo permission and asking
 * the user when the answer is still undecided. Both saveImageToGallery overloads lead into
 * saveImageToGalleryWithFile, which gates on permission and then hands the picture to write. write
 * builds a JPEG creation request and turns the store's result into either the success block, with
 * the written file, or the failure block, with a sentence from reasonForError. The store and
 * permissions given to make are used when present; otherwise the shared ones are looked up at each
 * save.
 */
#include "share/TSNImageGalleryProvider.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/sys/PhotoPermissions.h"

#include <cerrno>

namespace {

constexpr const char* kTSNImageGalleryProviderLog = "share.saver";

// Empty blocks are dropped, so callers may pass absent callbacks. The block is always posted
// asynchronously, so it never runs inside the caller's stack, even on the main thread.
void onMain(std::function<void()> block) {
    if (block) {
        base::DispatchQueue::main().async(std::move(block));
    }
}

} // namespace

std::shared_ptr<TSNImageGalleryProvider> TSNImageGalleryProvider::make() {
    // Passing nulls makes each save resolve the shared permissions and store at use time.
    return make(nullptr, nullptr);
}

std::shared_ptr<TSNImageGalleryProvider>
TSNImageGalleryProvider::make(std::shared_ptr<sys::PhotoStore> store,
                              std::shared_ptr<sys::PhotoPermissions> permissions) {
    return std::make_shared<TSNImageGalleryProvider>(std::move(store), std::move(permissions));
}

TSNImageGalleryProvider::TSNImageGalleryProvider(std::shared_ptr<sys::PhotoStore> store,
                                                 std::shared_ptr<sys::PhotoPermissions> permissions)
    : m_store(std::move(store)), m_permissions(std::move(permissions)) {}

std::string TSNImageGalleryProvider::reasonForError(const base::Error& error) {
    // errno numbers only mean errno in these two categories. A store error of another category
    // falls through to the generic sentence with its describe() text.
    if (error.code.category() == std::generic_category() ||
        error.code.category() == std::system_category()) {
        switch (error.code.value()) {
        case EROFS:
            return "The picture library folder is read-only.";
        case EACCES:
        case EPERM:
            return "The picture library folder may not be written to.";
        case ENOSPC:
        case EDQUOT:
            return "There is no space left on the disk.";
        case ENOTDIR:
        case ENOENT:
            return "The picture library folder is missing.";
        default:
            break;
        }
    }
    return "It could not be written (" + error.describe() + ").";
}

void TSNImageGalleryProvider::saveImageToGallery(const gfx::Image& image, Block success,
                                                 Block accessFailure) {
    saveImageToGallery(image, std::move(success), std::move(accessFailure), nullptr);
}

void TSNImageGalleryProvider::saveImageToGallery(const gfx::Image& image, Block success,
                                                 Block accessFailure, FailureBlock failure) {
    // Left empty when there is no success block, so write's check skips it instead of calling an
    // empty function.
    SavedBlock saved;
    if (success) {
        saved = [success = std::move(success)](const std::filesystem::path&) { success(); };
    }
    saveImageToGalleryWithFile(image, std::move(saved), std::move(accessFailure),
                               std::move(failure));
}

void TSNImageGalleryProvider::saveImageToGalleryWithFile(const gfx::Image& image,
                                                         SavedBlock success, Block accessFailure,
                                                         FailureBlock failure) {
    const auto permissions = m_permissions ? m_permissions : sys::PhotoPermissions::shared();
    // The status is read on every call, so a permission changed in the system settings applies to
    // the next save.
    const auto status = permissions->status();
    if (status == sys::AuthorizationStatus::Authorized || !accessFailure) {
        // Without an access-failure block the store is asked anyway; it refuses without access.
        write(image, std::move(success), std::move(failure));
        return;
    }
    // Any other refusal of access posts only accessFailure: nothing is written and failure is not
    // called, which keeps it to one block per call.
    if (status != sys::AuthorizationStatus::NotDetermined) {
        onMain(std::move(accessFailure));
        return;
    }
    // Undecided: ask the user first, then save or report the refusal.
    permissions->requestAuthorization(
        [self = shared_from_this(), image, success = std::move(success),
         accessFailure = std::move(accessFailure),
         failure = std::move(failure)](sys::AuthorizationStatus answer) mutable {
            // Only an explicit grant saves; every other answer counts as a refusal.
            if (answer == sys::AuthorizationStatus::Authorized) {
                self->write(image, std::move(success), std::move(failure));
            } else {
                onMain(std::move(accessFailure));
            }
        });
}

void TSNImageGalleryProvider::write(const gfx::Image& image, SavedBlock success,
                                    FailureBlock failure) {
    // No store call happens here, so the failure block is posted to the main queue by hand to keep
    // the any-thread, main-queue contract.
    if (image.isNull()) {
        base::Log::warning(kTSNImageGalleryProviderLog, "no picture to save");
        if (failure) {
            onMain([failure = std::move(failure)] { failure("There was no picture to save."); });
        }
        return;
    }
    sys::AssetCreationRequest request;
    request.image = image;
    request.quality = kJpegQuality;
    // On success the asset's path goes to the SavedBlock. On error the user sees the short reason
    // while the log keeps the full description.
    auto completion = [success = std::move(success),
                       failure = std::move(failure)](base::Expected<sys::PhotoAsset> result) {
        // Runs on the main queue.
        if (result) {
            base::Log::info(kTSNImageGalleryProviderLog,
                            "picture saved as " + result->localIdentifier);
            if (success) {
                success(result->path);
            }
            return;
        }
        const auto reason = reasonForError(result.error());
        base::Log::warning(kTSNImageGalleryProviderLog,
                           "picture not saved: " + result.error().describe());
        if (failure) {
            failure(reason);
        }
    };
    // A creator set for testing takes the place of the store entirely.
    if (m_creator) {
        m_creator(std::move(request), std::move(completion));
        return;
    }
    const auto store = m_store ? m_store : sys::PhotoStore::shared();
    store->createAsset(std::move(request), std::move(completion));
}
