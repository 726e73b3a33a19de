/*
 * Keeps one process-wide manager behind a mutex. It is built lazily from the standard user
 * defaults and the bundle's build number, unless resetForTesting supplied others. Building it
 * reads the first-session keys and then writes them, so only the first manager made on those
 * defaults sees the earlier state.
 */
#include "app/TSNUserSessionManager.h"

#include "platform/base/Bundle.h"

#include <mutex>

namespace {

struct SessionManagerState {
    std::mutex mutex;
    std::unique_ptr<TSNUserSessionManager> manager;
    std::shared_ptr<base::UserDefaults> defaults;
    std::optional<std::string> buildNumber;
};

SessionManagerState& sessionManagerState() {
    // Allocated once and never destroyed, so the state stays valid until the process ends.
    static auto* instance = new SessionManagerState();
    return *instance;
}

} // namespace

TSNUserSessionManager& TSNUserSessionManager::sharedManager() {
    auto& state = sessionManagerState();
    const std::lock_guard lock(state.mutex);
    if (!state.manager) {
        state.manager = std::make_unique<TSNUserSessionManager>(
            state.defaults ? *state.defaults : base::UserDefaults::standard(),
            state.buildNumber ? *state.buildNumber : base::Bundle::main().info().buildNumber());
    }
    return *state.manager;
}

TSNUserSessionManager::TSNUserSessionManager(base::UserDefaults& defaults,
                                             std::string_view buildNumber) {
    // This is a first session only when neither key is set: an install whose older release
    // recorded the double-tap tutorial counts as returning.
    m_isFirstSession = !defaults.boolForKey(kFirstSessionKey);
    if (m_isFirstSession) {
        m_isFirstSession = !defaults.boolForKey(kDoubleTapTutorialKey);
    }
    // Both flags are read before the writes below, so a second manager built on the same defaults
    // reports both false.
    const std::string key = versionKey(buildNumber);
    m_isCurrentVersionFirstSession = !defaults.boolForKey(key);
    defaults.setBool(true, key);
    defaults.setBool(true, kFirstSessionKey);
}

std::string TSNUserSessionManager::versionKey(std::string_view buildNumber) {
    std::string key(kVersionFirstSessionKeyFormat);
    // With build number 412 the key becomes first_session_did_expire_for_version_412.
    key.replace(key.find("%@"), 2, buildNumber);
    return key;
}

void TSNUserSessionManager::resetForTesting(std::shared_ptr<base::UserDefaults> defaults,
                                            std::optional<std::string> buildNumber) {
    auto& state = sessionManagerState();
    const std::lock_guard lock(state.mutex);
    // Dropping the manager makes the next sharedManager call rebuild it from these overrides.
    state.manager.reset();
    state.defaults = std::move(defaults);
    state.buildNumber = std::move(buildNumber);
}
