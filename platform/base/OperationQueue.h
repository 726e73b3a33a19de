#pragma once

#include "platform/base/DispatchQueue.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

/// Order in which an operation queue starts its ready operations (highest first, then the order
/// they were added).
enum class OperationPriority { VeryLow, Low, Normal, High, VeryHigh };

/// A unit of work for an `OperationQueue` (NSOperation).
///
/// - Ready when every dependency has finished (a cancelled dependency finishes too, so it
///   releases its dependants) or when the operation itself is cancelled.
/// - `cancel()` sets a flag: an operation cancelled before it starts never runs `main()`;
///   a running one sees `isCancelled()` and should return early. A subclass whose work runs
///   elsewhere (a transfer) overrides `cancel()` to stop it as well, calling the base first.
/// - The completion block runs on the thread that finishes the operation, after `main()` (or at
///   once for a cancelled operation), before the operation counts as finished.
/// - Asynchronous subclasses return true from `isAsynchronous()`: they stay executing after
///   `main()` returns until they call `finish()`.
///
/// Operations are shared objects; make them with `std::make_shared` (subclasses) or
/// `BlockOperation::make`. All members are thread-safe.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    /// Runs the operation on the calling thread, for operations not added to a queue. Throws
    /// `std::logic_error` if it is in a queue or not ready; does nothing once started.
    void start();

    /// Queues cancel through here too (`cancelAllOperations`).
    virtual void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isReady() const;
    virtual bool isAsynchronous() const { return false; }

    /// Dependencies are set up before the operation starts. An operation never depends on
    /// itself; a cycle leaves the operations waiting forever.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    void setQueuePriority(OperationPriority priority);
    OperationPriority queuePriority() const;

    void setCompletionBlock(std::function<void()> block);

    void setName(std::string name);
    std::string name() const;

    /// Blocks until the operation has finished. Never from the main thread in the application
    /// (tests may).
    void waitUntilFinished() const;

protected:
    /// The work. Check `isCancelled()` in long loops.
    virtual void main() = 0;

    /// Ends an asynchronous operation (any thread). Synchronous operations are finished for
    /// them. Calls after the first are ignored.
    void finish();

    /// True once the operation has started (or finished).
    bool hasStarted() const;

private:
    friend class OperationQueue;
    struct QueueState;
    enum class State { Pending, Executing, Finished };

    bool isReadyLocked() const;
    void execute();
    /// Starts as many ready operations of `queue` as its limit allows. Called with the lock held.
    static void scheduleLocked(const std::shared_ptr<QueueState>& queue);

    std::atomic<bool> m_cancelled{false};
    // The rest is guarded by one mutex shared by every operation and queue.
    State m_state = State::Pending;
    bool m_finishing = false;
    bool m_enqueued = false;
    OperationPriority m_priority = OperationPriority::Normal;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::weak_ptr<Operation>> m_dependents;
    std::shared_ptr<QueueState> m_queue; // while enqueued and unfinished
    std::function<void()> m_completion;
    std::string m_name;
};

/// An operation running blocks one after the other. A block may take the operation
/// (`const Operation&`) to check `isCancelled()` while it runs.
class BlockOperation final : public Operation {
public:
    using Block = std::function<void(const Operation&)>;

    template <class F> static std::shared_ptr<BlockOperation> make(F&& block) {
        std::shared_ptr<BlockOperation> operation(new BlockOperation());
        operation->addExecutionBlock(std::forward<F>(block));
        return operation;
    }

    /// Adds a block; ignored with a log line once the operation has started.
    template <class F> void addExecutionBlock(F&& block) {
        if constexpr (std::is_invocable_v<F&, const Operation&>) {
            addBlock(Block(std::forward<F>(block)));
        } else {
            addBlock([work = std::forward<F>(block)](const Operation&) mutable { work(); });
        }
    }

protected:
    void main() override;

private:
    BlockOperation() = default;
    void addBlock(Block block);

    std::mutex m_blocksMutex;
    std::vector<Block> m_blocks;
};

/// Runs operations on the shared thread pool (NSOperationQueue): at most
/// `maxConcurrentOperationCount` at a time (default: as many as the pool has workers), ready
/// operations first by priority then in the order added.
///
/// Destroying the queue object neither cancels nor waits: added operations still run. Their
/// work therefore captures owners weakly (or the owner waits in its destructor off the main
/// thread).
class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = {}, QueuePriority priority = QueuePriority::Default);
    ~OperationQueue() = default;
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    /// Adds an operation. Throws `std::logic_error` if it is already in a queue, started or
    /// finished.
    void addOperation(const std::shared_ptr<Operation>& operation);

    /// Adds a `BlockOperation` around `block` and returns it.
    template <class F> std::shared_ptr<BlockOperation> addOperationWithBlock(F&& block) {
        auto operation = BlockOperation::make(std::forward<F>(block));
        addOperation(operation);
        return operation;
    }

    /// Cancels every operation in the queue (running ones see `isCancelled()`).
    void cancelAllOperations();

    /// Blocks until the queue is empty. Not from the main thread in the application (tests may),
    /// not from one of this queue's own operations, and not while the queue is suspended.
    void waitUntilAllOperationsAreFinished();

    /// Operations added and not finished yet (waiting or running).
    std::size_t operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;

    /// 0 starts nothing, a negative value means the default.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    /// A suspended queue starts no new operations; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;

    const std::string& name() const;

private:
    std::shared_ptr<Operation::QueueState> m_state;
};

} // namespace base
