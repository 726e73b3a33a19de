/*
 * Batches reports into signed POSTs. report queues a report and then flushes. flush sends the
 * whole queue unless a batch is in flight. On success the sent reports are dropped and flush runs
 * again; on failure one retry is scheduled with a doubling delay. Callbacks hold weak pointers, so
 * a destroyed reporter simply stops.
 */
#include "promotion/messages/NQ3StatsReporter.h"

#include "platform/base/Dates.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "promotion/messages/NQ3Request.h"

#include <algorithm>

namespace {

constexpr const char* kNQ3StatsLog = "promotion.messages";
constexpr std::size_t kNQ3StatsAnswerCap = 16 * 1024;

} // namespace

std::shared_ptr<NQ3StatsReporter> NQ3StatsReporter::make(NQ3Config config,
                                                         base::DispatchQueue queue) {
    return std::shared_ptr<NQ3StatsReporter>(
        new NQ3StatsReporter(std::move(config), std::move(queue)));
}

void NQ3StatsReporter::report(std::string spot, std::string event) {
    // The oldest report is dropped even if it belongs to the batch in flight. Erasing by sequence
    // still works after that.
    if (m_queued.size() >= kMaxQueued) {
        base::Log::warning(kNQ3StatsLog, "messages statistics: the oldest report was dropped");
        m_queued.erase(m_queued.begin());
    }
    m_queued.push_back({std::move(spot), std::move(event), base::Date::now().secondsSince1970,
                        m_nextSequence++});
    flush();
}

void NQ3StatsReporter::flush() {
    // With an empty services root, reports only queue, capped as above.
    if (m_inFlight || m_queued.empty() || m_config.baseServicesURL().empty()) {
        return;
    }
    nlohmann::json events = nlohmann::json::array();
    for (const auto& report : m_queued) {
        events.push_back({{"spot", report.spot}, {"event", report.event}, {"time", report.time}});
    }
    const nlohmann::json body = {{"install_id", m_installId}, {"events", std::move(events)}};
    m_inFlight = true;
    // The batch is marked by its highest sequence. Reports added meanwhile get larger numbers and
    // survive the erase.
    m_inFlightThrough = m_queued.back().sequence;
    const std::size_t batchSize = m_queued.size();
    auto request = nq3SignedRequest(m_config, nq3JoinURL(m_config.baseServicesURL(), "stats"),
                                    base::bytesFromString(base::Json::dump(body)),
                                    kNQ3StatsAnswerCap, m_queue);
    std::weak_ptr<NQ3StatsReporter> weakSelf = weak_from_this();
    net::HttpClient::shared()->send(std::move(request), [weakSelf,
                                                         batchSize](net::HttpResult result) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Cleared first so that either branch can start a new flush.
        self->m_inFlight = false;
        if (result && result->isSuccess()) {
            // Reports queued while the batch was on its way stay for the next one. They are
            // told apart by number: the queue may have dropped its oldest meanwhile, and
            // erasing by count then lost reports that were never sent.
            const std::uint64_t through = self->m_inFlightThrough;
            std::erase_if(self->m_queued,
                          [through](const Report& report) { return report.sequence <= through; });
            self->m_sentCount += batchSize;
            // Success resets the delay to 30 s and allows the failure line to be logged again.
            self->m_retryDelay = kFirstRetryDelay;
            self->m_failureLogged = false;
            self->flush();
            return;
        }
        // One line for a failure, not one per retry: the next line is after a success.
        if (!std::exchange(self->m_failureLogged, true)) {
            base::Log::info(kNQ3StatsLog,
                            result ? "messages statistics refused with status " +
                                         std::to_string(result->status) + "; kept for later"
                                   : "messages statistics not sent: " +
                                         result.error().describe() + "; kept for later");
        }
        self->scheduleRetry();
    });
}

// At most one retry timer is pending. Later failures wait for it. The delays run 30, 60, 120, 240
// and 480 s, then 600 s from then on.
void NQ3StatsReporter::scheduleRetry() {
    if (m_retryPlanned) {
        return;
    }
    m_retryPlanned = true;
    const double delay = m_retryDelay;
    m_retryDelay = std::min(kLongestRetryDelay, m_retryDelay * 2);
    std::weak_ptr<NQ3StatsReporter> weakSelf = weak_from_this();
    m_queue.after(delay, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->m_retryPlanned = false;
            self->flush();
        }
    });
}
