#include "platform/sys/FolderWatcher.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

namespace {

// Asking a watcher to stop must not wait for its thread: the photo store asks on the main
// thread when it is let go, and the thread may be in its callback, or waiting for a core.
TEST(FolderWatcherTest, AStopRequestWaitsForNothingAndNoChangeIsToldAfterIt) {
    testsupport::TempDir folder;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int calls = 0;
    std::promise<void> entered;
    sys::FolderWatcher watcher([&] {
        std::unique_lock lock(mutex);
        if (++calls == 1) {
            entered.set_value();
        }
        changed.wait(lock, [&] { return release; });
    });
    ASSERT_TRUE(watcher.start());
    watcher.watch({folder.path()});
    std::ofstream(folder.path() / "first.jpg") << "x";
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // The callback is held: a request that waited for the thread would never return.
    watcher.requestStop();
    EXPECT_FALSE(watcher.isRunning());
    std::ofstream(folder.path() / "second.jpg") << "x";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    watcher.stop();
    EXPECT_EQ(calls, 1);
    // Stopped for good: watching again is ignored.
    watcher.watch({folder.path()});
    EXPECT_TRUE(watcher.watchedFolders().empty());
}

} // namespace
