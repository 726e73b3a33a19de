/*
 * Fetches URLs into files, one job per normalized destination. download() joins a request to the
 * existing job for that destination or makes a new one, which runs at once or waits in a per-host
 * queue. start() receives into a hidden temporary file beside the destination through a
 * FileTransfer on the shared TransferEngine, whose callbacks return to the main queue through a
 * weak pointer. transferEnded() checks the outcome, tags the file and moves it into place, and
 * finish() removes leftovers, frees the host slot, runs the completions and starts jobs waiting
 * for that host.
 */
#include "platform/net/DownloadManager.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/net/TransferEngine.h"
#include "platform/net/Url.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace net {
namespace {

constexpr std::string_view kDownloadManagerLog = "download";
/// Progress reports per transfer are at most this many per second.
constexpr double kProgressInterval = 0.1;

base::Error netError(NetError error, std::string message = {}) {
    return base::Error(make_error_code(error), std::move(message));
}

// Holds plain values only, since the ended callback copies it into a task on the main queue.
struct TransferOutcome {
    int curlCode = 0;
    long status = 0;
    long redirects = 0;
    bool tooLarge = false;
    bool fileError = false;
    std::uint64_t bytes = 0;
};

// Writes a response body to a file descriptor it owns, stopping at a non-2xx status, past m_cap
// bytes or on a write error, and reports the end through m_ended; the descriptor is closed on
// finishing or on destruction, whichever comes first.
class FileTransfer final : public detail::Transfer {
public:
    using Ended = std::function<void(TransferOutcome)>;
    using Progressed = std::function<void(std::uint64_t, std::uint64_t)>;

    FileTransfer(int fd, std::size_t cap, Ended ended, Progressed progressed)
        : m_fd(fd), m_cap(cap), m_ended(std::move(ended)), m_progressed(std::move(progressed)) {}

    ~FileTransfer() override { closeFile(); }

    bool onData(const char* data, std::size_t size) override {
        // The status is read once, at the first chunk and before anything is written, so an error
        // page leaves the file empty.
        if (m_bytes == 0 && !m_statusChecked) {
            m_statusChecked = true;
            const long status = responseStatus();
            if (status < 200 || status > 299) {
                // An error page is never content: stop reading it.
                m_badStatus = true;
                return false;
            }
        }
        // A chunk that would pass the cap is refused whole: with cap 100 and 90 bytes received, a
        // 20-byte chunk writes nothing and m_bytes stays 90.
        if (m_bytes + size > m_cap) {
            m_tooLarge = true;
            return false;
        }
        std::size_t written = 0;
        // write may take only part of the chunk or be interrupted by a signal; it is repeated
        // until every byte is on disk.
        while (written < size) {
            const ssize_t result = ::write(m_fd, data + written, size - written);
            if (result < 0) {
                if (errno == EINTR) {
                    continue;
                }
                m_fileError = true;
                return false;
            }
            written += static_cast<std::size_t>(result);
        }
        m_bytes += size;
        return true;
    }

    bool onProgress(std::uint64_t received, std::uint64_t total) override {
        if (!m_progressed) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        // m_lastProgress starts at the clock's epoch, so the first call reports; after that
        // reports come at most every 0.1 s, plus once for the last byte of a known total, which
        // m_lastReported keeps from repeating.
        if (now - m_lastProgress >= std::chrono::duration<double>(kProgressInterval) ||
            (total != 0 && received == total && received != m_lastReported)) {
            m_lastProgress = now;
            m_lastReported = received;
            m_progressed(received, total);
        }
        return true;
    }

    void onFinished(CURLcode code) override {
        // Closing first means the file is complete on disk before the main thread tags and renames
        // it.
        closeFile();
        TransferOutcome outcome;
        outcome.curlCode = static_cast<int>(code);
        outcome.status = responseStatus();
        outcome.redirects = redirectCount();
        outcome.tooLarge = m_tooLarge;
        outcome.fileError = m_fileError;
        outcome.bytes = m_bytes;
        // When stopping at a bad status ended the transfer with an error code, clearing it lets
        // transferEnded judge by the status, so a 404 becomes HttpStatus "HTTP 404".
        if (m_badStatus && code != CURLE_OK) {
            outcome.curlCode = CURLE_OK; // the status tells what went wrong
        }
        if (m_ended) {
            m_ended(outcome);
        }
    }

private:
    void closeFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    int m_fd;
    std::size_t m_cap;
    Ended m_ended;
    Progressed m_progressed;
    std::uint64_t m_bytes = 0;
    bool m_statusChecked = false;
    bool m_badStatus = false;
    bool m_tooLarge = false;
    bool m_fileError = false;
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::uint64_t m_lastReported = 0;
};

} // namespace

