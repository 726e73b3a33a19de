/*
 * Builds and shows the alert that asks whether the application may read the user's photos, and
 * installs it as the consent prompt of the photo permissions. askForPhotoAccess composes the title
 * from the application's name and the message from two folders: the one it is given, and the one
 * reported by the photo store. The deny and allow actions pass the choice to the Answer through
 * deliverOffMain. The alert is held weakly.
 */
#include "photos/TSNPhotoConsentPrompt.h"

#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/InfoValues.h"
#include "platform/base/Localization.h"
#include "platform/base/MainThread.h"
#include "platform/kit/AlertController.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"

namespace {

std::string applicationName() {
    const std::string& name = base::Bundle::main().info().displayName();
    // An empty display name falls back to a fixed name, so the title never shows empty quotes.
    return name.empty() ? std::string("tessivane") : name;
}

/// The answer goes to the permissions from a worker, never from the main thread.
void deliverOffMain(const sys::ConsentPrompt::Answer& answer, bool granted) {
    base::DispatchQueue::global().async([answer, granted] { answer(granted); });
}

} // namespace

TSNPhotoConsentPrompt::TSNPhotoConsentPrompt(std::shared_ptr<sys::PhotoStore> store)
    : m_store(std::move(store)) {}

std::string TSNPhotoConsentPrompt::alertTitle() {
    return "\u201C" + applicationName() + "\u201D " +
           base::localized("Would Like to Access Your Photos");
}

std::string TSNPhotoConsentPrompt::alertMessage(const std::filesystem::path& libraryFolder,
                                                const std::filesystem::path& newPicturesFolder) {
    // For example, folders "/a" and "/b" give the localized text of "Your photos are read from the
    // folder “/a”; new pictures are saved to the folder “/b”."
    return base::localized("Your photos are read from the folder") + " \u201C" +
           libraryFolder.string() + "\u201D; " +
           base::localized("new pictures are saved to the folder") + " \u201C" +
           newPicturesFolder.string() + "\u201D.";
}

void TSNPhotoConsentPrompt::askForPhotoAccess(const std::filesystem::path& folder, Answer answer) {
    // The alert is built and shown on the main thread; only the answer is moved to a worker.
    TSN_ASSERT_MAIN_THREAD();
    // Asked of the store that writes them: named any other way, the text could send the user to
    // a folder new pictures never go to (it once named the library folder itself).
    const auto store = m_store ? m_store : sys::PhotoStore::shared();
    // The `folder` argument fills the library part of the message, and the store's application
    // album folder fills the new-pictures part.
    auto alert = kit::AlertController::make(alertTitle(),
                                            alertMessage(folder, store->applicationAlbumFolder()));
    alert->addAction(
        kit::AlertAction::make(base::localized(kDenyTitle), kit::AlertActionStyle::Cancel,
                               [answer](kit::AlertAction&) { deliverOffMain(answer, false); }));
    auto allow =
        kit::AlertAction::make(base::localized(kAllowTitle), kit::AlertActionStyle::Default,
                               [answer](kit::AlertAction&) { deliverOffMain(answer, true); });
    alert->addAction(allow);
    alert->setPreferredAction(allow);
    // A weak reference, so currentAlert is null once the alert is gone.
    m_alert = alert;
    alert->show();
}

void TSNInstallPhotoConsentPrompt(std::shared_ptr<sys::PhotoPermissions> permissions) {
    // A null argument selects the application's shared photo permissions.
    if (!permissions) {
        permissions = sys::PhotoPermissions::shared();
    }
    permissions->setConsentPrompt(std::make_shared<TSNPhotoConsentPrompt>());
}
