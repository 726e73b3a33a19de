#pragma once

// The first-session flags of this launch: whether this is the first launch ever and the first
// launch of this build. Fixed when the manager is made (once per process, at launch), which also
// marks both as past in the user defaults.

#include "platform/base/UserDefaults.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TSNUserSessionManager {
public:
    static constexpr std::string_view kFirstSessionKey = "first_session_did_expire";
    /// The placeholder is the build number (CFBundleVersion).
    static constexpr std::string_view kVersionFirstSessionKeyFormat =
        "first_session_did_expire_for_version_%@";
    /// Read only: set by an older release when its double-tap tutorial had been seen.
    static constexpr std::string_view kDoubleTapTutorialKey = "kDoubleTapTutorial";

    /// The manager, made once (computing the flags from the standard user defaults and the
    /// bundle's build number).
    static TSNUserSessionManager& sharedManager();

    /// Computes the flags from `defaults` and `buildNumber`, then writes YES under the version key
    /// and under "first_session_did_expire".
    TSNUserSessionManager(base::UserDefaults& defaults, std::string_view buildNumber);

    bool isFirstSession() const { return m_isFirstSession; }
    bool isCurrentVersionFirstSession() const { return m_isCurrentVersionFirstSession; }

    static std::string versionKey(std::string_view buildNumber);

    /// Makes the next sharedManager() compute the flags again (a new simulated launch), from
    /// `defaults` (nullptr: the standard user defaults) and `buildNumber` (none: the bundle's).
    static void resetForTesting(std::shared_ptr<base::UserDefaults> defaults = nullptr,
                                std::optional<std::string> buildNumber = std::nullopt);

private:
    bool m_isFirstSession = false;
    bool m_isCurrentVersionFirstSession = false;
};
