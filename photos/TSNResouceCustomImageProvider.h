#pragma once

// The full-screen picture of the photo-access screen, also shown by the photo roll and the album
// list while photo access is refused: by device and interface orientation.

#include "platform/gfx/Image.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <functional>
#include <string>

class TSNResouceCustomImageProvider {
public:
    /// The resource name for the orientation on the current device.
    static std::string accessImageNameForOrientation(QDLInterfaceOrientation orientation);
    /// The picture of that name; a plain picture of the screen's background when the
    /// application has none.
    static gfx::Image accessImageForOrientation(QDLInterfaceOrientation orientation);
    /// The same picture, handed to `done` on the main thread once it is drawn: at once when it
    /// was drawn before, else after a worker drew it. Main thread.
    static void accessImageForOrientationWhenReady(QDLInterfaceOrientation orientation,
                                                   std::function<void(const gfx::Image&)> done);
};
