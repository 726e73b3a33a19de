/*
 * Keeps, for the whole process, the sample, digest and file of the picture saved last, behind one
 * mutex. isLastSaved copies them under the lock and compares outside it: first the cheap sample,
 * then the full digest.
 */
#include "share/TSNLastSavedPicture.h"

#include "share/TSNEditorShareController.h"

#include <mutex>

namespace {

struct LastSavedPictureRecord {
    std::mutex mutex;
    std::string sample;
    std::string digest;
    std::filesystem::path file;
};

LastSavedPictureRecord& lastSavedPictureRecord() {
    // Allocated once and never destroyed, so calls made while static objects are torn down at exit
    // still find it.
    static auto* record = new LastSavedPictureRecord();
    return *record;
}

} // namespace

void TSNLastSavedPicture::remember(std::string sample, std::string digest,
                                   std::filesystem::path file) {
    auto& record = lastSavedPictureRecord();
    const std::lock_guard lock(record.mutex);
    record.sample = std::move(sample);
    record.digest = std::move(digest);
    record.file = std::move(file);
}

bool TSNLastSavedPicture::isLastSaved(const gfx::Image& image) {
    std::string sample;
    std::string digest;
    // The lock covers only the copy, so a long digest never blocks remember on another thread.
    std::filesystem::path file;
    {
        auto& record = lastSavedPictureRecord();
        const std::lock_guard lock(record.mutex);
        sample = record.sample;
        digest = record.digest;
        file = record.file;
    }
    std::error_code error;
    // An empty digest, as resetForTesting leaves it, means nothing was remembered. A file removed
    // since the save makes the answer false.
    if (image.isNull() || digest.empty() || !std::filesystem::is_regular_file(file, error) ||
        TSNEditorShareController::pixelSample(image) != sample) {
        return false;
    }
    return TSNEditorShareController::pixelDigest(image) == digest;
}

void TSNLastSavedPicture::resetForTesting() {
    remember({}, {}, {});
}
