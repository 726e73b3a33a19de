/*
 * Keeps the user's answer about photo-library access in user defaults and reports it together with
 * whether the library folder can be read. A process-wide instance is built lazily under a mutex
 * and can be swapped out. requestAuthorization either queues the caller behind an open question,
 * answers at once with a decided status, or opens a question. The question goes to the prompt on
 * the main queue, and the first answer is stored. finishQuestion then clears the open flag and
 * hands every queued completion the status read afterwards, on a global queue.
 */
#include "platform/sys/PhotoPermissions.h"

#include "platform/base/AppFolders.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>

namespace sys {

namespace {

constexpr std::string_view kPhotoPermissionsLog = "photos.access";

// A function-local static is built on first call, so it exists before any caller locks it.
std::mutex& photoPermissionsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PhotoPermissions>& photoPermissionsSlot() {
    static std::shared_ptr<PhotoPermissions> slot;
    return slot;
}

// Requires a directory that can be both read and entered (R_OK | X_OK); an empty path or a failed
// stat reads as not readable.
bool isReadableFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

/// One open question: the first answer counts; when the prompt drops every copy of its answer
/// function without calling it, the question ends unanswered.
struct PendingAnswer {
    std::function<void(std::optional<bool>)> finish;
    std::atomic<bool> answered{false};

    void answer(std::optional<bool> granted) {
        // exchange returns the earlier flag, so only the first answer reaches finish.
        if (answered.exchange(true)) {
            if (granted) {
                base::Log::warning(kPhotoPermissionsLog, "the consent prompt answered twice; the second "
                                                 "answer is ignored");
            }
            return;
        }
        finish(granted);
    }

    // Runs when the last copy of the prompt's answer function is dropped. It passes nullopt, which
    // stores nothing.
    ~PendingAnswer() {
        if (!answered.load()) {
            base::Log::warning(kPhotoPermissionsLog,
                               "the consent prompt closed without an answer; access stays "
                               "undetermined");
            answer(std::nullopt);
        }
    }
};

} // namespace

// Answers synchronously with false, which stores Denied.
void DenyingConsentPrompt::askForPhotoAccess(const std::filesystem::path& folder, Answer answer) {
    base::Log::info(kPhotoPermissionsLog, "no consent prompt is installed; photo access to \"" +
                                      folder.string() + "\" is denied");
    answer(false);
}

std::shared_ptr<PhotoPermissions>
PhotoPermissions::make(std::shared_ptr<base::UserDefaults> defaults) {
    // Uses new because the constructor is private; std::make_shared could not call it.
    return std::shared_ptr<PhotoPermissions>(new PhotoPermissions(std::move(defaults)));
}

PhotoPermissions::PhotoPermissions(std::shared_ptr<base::UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {}

std::shared_ptr<PhotoPermissions> PhotoPermissions::shared() {
    std::lock_guard lock(photoPermissionsMutex());
    auto& slot = photoPermissionsSlot();
    if (!slot) {
        // The standard defaults live for the whole process: alias them without owning.
        slot = make(std::shared_ptr<base::UserDefaults>(std::shared_ptr<void>(),
                                                        &base::UserDefaults::standard()));
    }
    return slot;
}

std::shared_ptr<PhotoPermissions>
PhotoPermissions::setShared(std::shared_ptr<PhotoPermissions> permissions) {
    std::lock_guard lock(photoPermissionsMutex());
    // After setShared(nullptr), the next shared() builds a fresh instance over the standard
    // defaults.
    return std::exchange(photoPermissionsSlot(), std::move(permissions));
}

AuthorizationStatus PhotoPermissions::storedStatus() const {
    // A missing key means never asked. A stored value outside 0...3, such as 7, is logged and also
    // reads as NotDetermined.
    if (!m_defaults->objectForKey(kStatusKey)) {
        return AuthorizationStatus::NotDetermined;
    }
    const std::int64_t value = m_defaults->integerForKey(kStatusKey);
    if (value < 0 || value > 3) {
        base::Log::warning(kPhotoPermissionsLog, "the stored photo access " + std::to_string(value) +
                                             " is unknown; it counts as undetermined");
        return AuthorizationStatus::NotDetermined;
    }
    return static_cast<AuthorizationStatus>(value);
}

AuthorizationStatus PhotoPermissions::status() const {
    // The folder check outranks the stored answer: a stored Authorized with a deleted folder reads
    // Restricted, and the stored value is left unchanged.
    if (!isReadableFolder(libraryFolder())) {
        return AuthorizationStatus::Restricted;
    }
    return storedStatus();
}

void PhotoPermissions::setStatus(AuthorizationStatus status) {
    // Removing the key makes storedStatus see it as absent, so the user is asked again.
    if (status == AuthorizationStatus::NotDetermined) {
        m_defaults->removeObject(kStatusKey);
    } else {
        m_defaults->setInteger(static_cast<std::int64_t>(status), kStatusKey);
    }
}

std::filesystem::path PhotoPermissions::libraryFolder() const {
    const auto stored = m_defaults->stringForKey(kFolderKey);
    // An empty stored string counts as unset.
    if (stored && !stored->empty()) {
        return std::filesystem::path(*stored);
    }
    return base::AppFolders::pictures();
}

void PhotoPermissions::setLibraryFolder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        m_defaults->removeObject(kFolderKey);
    } else {
        m_defaults->setString(folder.string(), kFolderKey);
    }
}

