#include "platform/base/Parallel.h"

#include "platform/base/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace base {

namespace {

// Shared with helper jobs that may start after parallelFor returned: they touch `body` only
// after claiming a chunk, and parallelFor returns only when every chunk has been claimed and
// completed, so a late helper finds nothing to claim and leaves.
struct Work {
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::size_t count = 0;
    std::size_t chunkSize = 0;
    std::size_t chunks = 0;
    std::atomic<std::size_t> nextChunk{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t completed = 0;
    std::exception_ptr error;

    // Runs chunks until none is left to claim.
    void help() {
        for (;;) {
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) {
                return;
            }
            const std::size_t begin = chunk * chunkSize;
            const std::size_t end = std::min(count, begin + chunkSize);
            std::exception_ptr thrown;
            try {
                (*body)(begin, end);
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (thrown && !error) {
                error = std::move(thrown);
            }
            thrown = nullptr; // released before the caller can wake up and rethrow
            if (++completed == chunks) {
                allDone.notify_all();
            }
        }
    }
};

} // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                 std::size_t minChunk) {
    if (count == 0) {
        return;
    }
    minChunk = std::max<std::size_t>(minChunk, 1);
    auto& pool = detail::ThreadPool::shared();
    const std::size_t threads = pool.workerCount() + 1;
    // A few chunks per thread evens out rows of unequal cost.
    const std::size_t maxChunks = std::max<std::size_t>(1, count / minChunk);
    const std::size_t chunks = std::min(maxChunks, threads * 4);
    if (chunks <= 1) {
        body(0, count);
        return;
    }
    auto work = std::make_shared<Work>();
    work->body = &body;
    work->count = count;
    work->chunkSize = (count + chunks - 1) / chunks;
    work->chunks = (count + work->chunkSize - 1) / work->chunkSize;

    const std::size_t helpers = std::min(work->chunks - 1, pool.workerCount());
    // Helpers of a low-priority job stay as low as the job.
    const detail::PoolLane lane = detail::ThreadPool::currentLane();
    for (std::size_t i = 0; i < helpers; ++i) {
        pool.submit(lane, [work] { work->help(); });
    }
    work->help();
    std::exception_ptr error;
    {
        std::unique_lock lock(work->mutex);
        work->allDone.wait(lock, [&] { return work->completed == work->chunks; });
        // Taken out of the shared state: a late helper may release that state at any time.
        error = std::exchange(work->error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void helpAsync(std::function<void()> job) {
    detail::ThreadPool::shared().submit(detail::ThreadPool::currentLane(), std::move(job));
}

} // namespace base
