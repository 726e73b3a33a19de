// Content benchmarks.
//
// - hubCreate: the content hub made on the main thread as at launch, with the shipped
//   catalogue already archived (the second and later launches): "figure hub_create".
// - download: 200 files of 100 KB from a loopback server through the download manager
//   (4 transfers per host), against libcurl's multi interface in this process as its users
//   write it: one multi handle kept for the whole run (its connection cache keeps the
//   connections open between runs, as the download manager keeps its own), 4 transfers at a
//   time, the same request (any content encoding libcurl decodes, as ours asks), each body
//   written to its own file in the same folder. Both use the same libcurl; the
//   reference does not write a temporary file and rename it, so it does a little less than
//   ours. Ours and the reference run in turn: "ratio download" is our time over libcurl's
//   (medians).

#include "content/TSNResourcesProvider.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/net/DownloadManager.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include "bench/support/Headlines.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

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

/// The reference: libcurl's multi interface, 4 transfers at a time, connections kept.
class CurlMulti {
public:
    CurlMulti() : m_multi(curl_multi_init()) {
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
        for (CURL*& easy : m_easy) {
            easy = curl_easy_init();
        }
    }
    ~CurlMulti() {
        for (CURL* easy : m_easy) {
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(m_multi);
    }
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    /// Seconds to fetch every url into folder / "c<index>"; 0 when one failed.
    double run(const std::vector<std::string>& urls, const std::filesystem::path& folder) {
        const auto start = Clock::now();
        std::size_t next = 0;
        std::size_t running = 0;
        bool failed = false;
        std::FILE* files[kParallel] = {};
        const auto startTransfer = [&](std::size_t slot) {
            files[slot] = std::fopen((folder / ("c" + std::to_string(next))).c_str(), "wb");
            CURL* easy = m_easy[slot];
            curl_easy_setopt(easy, CURLOPT_URL, urls[next].c_str());
            // The same request as ours: any encoding the library can decode.
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlMulti::write);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, files[slot]);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(slot));
            curl_multi_add_handle(m_multi, easy);
            ++next;
            ++running;
        };
        for (std::size_t slot = 0; slot < kParallel && next < urls.size(); ++slot) {
            startTransfer(slot);
        }
        while (running > 0) {
            int active = 0;
            curl_multi_perform(m_multi, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                char* slotValue = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slotValue);
                const auto slot = reinterpret_cast<std::size_t>(slotValue);
                failed = failed || message->data.result != CURLE_OK;
                curl_multi_remove_handle(m_multi, message->easy_handle);
                std::fclose(files[slot]);
                --running;
                if (next < urls.size()) {
                    startTransfer(slot);
                }
            }
            if (running > 0) {
                curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
            }
        }
        return failed ? 0.0 : benchsupport::secondsSince(start);
    }

private:
    static constexpr std::size_t kParallel = 4;
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* file) {
        return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
    }
    CURLM* m_multi;
    CURL* m_easy[kParallel] = {};
};

// `manager` is kept between runs, as the application keeps its one.
double runOurs(net::DownloadManager& manager, const std::vector<std::string>& urls,
               const std::filesystem::path& folder) {
    int finished = 0;
    const auto start = Clock::now();
    for (std::size_t index = 0; index < urls.size(); ++index) {
        net::DownloadRequest request;
        request.url = urls[index];
        request.destination = folder / ("o" + std::to_string(index));
        manager.download(request, [&finished](auto) { ++finished; });
    }
    base::RunLoop::main().runUntil([&] { return finished == static_cast<int>(urls.size()); }, 120);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void download(benchmark::State& state) {
    testsupport::LoopbackServer server(testsupport::LoopbackServer::KeepAlive::On);
    server.server().set_keep_alive_max_count(100000);
    // A server thread stays with each kept connection: enough threads for ours and the
    // reference's connections at once, so that neither waits for the other's to time out.
    server.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
    const std::string body(kFileBytes, 'x');
    server.server().Get(R"(/f/(\d+))",
                        [&body](const httplib::Request&, httplib::Response& response) {
                            response.set_content(body, "application/octet-stream");
                        });
    server.start();
    std::vector<std::string> urls;
    for (int index = 0; index < kFiles; ++index) {
        urls.push_back(server.url("/f/" + std::to_string(index)));
    }
    testsupport::TempDir folder;
    const auto manager = net::DownloadManager::make();
    CurlMulti reference;
    // The first run of each opens the connections.
    runOurs(*manager, urls, folder.path());
    reference.run(urls, folder.path());
    std::vector<double> ours;
    std::vector<double> curl;
    for (auto _ : state) {
        ours.push_back(runOurs(*manager, urls, folder.path()));
        curl.push_back(reference.run(urls, folder.path()));
    }
    gOursSeconds = benchsupport::median(ours);
    gCurlSeconds = benchsupport::median(curl);
    state.counters["ours_ms"] = gOursSeconds * 1000;
    state.counters["libcurl_ms"] = gCurlSeconds * 1000;
}
BENCHMARK(download)->Unit(benchmark::kMillisecond)->Iterations(9);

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
    if (gCurlSeconds > 0 && gOursSeconds > 0) {
        benchsupport::printRatio("download", gOursSeconds / gCurlSeconds);
    }
    return 0;
}
