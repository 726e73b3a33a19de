#pragma once

// The question put to the user before the application may see their photos.

#include <filesystem>
#include <functional>

namespace sys {

class ConsentPrompt {
public:
    using Answer = std::function<void(bool granted)>;

    virtual ~ConsentPrompt() = default;

    /// Asks the user whether the application may read the photos in `folder` and add new ones
    /// there. Called on the main thread. `answer` may be called from any thread, now or later;
    /// only its first call counts. Dropping every copy of it unanswered leaves the question open
    /// (the status stays undetermined and the waiting callers hear that).
    virtual void askForPhotoAccess(const std::filesystem::path& folder, Answer answer) = 0;
};

/// Used while no prompt is installed: logs the question and answers "no".
class DenyingConsentPrompt final : public ConsentPrompt {
public:
    void askForPhotoAccess(const std::filesystem::path& folder, Answer answer) override;
};

} // namespace sys
