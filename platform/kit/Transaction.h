#pragma once

// Grouping of layer changes (the stand-in for a CATransaction), kept per thread.
//
// For now a transaction carries only what the layer setters ask: whether implicit actions are
// enabled, plus the duration the animation engine should give them. Every setter of an
// animatable layer property asks `Transaction::actionsEnabled()`; when it is true it asks the
// layer for `Layer::actionForKey(key)` and attaches the returned animation (see Layer.h). The
// animation engine extends this class (completion blocks, timing function) on top.
//
//     {
//         kit::Transaction::Scope scope;         // begin ... commit
//         kit::Transaction::setDisableActions(true);
//         layer->setOpacity(0);                  // no implicit animation
//     }

namespace kit {

class Transaction {
public:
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
