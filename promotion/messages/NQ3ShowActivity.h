#pragma once

// One show of a spot's message: the banner screen over the top-most screen until the user closes
// it with its cross or follows it. The show reports "show" once the banner is on screen, then
// "close" or "click", to the statistics; a message that could not be shown (no window to show it
// over) reports nothing and ends at once; a followed link is opened through the application's URL road, and only when it is
// https. The banner screen is reached through the presenter (the banner view controller; tests
// put their own), which runs on the main thread.

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Image.h"

#include <functional>
#include <memory>
#include <string>

class NQ3StatsReporter;

struct NQ3ShowContent {
    std::string spotName;
    gfx::Image image;
    std::string link;
    bool isImageLandscape = false;
    bool hideCloseButton = false;
    /// Display size in points; 0 x 0 for the picture's own size.
    double displayWidth = 0;
    double displayHeight = 0;
};

enum class NQ3ShowOutcome { Closed, Triggered };

class NQ3ShowActivity {
public:
    using Finished = std::function<void(NQ3ShowOutcome)>;
    /// Shows the content and answers whether it is on screen; if so it calls `finished` once,
    /// later, on the main thread, when the message closed (never when it answered false).
    using Presenter = std::function<bool(const NQ3ShowContent&, Finished finished)>;
    /// Opens a link outside the application (the URL road by default).
    using LinkOpener = std::function<bool(const std::string& url)>;

    /// Replaces the presenter (nullptr: the banner screen). Main thread.
    static void setPresenter(Presenter presenter);
    /// Replaces the link opener (nullptr: the application's URL road). Main thread.
    static void setLinkOpener(LinkOpener opener);

    NQ3ShowActivity(NQ3ShowContent content, std::shared_ptr<NQ3StatsReporter> stats,
                    base::DispatchQueue statsQueue);

    /// Shows the message; `completion` runs on `queue` once it has closed.
    void runWithCompletion(std::function<void()> completion, base::DispatchQueue queue);

    const NQ3ShowContent& content() const { return m_content; }

private:
    NQ3ShowContent m_content;
    std::shared_ptr<NQ3StatsReporter> m_stats;
    base::DispatchQueue m_statsQueue;
};

/// The banner screen's presenter (NQ3BannerViewController), the default one.
bool nq3PresentBanner(const NQ3ShowContent& content, NQ3ShowActivity::Finished finished);
