// Cache files written after their pictures were shown: a write runs later on a worker, once per
// key, and no more wait than the limit; writes scheduled under a hold wait for the last hold.

#include "ConcurrencyTestSupport.h"

#include "platform/base/DeferredWrites.h"
#include "platform/base/DispatchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::Counter;
using testsupport::Gate;

namespace {

TEST(DeferredWrites, EachKeyWaitsOnceAndNoMoreThanTheLimitWait) {
    base::DeferredWrites writes(3);
    // The writes are held at the worker until the gate opens.
    auto gate = std::make_shared<Gate>();
    auto entered = std::make_shared<Counter>();
    writes.setBeforeEachWrite([gate, entered] {
        entered->arrive();
        gate->wait();
    });
    std::mutex mutex;
    std::vector<std::string> written;
    const auto writer = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            written.push_back(name);
        };
    };
    EXPECT_TRUE(writes.schedule("a", writer("a")));
    EXPECT_FALSE(writes.schedule("a", writer("a again"))); // the same file waits already
    EXPECT_TRUE(writes.schedule("b", writer("b")));
    EXPECT_TRUE(writes.schedule("c", writer("c")));
    EXPECT_FALSE(writes.schedule("d", writer("d"))); // three wait: left out
    EXPECT_EQ(writes.pending(), 3u);
    // Nothing is written while the writes are held, however long the caller goes on.
    ASSERT_TRUE(entered->waitFor(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(written.empty());
    }
    gate->open();
    writes.waitUntilDone();
    EXPECT_EQ(writes.pending(), 0u);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c"}));
    // A key written is taken again, and room is free again.
    EXPECT_TRUE(writes.schedule("a", writer("a later")));
    EXPECT_TRUE(writes.schedule("d", writer("d")));
    writes.waitUntilDone();
    EXPECT_EQ(written.size(), 5u);
}

TEST(DeferredWrites, AWriteThatThrowsStillFreesItsKeyAndWritesOutliveTheirOwner) {
    auto written = std::make_shared<Gate>();
    {
        base::DeferredWrites writes(4);
        EXPECT_TRUE(writes.schedule("bad", [] { throw std::runtime_error("disk full"); }));
        writes.waitUntilDone();
        EXPECT_EQ(writes.pending(), 0u);
        EXPECT_TRUE(writes.schedule("bad", [written] { written->open(); }));
        // Gone before its write ran (or while it runs): the write still runs.
    }
    EXPECT_TRUE(written->wait());
}

/// Waits (at most a generous limit) until no write of `writes` waits or runs, without starting
/// held ones as waitUntilDone does.
bool drained(const base::DeferredWrites& writes) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writes.pending() != 0) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(DeferredWrites, HeldWritesWaitForTheLastHoldThenAllRun) {
    base::DeferredWrites writes(4);
    std::atomic<int> written{0};
    const auto writer = [&written] { return [&written] { ++written; }; };
    auto first = writes.hold();
    auto second = writes.hold();
    EXPECT_TRUE(writes.schedule("a", writer()));
    EXPECT_TRUE(writes.schedule("b", writer()));
    EXPECT_FALSE(writes.schedule("a", writer())); // held, it still counts as waiting
    EXPECT_EQ(writes.pending(), 2u);
    // Held writes are not handed to the workers: once those are idle, nothing was written.
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(written.load(), 0);
    first.reset();
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(written.load(), 0); // one hold is left
    second.reset();
    ASSERT_TRUE(drained(writes));
    EXPECT_EQ(written.load(), 2);
    // Without a hold, a write goes at once.
    EXPECT_TRUE(writes.schedule("c", writer()));
    ASSERT_TRUE(drained(writes));
    EXPECT_EQ(written.load(), 3);
}

TEST(DeferredWrites, WaitingForTheWritesStartsTheHeldOnes) {
    // The thread that waits may be the one that would let the hold go (the main thread).
    base::DeferredWrites writes(4);
    std::atomic<int> written{0};
    const auto hold = writes.hold();
    EXPECT_TRUE(writes.schedule("a", [&written] { ++written; }));
    writes.waitUntilDone();
    EXPECT_EQ(written.load(), 1);
    // The hold still holds what comes next.
    EXPECT_TRUE(writes.schedule("b", [&written] { ++written; }));
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(writes.pending(), 1u);
    writes.waitUntilDone();
    EXPECT_EQ(written.load(), 2);
}

} // namespace