// Shared by m_jobs, the host queue and main-queue tasks. running means the job holds a slot in
// m_activePerHost, and it is set even when the temporary file could not be made; transferId stays
// 0 until the engine accepts the transfer.
struct DownloadManager::Job {
    DownloadId id = 0;
    DownloadRequest request;
    std::string host;
    std::vector<Completion> completions;
    std::vector<Progress> progress;
    bool cancelled = false;
    bool running = false;
    std::filesystem::path temporary;
    detail::TransferEngine::Id transferId = 0;
};

// The constructor is private so every manager lives in a shared_ptr, which weak_from_this needs.
std::shared_ptr<DownloadManager> DownloadManager::make(std::size_t maxPerHost) {
    return std::shared_ptr<DownloadManager>(new DownloadManager(maxPerHost));
}

// Zero would never let a job start, so it counts as 1.
DownloadManager::DownloadManager(std::size_t maxPerHost)
    : m_maxPerHost(maxPerHost == 0 ? 1 : maxPerHost) {}

// An ended callback that still runs after this finds the weak pointer expired and only removes its
// temporary file.
DownloadManager::~DownloadManager() {
    for (auto& [id, job] : m_jobs) {
        static_cast<void>(id);
        if (job->running) {
            detail::TransferEngine::shared().cancel(job->transferId);
        }
    }
}

DownloadManager::DownloadId DownloadManager::download(DownloadRequest request,
                                                      Completion completion, Progress progress) {
    TSN_ASSERT_MAIN_THREAD();
    const auto destination = request.destination.lexically_normal();
    if (const auto existing = m_byDestination.find(destination);
        existing != m_byDestination.end()) {
        // Joining: the completion, and the progress listener if any, ride along with the existing
        // job, whose id is returned.
        auto& job = m_jobs.at(existing->second);
        job->completions.push_back(std::move(completion));
        if (progress) {
            job->progress.push_back(std::move(progress));
        }
        return job->id;
    }
    auto job = std::make_shared<Job>();
    job->id = m_nextId++;
    job->request = std::move(request);
    job->request.destination = destination;
    job->host = Url::hostKey(job->request.url);
    job->completions.push_back(std::move(completion));
    if (progress) {
        job->progress.push_back(std::move(progress));
    }
    // A refused URL or a destination without a file name is never stored: its completions get the
    // error, carrying the redacted URL, on the main queue, and its id names nothing that cancel
    // can find.
    if (const auto refused = Url::check(job->request.url);
        refused || destination.filename().empty()) {
        if (refused) {
            Url::logRefusalOnce(job->request.url);
        }
        const base::Error error = netError(refused.value_or(NetError::FileError),
                                           Url::redacted(job->request.url));
        auto completions = std::move(job->completions);
        base::DispatchQueue::main().async([completions = std::move(completions), error] {
            for (const auto& done : completions) {
                if (done) {
                    done(error);
                }
            }
        });
        return job->id;
    }
    m_jobs.emplace(job->id, job);
    m_byDestination.emplace(destination, job->id);
    startOrQueue(job);
    return job->id;
}

void DownloadManager::startOrQueue(const std::shared_ptr<Job>& job) {
    // operator[] starts a new host at 0; with maxPerHost 4, a fifth job for the same host waits in
    // m_waiting.
    auto& active = m_activePerHost[job->host];
    if (active >= m_maxPerHost) {
        m_waiting[job->host].push_back(job);
        return;
    }
    ++active;
    start(job);
}

