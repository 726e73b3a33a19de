#pragma once

// Decides which one-time hint is due and remembers, for good, the hints that have succeeded
// (a boolean YES under "%lu_hint_key" in the user defaults, per type).
//
//   type 0  "Double tap to edit text"                                direction 0, first session
//   type 1  "Rotate & Resize with two fingers"                       direction 0, first session
//   type 2  "Use menu options to add text, art, or customize image"  direction 1, first session
//                                                                    of this build
//   type 3  "Long tap to delete"                                     direction 1
//
// The first-session gate of the text hints is fixed when the manager is made. Main thread.

#include "app/TSNHintView.h"
#include "platform/base/UserDefaults.h"

#include <functional>
#include <memory>
#include <string>

class TSNHintManager : public std::enable_shared_from_this<TSNHintManager> {
public:
    using HintType = unsigned long;
    using SuccessBlock = std::function<void(const std::shared_ptr<TSNHintView>&, HintType)>;

    /// The manager over the standard user defaults, gated by the session's first-session flag;
    /// made once.
    static std::shared_ptr<TSNHintManager> sharedManager();
    /// A manager over `defaults` (kept by reference: it must outlive the manager).
    TSNHintManager(base::UserDefaults& defaults, bool hintAvailable);

    /// "<type>_hint_key".
    static std::string hintKey(HintType type);
    /// The localised text of a type; empty for a type outside 0 to 3.
    static std::string textForType(HintType type);

    bool isAvailibleForType(HintType type) const;
    void setSuccessForHintType(HintType type);
    /// A new bubble for the type; its success records the type, then calls onSuccessBlock.
    std::shared_ptr<TSNHintView> hintForType(HintType type, long direction);

    /// Type 0 while available, else type 1 while available, else nullptr.
    std::shared_ptr<TSNHintView> currentTextHintView();
    /// 0 while type 0 is available, else 1.
    HintType currentTextHintType() const;
    bool needTextHint() const;
    bool needMenuHint() const;
    std::shared_ptr<TSNHintView> menuHintView();
    bool needColorRemoveHint() const;
    std::shared_ptr<TSNHintView> colorRemoveHint();

    const SuccessBlock& onSuccessBlock() const { return m_onSuccessBlock; }
    void setOnSuccessBlock(SuccessBlock block) { m_onSuccessBlock = std::move(block); }

    /// Makes the next sharedManager() a new manager (a new simulated launch).
    static void resetForTesting();

private:
    base::UserDefaults& m_defaults;
    bool m_hintAvailable;
    SuccessBlock m_onSuccessBlock;
};
