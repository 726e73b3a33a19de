/*
 * Runs operations either by hand through start() or from queues, all under one global mutex and
 * condition variable. An operation goes Pending, then Executing, then Finished. start() or a
 * queue's scheduleLocked marks it Executing, and execute() runs main() and then finish(), unless
 * the operation is asynchronous. finish() runs the completion block without the lock, then marks
 * the operation Finished, removes it from its queue, frees a running slot, reschedules its own
 * queue and its dependants' queues, and wakes all waiters. Queue data lives in a shared
 * QueueState, so an enqueued operation still reaches it after the OperationQueue object is gone.
 */
#include "platform/base/OperationQueue.h"

#include "platform/base/Log.h"
#include "platform/base/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

namespace base {

// Owned jointly by the OperationQueue and by each enqueued, unfinished operation's m_queue.
struct Operation::QueueState {
    QueueState(std::string queueName, QueuePriority queuePriority)
        : name(std::move(queueName)), priority(queuePriority) {}

    const std::string name;
    const QueuePriority priority;
    // Guarded by the operations mutex.
    std::vector<std::shared_ptr<Operation>> operations; // unfinished, in order added
    // The default of -1 is turned into the pool's worker count on every scheduleLocked pass.
    int maxConcurrent = OperationQueue::kDefaultMaxConcurrentOperationCount;
    // Counts the operations scheduleLocked marked Executing that have not finished yet; finish()
    // decrements it.
    int running = 0;
    bool suspended = false;
};

namespace {

// One lock for the whole operation graph: dependencies cross queues, and the work done under
// it is small. User code (main, completion blocks, destructors) never runs while it is held.
std::mutex& operationsMutex() {
    // Allocated and never deleted, so the mutex is never destroyed and still works for code
    // running during static destruction.
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Notified after every finish and cancel; both wait functions use it with operationsMutex().
std::condition_variable& operationsChanged() {
    static auto* changed = new std::condition_variable();
    return *changed;
}

} // namespace

// Needs the lock held. A cancelled operation is ready whatever its dependencies are, so it can
// finish at once. An operation with no dependencies is ready, because all_of over an empty range
// is true.
bool Operation::isReadyLocked() const {
    if (m_cancelled.load(std::memory_order_acquire)) {
        return true;
    }
    return std::all_of(m_dependencies.begin(), m_dependencies.end(), [](const auto& dependency) {
        return dependency->m_state == State::Finished;
    });
}

// Called with the state already Executing and without the lock. A cancelled operation skips main()
// and goes straight to finish(), so its completion block still runs and its dependants are
// released.
void Operation::execute() {
    if (!isCancelled()) {
        try {
            // If main() throws, the exception is logged and the operation is finished, even if it
            // is asynchronous.
            main();
        } catch (const std::exception& error) {
            Log::error("operations", "operation '" + name() + "' threw: " + error.what());
            finish();
            return;
        } catch (...) {
            Log::error("operations", "operation '" + name() + "' threw an unknown exception");
            finish();
            return;
        }
        if (isAsynchronous()) {
            return;
        }
    }
    finish();
}

void Operation::start() {
    {
        std::lock_guard lock(operationsMutex());
        // addOperation sets m_enqueued and nothing clears it, so an operation that was ever in a
        // queue can never be started by hand.
        if (m_enqueued) {
            throw std::logic_error("operation '" + m_name + "' is in a queue; the queue starts it");
        }
        if (m_state != State::Pending) {
            return;
        }
        if (!isReadyLocked()) {
            throw std::logic_error("operation '" + m_name + "' started before its dependencies");
        }
        m_state = State::Executing;
    }
    execute();
}

void Operation::finish() {
    std::function<void()> completion;
    {
        std::lock_guard lock(operationsMutex());
        // m_finishing is set under the same lock that checks it, so when two threads call finish()
        // together the completion block runs once. A Pending operation cannot be finished.
        if (m_finishing || m_state != State::Executing) {
            return;
        }
        m_finishing = true;
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    // The block runs before the state becomes Finished, so waiters and dependants see the
    // operation as finished only after the block returns.
    if (completion) {
        detail::runLogged("an operation's completion block", completion);
        completion = nullptr;
    }
    // Kept until the lock is released: dropping the last references may run destructors.
    std::shared_ptr<QueueState> queue;
    // Keeps the object alive after it is erased from the queue, and gives std::erase the pointer
    // it compares against. shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the
    // operation.
    std::shared_ptr<Operation> self = shared_from_this();
    std::vector<std::shared_ptr<QueueState>> dependantQueues;
    {
        std::lock_guard lock(operationsMutex());
        m_state = State::Finished;
        queue = std::move(m_queue);
        m_queue = nullptr;
        if (queue) {
            std::erase(queue->operations, self);
            // Only queued operations were counted in running; an operation run through start() has
            // no queue to decrement.
            --queue->running;
            scheduleLocked(queue);
        }
        // Dependants that have expired are skipped. A dependant that is not in a queue gets no
        // scheduling and must be started by hand.
        for (const auto& weakDependant : m_dependents) {
            if (const auto dependant = weakDependant.lock()) {
                if (dependant->m_queue) {
                    dependantQueues.push_back(dependant->m_queue);
                }
            }
        }
        for (const auto& dependantQueue : dependantQueues) {
            scheduleLocked(dependantQueue);
        }
    }
    // Called after the lock is released, so woken waiters can take the lock at once.
    operationsChanged().notify_all();
}

void Operation::cancel() {
    // The flag is set before the lock is taken, so a running main() sees it even while cancel()
    // waits for the lock.
    m_cancelled.store(true, std::memory_order_release);
    std::shared_ptr<QueueState> queue;
    {
        std::lock_guard lock(operationsMutex());
        // Only a pending, queued operation needs a scheduling pass. A running one only sees the
        // flag.
        if (m_state == State::Pending && m_queue) {
            queue = m_queue;
            scheduleLocked(queue); // a cancelled operation is ready at once
        }
    }
    operationsChanged().notify_all();
}

bool Operation::isCancelled() const {
    return m_cancelled.load(std::memory_order_acquire);
}

bool Operation::isExecuting() const {
    std::lock_guard lock(operationsMutex());
    return m_state == State::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(operationsMutex());
    return m_state == State::Finished;
}

bool Operation::isReady() const {
    std::lock_guard lock(operationsMutex());
    return m_state == State::Pending && isReadyLocked();
}

bool Operation::hasStarted() const {
    std::lock_guard lock(operationsMutex());
    return m_state != State::Pending;
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    // Null or self is logged and ignored; nothing is thrown.
    if (!operation || operation.get() == this) {
        Log::error("operations", "an operation cannot depend on itself or on nothing");
        return;
    }
    std::lock_guard lock(operationsMutex());
    // The dependency is still recorded, but an operation that has already left Pending is not held
    // back by it.
    if (m_state != State::Pending) {
        Log::warning("operations",
                     "dependency added to operation '" + m_name + "' after it started");
    }
    // Duplicates are ignored, so each link appears once on both sides.
    if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) !=
        m_dependencies.end()) {
        return;
    }
    m_dependencies.push_back(operation);
    // Weak, so a dependency does not keep its dependant alive; only the dependant holds strong
    // references.
    operation->m_dependents.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    // Declared before the lock_guard, so it is destroyed after the lock is released, and a
    // destructor it triggers runs without the lock.
    std::shared_ptr<Operation> removed; // released after the lock
    std::lock_guard lock(operationsMutex());
    const auto found = std::find(m_dependencies.begin(), m_dependencies.end(), operation);
    if (found == m_dependencies.end()) {
        return;
    }
    removed = std::move(*found);
    m_dependencies.erase(found);
    // Also removes expired weak entries while it is there.
    std::erase_if(removed->m_dependents, [this](const std::weak_ptr<Operation>& dependant) {
        const auto locked = dependant.lock();
        return !locked || locked.get() == this;
    });
    // Removing the last unfinished dependency can make the operation ready, so its queue is
    // scheduled again.
    if (m_state == State::Pending && m_queue) {
        scheduleLocked(m_queue);
    }
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(operationsMutex());
    return m_dependencies;
}

void Operation::setQueuePriority(OperationPriority priority) {
    std::lock_guard lock(operationsMutex());
    m_priority = priority;
}

OperationPriority Operation::queuePriority() const {
    std::lock_guard lock(operationsMutex());
    return m_priority;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::function<void()> previous; // released after the lock
    std::lock_guard lock(operationsMutex());
    // previous is destroyed after the lock, for the same reason as in removeDependency.
    previous = std::exchange(m_completion, std::move(block));
}

void Operation::setName(std::string name) {
    std::lock_guard lock(operationsMutex());
    m_name = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(operationsMutex());
    return m_name;
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(operationsMutex());
    // The predicate is checked again under the lock, so spurious wakeups do no harm.
    operationsChanged().wait(lock, [this] { return m_state == State::Finished; });
}

void Operation::scheduleLocked(const std::shared_ptr<QueueState>& queue) {
    if (queue->suspended) {
        return;
    }
    // For example, with 8 pool workers and the default count the limit is 8. A count of 0 starts
    // nothing.
    const int limit = queue->maxConcurrent < 0
                          ? static_cast<int>(detail::ThreadPool::shared().workerCount())
                          : queue->maxConcurrent;
    while (queue->running < limit) {
        std::shared_ptr<Operation> best;
        // Strict > with a list kept in the order added means ties go to the earliest added. With
        // Normal A, then High B, then Normal C, the order is B, A, C.
        for (const auto& operation : queue->operations) {
            if (operation->m_state == State::Pending && operation->isReadyLocked() &&
                (!best || operation->m_priority > best->m_priority)) {
                best = operation;
            }
        }
        if (!best) {
            return;
        }
        // Marked Executing under the lock, so no later pass picks it again before it runs.
        best->m_state = State::Executing;
        ++queue->running;
        // Submitted while the lock is held; execute() later runs on a worker without it, in the
        // lane set by the queue's priority.
        detail::ThreadPool::shared().submit(
            detail::laneFor(queue->priority),
            [operation = std::move(best)] { operation->execute(); });
    }
}

void BlockOperation::addBlock(Block block) {
    // hasStarted() uses the global lock, while m_blocksMutex guards only the vector.
    if (hasStarted()) {
        Log::error("operations", "block added to operation '" + name() + "' after it started");
        return;
    }
    std::lock_guard lock(m_blocksMutex);
    m_blocks.push_back(std::move(block));
}

void BlockOperation::main() {
    std::vector<Block> blocks;
    {
        std::lock_guard lock(m_blocksMutex);
        // The blocks are copied so they run without m_blocksMutex. A block that adds another block
        // is logged and ignored, because hasStarted() is already true.
        blocks = m_blocks;
    }
    for (const Block& block : blocks) {
        // Runs in the order added on one thread. A throw skips the remaining blocks and reaches
        // execute().
        block(*this);
    }
}

OperationQueue::OperationQueue(std::string name, QueuePriority priority)
    : m_state(std::make_shared<Operation::QueueState>(std::move(name), priority)) {}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) {
        throw std::logic_error("null operation added to queue " + m_state->name);
    }
    std::lock_guard lock(operationsMutex());
    // Checked under the global lock, so an operation cannot enter two queues.
    if (operation->m_enqueued || operation->m_state != Operation::State::Pending) {
        throw std::logic_error("operation '" + operation->m_name +
                               "' is already in a queue, started or finished");
    }
    operation->m_enqueued = true;
    operation->m_queue = m_state;
    m_state->operations.push_back(operation);
    // The operation may start before addOperation returns.
    Operation::scheduleLocked(m_state);
}

void OperationQueue::cancelAllOperations() {
    // Works on a copy, because cancel() takes the non-recursive global mutex itself. Operations
    // added after the copy is taken are not cancelled.
    for (const auto& operation : operations()) {
        operation->cancel();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(operationsMutex());
    // Returns only once finish() has removed every operation. A suspended queue with pending
    // operations never gets there.
    operationsChanged().wait(lock, [this] { return m_state->operations.empty(); });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(operationsMutex());
    return m_state->operations.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(operationsMutex());
    return m_state->operations;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(operationsMutex());
    // Lowering the limit does not stop operations that are already running.
    m_state->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    Operation::scheduleLocked(m_state);
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(operationsMutex());
    return m_state->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(operationsMutex());
    m_state->suspended = suspended;
    // Suspending only stops new starts; resuming starts ready operations in this pass.
    Operation::scheduleLocked(m_state);
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(operationsMutex());
    return m_state->suspended;
}

const std::string& OperationQueue::name() const {
    // The name is const in QueueState, so it is read without the lock.
    return m_state->name;
}

} // namespace base
