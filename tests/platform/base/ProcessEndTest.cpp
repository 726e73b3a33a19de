#include "platform/base/DispatchQueue.h"
#include "platform/base/ProcessEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What happens at the end of a child process, a line each, in order.
std::string g_processEndLogPath;

void noteProcessEnd(const char* what) {
    std::ofstream(g_processEndLogPath, std::ios::app) << what << '\n';
}

// A static like the font and resource caches: made before the pool, destroyed by the exit.
struct ProcessEndWitness {
    ~ProcessEndWitness() {
        if (!g_processEndLogPath.empty()) {
            noteProcessEnd("statics destroyed");
        }
    }
};
ProcessEndWitness g_processEndWitness;

std::atomic<bool> g_processEndBegun{false};

std::vector<std::string> processEndLog(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The log of the child of the test process `parent` (the child runs the test anew, in a
// process of its own, so it cannot be handed a folder the parent made).
std::filesystem::path processEndLogOf(pid_t parent, bool endExplicitly) {
    return std::filesystem::temp_directory_path() /
           ("tsn-process-end-" + std::to_string(parent) + (endExplicitly ? "-main" : "-exit"));
}

// In the child: a job that is still running when the process begins to end, and a job queued
// only after that. `endExplicitly` ends background work as main does; otherwise the child just
// exits and the pool's own exit handler has to do it.
[[noreturn]] void endWhileAJobRuns(bool endExplicitly) {
    g_processEndLogPath = processEndLogOf(::getppid(), endExplicitly).string();
    std::atomic<bool> started{false};
    base::DispatchQueue::global(base::QueuePriority::Low).async([&started] {
        started = true;
        while (!g_processEndBegun) {
            std::this_thread::yield();
        }
        // Long beside the few microseconds the exit needs to reach the statics.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        noteProcessEnd("job ended");
    });
    while (!started) {
        std::this_thread::yield();
    }
    // Registered after the pool was made, so it runs before the pool's own exit handler.
    std::atexit([] { g_processEndBegun = true; });
    if (endExplicitly) {
        g_processEndBegun = true;
        base::endBackgroundWork();
        base::DispatchQueue::global().async([] { noteProcessEnd("late job ran"); });
    }
    std::exit(0);
}

TEST(ProcessEndTest, StaticsGoOnlyAfterTheRunningJobsEndedAndLaterJobsNeverRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool endExplicitly : {false, true}) {
        SCOPED_TRACE(endExplicitly ? "ended as main returns" : "ended by the exit handler");
        const auto log = processEndLogOf(::getpid(), endExplicitly);
        std::filesystem::remove(log);
        EXPECT_EXIT(endWhileAJobRuns(endExplicitly), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(processEndLog(log), (std::vector<std::string>{"job ended", "statics destroyed"}));
        std::filesystem::remove(log);
    }
}

} // namespace
