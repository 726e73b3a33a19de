/*
 * Tests OperationQueue and Operation: concurrency caps, start order by priority and then by
 * insertion, dependencies that reach across queues, cancellation before and during a run,
 * completion blocks, asynchronous operations that stay executing after main(), and refused misuse.
 * Operations append to a mutex-guarded Journal from whatever thread runs them, and Overlap records
 * the peak number running at once. Several tests suspend the queue or cap it at one, so every
 * operation is added before any can start.
 */
#include "ConcurrencyTestSupport.h"

#include "platform/base/Log.h"
#include "platform/base/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::Counter;
using testsupport::Gate;
using testsupport::ready;

namespace {

/// Records the order in which operations ran, from any thread.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Gives the position of the first matching entry in a snapshot, or -1 when it is absent.
    std::ptrdiff_t indexOf(const std::string& entry) {
        const auto all = entries();
        const auto found = std::find(all.begin(), all.end(), entry);
        return found == all.end() ? -1 : found - all.begin();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// The journal is captured by reference and must outlive the operation's run. The name is set on
// the operation too.
std::shared_ptr<base::BlockOperation> recording(Journal& journal, std::string name) {
    auto operation = base::BlockOperation::make([&journal, name] { journal.add(name); });
    operation->setName(name);
    return operation;
}

/// Tracks how many operations run at once.
struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> peak{0};
    void run() {
        const int now = ++inside;
        int seen = peak.load();
        // compare_exchange_weak reloads `seen` on failure, so the loop raises peak only while
        // `now` is still larger. A spurious failure just retries.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Yielding keeps this operation inside long enough for an overlap to show up in `inside`.
        for (int i = 0; i < 50; ++i) {
            std::this_thread::yield();
        }
        --inside;
    }
};

} // namespace