void DownloadManager::start(const std::shared_ptr<Job>& job) {
    const auto& destination = job->request.destination;
    const auto folder = destination.parent_path();
    // A failure here is only logged; mkostemps then fails and the job ends with a file error.
    if (const auto error = base::Files::createDirectories(folder)) {
        base::Log::warning(kDownloadManagerLog, "cannot create the folder for " +
                                             destination.filename().string() + ": " +
                                             error.message());
    }
    // Six X's before the 5-character ".part" suffix are filled in by mkostemps to make a unique
    // hidden name; O_CLOEXEC keeps the descriptor out of child processes.
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX.part"))
                              .string();
    const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        // Reported asynchronously as a file error, like a real transfer end; running is set so
        // that finish frees the host slot.
        const auto id = job->id;
        base::DispatchQueue::main().async([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) {
                self->transferEnded(id, CURLE_WRITE_ERROR, 0, 0, false, true, 0);
            }
        });
        job->running = true;
        return;
    }
    job->temporary = pattern;
    job->running = true;

    const std::weak_ptr<DownloadManager> weak = weak_from_this();
    const DownloadId id = job->id;
    const auto temporary = job->temporary;
    // The temporary path is captured so that the file is removed even when the manager is already
    // gone.
    auto ended = [weak, id, temporary](TransferOutcome outcome) {
        base::DispatchQueue::main().async([weak, id, temporary, outcome] {
            if (auto self = weak.lock()) {
                self->transferEnded(id, outcome.curlCode, outcome.status, outcome.redirects,
                                    outcome.tooLarge, outcome.fileError, outcome.bytes);
            } else {
                base::Files::removeRecursive(temporary);
            }
        });
    };
    FileTransfer::Progressed progressed;
    if (!job->progress.empty()) {
        progressed = [weak, id](std::uint64_t received, std::uint64_t total) {
            base::DispatchQueue::main().async([weak, id, received, total] {
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                const auto it = self->m_jobs.find(id);
                if (it == self->m_jobs.end() || it->second->cancelled) {
                    return;
                }
                // Copied so that a listener which cancels or joins cannot change the list while it
                // is walked.
                const auto reports = it->second->progress;
                for (const auto& report : reports) {
                    report(received, total);
                }
            });
        };
    }
    auto transfer = std::make_shared<FileTransfer>(fd, job->request.maxBytes, std::move(ended),
                                                   std::move(progressed));
    detail::TransferOptions options;
    options.connectTimeout = job->request.connectTimeout;
    options.totalTimeout = job->request.totalTimeout;
    options.maxBodyBytes = job->request.maxBytes;
    options.lowSpeedBytesPerSecond = job->request.lowSpeedBytesPerSecond;
    options.lowSpeedTime = job->request.lowSpeedTime;
    // onFinished closes the file and posts the end to the main queue, so transferEnded still runs
    // later, never from inside this call.
    if (!transfer->configure(job->request.url, options, !job->progress.empty())) {
        transfer->onFinished(CURLE_FAILED_INIT);
        return;
    }
    job->transferId = detail::TransferEngine::shared().add(std::move(transfer));
}

void DownloadManager::transferEnded(DownloadId id, int curlCode, long status, long redirects,
                                    bool tooLarge, bool fileError, std::uint64_t bytes) {
    TSN_ASSERT_MAIN_THREAD();
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end()) {
        return;
    }
    const auto job = it->second;
    const auto code = static_cast<CURLcode>(curlCode);
    // Checks run in order and the first failure wins: cancellation, transport or file failure,
    // invalid status, non-2xx, empty body, attributes, move; each failure goes through finish,
    // which removes the temporary file.
    if (job->cancelled) {
        finish(job, netError(NetError::Cancelled));
        return;
    }
    if (code != CURLE_OK || tooLarge || fileError) {
        finish(job, base::Error(make_error_code(detail::Transfer::errorFor(code, redirects,
                                                                           tooLarge, fileError)),
                                curl_easy_strerror(code)));
        return;
    }
    if (!detail::Transfer::isValidStatus(status)) {
        finish(job, netError(NetError::BadResponse, "status " + std::to_string(status)));
        return;
    }
    if (status < 200 || status > 299) {
        finish(job, netError(NetError::HttpStatus, "HTTP " + std::to_string(status)));
        return;
    }
    if (bytes == 0 && !job->request.allowEmpty) {
        finish(job, netError(NetError::EmptyBody, "HTTP " + std::to_string(status)));
        return;
    }
    for (const auto& [name, value] : job->request.attributes) {
        if (const auto error = base::ExtendedAttributes::setString(job->temporary, name, value)) {
            finish(job, netError(NetError::FileError, "cannot tag the file: " + error.message()));
            return;
        }
    }
    if (const auto error = base::Files::moveItem(job->temporary, job->request.destination)) {
        finish(job, netError(NetError::FileError, "cannot move the file into place: " +
                                                      error.message()));
        return;
    }
    // The file is at the destination now; clearing keeps finish from removing anything.
    job->temporary.clear();
    DownloadResult result;
    result.path = job->request.destination;
    result.status = status;
    result.bytes = bytes;
    finish(job, result);
}

