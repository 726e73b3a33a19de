/*
 * Sets a process-wide flag, then stops the delayed-job timer and the thread pool, each only if it
 * was ever started. A pool that never started counts as already stopped, so the call returns true.
 */
#include "platform/base/ProcessEnd.h"

#include "platform/base/Log.h"
#include "platform/base/ThreadPool.h"

#include <atomic>

namespace base {

namespace {

std::atomic<bool> g_backgroundWorkEnding{false};

} // namespace

bool backgroundWorkEnding() {
    // Relaxed order is enough because the flag only tells jobs to stop early; no other data is
    // published through it.
    return g_backgroundWorkEnding.load(std::memory_order_relaxed);
}

bool endBackgroundWork(double limitSeconds) {
    g_backgroundWorkEnding.store(true, std::memory_order_relaxed);
    if (auto* delayed = detail::DelayedJobs::ifStarted()) {
        delayed->stopForExit();
    }
    auto* pool = detail::ThreadPool::ifStarted();
    if (pool == nullptr || pool->stopForExit(limitSeconds)) {
        return true;
    }
    Log::warning("dispatch", "background work still ran when the process ended");
    return false;
}

} // namespace base
