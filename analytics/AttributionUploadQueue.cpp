/*
 * Keeps a deque of reports under m_mutex, mirrors it to a JSON queue file, and posts the head
 * report to the endpoint one at a time. start schedules load and then sendNext on the work queue.
 * enqueue schedules append, persist and sendNext. Each HTTP answer comes back on the work queue
 * and goes to finishAttempt, which either removes the report and sends the next one, or keeps
 * m_sending set through a backoff wait and then retries the head. m_sending is the single flag
 * that lets only one send or wait be pending at a time. Every scheduled task holds only a weak
 * pointer, so it does nothing once the queue is gone.
 */
#include "analytics/AttributionUploadQueue.h"

#include "platform/base/Dates.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <cmath>

namespace analytics {

namespace {

constexpr const char* kAttributionUploadLog = "attribution-upload";
constexpr int kAttributionQueueFileVersion = 1;

/// Whether an answer with this status may be accepted later (the service is busy or down).
bool isRetryableStatus(long status) {
    // Only these statuses are retried: any 5xx, 408 and 429. For example, 503 and 429 keep the
    // report queued, while 400 or 404 are not retryable.
    return status >= 500 || status == 408 || status == 429;
}

} // namespace

std::shared_ptr<AttributionUploadQueue> AttributionUploadQueue::start(Options options) {
    // The constructor is private, so make_shared cannot reach it. A shared_ptr owner is required
    // because the tasks use weak_from_this.
    auto queue =
        std::shared_ptr<AttributionUploadQueue>(new AttributionUploadQueue(std::move(options)));
    std::weak_ptr<AttributionUploadQueue> weak = queue;
    // On a serial work queue, the file is read before any report enqueued after start is handled,
    // so older reports end up ahead of newer ones.
    queue->m_options.workQueue.async([weak] {
        if (const auto self = weak.lock()) {
            self->load();
            self->sendNext();
        }
    });
    return queue;
}

AttributionUploadQueue::AttributionUploadQueue(Options options) : m_options(std::move(options)) {}

void AttributionUploadQueue::enqueue(const std::string& kind,
                                     const AnalyticsService::Parameters& parameters) {
    // The creation time is taken on the caller's thread when enqueue is called. The id stays 0
    // until the task runs on the work queue.
    Report report{0, kind, base::Date::now().secondsSince1970, parameters};
    std::weak_ptr<AttributionUploadQueue> weak = weak_from_this();
    m_options.workQueue.async([weak, report = std::move(report)]() mutable {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            const std::lock_guard lock(self->m_mutex);
            // Ids only need to be unique within this run, because finishAttempt finds its report
            // by id, not by position.
            report.id = self->m_nextId++;
            self->m_reports.push_back(std::move(report));
            // This can drop the head report while it is being sent. finishAttempt then finds no
            // report with that id and removes nothing.
            self->dropOverCapacity(self->m_reports);
        }
        self->persist();
        self->sendNext();
    });
}

std::size_t AttributionUploadQueue::pendingCount() const {
    const std::lock_guard lock(m_mutex);
    return m_reports.size();
}

double AttributionUploadQueue::retryDelay() const {
    const std::lock_guard lock(m_mutex);
    return m_retryDelay;
}

void AttributionUploadQueue::load() {
    if (!base::Files::exists(m_options.file)) {
        return;
    }
    // Yields no value when the file cannot be parsed or is larger than kMaxFileBytes. Both cases
    // take the warning path below.
    auto json = base::Json::parseFile(m_options.file, kMaxFileBytes);
    const auto* reports = json ? base::Json::getArray(*json, "reports") : nullptr;
    if (!reports) {
        base::Log::warning(kAttributionUploadLog,
                           "the queue file could not be read; its reports are not sent");
        return;
    }
    std::deque<Report> loaded;
    for (const auto& item : *reports) {
        const auto kind = base::Json::getString(item, "kind");
        const auto createdAt = base::Json::getDouble(item, "created_at");
        const auto* parameters = base::Json::getObject(item, "parameters");
        // An entry missing any of kind, created_at or parameters is skipped without a log line.
        // Non-string parameter values are dropped below.
        if (!kind || !createdAt || !parameters) {
            continue;
        }
        Report report{0, *kind, *createdAt, {}};
        for (const auto& [key, value] : parameters->items()) {
            if (const auto text = base::Json::asString(value)) {
                report.parameters[key] = *text;
            }
        }
        loaded.push_back(std::move(report));
    }
    // The file is read and parsed without the lock. The lock is held only to number and merge the
    // reports.
    const std::lock_guard lock(m_mutex);
    for (auto& report : loaded) {
        // The file's reports get fresh ids, because persist does not store ids.
        report.id = m_nextId++;
    }
    // Reports queued before the file was read are newer than the file's.
    for (auto& report : m_reports) {
        loaded.push_back(std::move(report));
    }
    // Capacity applies to the merged list, so the oldest reports from the file are dropped first.
    dropOverCapacity(loaded);
    m_reports = std::move(loaded);
}

void AttributionUploadQueue::dropOverCapacity(std::deque<Report>& reports) const {
    // A capacity of 0 is treated as 1, so the newest report is always kept.
    while (reports.size() > std::max<std::size_t>(m_options.capacity, 1)) {
        base::Log::warning(kAttributionUploadLog,
                           "queue full: the oldest " + reports.front().kind + " report is dropped");
        reports.pop_front();
    }
}