TEST(ConcurrencyOperationQueue, MaxConcurrentOneNeverOverlapsAndKeepsTheOrderAdded) {
    base::OperationQueue queue("test.serial");
    // A cap of one makes the queue run its operations one after another.
    queue.setMaxConcurrentOperationCount(1);
    Overlap overlap;
    Journal journal;
    for (int i = 0; i < 40; ++i) {
        queue.addOperationWithBlock([&, i] {
            overlap.run();
            journal.add(std::to_string(i));
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(overlap.peak.load(), 1);
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 40U);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(entries[static_cast<std::size_t>(i)], std::to_string(i));
    }
    // The count drops to zero once every operation has finished.
    EXPECT_EQ(queue.operationCount(), 0U);
}

TEST(ConcurrencyOperationQueue, MaxConcurrentTwoRunsTwoAtOnceAndNeverThree) {
    ASSERT_GE(base::DispatchQueue::workerCount(), 2U);
    base::OperationQueue queue("test.two");
    queue.setMaxConcurrentOperationCount(2);
    // The first two wait for each other: they can only finish if they run together.
    Counter pair;
    // Each of the first two waits for the other, so `metPartner` reaching 2 proves they ran at the
    // same time.
    std::atomic<int> metPartner{0};
    for (int i = 0; i < 2; ++i) {
        queue.addOperationWithBlock([&] {
            pair.arrive();
            metPartner += pair.waitFor(2) ? 1 : 0;
        });
    }
    Overlap overlap;
    for (int i = 0; i < 30; ++i) {
        queue.addOperationWithBlock([&] { overlap.run(); });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(metPartner.load(), 2);
    // Only an upper bound is checked: the 30 short operations need not ever pair up.
    EXPECT_LE(overlap.peak.load(), 2);
}

TEST(ConcurrencyOperationQueue, AnOperationStartsOnlyAfterItsDependenciesAcrossQueues) {
    base::OperationQueue first("test.deps.first");
    base::OperationQueue second("test.deps.second");
    Journal journal;
    Gate release;
    auto slow = base::BlockOperation::make([&] {
        release.wait();
        journal.add("slow");
    });
    auto fast = recording(journal, "fast");
    auto last = recording(journal, "last");
    last->addDependency(slow);
    last->addDependency(fast);
    EXPECT_FALSE(last->isReady());
    // `last` is added first, on the other queue, yet it must wait for both dependencies on
    // `first`.
    second.addOperation(last);
    first.addOperation(slow);
    first.addOperation(fast);
    // `fast` is done while `slow` is held, so `last` must not have started and still counts on
    // `second`.
    fast->waitUntilFinished();
    EXPECT_FALSE(last->isFinished());
    EXPECT_EQ(second.operationCount(), 1U);
    release.open();
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries().back(), "last");
    EXPECT_EQ(journal.entries().size(), 3U);
    first.waitUntilAllOperationsAreFinished();
}

TEST(ConcurrencyOperationQueue, ACancelledOperationSkipsItsBlockAndStillReleasesItsDependants) {
    base::OperationQueue queue("test.cancel.deps");
    Journal journal;
    // `blocked` waits on an operation that never runs; cancelling makes it ready regardless.
    auto never = recording(journal, "never added");
    auto blocked = recording(journal, "blocked");
    auto dependant = recording(journal, "dependant");
    std::atomic<int> completions{0};
    blocked->setCompletionBlock([&] { ++completions; });
    // `never` is never added to a queue, so this dependency alone would hold `blocked` forever.
    blocked->addDependency(never);
    dependant->addDependency(blocked);
    queue.addOperation(blocked);
    queue.addOperation(dependant);
    EXPECT_EQ(queue.operationCount(), 2U);

    // Cancelling skips the block of `blocked` but still finishes it, runs its completion once, and
    // lets `dependant` run.
    blocked->cancel();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(journal.entries(), std::vector<std::string>{"dependant"});
    EXPECT_TRUE(blocked->isCancelled());
    EXPECT_TRUE(blocked->isFinished());
    EXPECT_EQ(completions.load(), 1);
    EXPECT_FALSE(never->isFinished());
}

TEST(ConcurrencyOperationQueue, ARunningBlockSeesItsCancellation) {
    base::OperationQueue queue("test.cancel.running");
    Gate started;
    std::atomic<bool> sawCancel{false};
    // This block form receives the operation itself, so it can poll its own cancellation.
    auto operation = queue.addOperationWithBlock([&](const base::Operation& self) {
        started.open();
        while (!self.isCancelled()) {
            std::this_thread::yield();
        }
        sawCancel = true;
    });
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(operation->isExecuting());
    // Cancellation reaches an operation already running only as the flag the block polls.
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
}

TEST(ConcurrencyOperationQueue, CancelAllOperationsStopsEverythingNotYetStarted) {
    base::OperationQueue queue("test.cancel.all");
    // Suspended, so none of the five starts before the cancel.
    queue.setSuspended(true);
    Journal journal;
    std::atomic<int> completions{0};
    for (int i = 0; i < 5; ++i) {
        auto operation = recording(journal, std::to_string(i));
        operation->setCompletionBlock([&] { ++completions; });
        queue.addOperation(operation);
    }
    EXPECT_EQ(queue.operationCount(), 5U);
    queue.cancelAllOperations();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(journal.entries().empty());
    // No block ran, yet each cancelled operation still ran its completion.
    EXPECT_EQ(completions.load(), 5);
}

TEST(ConcurrencyOperationQueue, ReadyOperationsStartByPriorityThenInTheOrderAdded) {
    base::OperationQueue queue("test.priority");
    queue.setMaxConcurrentOperationCount(1);
    // Suspended with a cap of one, so all six are ready on resume and only priority and insertion
    // order decide. Equal priorities keep their order: "normal 1" runs before "normal 2".
    queue.setSuspended(true);
    Journal journal;
    const std::pair<const char*, base::OperationPriority> added[] = {
        {"low", base::OperationPriority::Low},
        {"normal 1", base::OperationPriority::Normal},
        {"very high", base::OperationPriority::VeryHigh},
        {"normal 2", base::OperationPriority::Normal},
        {"very low", base::OperationPriority::VeryLow},
        {"high", base::OperationPriority::High},
    };
    for (const auto& [name, priority] : added) {
        auto operation = recording(journal, name);
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"very high", "high", "normal 1",
                                                           "normal 2", "low", "very low"}));
}

