#pragma once

// A fixed set of threads kept between runs, for the references that share work over several
// cores: the calling thread and count - 1 kept threads take items from one counter, so a run
// starts no thread and allocates nothing (as our own worker pool, which is started once).

#include <atomic>
#include <barrier>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace benchsupport {

class KeptThreads {
public:
    explicit KeptThreads(int count)
        : m_count(count < 1 ? 1 : count), m_start(m_count), m_done(m_count) {
        for (int worker = 1; worker < m_count; ++worker) {
            m_threads.emplace_back([this, worker] {
                for (;;) {
                    m_start.arrive_and_wait();
                    if (m_quit) {
                        return;
                    }
                    take(worker);
                    m_done.arrive_and_wait();
                }
            });
        }
    }

    ~KeptThreads() {
        m_quit = true;
        m_start.arrive_and_wait();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    int count() const { return m_count; }

    /// Calls item(index, thread) once for every index in [0, items), spread over the threads
    /// (thread in [0, count), for per-thread buffers); returns when all are done.
    void run(std::size_t items, const std::function<void(std::size_t, int)>& item) {
        m_item = &item;
        m_items = items;
        m_next.store(0);
        m_start.arrive_and_wait();
        take(0);
        m_done.arrive_and_wait();
        m_item = nullptr;
    }

private:
    void take(int thread) {
        for (std::size_t index = m_next.fetch_add(1); index < m_items;
             index = m_next.fetch_add(1)) {
            (*m_item)(index, thread);
        }
    }

    const int m_count;
    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(std::size_t, int)>* m_item = nullptr;
    std::size_t m_items = 0;
    std::atomic<std::size_t> m_next{0};
    bool m_quit = false;
};

} // namespace benchsupport
