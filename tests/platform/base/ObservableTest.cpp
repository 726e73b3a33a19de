/*
 * Covers base::Observable<T>, which calls each subscriber with the current value on subscribe and
 * again on every set or assignment, equal values included. Subscriptions are Disposables that can
 * be ended from inside a delivery, kept in a DisposeBag or ScopedDisposable, or outlive the
 * observable itself. The tests also fix the rules for re-entrant delivery: a subscriber added
 * mid-delivery gets the current value once, and a nested set leaves every subscriber on the newest
 * value. map and bind follow the source until the derived side is gone.
 */
#include "platform/base/Observable.h"
#include "platform/base/Disposable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(Observable, DeliversTheCurrentValueAtOnceThenEveryAssignmentEqualOnesIncluded) {
    base::Observable<int> value(3);
    std::vector<int> seen;
    // Subscribing delivers the current value, 3, at once.
    base::Disposable subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<int>{3});
    value.set(4);
    // Setting an equal value still notifies.
    value.set(4);
    value = 5;
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 4, 5}));
    EXPECT_EQ(value.get(), 5);
    subscription.dispose();
    value.set(6);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 4, 5}));
    EXPECT_EQ(value.subscriberCount(), 0U);
}

TEST(Observable, SubscribersMayDisposeThemselvesOrLaterOnesDuringDelivery) {
    base::Observable<int> value(0);
    std::vector<std::string> calls;
    base::Disposable first;
    base::Disposable third;
    first = value.subscribe([&](const int& v) {
        calls.push_back("first " + std::to_string(v));
        if (v == 1) {
            // Disposing inside a delivery stops this subscriber, and the not-yet-called third,
            // from receiving 1.
            first.dispose();
            third.dispose();
        }
    });
    const base::Disposable second =
        value.subscribe([&](const int& v) { calls.push_back("second " + std::to_string(v)); });
    third = value.subscribe([&](const int& v) { calls.push_back("third " + std::to_string(v)); });
    // Clears the three initial 0 deliveries made on subscribe.
    calls.clear();
    value.set(1);
    value.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "second 2"}));
    // dispose is callable on a const Disposable.
    second.dispose();
}

TEST(Observable, ASubscriberAddedDuringDeliveryGetsTheCurrentValueOnceAndNotThatDelivery) {
    base::Observable<std::string> name("a");
    std::vector<std::string> late;
    base::DisposeBag bag;
    bool added = false;
    name.subscribe([&](const std::string& v) {
            if (v == "b" && !added) {
                added = true;
                // The late subscriber receives "b" once, when it subscribes, and not again from
                // the delivery in progress.
                name.subscribe([&](const std::string& w) { late.push_back(w); }).disposedBy(bag);
            }
        })
        .disposedBy(bag);
    name.set("b");
    EXPECT_EQ(late, std::vector<std::string>{"b"});
    name.set("c");
    EXPECT_EQ(late, (std::vector<std::string>{"b", "c"}));
}

TEST(Observable, AnAssignmentFromInsideADeliveryLeavesEverySubscriberOnTheNewestValue) {
    base::Observable<int> value(0);
    std::vector<int> firstSeen;
    std::vector<int> secondSeen;
    base::DisposeBag bag;
    value
        .subscribe([&](const int& v) {
            firstSeen.push_back(v);
            if (v < 0) {
                // Setting inside a delivery starts a delivery of the newer value.
                value.set(0); // clamp
            }
        })
        .disposedBy(bag);
    value.subscribe([&](const int& v) { secondSeen.push_back(v); }).disposedBy(bag);
    value.set(-5);
    EXPECT_EQ(value.get(), 0);
    // 0 comes from subscribing, -5 from the outer set and 0 from the nested set.
    EXPECT_EQ(firstSeen, (std::vector<int>{0, -5, 0}));
    // The second subscriber is never called with -5, because the nested 0 supersedes it before its
    // turn.
    EXPECT_EQ(secondSeen, (std::vector<int>{0, 0})); // never left on the stale -5
}

TEST(Observable, ADisposeBagEndsSubscriptionsWithItsOwner) {
    base::Observable<double> progress(0.0);
    std::vector<double> seen;
    {
        struct Owner {
            base::DisposeBag bag;
        } owner;
        progress.subscribe([&](const double& v) { seen.push_back(v); }).disposedBy(owner.bag);
        progress.set(0.5);
    }
    progress.set(1.0);
    // The bag ended the subscription when the owner left scope, so 1.0 was not seen.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(progress.subscriberCount(), 0U);

    base::ScopedDisposable scoped = progress.subscribe([&](const double& v) { seen.push_back(v); });
    // The new scoped subscription received the current 1.0 on subscribe, and reassigning ends it
    // before the set to 2.0.
    scoped = base::ScopedDisposable(); // reassigning disposes the old one
    progress.set(2.0);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(Observable, SubscriptionsMayOutliveTheObservableAndAnObserverMayDestroyIt) {
    auto owned = std::make_unique<base::Observable<int>>(1);
    std::vector<int> seen;
    const base::Disposable subscription = owned->subscribe([&](const int& v) {
        seen.push_back(v);
        if (v == 2) {
            // The observable is destroyed during its own delivery. The other subscriber still
            // receives -2 afterwards.
            owned.reset(); // destroyed in the middle of its own delivery
        }
    });
    const base::Disposable other = owned->subscribe([&](const int& v) { seen.push_back(-v); });
    owned->set(2);
    EXPECT_EQ(owned, nullptr);
    // 1 and -1 come from subscribing; 2 and -2 come from the set.
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, -2}));
    subscription.dispose(); // the observable is gone: nothing happens
    other.dispose();
}

TEST(Observable, MapFollowsTheSourceAndStopsWhenTheDerivedOneIsGone) {
    base::Observable<int> count(2);
    std::vector<std::string> labels;
    {
        base::Observable<std::string> label =
            count.map([](const int& n) { return std::to_string(n) + " photos"; });
        EXPECT_EQ(label.get(), "2 photos");
        base::DisposeBag bag;
        label.subscribe([&](const std::string& text) { labels.push_back(text); }).disposedBy(bag);
        count.set(3);
        EXPECT_EQ(label.get(), "3 photos");
        EXPECT_EQ(count.subscriberCount(), 1U);
    }
    // Destroying the derived observable removes its subscription from the source.
    EXPECT_EQ(count.subscriberCount(), 0U);
    count.set(4);
    EXPECT_EQ(labels, (std::vector<std::string>{"2 photos", "3 photos"}));
}

TEST(Observable, BindPushesValuesIntoAnotherObservableOrASetter) {
    base::Observable<bool> source(true);
    int setterCalls = 0;
    base::DisposeBag bag;
    source.bind([&](const bool&) { ++setterCalls; }).disposedBy(bag);
    {
        base::Observable<bool> target(false);
        // bind sets the target to the source's current value at once.
        source.bind(target).disposedBy(bag);
        EXPECT_TRUE(target.get());
        source.set(false);
        EXPECT_FALSE(target.get());
    }
    source.set(true); // the target is gone: skipped without harm
    // One call on binding, then one for false and one for true: 3.
    EXPECT_EQ(setterCalls, 3);
}
