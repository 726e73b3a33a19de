#pragma once

// The page helper's side of the conversation (see HtmlPageProtocol.h): it builds the one
// document the view sends (a helper serves one page), reads its resources by asking the view,
// reports the page (size, base URL, anchors, refused resources, work, link table), paints the
// first screen the build named right after it, and paints the blocks of tiles the view asks
// for (each block in one pass). Its log lines of the "HtmlView" category go to the view, which
// logs them marked as the helper's.
//
// Single-threaded: the helper's main thread serves until the view closes the socket.

#include "platform/base/Log.h"

#include <cstddef>
#include <string_view>

namespace kit {

struct HtmlPageServerOptions {
    /// The connected socket.
    int fd = -1;
    /// Processor time one build, with the painting of its first screen, and one tile may take
    /// (see HtmlHelperLimits.h); a block of tiles may take the tile's time for each of its
    /// tiles, at most a block's (htmlBlockSeconds).
    double buildSeconds = 0;
    double tileSeconds = 0;
};

/// Who warms: the launcher sets up what its helpers share; a helper forked from it makes its
/// own what a build writes (see HtmlHelperLauncher.h).
enum class HtmlServerWarmth { Launcher, Helper };

/// Builds and paints a small page so that fonts, the text system and the caches are set up
/// before the first request.
void warmHtmlPageServer(HtmlServerWarmth warmth = HtmlServerWarmth::Launcher);
/// Sends the view a line of the helper's own before its Ready (what confines it, or why it does
/// not serve), which the view logs as the helper's: its standard error may be a file it can no
/// longer write once confined (RLIMIT_FSIZE 0), and the line belongs in the application's log.
void sendHtmlHelperLine(int fd, base::LogLevel level, std::string_view message);
/// Serves until the socket closes; the process's exit status.
int serveHtmlPages(const HtmlPageServerOptions& options);

} // namespace kit
