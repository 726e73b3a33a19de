// Content benchmarks.
//
// - hubCreate: the content hub made on the main thread as at launch, with the shipped
//   catalogue already archived (the second and later launches): "figure hub_create".
// - download: 200 files of 100 KB from a loopback server through the download manager
//   (4 transfers per host), against the curl command line fetching the same files 4 at a time
//   in one process (--parallel --parallel-max 4): "ratio download" is our time over curl's.

#include "content/TSNResourcesProvider.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/net/DownloadManager.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
constexpr std::size_t kFileBytes = 100 * 1024;

double gHubCreateMs = 0;
double gOursSeconds = 0;
double gCurlSeconds = 0;

void waitForQueue(const base::DispatchQueue& queue) {
    std::promise<void> done;
    queue.async([&done] { done.set_value(); });
    done.get_future().wait();
}

void hubCreate(benchmark::State& state) {
    testsupport::TempDir home;
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    {
        // The first launch archives the built-in lists.
        auto first = TSNResourcesProvider::providerWithContentListURL({});
        waitForQueue(first->artworksProvider()->processingQueue());
        waitForQueue(first->filtersProvider()->processingQueue());
    }
    double total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto hub = TSNResourcesProvider::providerWithContentListURL({});
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++count;
        benchmark::DoNotOptimize(hub);
        base::RunLoop::main().discardPendingWork();
    }
    gHubCreateMs = count > 0 ? total / static_cast<double>(count) : 0;
}
BENCHMARK(hubCreate)->Unit(benchmark::kMillisecond);

double runCurl(const std::vector<std::string>& urls, const std::filesystem::path& folder) {
    std::vector<std::string> args = {"curl", "--silent", "--fail", "--parallel",
                                     "--parallel-immediate", "--parallel-max", "4"};
    for (std::size_t index = 0; index < urls.size(); ++index) {
        args.push_back("-o");
        args.push_back((folder / ("c" + std::to_string(index))).string());
        args.push_back(urls[index]);
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "curl", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double runOurs(const std::vector<std::string>& urls, const std::filesystem::path& folder) {
    const auto manager = net::DownloadManager::make();
    int finished = 0;
    const auto start = Clock::now();
    for (std::size_t index = 0; index < urls.size(); ++index) {
        net::DownloadRequest request;
        request.url = urls[index];
        request.destination = folder / ("o" + std::to_string(index));
        manager->download(request, [&finished](auto) { ++finished; });
    }
    base::RunLoop::main().runUntil([&] { return finished == static_cast<int>(urls.size()); }, 120);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void download(benchmark::State& state) {
    testsupport::LoopbackServer server(testsupport::LoopbackServer::KeepAlive::On);
    server.server().set_keep_alive_max_count(100000);
    const std::string body(kFileBytes, 'x');
    server.server().Get(R"(/f/(\d+))", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.start();
    std::vector<std::string> urls;
    for (int index = 0; index < kFiles; ++index) {
        urls.push_back(server.url("/f/" + std::to_string(index)));
    }
    testsupport::TempDir folder;
    double ours = 1e9;
    double curl = 1e9;
    for (auto _ : state) {
        ours = std::min(ours, runOurs(urls, folder.path()));
        curl = std::min(curl, runCurl(urls, folder.path()));
    }
    gOursSeconds = ours;
    gCurlSeconds = curl;
    state.counters["ours_ms"] = ours * 1000;
    state.counters["curl_ms"] = curl * 1000;
}
BENCHMARK(download)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("figure hub_create = %.2f ms\n", gHubCreateMs);
    if (gCurlSeconds > 0 && gOursSeconds < 1e9) {
        std::printf("ratio download = %.3f\n", gOursSeconds / gCurlSeconds);
    }
    return 0;
}
