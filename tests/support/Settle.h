#pragma once

// Waiting, in a test on the main thread, for the work that other threads do for it.
//
// A manual clock makes main-thread work (timers, animations) deterministic, but `runFor` under
// it never waits for a worker: whatever a worker has not posted back yet is simply not there.
// A test that needs the result of a decode, a file read or a copy made on the pool waits for
// that result (`base::RunLoop::main().runUntil(done, kWorkLimitSeconds)`), or, when it needs
// everything in flight to have landed (a golden image of a screen whose pictures arrive from
// workers), for the pool and the main queue to settle. What no main-loop work makes true (the
// state of another process, a flag a worker sets without posting) is polled for (`pollUntil`).

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

/// How long a test waits for work of other threads at most. Generous: it only matters when the
/// test fails, and a machine loaded with other builds can hold workers back for seconds.
inline constexpr double kWorkLimitSeconds = 30;

/// Runs the main loop until no task of the pool's queues (global, serial and own-thread work) is
/// queued or running and the main queue is empty, so that every answer the workers had to give
/// has arrived, including work the answers hand on (a decoded picture whose display copy is made
/// on another worker). Timers and `after` tasks not yet due on the clock are not waited for, nor
/// threads outside the pool (transfers, test servers). True once settled; false after
/// `limitSeconds` of real time. Main thread.
inline bool settleWorkers(double limitSeconds = kWorkLimitSeconds) {
    auto& loop = base::RunLoop::main();
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limitSeconds));
    for (;;) {
        // Runs what the workers posted, and the layout and drawing that may hand new work out.
        loop.runUntilIdle();
        // Briefly, so that a worker waiting for the main thread (`sync` onto the main queue)
        // is served by the next turn.
        if (base::DispatchQueue::waitForIdleWorkers(0.02) && loop.pendingTaskCount() == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            loop.runUntilIdle();
            return false;
        }
    }
}

/// Looks at `condition` every few milliseconds until it holds, for a condition that becomes true
/// through another thread or process alone (the main loop is not run). True once it holds; false
/// after `limitSeconds` of real time. Any thread.
inline bool pollUntil(const std::function<bool()>& condition,
                      double limitSeconds = kWorkLimitSeconds) {
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limitSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return condition();
        }
        // Between two looks only: the cores stay free for the work looked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testsupport