TEST(ConcurrencyOperationQueue, CompletionBlocksRunAfterTheWorkAndBeforeWaitingReturns) {
    base::OperationQueue queue("test.completion");
    Journal journal;
    for (int i = 0; i < 10; ++i) {
        auto operation = recording(journal, "work " + std::to_string(i));
        operation->setCompletionBlock([&journal, i] { journal.add("done " + std::to_string(i)); });
        queue.addOperation(operation);
    }
    queue.waitUntilAllOperationsAreFinished();
    // Twenty entries show that every completion ran before the wait returned.
    EXPECT_EQ(journal.entries().size(), 20U);
    for (int i = 0; i < 10; ++i) {
        const auto work = journal.indexOf("work " + std::to_string(i));
        const auto done = journal.indexOf("done " + std::to_string(i));
        ASSERT_GE(work, 0);
        EXPECT_GT(done, work);
    }
}

namespace {

// Stays executing after main() until the test finishes it, like a download.
class AsyncOperation final : public base::Operation {
public:
    // Returning from main() doesn't finish this operation. Only finish(), reached through
    // complete(), does.
    bool isAsynchronous() const override { return true; }
    void complete() { finish(); }
    // Opened when main() returns, so the test knows the operation is executing.
    Gate mainReturned;

protected:
    void main() override { mainReturned.open(); }
};

} // namespace

TEST(ConcurrencyOperationQueue, AnAsynchronousOperationHoldsItsSlotUntilItFinishes) {
    base::OperationQueue queue("test.async");
    // With a cap of one, `next` can start only after the download gives up its slot.
    queue.setMaxConcurrentOperationCount(1);
    Journal journal;
    auto download = std::make_shared<AsyncOperation>();
    auto next = recording(journal, "next");
    queue.addOperation(download);
    queue.addOperation(next);
    ASSERT_TRUE(download->mainReturned.wait());
    EXPECT_TRUE(download->isExecuting());
    // main() has returned, yet both operations are still counted and `next` hasn't run.
    EXPECT_EQ(queue.operationCount(), 2U);
    EXPECT_TRUE(journal.entries().empty());
    download->complete();
    download->complete(); // a second finish is ignored
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(download->isFinished());
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"next"});
}

TEST(ConcurrencyOperationQueue, MisuseIsRefusedAndAThrowingOperationStillFinishes) {
    std::atomic<int> lines{0};
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view) { ++lines; });
    base::OperationQueue queue("test.misuse");
    queue.setSuspended(true);
    auto operation =
        base::BlockOperation::make([] { throw std::runtime_error("operation failure"); });
    queue.addOperation(operation);
    // The same operation can't be added twice.
    EXPECT_THROW(queue.addOperation(operation), std::logic_error);
    // Nor can it be started by hand once a queue holds it.
    EXPECT_THROW(operation->start(), std::logic_error);
    Journal journal;
    auto after = recording(journal, "after");
    after->addDependency(operation);
    queue.addOperation(after);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->isFinished());
    // The throwing block is logged once and the operation still finishes, so its dependant runs.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"after"});
    EXPECT_EQ(lines.load(), 1);
    EXPECT_THROW(queue.addOperation(operation), std::logic_error); // finished
}

TEST(ConcurrencyOperationQueue, StartRunsAnUnqueuedOperationOnTheCallingThread) {
    std::thread::id ranOn;
    auto blocker = base::BlockOperation::make([] {});
    auto operation = base::BlockOperation::make([&] { ranOn = std::this_thread::get_id(); });
    // Adds a second block, which runs during start and sees the operation executing.
    operation->addExecutionBlock(
        [&](const base::Operation& self) { EXPECT_TRUE(self.isExecuting()); });
    operation->addDependency(blocker);
    // start with an unfinished dependency throws instead of running.
    EXPECT_THROW(operation->start(), std::logic_error);
    blocker->start();
    // Runs both blocks on this thread before returning.
    operation->start();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(operation->isFinished());
}