void PhotoPermissions::setConsentPrompt(std::shared_ptr<ConsentPrompt> prompt) {
    std::lock_guard lock(m_mutex);
    m_prompt = std::move(prompt);
}

bool PhotoPermissions::isAsking() const {
    std::lock_guard lock(m_mutex);
    return m_asking;
}

// Nothing is posted for an empty list, and empty completions are skipped, so no completion runs
// under the caller's lock.
void PhotoPermissions::deliver(std::vector<Completion> completions, AuthorizationStatus status) {
    if (completions.empty()) {
        return;
    }
    base::DispatchQueue::global(base::QueuePriority::Default)
        .async([completions = std::move(completions), status] {
            for (const auto& completion : completions) {
                if (completion) {
                    completion(status);
                }
            }
        });
}

void PhotoPermissions::requestAuthorization(Completion completion) {
    // Read before taking m_mutex because it touches the filesystem and the defaults.
    const AuthorizationStatus current = status();
    std::shared_ptr<ConsentPrompt> prompt;
    {
        std::lock_guard lock(m_mutex);
        // Checked before the decided status, so a joining request gets the answer of the open
        // question.
        if (m_asking) {
            // The question is already open: this request shares its answer.
            m_waiting.push_back(std::move(completion));
            return;
        }
        if (current != AuthorizationStatus::NotDetermined) {
            std::vector<Completion> one;
            one.push_back(std::move(completion));
            deliver(std::move(one), current);
            return;
        }
        m_asking = true;
        m_waiting.push_back(std::move(completion));
        // The prompt is copied under the lock, so a later setConsentPrompt does not affect this
        // question.
        prompt = m_prompt ? m_prompt : std::make_shared<DenyingConsentPrompt>();
    }

    auto pending = std::make_shared<PendingAnswer>();
    // Holds only a weak reference, so an open question does not keep the permissions object alive.
    pending->finish = [weak = weak_from_this()](std::optional<bool> granted) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // With nullopt nothing is stored, and waiters get the current status, possibly still
        // NotDetermined.
        if (granted) {
            self->setStatus(*granted ? AuthorizationStatus::Authorized
                                     : AuthorizationStatus::Denied);
        }
        self->finishQuestion();
    };

    const std::filesystem::path folder = libraryFolder();
    base::DispatchQueue::main().async([prompt, folder, pending = std::move(pending)]() mutable {
        ConsentPrompt::Answer answer = [pending](bool granted) { pending->answer(granted); };
        // From here on only the prompt's copies keep the question alive.
        pending.reset();
        prompt->askForPhotoAccess(folder, std::move(answer));
    });
}

void PhotoPermissions::finishQuestion() {
    std::vector<Completion> waiting;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the flag and taking the list in one locked step means a later request opens a
        // new question instead of joining a list already handed out.
        m_asking = false;
        waiting.swap(m_waiting);
    }
    // Read after setStatus, so a grant made while the folder is unreadable is still delivered as
    // Restricted.
    deliver(std::move(waiting), status());
}

} // namespace sys
