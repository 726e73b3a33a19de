#include "platform/base/DeferredWrites.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace base {

struct DeferredWrites::State {
    explicit State(std::size_t most) : limit(most) {}

    const std::size_t limit;
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    std::set<std::string> keys;
    std::function<void()> beforeEachWrite;
    bool toldFull = false;
};

DeferredWrites::DeferredWrites(std::size_t limit) : m_state(std::make_shared<State>(limit)) {}

DeferredWrites::~DeferredWrites() = default;

bool DeferredWrites::schedule(const std::string& key, std::function<void()> write) {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_state->mutex);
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
        hook = m_state->beforeEachWrite;
    }
    DispatchQueue::global(QueuePriority::Background)
        .async([state = m_state, key, hook = std::move(hook), write = std::move(write)] {
            // The key is released however the write ends.
            struct Release {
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
            } release{state, key};
            if (hook) {
                hook();
            }
            write();
        });
    return true;
}

void DeferredWrites::waitUntilDone() const {
    std::unique_lock lock(m_state->mutex);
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
