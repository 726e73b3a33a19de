/*
 * Runs background writes under a bound, keyed so that each key has at most one write waiting or
 * running. All bookkeeping lives in a State shared through shared_ptr by the object, every hold
 * handle and every queued task, so workers can finish after the DeferredWrites is gone. schedule
 * admits a key into keys, then either parks the write in held while the hold count is above zero
 * or submits it to the background global queue. Each task erases its key when it ends and wakes
 * waitUntilDone. Letting go of the last hold, or calling waitUntilDone, sends the parked writes to
 * the worker.
 */
#include "platform/base/DeferredWrites.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace base {

struct DeferredWrites::State {
    explicit State(std::size_t most) : limit(most) {}

    /// A write ready for the worker: its key, the hook of its scheduling time, the write.
    struct Write {
        std::string key;
        std::function<void()> hook;
        std::function<void()> write;
    };

    const std::size_t limit;
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    // Keys of writes that are held, queued or running; its size is what the limit and pending()
    // count.
    std::set<std::string> keys;
    std::function<void()> beforeEachWrite;
    // Set at the first refusal for lack of room, so the message is logged once per busy spell;
    // cleared when keys becomes empty.
    bool toldFull = false;
    std::size_t holds = 0;
    /// Writes scheduled while a hold lived (their keys are in `keys`).
    std::vector<Write> held;

    /// Hands the held writes to the worker (called without the mutex, with what was taken
    /// from `held` under it).
    static void start(const std::shared_ptr<State>& state, std::vector<Write> writes) {
        for (auto& write : writes) {
            submit(state, std::move(write));
        }
    }

    static void submit(const std::shared_ptr<State>& state, Write write) {
        DispatchQueue::global(QueuePriority::Background)
            .async([state, write = std::move(write)] {
                // The key is released however the write ends.
                struct Release {
                    // References into the enclosing lambda's captures, which stay alive for the
                    // whole body, including this destructor.
                    const std::shared_ptr<State>& state;
                    const std::string& key;
                    ~Release() {
                        std::lock_guard lock(state->mutex);
                        state->keys.erase(key);
                        if (state->keys.empty()) {
                            state->toldFull = false;
                        }
                        state->done.notify_all();
                    }
                } release{state, write.key};
                if (write.hook) {
                    write.hook();
                }
                write.write();
            });
    }
};

DeferredWrites::DeferredWrites(std::size_t limit) : m_state(std::make_shared<State>(limit)) {}

DeferredWrites::~DeferredWrites() = default;

bool DeferredWrites::schedule(const std::string& key, std::function<void()> write) {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_state->mutex);
        // A duplicate key is refused before the limit test, so it never triggers the full message.
        if (m_state->keys.contains(key)) {
            return false;
        }
        if (m_state->keys.size() >= m_state->limit) {
            if (!m_state->toldFull) {
                m_state->toldFull = true;
                Log::info("deferred-writes", "cache writes wait for a worker; further ones are "
                                             "left out until they are done");
            }
            return false;
        }
        m_state->keys.insert(key);
        if (m_state->holds > 0) {
            // The hook is taken now, so a hook set after this call does not reach this held write.
            m_state->held.push_back({key, m_state->beforeEachWrite, std::move(write)});
            return true;
        }
        hook = m_state->beforeEachWrite;
    }
    // Submitted outside the lock, so the queue is never entered while the mutex is held.
    State::submit(m_state, {key, std::move(hook), std::move(write)});
    return true;
}

std::shared_ptr<void> DeferredWrites::hold() {
    // Lets the hold go when the last copy of the handle goes.
    struct Hold {
        explicit Hold(std::shared_ptr<State> held) : state(std::move(held)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            std::vector<State::Write> released;
            {
                std::lock_guard lock(state->mutex);
                // Only the last hold to go releases the parked writes; they are started after the
                // lock is dropped.
                if (--state->holds == 0) {
                    released.swap(state->held);
                }
            }
            State::start(state, std::move(released));
        }
        const std::shared_ptr<State> state;
    };
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->holds;
    }
    return std::make_shared<Hold>(m_state);
}

void DeferredWrites::waitUntilDone() const {
    std::vector<State::Write> released;
    {
        std::lock_guard lock(m_state->mutex);
        // Takes the parked writes even while holds remain, so waiting here does not depend on the
        // holds ending.
        released.swap(m_state->held);
    }
    State::start(m_state, std::move(released));
    std::unique_lock lock(m_state->mutex);
    // Woken by each finished write; returns only once keys is empty, so it also waits for writes
    // that other threads schedule meanwhile.
    m_state->done.wait(lock, [this] { return m_state->keys.empty(); });
}

std::size_t DeferredWrites::pending() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->keys.size();
}

void DeferredWrites::setBeforeEachWrite(std::function<void()> hook) {
    std::lock_guard lock(m_state->mutex);
    m_state->beforeEachWrite = std::move(hook);
}

} // namespace base
