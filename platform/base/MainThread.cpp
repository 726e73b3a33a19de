/*
 * Answers whether the calling thread is the main thread: by default the Linux initial thread, and
 * after setMainThreadToCurrent the thread recorded there. Each thread caches its answer together
 * with the generation it saw, and bumping the generation makes every thread recompute. Violations
 * go to a replaceable handler.
 */
#include "platform/base/MainThread.h"

#include "platform/base/Log.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {

namespace {

// Bumped whenever the main thread is reassigned, so that per-thread caches notice.
std::atomic<unsigned> g_generation{0};
std::atomic<bool> g_overridden{false};
std::atomic<std::thread::id> g_mainId{};

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

MainThreadViolationHandler& handler() {
    // Allocated and never destroyed, so the handler stays usable while static objects are torn
    // down at exit.
    static MainThreadViolationHandler* instance = new MainThreadViolationHandler();
    return *instance;
}

bool isInitialThread() {
    // On Linux the initial thread's kernel id equals the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

} // namespace

bool isMainThread() {
    // ~0U differs from the starting generation 0, so each thread computes the answer on its first
    // call.
    thread_local unsigned cachedGeneration = ~0U;
    thread_local bool cached = false;
    const unsigned generation = g_generation.load(std::memory_order_acquire);
    if (cachedGeneration != generation) {
        cached = g_overridden.load(std::memory_order_acquire)
                     ? g_mainId.load(std::memory_order_acquire) == std::this_thread::get_id()
                     : isInitialThread();
        cachedGeneration = generation;
    }
    return cached;
}

void setMainThreadToCurrent() {
    g_mainId.store(std::this_thread::get_id(), std::memory_order_release);
    g_overridden.store(true, std::memory_order_release);
    // The generation is bumped last, so a thread that sees the new value also sees the id and flag
    // stored before it.
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

MainThreadViolationHandler setMainThreadViolationHandler(MainThreadViolationHandler newHandler) {
    std::lock_guard lock(handlerMutex());
    MainThreadViolationHandler previous = std::move(handler());
    handler() = std::move(newHandler);
    return previous;
}

namespace detail {

void reportMainThreadViolation(const char* file, int line, const char* function) {
    MainThreadViolationHandler current;
    {
        std::lock_guard lock(handlerMutex());
        // The handler is copied here and called outside the lock, so it may install another
        // handler without deadlocking.
        current = handler();
    }
    if (current) {
        current(file, line, function);
        return;
    }
    Log::error("thread", std::string(function) + " must run on the main thread (" + file + ":" +
                             std::to_string(line) + ")");
    std::abort();
}

} // namespace detail

} // namespace base
