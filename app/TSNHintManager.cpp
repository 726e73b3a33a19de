/*
 * Tracks which of four onboarding hints the user has completed, storing one boolean per hint in
 * user defaults under a key built from its index. It also builds hint views whose success callback
 * marks the hint done and forwards to m_onSuccessBlock. One process-wide manager is created lazily
 * under a mutex and captures whether this is the first session at that moment; resetForTesting
 * drops it so the next sharedManager call builds a new one.
 */
#include "app/TSNHintManager.h"

#include "app/TSNUserSessionManager.h"
#include "platform/base/Localization.h"

#include <array>
#include <mutex>

namespace {

// Ordered by the HintType constants below; textForType returns an empty string for any index past
// the end.
constexpr std::array<const char*, 4> kHintTexts = {
    "Double tap to edit text", "Rotate & Resize with two fingers",
    "Use menu options to add text, art, or customize image", "Long tap to delete"};

constexpr TSNHintManager::HintType kDoubleTapHint = 0;
constexpr TSNHintManager::HintType kRotateHint = 1;
constexpr TSNHintManager::HintType kMenuHint = 2;
constexpr TSNHintManager::HintType kColorRemoveHint = 3;

struct Shared {
    std::mutex mutex;
    std::shared_ptr<TSNHintManager> manager;
};

Shared& shared() {
    // Allocated with new and never deleted, so it outlives static destruction.
    static auto* instance = new Shared();
    return *instance;
}

} // namespace

std::shared_ptr<TSNHintManager> TSNHintManager::sharedManager() {
    auto& state = shared();
    const std::lock_guard lock(state.mutex);
    if (!state.manager) {
        // The first-session flag is frozen here; later session changes do not affect an existing
        // manager.
        state.manager = std::make_shared<TSNHintManager>(
            base::UserDefaults::standard(),
            TSNUserSessionManager::sharedManager().isFirstSession());
    }
    return state.manager;
}

void TSNHintManager::resetForTesting() {
    auto& state = shared();
    const std::lock_guard lock(state.mutex);
    state.manager.reset();
}

TSNHintManager::TSNHintManager(base::UserDefaults& defaults, bool hintAvailable)
    : m_defaults(defaults), m_hintAvailable(hintAvailable) {}

std::string TSNHintManager::hintKey(HintType type) {
    // For example, type 2 gives "2_hint_key".
    return std::to_string(type) + "_hint_key";
}

std::string TSNHintManager::textForType(HintType type) {
    return type < kHintTexts.size() ? base::localized(kHintTexts[type]) : std::string();
}

bool TSNHintManager::isAvailibleForType(HintType type) const {
    // A hint stays available while its stored value is not true.
    return !m_defaults.boolForKey(hintKey(type));
}

void TSNHintManager::setSuccessForHintType(HintType type) {
    m_defaults.setBool(true, hintKey(type));
}

std::shared_ptr<TSNHintView> TSNHintManager::hintForType(HintType type, long direction) {
    auto hint = TSNHintView::make(textForType(type), direction);
    std::weak_ptr<TSNHintManager> weakSelf = weak_from_this();
    // Captures the manager weakly, so a hint view kept alive elsewhere does not keep the manager
    // alive.
    hint->setHintSuccessBlock([weakSelf, type](const std::shared_ptr<TSNHintView>& view) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        self->setSuccessForHintType(type);
        if (self->m_onSuccessBlock) {
            // Copied before the call, so the block survives even if it replaces m_onSuccessBlock
            // while it runs.
            const auto block = self->m_onSuccessBlock;
            block(view, type);
        }
    });
    return hint;
}

std::shared_ptr<TSNHintView> TSNHintManager::currentTextHintView() {
    if (isAvailibleForType(kDoubleTapHint)) {
        return hintForType(kDoubleTapHint, 0);
    }
    if (isAvailibleForType(kRotateHint)) {
        return hintForType(kRotateHint, 0);
    }
    return nullptr;
}

TSNHintManager::HintType TSNHintManager::currentTextHintType() const {
    // Returns the rotate hint even when both hints are done; needTextHint tells whether any is
    // due.
    return isAvailibleForType(kDoubleTapHint) ? kDoubleTapHint : kRotateHint;
}

bool TSNHintManager::needTextHint() const {
    // m_hintAvailable gates only the text hints; the menu and colour-remove hints ignore it.
    if (!m_hintAvailable) {
        return false;
    }
    return isAvailibleForType(kDoubleTapHint) || isAvailibleForType(kRotateHint);
}

bool TSNHintManager::needMenuHint() const {
    // The menu hint is shown only in the first session of the current version.
    return TSNUserSessionManager::sharedManager().isCurrentVersionFirstSession() &&
           isAvailibleForType(kMenuHint);
}

std::shared_ptr<TSNHintView> TSNHintManager::menuHintView() {
    return needMenuHint() ? hintForType(kMenuHint, 1) : nullptr;
}

bool TSNHintManager::needColorRemoveHint() const {
    return isAvailibleForType(kColorRemoveHint);
}

std::shared_ptr<TSNHintView> TSNHintManager::colorRemoveHint() {
    return needColorRemoveHint() ? hintForType(kColorRemoveHint, 1) : nullptr;
}
