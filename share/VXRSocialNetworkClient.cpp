/*
 * Keeps one process-wide VXRSocialNetworkClient behind a mutex and supplies the desktop
 * implementation. shared() creates a VXRDesktopSocialClient on first use when nothing is
 * installed. setShared swaps in another client and returns the one it replaced. The desktop client
 * reports each capability as unavailable: its two asynchronous calls post a failure to the main
 * queue, and its synchronous queries return false or an empty handover.
 */
#include "share/VXRSocialNetworkClient.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <mutex>

namespace {

constexpr const char* kVXRSocialNetworkClientLog = "share.social";

std::mutex& clientMutex() {
    // The mutex and the client slot are allocated once and never deleted, so they stay usable
    // while other statics are destroyed at exit.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<VXRSocialNetworkClient>& installedClient() {
    static auto* client = new std::shared_ptr<VXRSocialNetworkClient>();
    return *client;
}

} // namespace

std::shared_ptr<VXRSocialNetworkClient> VXRSocialNetworkClient::shared() {
    std::lock_guard lock(clientMutex());
    auto& client = installedClient();
    // Creation happens under the lock, so concurrent first calls create only one default client.
    if (!client) {
        client = std::make_shared<VXRDesktopSocialClient>();
    }
    return client;
}

std::shared_ptr<VXRSocialNetworkClient>
VXRSocialNetworkClient::setShared(std::shared_ptr<VXRSocialNetworkClient> client) {
    std::lock_guard lock(clientMutex());
    // The slot is moved out before assignment. If setShared is given a null client, the next
    // shared() call creates a fresh desktop client.
    auto previous = std::move(installedClient());
    installedClient() = std::move(client);
    return previous;
}

bool VXRDesktopSocialClient::canShowShareDialog(VXRShareDialogMode) { return false; }

void VXRDesktopSocialClient::showShareDialog(const VXRPhotoPost&, VXRShareDialogMode,
                                             const std::shared_ptr<kit::ViewController>&,
                                             DialogCompletion completion) {
    base::Log::info(kVXRSocialNetworkClientLog, "no Facebook application or account on this desktop");
    // The completion is posted to the main queue instead of being run inline, and an empty
    // completion is skipped. It reports Failed with no error.
    base::DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion) {
            completion(VXRShareDialogOutcome::Failed, std::nullopt);
        }
    });
}

bool VXRDesktopSocialClient::messengerCanShareImages() { return false; }

void VXRDesktopSocialClient::messengerShareImage(const gfx::Image&, const VXRMessengerContext&) {
    base::Log::warning(kVXRSocialNetworkClientLog, "Messenger is not available on this desktop: the picture "
                                     "was handed to nothing");
}

bool VXRDesktopSocialClient::messengerCanOpenURL(const std::string&, const std::string&) {
    return false;
}

VXRMessengerHandover VXRDesktopSocialClient::messengerOpenURL(const std::string&,
                                                              const std::string&) {
    // A default handover: kind None, with a Broadcast context and an empty token.
    return {};
}

bool VXRDesktopSocialClient::canOpenInstagram() { return false; }

void VXRDesktopSocialClient::offerToInstagram(const std::filesystem::path&,
                                              const std::optional<std::string>&,
                                              const std::shared_ptr<kit::ViewController>&,
                                              const gfx::Rect&,
                                              std::function<void(bool)> completion) {
    // Same pattern as showShareDialog: posted to the main queue, skipped when empty, and always
    // false.
    base::DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion) {
            completion(false);
        }
    });
}

// Returns true, while applicationOpenURL below returns false for every URL.
bool VXRDesktopSocialClient::applicationDidFinishLaunching() { return true; }

bool VXRDesktopSocialClient::applicationOpenURL(const std::string&, const std::string&) {
    return false;
}
