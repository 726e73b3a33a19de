#pragma once

// Cache files written after the picture they hold was shown. A cache that makes a picture for
// the screen hands the picture over first and schedules the file here: the write runs later on
// a background worker (the lowest priority there is), so encoding and storing never stand
// between a person and what they wait for.
//
// Each write is named by a key (the file it makes). A key that already waits is not scheduled
// again, and at most `limit` writes wait at once: beyond that a write is left out, which costs
// only the work of making that picture again when it is next asked for. So a burst of pictures
// (a fling through a large photo roll) holds a bounded amount of memory, however busy the
// machine. Nothing is written after the process ends: a file either appears whole (the writers
// write atomically) or not at all. Thread-safe; the object may go before its writes have run.
//
// A screen that is being filled can hold the writes (`hold()`): those scheduled meanwhile wait,
// counted against the limit, and go to the worker together when the last hold is let go, so
// that encoding files does not compete with drawing the pictures still missing. A held write is
// never dropped by the hold itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace base {

class DeferredWrites {
public:
    explicit DeferredWrites(std::size_t limit);
    ~DeferredWrites();
    DeferredWrites(const DeferredWrites&) = delete;
    DeferredWrites& operator=(const DeferredWrites&) = delete;

    /// Runs `write` later on a background worker. False when it was left out: its key waits
    /// already, or `limit` writes wait. Any thread.
    bool schedule(const std::string& key, std::function<void()> write);

    /// Holds the writes scheduled from now until every hold handed out is let go (the returned
    /// handle and its copies are gone); then the held writes go to the worker. Any thread.
    [[nodiscard]] std::shared_ptr<void> hold();

    /// Blocks until no write waits or runs (tests and benchmarks; the application never waits
    /// for a cache file). Held writes start now: the hold may be let go by the caller's thread.
    void waitUntilDone() const;
    /// How many writes wait or run now.
    std::size_t pending() const;

    /// Runs on the writing worker before each write (tests hold the writes with it).
    void setBeforeEachWrite(std::function<void()> hook);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace base
