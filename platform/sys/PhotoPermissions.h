#pragma once

// Whether the application may use the user's photo library, and where that library is.
//
// The answer is kept per user in the user defaults and read again on every question, so a change
// made elsewhere (the permissions screen, another instance) is seen at once. A library folder that
// is missing or unreadable reads as Restricted whatever was answered: nothing can be shown from
// it and nothing added to it.

#include "platform/sys/ConsentPrompt.h"
#include "platform/sys/PhotoTypes.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace base {
class UserDefaults;
}

namespace sys {

class PhotoPermissions : public std::enable_shared_from_this<PhotoPermissions> {
public:
    using Completion = std::function<void(AuthorizationStatus)>;

    /// User-defaults keys: the stored answer (an integer 0...3) and the library folder (a path;
    /// absent = the XDG Pictures folder).
    static constexpr std::string_view kStatusKey = "tsn_photo_access";
    static constexpr std::string_view kFolderKey = "tsn_photo_library_folder";

    /// Permissions kept in `defaults`.
    static std::shared_ptr<PhotoPermissions> make(std::shared_ptr<base::UserDefaults> defaults);

    /// The application's permissions, over base::UserDefaults::standard(), made on first use.
    static std::shared_ptr<PhotoPermissions> shared();
    /// Replaces the application's permissions (tests, start-up); nullptr makes the next shared()
    /// build a fresh one. Returns the previous one.
    static std::shared_ptr<PhotoPermissions>
    setShared(std::shared_ptr<PhotoPermissions> permissions);

    PhotoPermissions(const PhotoPermissions&) = delete;
    PhotoPermissions& operator=(const PhotoPermissions&) = delete;

    /// The current answer, read fresh: Restricted while the folder is missing or unreadable,
    /// else the stored answer (NotDetermined when there is none). Any thread.
    AuthorizationStatus status() const;
    /// The stored answer alone, without looking at the folder.
    AuthorizationStatus storedStatus() const;
    /// Stores an answer (NotDetermined forgets it, so the user is asked again).
    void setStatus(AuthorizationStatus status);

    /// The library folder: the stored one, else base::AppFolders::pictures().
    std::filesystem::path libraryFolder() const;
    /// Stores the library folder; an empty path returns to the default.
    void setLibraryFolder(const std::filesystem::path& folder);

    /// Installs the prompt that asks the user; nullptr restores the default, which answers no.
    void setConsentPrompt(std::shared_ptr<ConsentPrompt> prompt);

    /// While the status is undetermined, asks the prompt (on the main queue) and stores the
    /// answer; requests made while the question is open share it. A decided status answers at
    /// once. The completion always runs exactly once, on a global queue (never the main thread),
    /// with the status read after the answer. Any thread.
    void requestAuthorization(Completion completion);

    /// True while the prompt's answer is awaited.
    bool isAsking() const;

private:
    explicit PhotoPermissions(std::shared_ptr<base::UserDefaults> defaults);

    void finishQuestion();
    static void deliver(std::vector<Completion> completions, AuthorizationStatus status);

    std::shared_ptr<base::UserDefaults> m_defaults;
    mutable std::mutex m_mutex;
    std::shared_ptr<ConsentPrompt> m_prompt;
    bool m_asking = false;
    std::vector<Completion> m_waiting;
};

} // namespace sys
