#pragma once

#include <cstddef>
#include <functional>

namespace base {

/// Splits [0, count) into contiguous chunks of at least `minChunk` indices (the last may be
/// shorter) and calls `body(begin, end)` once per chunk, spread over the global thread pool and
/// the calling thread; returns when every chunk is done. Every index is covered exactly once.
/// The calling thread works too, so calling it from a pool worker (nested) never deadlocks.
/// The first exception thrown by `body` is rethrown here after all started chunks have ended.
/// `body` must not wait for the main thread.
void parallelFor(std::size_t count,
                 const std::function<void(std::size_t begin, std::size_t end)>& body,
                 std::size_t minChunk = 1);

/// Queues `job` on the global thread pool at the priority of the calling pool job (High off the
/// pool), as parallelFor's helpers go: work a job hands on to help itself keeps its niceness.
void helpAsync(std::function<void()> job);

} // namespace base
