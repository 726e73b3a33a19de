/*
 * Runs one show on the main thread. The presenter, either the one set or the banner, gets the
 * content and a finished callback. Statistics are posted to the stats queue, and the caller's
 * completion to its own queue. The presenter and link opener are process-wide and are set and read
 * on the main thread.
 */
#include "promotion/messages/NQ3ShowActivity.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Application.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3StatsReporter.h"

namespace {

constexpr const char* kNQ3ShowLog = "promotion.messages";

// The presenter is never destroyed, so it stays usable during program exit.
NQ3ShowActivity::Presenter& nq3Presenter() {
    static auto* presenter = new NQ3ShowActivity::Presenter();
    return *presenter;
}

NQ3ShowActivity::LinkOpener& nq3LinkOpener() {
    static auto* opener = new NQ3ShowActivity::LinkOpener();
    return *opener;
}

// Only a parsed https URL with a non-empty host passes; http links fail.
bool isNQ3HttpsLink(const std::string& link) {
    const auto url = net::Url::parse(link);
    return url && url->scheme == "https" && !url->host.empty();
}

} // namespace

void NQ3ShowActivity::setPresenter(Presenter presenter) {
    TSN_ASSERT_MAIN_THREAD();
    nq3Presenter() = std::move(presenter);
}

void NQ3ShowActivity::setLinkOpener(LinkOpener opener) {
    TSN_ASSERT_MAIN_THREAD();
    nq3LinkOpener() = std::move(opener);
}

NQ3ShowActivity::NQ3ShowActivity(NQ3ShowContent content, std::shared_ptr<NQ3StatsReporter> stats,
                                 base::DispatchQueue statsQueue)
    : m_content(std::move(content)), m_stats(std::move(stats)),
      m_statsQueue(std::move(statsQueue)) {}

void NQ3ShowActivity::runWithCompletion(std::function<void()> completion,
                                        base::DispatchQueue queue) {
    // report owns copies of the reporter, queue and spot name, so it outlives this activity.
    // Without a reporter it does nothing.
    auto report = [stats = m_stats, statsQueue = m_statsQueue,
                   spot = m_content.spotName](const char* event) {
        if (stats) {
            statsQueue.async([stats, spot, event] { stats->report(spot, event); });
        }
    };
    base::DispatchQueue::main().async([content = m_content, report,
                                       completion = std::move(completion),
                                       queue = std::move(queue)]() mutable {
        // Kept here too: a message that could not be shown ends at once.
        auto ended = [completion, queue] {
            if (completion) {
                queue.async(completion);
            }
        };
        // ended copied completion and queue first, so moving them here still leaves ended its own
        // copies. finished may run long after this block.
        auto finished = [content, report, completion = std::move(completion),
                         queue = std::move(queue)](NQ3ShowOutcome outcome) mutable {
            if (outcome == NQ3ShowOutcome::Triggered) {
                report("click");
                // Only an https link leaves the application, and only through its URL road.
                if (isNQ3HttpsLink(content.link)) {
                    const auto& opener = nq3LinkOpener();
                    if (opener) {
                        opener(content.link);
                    } else {
                        kit::Application::shared().openExternalURL(content.link);
                    }
                } else if (!content.link.empty()) {
                    base::Log::warning(kNQ3ShowLog, "a message's link is not https; not opened: " +
                                                        net::Url::redacted(content.link));
                }
            } else {
                report("close");
            }
            // Cleared after posting, so a repeated finished call posts nothing more.
            if (completion) {
                queue.async(std::move(completion));
                completion = nullptr;
            }
        };
        const auto& presenter = nq3Presenter();
        // An empty presenter falls back to the banner screen.
        const bool shown = presenter ? presenter(content, std::move(finished))
                                     : nq3PresentBanner(content, std::move(finished));
        // "show" used to be reported before the banner was presented, and with no window to
        // show it over "show" and "close" were both reported for a message nobody saw.
        if (shown) {
            report("show");
        } else {
            ended();
        }
    });
}
