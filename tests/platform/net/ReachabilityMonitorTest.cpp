/*
 * Exercises ReachabilityMonitor in four ways: turning lists of interfaces into a status, reading
 * the host's real interfaces, the start/stop cycle of the shared monitor, and two scenarios that
 * replace its source with a fake. The fake, NetworkComingUpDuringTheFirstRead, hands out an
 * eventfd as its subscription and signals that descriptor during its first status read, so a
 * change arrives while start is still reading. The tests that use the fake stop the shared monitor
 * first. They pump the main run loop until the callback fires or the 20.0 limit passed to runUntil
 * runs out, then stop the monitor and clear the test source so later tests get the real one.
 */
#include "platform/net/ReachabilityMonitor.h"

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>

using net::NetworkInterface;
using net::ReachabilityMonitor;
using net::ReachabilityStatus;
using Kind = NetworkInterface::Kind;

namespace {

/// A network that comes up while its first status is read: the first read signals a change on
/// the subscription and answers "not reachable", every later read "reachable".
struct NetworkComingUpDuringTheFirstRead {
    // The eventfd handed out by the subscribe function, or -1 until then; a read before
    // subscribing signals nothing. The fields are atomic because the background test reads status
    // off the main thread.
    std::atomic<int> subscription{-1};
    // Counts status reads so that only the first one signals a change.
    std::atomic<int> reads{0};
    // Latches true once any read runs on the main thread; the background test expects it to stay
    // false.
    std::atomic<bool> readOnMain{false};

