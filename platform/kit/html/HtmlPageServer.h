#pragma once

// The page helper's side of the conversation (see HtmlPageProtocol.h): it builds the document
// the view sends, reads its resources by asking the view, reports the page (size, base URL,
// anchors, refused resources, work, link table) and paints the tiles the view asks for. Its
// log lines of the "HtmlView" category go to the view, which logs them as its own.
//
// Single-threaded: the helper's main thread serves until the view closes the socket.

#include <cstddef>

namespace kit {

struct HtmlPageServerOptions {
    /// The connected socket.
    int fd = -1;
    /// Processor time one build and one tile may take (see HtmlHelperLimits.h).
    double buildSeconds = 0;
    double tileSeconds = 0;
};

/// Builds and paints a small page so that fonts, the text system and the caches are set up
/// before the first request.
void warmHtmlPageServer();
/// Serves until the socket closes; the process's exit status.
int serveHtmlPages(const HtmlPageServerOptions& options);

} // namespace kit
