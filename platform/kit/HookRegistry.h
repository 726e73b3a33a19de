#pragma once

// Replaceable operations of hookable classes (the stand-in for replacing a method's
// implementation at run time).
//
// A hookable class is declared once with its name and its parent class's name, and names the
// operations it implements with their first implementation. An implementation is a
// std::function whose first argument is the receiver, followed by the operation's arguments:
//
//     registry.declareClass("Tracker", "");
//     registry.declareOperation<int(Tracker&, int)>("Tracker", "track", &Tracker::baseTrack);
//
// A receiver calls an operation through its own class name (call / implementation): the class's
// own implementation, else the nearest parent's.
//
// replace(class, operation, block) makes `block` the operation's implementation in `class` and
// returns the one that was in place before, so the block can call it (a wrapper):
// - a class that only inherited the operation gets its own implementation and the parent keeps
//   its own (the returned implementation is the inherited one);
// - a class with its own implementation has it replaced;
// - an unknown class or operation, an operation of another type, or an empty block: nothing
//   changes and the result is empty.
//
// Installing operations guard themselves with std::call_once so that each hook is put in place
// once per process.
//
// Thread safety: every member may be called from any thread; lookups copy a shared pointer to
// the implementation, so a replacement does not disturb a call in flight.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kit {

class HookRegistry {
public:
    /// The process-wide registry.
    static HookRegistry& shared();

    HookRegistry() = default;
    HookRegistry(const HookRegistry&) = delete;
    HookRegistry& operator=(const HookRegistry&) = delete;

    /// Declares `name` as a subclass of `parent` ("" for none). Declaring again changes nothing.
    void declareClass(const std::string& name, const std::string& parent);
    bool isDeclared(std::string_view name) const;

    /// Gives `className` its own first implementation of `operation`, unless it has one already
    /// (a second declaration never overwrites a replacement).
    template <class Signature>
    void declareOperation(const std::string& className, const std::string& operation,
                          std::function<Signature> implementation) {
        if (!implementation) {
            return;
        }
        declareErased(className, operation,
                      std::make_shared<const std::any>(std::move(implementation)));
    }

    /// Whether instances of `className` respond to `operation` (own or inherited).
    bool respondsTo(std::string_view className, std::string_view operation) const;

    /// The implementation `className` runs for `operation`, empty when none or of another type.
    template <class Signature>
    std::shared_ptr<const std::function<Signature>>
    implementation(std::string_view className, std::string_view operation) const {
        auto found = lookup(className, operation);
        if (!found) {
            return nullptr;
        }
        const auto* function = std::any_cast<std::function<Signature>>(found.get());
        if (!function) {
            return nullptr;
        }
        return {found, function};
    }

    /// Replaces `operation` in `className` (see the header); returns what was in place before.
    template <class Signature>
    std::function<Signature> replace(const std::string& className, const std::string& operation,
                                     std::function<Signature> block) {
        if (!block) {
            return {};
        }
        auto previous =
            replaceErased(className, operation, std::make_shared<const std::any>(std::move(block)),
                          typeid(std::function<Signature>));
        if (!previous) {
            return {};
        }
        return std::any_cast<std::function<Signature>>(*previous);
    }

    /// Forgets every class (tests only; hooks already handed out keep working).
    void resetForTesting();

private:
    using Erased = std::shared_ptr<const std::any>;

    struct ClassEntry {
        std::string parent;
        std::map<std::string, Erased, std::less<>> operations;
    };

    void declareErased(const std::string& className, const std::string& operation, Erased value);
    Erased lookup(std::string_view className, std::string_view operation) const;
    Erased replaceErased(const std::string& className, const std::string& operation, Erased block,
                         const std::type_info& type);
    /// The entry holding `operation` for `className` (itself or a parent); caller holds the lock.
    const ClassEntry* owner(std::string_view className, std::string_view operation) const;

    mutable std::mutex m_mutex;
    std::map<std::string, ClassEntry, std::less<>> m_classes;
};

} // namespace kit