void AttributionUploadQueue::persist() {
    // The snapshot is built under the lock and the file is written without it. A concurrent change
    // is captured by the persist call that follows it.
    nlohmann::json reports = nlohmann::json::array();
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& report : m_reports) {
            reports.push_back({{"kind", report.kind},
                               {"created_at", report.createdAt},
                               {"parameters", report.parameters}});
        }
    }
    const nlohmann::json document = {{"version", kAttributionQueueFileVersion},
                                     {"reports", std::move(reports)}};
    // If the folder cannot be made, the write is skipped and the same warning reports that error.
    auto error = base::Files::createDirectories(m_options.file.parent_path());
    if (!error) {
        error = base::Files::writeAtomically(m_options.file, base::Json::dump(document), 0600);
    }
    if (error) {
        base::Log::warning(kAttributionUploadLog,
                           "the queue file could not be written: " + error.message());
    }
}

void AttributionUploadQueue::sendNext() {
    nlohmann::json body;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(m_mutex);
        // m_sending is also set during a retry wait, so a report enqueued then is saved to the
        // file but not sent until the wait ends.
        if (m_sending || m_reports.empty()) {
            return;
        }
        m_sending = true;
        const auto& report = m_reports.front();
        id = report.id;
        // The head is copied into the body while the lock is held. created_at is rounded to whole
        // seconds, so 1700000000.6 becomes 1700000001.
        body = {{"app_token", m_options.appToken},
                {"environment", m_options.environment},
                {"kind", report.kind},
                {"created_at", std::llround(report.createdAt)},
                {"parameters", report.parameters}};
    }
    const auto text = base::Json::dump(body);
    net::HttpRequest request;
    request.url = m_options.endpoint;
    request.headers = {{"Content-Type", "application/json"}};
    request.postBody = base::Bytes(text.begin(), text.end());
    // The answer body is capped at 64 KB, and with maxRedirects 0 a redirect is not followed.
    request.maxBodyBytes = 64 * 1024;
    request.maxRedirects = 0;
    // The callback runs on the work queue, so finishAttempt runs in the same place as the other
    // work.
    request.completionQueue = m_options.workQueue;
    std::weak_ptr<AttributionUploadQueue> weak = weak_from_this();
    net::HttpClient::shared()->send(std::move(request), [weak, id](net::HttpResult result) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!result) {
            // A refused address is named once per host by the HTTP layer, not at every retry.
            if (!net::Url::isRefusal(result.error())) {
                base::Log::info(kAttributionUploadLog,
                                "the endpoint could not be reached; the report stays queued");
            }
            // The arguments are the id, delivered and retry. A transport failure keeps the report
            // and waits before the next try.
            self->finishAttempt(id, false, true);
        } else if (result->isSuccess()) {
            self->finishAttempt(id, true, false);
        } else if (isRetryableStatus(result->status)) {
            base::Log::info(kAttributionUploadLog, "the endpoint answered " +
                                                       std::to_string(result->status) +
                                                       "; the report stays queued");
            self->finishAttempt(id, false, true);
        } else {
            base::Log::warning(kAttributionUploadLog, "the endpoint refused a report (" +
                                                          std::to_string(result->status) +
                                                          "); it is dropped");
            // Every other answer counts as delivered so the head is removed, and the next report
            // is sent with no wait.
            self->finishAttempt(id, true, false);
        }
    });
}

void AttributionUploadQueue::finishAttempt(std::uint64_t id, bool delivered, bool retry) {
    double delay = 0.0;
    {
        const std::lock_guard lock(m_mutex);
        m_sending = false;
        if (delivered) {
            // Erasing by id, not pop_front, leaves a newer head untouched when capacity already
            // dropped this report.
            std::erase_if(m_reports, [id](const Report& report) { return report.id == id; });
        }
        if (retry) {
            // Backoff from zero goes 1, 2, 4 … 512 seconds, then stays at 600 because 1024 exceeds
            // kMaxRetryDelay.
            m_retryDelay = m_retryDelay == 0.0 ? kFirstRetryDelay
                                               : std::min(m_retryDelay * 2.0, kMaxRetryDelay);
            delay = m_retryDelay;
            // Nothing else is sent while the head waits: sendNext sees m_sending.
            m_sending = true;
        } else {
            // Any attempt that is not retried resets the backoff, so the next failure waits 1
            // second again.
            m_retryDelay = 0.0;
        }
    }
    if (delivered) {
        // The file is rewritten only when the list has shrunk. A retried report leaves the list
        // unchanged.
        persist();
    }
    if (!retry) {
        // Goes straight on to the next report, if there is one.
        sendNext();
        return;
    }
    std::weak_ptr<AttributionUploadQueue> weak = weak_from_this();
    // After the wait, the flag is cleared and the current head is sent. That head may differ from
    // the failed report if capacity dropped it meanwhile.
    m_options.workQueue.after(delay, [weak] {
        if (const auto self = weak.lock()) {
            {
                const std::lock_guard lock(self->m_mutex);
                self->m_sending = false;
            }
            self->sendNext();
        }
    });
}

} // namespace analytics