    ReachabilityMonitor::Source source() {
        return ReachabilityMonitor::Source{
            [this] {
                // Nonblocking eventfd; the write in the first read makes it readable.
                const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
                subscription = fd;
                return fd;
            },
            [this] {
                // OR-ing keeps an earlier true even if later reads happen elsewhere.
                readOnMain = readOnMain || base::isMainThread();
                // Post-increment: the first call sees 0 and falls through to signal, and every
                // later call sees 1 or more and answers ReachableViaWiFi.
                if (reads++ > 0) {
                    return ReachabilityStatus::ReachableViaWiFi;
                }
                // Loaded once so the check and the write use the same descriptor.
                if (const int fd = subscription.load(); fd >= 0) {
                    // An eventfd write must be exactly one 8-byte counter value; a shorter write
                    // fails.
                    const std::uint64_t one = 1;
                    EXPECT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
                }
                // The first answer is the old state, so start reports NotReachable even though a
                // change is already pending.
                return ReachabilityStatus::NotReachable;
            }};
    }
};

// From the table: loopback never counts, and a wired or wireless interface counts only with both
// flags set. Wired is reported as ReachableViaWiFi. Wireless wins over mobile broadband, and
// mobile broadband is used when the wired interface lacks its second flag.
TEST(ReachabilityMonitorTest, StatusFromInterfacesAndDefaultRoutes) {
    // The two booleans follow name and kind; ethDown clears the first and ethNoRoute the second,
    // and either alone keeps eth from counting.
    const NetworkInterface lo{"lo", Kind::Loopback, true, true};
    const NetworkInterface eth{"eth0", Kind::Wired, true, true};
    const NetworkInterface ethDown{"eth0", Kind::Wired, false, true};
    const NetworkInterface ethNoRoute{"eth0", Kind::Wired, true, false};
    const NetworkInterface wifi{"wlan0", Kind::Wireless, true, true};
    const NetworkInterface wwan{"wwan0", Kind::MobileBroadband, true, true};
    struct Case {
        std::vector<NetworkInterface> interfaces;
        ReachabilityStatus expected;
    };
    const std::vector<Case> cases = {
        {{}, ReachabilityStatus::NotReachable},
        {{lo}, ReachabilityStatus::NotReachable},
        {{lo, ethDown}, ReachabilityStatus::NotReachable},
        {{lo, ethNoRoute}, ReachabilityStatus::NotReachable},
        {{lo, eth}, ReachabilityStatus::ReachableViaWiFi},
        {{wifi}, ReachabilityStatus::ReachableViaWiFi},
        {{wwan}, ReachabilityStatus::ReachableViaWWAN},
        {{wwan, wifi}, ReachabilityStatus::ReachableViaWiFi},
        {{wwan, ethNoRoute}, ReachabilityStatus::ReachableViaWWAN},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // The index is streamed so a failure names its row.
        EXPECT_EQ(ReachabilityMonitor::classify(cases[index].interfaces), cases[index].expected)
            << "case " << index;
    }
}

// Depends on the host: it needs an interface named "lo" and a status other than Unknown.
TEST(ReachabilityMonitorTest, ReadsTheKernelsInterfaces) {
    const auto interfaces = ReachabilityMonitor::readInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    const auto loopback = std::find_if(interfaces->begin(), interfaces->end(),
                                       [](const auto& item) { return item.name == "lo"; });
    ASSERT_NE(loopback, interfaces->end());
    EXPECT_EQ(loopback->kind, Kind::Loopback);
    EXPECT_NE(ReachabilityMonitor::currentStatus(), ReachabilityStatus::Unknown);
}

// Uses the process-wide monitor, so the state checked here is shared with the other tests.
TEST(ReachabilityMonitorTest, StartReturnsTheCurrentStatusAndStops) {
    auto& monitor = ReachabilityMonitor::shared();
    const auto status = monitor.start([](ReachabilityStatus) {});
    EXPECT_EQ(status, ReachabilityMonitor::currentStatus());
    EXPECT_TRUE(monitor.isRunning());
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}

TEST(ReachabilityMonitorTest, AChangeWhileTheStatusIsReadIsHeard) {
    auto& monitor = ReachabilityMonitor::shared();
    // Start from a stopped monitor whatever an earlier test left behind.
    monitor.stop();
    // The network comes up while the monitor reads the status: the change reaches whoever has
    // subscribed by then, as the kernel's notifications do.
    NetworkComingUpDuringTheFirstRead network;
    // Installed before start so that both the subscription and the first read go to the fake.
    monitor.setSourceForTesting(network.source());
    std::optional<ReachabilityStatus> reported;
    // Start returns the first read's answer; the callback should later get ReachableViaWiFi, from
    // the second read that the signalled eventfd causes.
    EXPECT_EQ(monitor.start([&](ReachabilityStatus now) { reported = now; }),
              ReachabilityStatus::NotReachable);
    // Callbacks are delivered on the main loop, so it must be pumped for reported to be set.
    base::RunLoop::main().runUntil([&] { return reported.has_value(); }, 20.0);
    monitor.stop();
    // Cleared before the assertions, because a failing ASSERT returns early and would leave the
    // fake installed.
    monitor.setSourceForTesting(std::nullopt);
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, ReachabilityStatus::ReachableViaWiFi);
}

TEST(ReachabilityMonitorTest, StartingInTheBackgroundReadsOffTheMainThreadAndReportsEachStatus) {
    auto& monitor = ReachabilityMonitor::shared();
    monitor.stop();
    // As above, the network comes up while the first status is read; that read is the
    // monitor's, not the main thread's, and both statuses arrive on the main queue.
    NetworkComingUpDuringTheFirstRead network;
    monitor.setSourceForTesting(network.source());
    std::vector<ReachabilityStatus> reported;
    // No synchronous status here: every read, including the first, happens off the main thread,
    // and each result is posted to the main queue.
    monitor.startInBackground([&](ReachabilityStatus now) {
        EXPECT_TRUE(base::isMainThread());
        reported.push_back(now);
    });
    // Two reports are expected: the first read's and the one after the signal.
    base::RunLoop::main().runUntil([&] { return reported.size() >= 2; }, 20.0);
    monitor.stop();
    monitor.setSourceForTesting(std::nullopt);
    // False proves no read ran on the main thread.
    EXPECT_FALSE(network.readOnMain);
    // Order matters: the first read's NotReachable must arrive before the change.
    EXPECT_EQ(reported, (std::vector<ReachabilityStatus>{ReachabilityStatus::NotReachable,
                                                         ReachabilityStatus::ReachableViaWiFi}));
}

} // namespace
