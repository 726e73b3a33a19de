/*
 * Exercises base::NotificationCenter: observers registered by name and optional sender, posts
 * carrying typed user info, synchronous delivery on the posting thread, and registry changes made
 * during a delivery. An empty observer name or a null observer object acts as a wildcard. A
 * specific sender matches only posts from that exact sender. Registrations end through tokens or
 * Disposables. A throwing observer is logged without stopping the others, and concurrent posts,
 * adds and removals keep delivery counts exact.
 */
#include "ConcurrencyTestSupport.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Disposable.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two distinct sender identities.
int senderA = 0;
int senderB = 0;
// Only the addresses of the two ints matter; they give two distinct non-null sender pointers.
const void* const kA = &senderA;
const void* const kB = &senderB;

} // namespace

TEST(NotificationCenter, DeliversToObserversMatchingNameAndSender) {
    struct Case {
        const char* observerName;
        const void* observerObject;
        const char* postedName;
        const void* postedObject;
        bool delivered;
    };
    const Case cases[] = {
        {"changed", nullptr, "changed", kA, true},  {"changed", nullptr, "changed", nullptr, true},
        {"changed", kA, "changed", kA, true},       {"changed", kA, "changed", kB, false},
        {"changed", kA, "changed", nullptr, false}, {"changed", nullptr, "other", kA, false},
        {"", nullptr, "anything", kB, true},        {"", kB, "anything", kA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.observerName) + " -> " + c.postedName);
        // A fresh centre per case keeps registrations from earlier cases out of the count.
        base::NotificationCenter center;
        int calls = 0;
        center.addObserver(c.observerName, c.observerObject, [&](const base::Notification& n) {
            ++calls;
            EXPECT_EQ(n.name, c.postedName);
            EXPECT_EQ(n.object, c.postedObject);
        });
        center.post(c.postedName, c.postedObject);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

TEST(NotificationCenter, CarriesTypedUserInfoAndKeepsObserversInTheOrderAdded) {
    base::NotificationCenter center;
    std::vector<std::string> seen;
    center.addObserver(base::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                       [&](const base::Notification& n) {
                           // value<T> returns a pointer into the user info, or null when the key
                           // is missing.
                           const int* level = n.value<int>("level");
                           const std::string* reason = n.value<std::string>("reason");
                           ASSERT_NE(level, nullptr);
                           ASSERT_NE(reason, nullptr);
                           // The stored int is not converted, so asking for a double yields null.
                           EXPECT_EQ(n.value<double>("level"), nullptr); // wrong type
                           EXPECT_EQ(n.value<int>("missing"), nullptr);
                           seen.push_back("first " + *reason + " " + std::to_string(*level));
                       });
    center.addObserver(base::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                       [&](const base::Notification&) { seen.emplace_back("second"); });
    center.post(base::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                {{"level", 3}, {"reason", std::string("cache")}});
    EXPECT_EQ(seen, (std::vector<std::string>{"first cache 3", "second"}));
}

TEST(NotificationCenter, PostFromAWorkerDeliversSynchronouslyOnThatThread) {
    // The default centre is shared by the whole process. Its observer captures locals by
    // reference, so it is removed at the end.
    auto& center = base::NotificationCenter::defaultCenter();
    std::thread::id observedOn;
    bool observed = false;
    const auto token =
        center.addObserver("test.worker.post", nullptr, [&](const base::Notification&) {
            observedOn = std::this_thread::get_id();
            observed = true;
        });
    base::WorkerThread worker("test.notify");
    worker.start();
    std::promise<std::pair<bool, bool>> result;
    worker.post([&] {
        base::NotificationCenter::defaultCenter().post("test.worker.post", nullptr);
        // Delivered before post returned, on this very thread.
        result.set_value({observed, observedOn == std::this_thread::get_id()});
    });
    auto future = result.get_future();
    ASSERT_TRUE(testsupport::ready(future));
    EXPECT_EQ(future.get(), (std::pair<bool, bool>{true, true}));
    center.removeObserver(token);
}

TEST(NotificationCenter, RemovingDuringDeliveryStopsThoseObserversAndNewOnesWaitForTheNextPost) {
    base::NotificationCenter center;
    std::vector<std::string> calls;
    // The tokens are declared first so the first observer can capture them by reference. "later"
    // is assigned before the first post runs.
    base::NotificationCenter::ObserverToken self = 0;
    base::NotificationCenter::ObserverToken later = 0;
    self = center.addObserver("tick", nullptr, [&](const base::Notification&) {
        calls.emplace_back("self");
        // The observer removes itself and "later", which has not yet been reached in this
        // delivery, then adds a new observer.
        center.removeObserver(self);
        center.removeObserver(later);
        center.addObserver("tick", nullptr,
                           [&](const base::Notification&) { calls.emplace_back("added"); });
    });
    center.addObserver("tick", nullptr,
                       [&](const base::Notification&) { calls.emplace_back("stays"); });
    later = center.addObserver("tick", nullptr,
                               [&](const base::Notification&) { calls.emplace_back("later"); });
    center.post("tick");
    // "later" is skipped because it was removed mid-delivery, and "added" is not called until the
    // next post.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "stays"}));
    calls.clear();
    center.post("tick");
    // New observers run after existing ones, in the order added.
    EXPECT_EQ(calls, (std::vector<std::string>{"stays", "added"}));
    center.removeObserver(12345); // unknown token: ignored
    // "stays" and "added" remain.
    EXPECT_EQ(center.observerCount(), 2U);
}

TEST(NotificationCenter, ObserversInADisposeBagDieWithTheirOwner) {
    base::NotificationCenter center;
    int calls = 0;
    {
        struct Owner {
            base::DisposeBag bag;
        } owner;
        // observe returns a Disposable, which the owner's bag takes over.
        center
            .observe(base::kApplicationDidBecomeActiveNotification, nullptr,
                     [&](const base::Notification&) { ++calls; })
            .disposedBy(owner.bag);
        center.post(base::kApplicationDidBecomeActiveNotification);
        EXPECT_EQ(calls, 1);
    }
    // The bag was destroyed with its owner, so the observer is gone and the count stays at 1.
    center.post(base::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0U);

    // A subscription that outlives its centre disposes harmlessly.
    base::Disposable orphan;
    {
        base::NotificationCenter shortLived;
        orphan = shortLived.observe("x", nullptr, [](const base::Notification&) {});
    }
    // Disposing after the centre is destroyed does nothing and still marks the Disposable as
    // disposed.
    orphan.dispose();
    EXPECT_TRUE(orphan.isDisposed());
}

TEST(NotificationCenter, AThrowingObserverIsLoggedAndTheOthersStillRun) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    base::NotificationCenter center;
    bool secondRan = false;
    center.addObserver("boom", nullptr, [](const base::Notification&) {
        throw std::runtime_error("observer failure");
    });
    center.addObserver("boom", nullptr, [&](const base::Notification&) { secondRan = true; });
    center.post("boom");
    EXPECT_TRUE(secondRan);
    // The exception message is logged exactly once.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("observer failure"), std::string::npos);
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovalsStayConsistent) {
    base::NotificationCenter center;
    std::atomic<int> permanentCalls{0};
    const auto permanent =
        center.addObserver("load", nullptr, [&](const base::Notification&) { ++permanentCalls; });
    constexpr int kThreads = 4;
    constexpr int kPosts = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                center.post("load", nullptr, {{"i", i}});
            }
        });
    }
    std::atomic<int> transientCalls{0};
    // The main thread adds and removes observers while the posters run. Whether a transient
    // observer catches a post depends on timing, so transientCalls is not checked.
    for (int i = 0; i < 200; ++i) {
        const auto token = center.addObserver("load", nullptr,
                                              [&](const base::Notification&) { ++transientCalls; });
        center.removeObserver(token);
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // 4 threads × 500 posts = 2000 deliveries, none lost to the concurrent changes.
    EXPECT_EQ(permanentCalls.load(), kThreads * kPosts);
    center.removeObserver(permanent);
    EXPECT_EQ(center.observerCount(), 0U);
}
