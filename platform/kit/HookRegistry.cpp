/*
 * Stores each declared class's parent name and its operations as type-erased shared pointers, all
 * under one mutex. owner walks from a class up its parent chain, and every query and replacement
 * calls it while holding the lock. replaceErased compares the stored std::type_info before
 * storing. It then gives the class its own entry or swaps the one it has, and returns the previous
 * pointer.
 */
#include "platform/kit/HookRegistry.h"

#include "platform/base/Log.h"

namespace kit {

namespace {

constexpr const char* kHookRegistryLog = "kit.hooks";
/// A parent chain longer than this is a loop in the declarations.
constexpr int kHookRegistryMaxDepth = 64;

} // namespace

HookRegistry& HookRegistry::shared() {
    // Allocated and never freed, so the registry is never destroyed at exit.
    static auto* registry = new HookRegistry();
    return *registry;
}

void HookRegistry::declareClass(const std::string& name, const std::string& parent) {
    const std::lock_guard lock(m_mutex);
    // try_emplace keeps the first parent, so declaring a class again with another parent changes
    // nothing.
    auto [entry, inserted] = m_classes.try_emplace(name);
    if (inserted) {
        entry->second.parent = parent;
    }
}

bool HookRegistry::isDeclared(std::string_view name) const {
    const std::lock_guard lock(m_mutex);
    return m_classes.find(name) != m_classes.end();
}

void HookRegistry::declareErased(const std::string& className, const std::string& operation,
                                 Erased value) {
    const std::lock_guard lock(m_mutex);
    auto entry = m_classes.find(className);
    if (entry == m_classes.end()) {
        base::Log::warning(kHookRegistryLog, "operation " + operation + " of undeclared class " +
                                                 className + " ignored");
        return;
    }
    // try_emplace leaves an existing entry, including a replacement, untouched.
    entry->second.operations.try_emplace(operation, std::move(value));
}

const HookRegistry::ClassEntry* HookRegistry::owner(std::string_view className,
                                                    std::string_view operation) const {
    auto name = className;
    // An empty parent name ends the chain. The depth cap ends a loop: with A's parent B and B's
    // parent A and no such operation, it returns nullptr after 64 steps.
    for (int depth = 0; depth < kHookRegistryMaxDepth && !name.empty(); ++depth) {
        const auto entry = m_classes.find(name);
        // A parent that was named but never declared ends the search with nothing found.
        if (entry == m_classes.end()) {
            return nullptr;
        }
        if (entry->second.operations.find(operation) != entry->second.operations.end()) {
            return &entry->second;
        }
        name = entry->second.parent;
    }
    return nullptr;
}

bool HookRegistry::respondsTo(std::string_view className, std::string_view operation) const {
    const std::lock_guard lock(m_mutex);
    return owner(className, operation) != nullptr;
}

HookRegistry::Erased HookRegistry::lookup(std::string_view className,
                                          std::string_view operation) const {
    const std::lock_guard lock(m_mutex);
    const auto* entry = owner(className, operation);
    if (!entry) {
        return nullptr;
    }
    // owner only returns an entry that holds the operation, so this find cannot miss. The shared
    // pointer is handed out as a copy.
    return entry->operations.find(operation)->second;
}

HookRegistry::Erased HookRegistry::replaceErased(const std::string& className,
                                                 const std::string& operation, Erased block,
                                                 const std::type_info& type) {
    const std::lock_guard lock(m_mutex);
    const auto* found = owner(className, operation);
    if (!found) {
        return nullptr;
    }
    auto& previous = found->operations.find(operation)->second;
    // Compares the type held in the std::any with std::function<Signature> from the caller.
    if (previous->type() != type) {
        base::Log::warning(kHookRegistryLog,
                           "replacement of " + className + " " + operation + " has another type");
        return nullptr;
    }
    // Always present: owner began its walk at this class, so it was found.
    auto& own = m_classes.find(className)->second;
    if (found != &own) {
        // Only inherited: the class gets an implementation of its own, the parent keeps its.
        own.operations.emplace(operation, std::move(block));
        return previous;
    }
    // The old implementation is moved out before the slot is overwritten, so the caller gets it
    // back.
    auto displaced = std::move(own.operations.find(operation)->second);
    own.operations[operation] = std::move(block);
    return displaced;
}

void HookRegistry::resetForTesting() {
    const std::lock_guard lock(m_mutex);
    // Implementations already handed out stay alive through their own shared pointers.
    m_classes.clear();
}

} // namespace kit
