#pragma once

// The picture saved to the library last in this process, by Send or by Save to Pictures, known
// by its pixel sample and digest (TSNEditorShareController::pixelSample / pixelDigest) and the
// file it was written to. Save to Pictures asks it, so the picture Send has just saved is not
// written a second time; once that file is gone, the picture counts as not saved. Any thread.

#include "platform/gfx/Image.h"

#include <filesystem>
#include <string>

class TSNLastSavedPicture {
public:
    static void remember(std::string sample, std::string digest, std::filesystem::path file);
    /// Whether `image` has the pixels of the picture saved last and its file is still there.
    /// The digest is made only when the samples agree. Call it off the main thread: a digest reads
    /// every pixel.
    static bool isLastSaved(const gfx::Image& image);
    static void resetForTesting();
};
