#pragma once

// The question put to the user before the application may see their photos, as an alert over
// the application's window: it names the library folder and the folder new pictures are saved to,
// and offers "Don't Allow" and "OK". The second folder is asked of the photo store that saves
// them, so the text names the folder written to. The answer is handed to the permissions from a
// worker thread.

#include "platform/sys/ConsentPrompt.h"

#include <memory>
#include <string>

namespace kit {
class AlertController;
}
namespace sys {
class PhotoPermissions;
class PhotoStore;
}

class TSNPhotoConsentPrompt : public sys::ConsentPrompt {
public:
    static constexpr const char* kAllowTitle = "OK";
    static constexpr const char* kDenyTitle = "Don't Allow";

    /// `store`: the library whose new pictures go to the folder the alert names; null: the
    /// application's (sys::PhotoStore::shared() when the alert is shown).
    explicit TSNPhotoConsentPrompt(std::shared_ptr<sys::PhotoStore> store = nullptr);

    /// “<application name>” Would Like to Access Your Photos
    static std::string alertTitle();
    static std::string alertMessage(const std::filesystem::path& libraryFolder,
                                    const std::filesystem::path& newPicturesFolder);

    /// Shows the alert (main thread). Closing it without a choice leaves the question open.
    void askForPhotoAccess(const std::filesystem::path& folder, Answer answer) override;

    /// The alert of the open question, while there is one.
    std::shared_ptr<kit::AlertController> currentAlert() const { return m_alert.lock(); }

private:
    std::shared_ptr<sys::PhotoStore> m_store;
    std::weak_ptr<kit::AlertController> m_alert;
};

/// Installs a TSNPhotoConsentPrompt in `permissions` (the application's when null). The
/// application calls it once at start, before anything asks for photo access.
void TSNInstallPhotoConsentPrompt(std::shared_ptr<sys::PhotoPermissions> permissions = nullptr);
