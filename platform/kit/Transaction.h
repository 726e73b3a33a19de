#pragma once

// Grouping of layer changes (the stand-in for a CATransaction), kept per thread.
//
// A transaction carries what the layer setters ask: whether implicit actions are enabled, plus
// the duration and timing function the animation engine gives them. Every setter of an
// animatable layer property asks `Transaction::actionsEnabled()`; when it is true it asks the
// layer for `Layer::actionForKey(key)` and attaches the returned animation (see Layer.h).
//
// A completion block set on a transaction runs on the main run loop once every animation
// attached to a layer while the transaction was open (implicit actions and addAnimation alike)
// has left its layer, and the transaction was committed; with no such animation it runs on the
// next pass of the run loop. View animation blocks are transactions with a completion.
//
//     {
//         kit::Transaction::Scope scope;         // begin ... commit
//         kit::Transaction::setDisableActions(true);
//         layer->setOpacity(0);                  // no implicit animation
//     }

#include "platform/kit/TimingFunction.h"

#include <functional>
#include <memory>
#include <optional>

namespace kit {

class Transaction {
public:
    /// The animations of one transaction (or view animation block) and the completion waiting
    /// for them. Animations join it when attached and leave it when they stop.
    class CompletionGroup {
    public:
        using Completion = std::function<void(bool finished)>;
        explicit CompletionGroup(Completion completion) : m_completion(std::move(completion)) {}

        void join() { ++m_pending; }
        /// `finished` false when the member was removed or replaced before its end.
        void leave(bool finished);
        /// No more members will join: the completion may run.
        void seal();
        bool hasFired() const { return m_fired; }

    private:
        void fireIfDone();

        Completion m_completion;
        int m_pending = 0;
        bool m_allFinished = true;
        bool m_sealed = false;
        bool m_fired = false;
    };

    /// The duration given to implicit actions when nobody set one.
    static constexpr double kDefaultAnimationDuration = 0.25;

    /// Opens a nested transaction that starts with the settings of the enclosing one.
    static void begin();
    /// Closes the innermost transaction opened by begin(); an unmatched call is ignored.
    static void commit();
    /// Number of open transactions on this thread (0 outside any).
    static int depth();
    /// Settings made outside any begin()/commit() belong to the implicit transaction, which
    /// ends when the run loop commits a frame: this resets it to the defaults (the application
    /// calls it once per pass).
    static void flushImplicit();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static bool actionsEnabled() { return !disableActions(); }

    static double animationDuration();
    static void setAnimationDuration(double seconds);

    /// The pacing of implicit actions; nothing selects TimingFunction::defaultFunction().
    static std::optional<TimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::optional<TimingFunction> function);

    /// Runs `block` once the animations of the current transaction are done (see the header
    /// comment); replaces an earlier block of the same transaction.
    static void setCompletionBlock(std::function<void()> block);
    /// The same with the finished flag (false when an animation was removed early).
    static void setCompletion(CompletionGroup::Completion completion);
    /// The group animations attached now join (null when no completion was set).
    static std::shared_ptr<CompletionGroup> completionGroup();

    /// begin() in the constructor, commit() in the destructor.
    class Scope {
    public:
        Scope() { begin(); }
        ~Scope() { commit(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    /// A nested transaction with actions disabled for its lifetime.
    class DisableActionsScope {
    public:
        DisableActionsScope() {
            begin();
            setDisableActions(true);
        }
        ~DisableActionsScope() { commit(); }
        DisableActionsScope(const DisableActionsScope&) = delete;
        DisableActionsScope& operator=(const DisableActionsScope&) = delete;
    };
};

} // namespace kit
