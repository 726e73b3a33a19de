#pragma once

// What the photo screens need of the application shell, as a small interface that the
// application delegate registers at launch. The photo screens sit below the shell and never
// include it.

#include <memory>

class TSNPhotoScreensHost {
public:
    virtual ~TSNPhotoScreensHost() = default;

    /// Asks for photo access; the answer reloads the shared library's albums whatever it is.
    virtual void activateLibrary() = 0;
    /// Notification registration (badge, sound and alert).
    virtual void activateFirebase() = 0;
    /// The access screen has handed over to the photo roll (main thread): whatever waited for
    /// the user's answer (a file handed to the application at launch) may go on now.
    virtual void photoAccessDidHandOver() {}

    /// The registered host, or nullptr (tests, tools). Kept weakly.
    static std::shared_ptr<TSNPhotoScreensHost> current();
    static void setCurrent(const std::shared_ptr<TSNPhotoScreensHost>& host);
};