void DownloadManager::finish(const std::shared_ptr<Job>& job,
                             base::Expected<DownloadResult> result) {
    // Bookkeeping is dropped and the slot freed before completions run, so a completion that asks
    // for the same destination gets a new job that can start.
    if (!job->temporary.empty()) {
        base::Files::removeRecursive(job->temporary);
        job->temporary.clear();
    }
    m_jobs.erase(job->id);
    // Only this job's mapping is removed; after a cancel the destination may already belong to a
    // newer job.
    if (const auto mapped = m_byDestination.find(job->request.destination);
        mapped != m_byDestination.end() && mapped->second == job->id) {
        m_byDestination.erase(mapped);
    }
    if (job->running) {
        job->running = false;
        auto& active = m_activePerHost[job->host];
        if (active > 0) {
            --active;
        }
    }
    const std::string host = job->host;
    const std::weak_ptr<DownloadManager> weak = weak_from_this();
    for (const auto& done : job->completions) {
        if (done) {
            done(result);
        }
    }
    // A completion may have released the manager.
    if (auto self = weak.lock()) {
        self->startWaiting(host);
    }
}

void DownloadManager::startWaiting(const std::string& host) {
    auto waiting = m_waiting.find(host);
    // Starts queued jobs in order until the host's queue is empty or its slots are full; an
    // emptied queue stays in the map.
    while (waiting != m_waiting.end() && !waiting->second.empty() &&
           m_activePerHost[host] < m_maxPerHost) {
        auto job = waiting->second.front();
        waiting->second.pop_front();
        ++m_activePerHost[host];
        start(job);
        waiting = m_waiting.find(host);
    }
}

void DownloadManager::cancel(DownloadId id) {
    TSN_ASSERT_MAIN_THREAD();
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end() || it->second->cancelled) {
        return;
    }
    const auto job = it->second;
    job->cancelled = true;
    // A new request for the same file starts afresh; this one will write nothing.
    if (const auto mapped = m_byDestination.find(job->request.destination);
        mapped != m_byDestination.end() && mapped->second == job->id) {
        m_byDestination.erase(mapped);
    }
    // A running job ends through transferEnded, which sees cancelled and reports Cancelled; with
    // transferId 0 that end was already posted by start.
    if (job->running) {
        if (job->transferId != 0) {
            detail::TransferEngine::shared().cancel(job->transferId);
        }
        return;
    }
    // A waiting job holds no slot: it leaves the queue now and finishes on the main queue.
    auto& queue = m_waiting[job->host];
    std::erase(queue, job);
    base::DispatchQueue::main().async([weak = weak_from_this(), job] {
        if (auto self = weak.lock()) {
            self->finish(job, netError(NetError::Cancelled));
        }
    });
}

bool DownloadManager::isInFlight(const std::filesystem::path& destination) const {
    // Cancelled jobs no longer count, since cancel drops their mapping.
    return m_byDestination.contains(destination.lexically_normal());
}

std::size_t DownloadManager::activeCount(const std::string& url) const {
    // Keyed the same way as download, so any URL of the same host gives that host's count.
    const auto it = m_activePerHost.find(Url::hostKey(url));
    return it == m_activePerHost.end() ? 0 : it->second;
}

std::size_t DownloadManager::pendingCount() const {
    // Sums the waiting queues of all hosts; cancelled jobs have already left them.
    std::size_t count = 0;
    for (const auto& [host, queue] : m_waiting) {
        static_cast<void>(host);
        count += queue.size();
    }
    return count;
}

} // namespace net
