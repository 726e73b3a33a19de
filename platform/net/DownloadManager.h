#pragma once

// Downloads files to disk. At most `maxPerHost` transfers run at once per host (4 by default);
// more wait in order. Each file is received into a temporary file in its destination folder and
// renamed into place only after a complete, non-empty answer with a 2xx status, on the main
// thread, so a
// failed, cancelled or interrupted download (the process killed included) never touches the
// file that was there. The same destination is never fetched twice at once: a second request
// joins the transfer in flight and hears its result too.
//
// Main thread for every call; completions and progress are delivered on the main queue.

#include "platform/base/Expected.h"
#include "platform/net/NetError.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct DownloadRequest {
    std::string url;
    std::filesystem::path destination;
    /// Extended attributes (base::ExtendedAttributes names) set on the file before it is
    /// renamed into place, so that the file never appears without them.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t maxBytes = 32 * 1024 * 1024;
    /// An empty 2xx answer (a 204, a 200 without a body) is refused (EmptyBody) unless this
    /// is set: an empty file replacing a good one would pass for content.
    bool allowEmpty = false;
    double connectTimeout = 15.0;
    double totalTimeout = 300.0;
    /// Slower than lowSpeedBytesPerSecond for lowSpeedTime seconds: given up (TimedOut).
    long lowSpeedBytesPerSecond = 100;
    double lowSpeedTime = 30.0;
};

struct DownloadResult {
    std::filesystem::path path;
    long status = 0;
    std::uint64_t bytes = 0;
};

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    using DownloadId = std::uint64_t;
    using Completion = std::function<void(base::Expected<DownloadResult>)>;
    /// Bytes received so far and the announced total (0 when unknown).
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

    static constexpr std::size_t kDefaultMaxPerHost = 4;

    static std::shared_ptr<DownloadManager> make(std::size_t maxPerHost = kDefaultMaxPerHost);

    /// Queues a download. When the destination is already being fetched, the completion joins
    /// that transfer and its id is returned. A refused address completes (asynchronously) with
    /// its error and never touches the destination.
    DownloadId download(DownloadRequest request, Completion completion, Progress progress = {});

    /// Stops a download: its completions run with NetError::Cancelled and nothing is written.
    void cancel(DownloadId id);

    bool isInFlight(const std::filesystem::path& destination) const;
    /// Transfers running now (not waiting) for the host of `url`.
    std::size_t activeCount(const std::string& url) const;
    std::size_t pendingCount() const;

    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

private:
    explicit DownloadManager(std::size_t maxPerHost);

    struct Job;
    void startOrQueue(const std::shared_ptr<Job>& job);
    void start(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job, base::Expected<DownloadResult> result);
    void startWaiting(const std::string& host);
    void transferEnded(DownloadId id, int curlCode, long status, long redirects, bool tooLarge,
                       bool fileError, std::uint64_t bytes);

    std::size_t m_maxPerHost;
    DownloadId m_nextId = 1;
    std::map<DownloadId, std::shared_ptr<Job>> m_jobs;
    std::map<std::filesystem::path, DownloadId> m_byDestination;
    std::map<std::string, std::size_t> m_activePerHost;
    std::map<std::string, std::deque<std::shared_ptr<Job>>> m_waiting;
};

} // namespace net
