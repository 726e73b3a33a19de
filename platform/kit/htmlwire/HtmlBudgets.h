#pragma once

// The processor time a page helper's requests may take, which both sides hold it to: the helper
// arms its own timer with a request's budget (html/process/HtmlHelperLimits.h), and the
// application grants the same budget to the launcher's watch just before it sends the request
// and tells the launcher once the request is answered (htmlhost/HtmlLauncherClient.h), so that
// the launcher, where code run in a helper cannot reach it, ends a helper that takes more
// (html/process/HtmlHelperLauncher.h). What a page costs is held by these, never by wall time:
// a busy machine makes a request slower, not dearer.
//
// Sanitized and unoptimised builds run the same code several times slower: every budget scales
// by kHtmlBudgetScale (set by the build).

#include <cstddef>

namespace kit {

#ifndef TSN_HTML_BUDGET_SCALE
#define TSN_HTML_BUDGET_SCALE 1
#endif
inline constexpr double kHtmlBudgetScale = TSN_HTML_BUDGET_SCALE;

/// Processor time one build and the painting of its first screen may take together: the
/// heaviest legitimate documents (every cap nearly reached: 4,000 elements, 16,000 words, a
/// 500 KB word) take 40-90 ms with their first screen on a quiet machine (measured, release
/// build, the helper's heap warmed). The budget is over five times that, so that a busy machine
/// (other processes taking caches and memory bandwidth, the helper's time running slower) still
/// shows every legitimate page; a hostile one is refused within about 0.55 s of wall time on a
/// quiet machine (the budget, the timer's tick, the helper's end seen by the view, the view
/// told of it), within the 1 s a refusal may take.
inline constexpr double kHtmlBuildSeconds = 0.5 * kHtmlBudgetScale;
/// Processor time one tile may take to paint (the help page takes well under a millisecond a
/// tile, the heaviest legitimate tiles a few), and the most one block painted in one pass may
/// take, however many tiles it holds: the heaviest blocks measured (release build, a phone's
/// width and a 1280-point one at 2 pixels a point, every page of the worst-case corpus and the
/// help page and a 10,000-word article, blocks of a screen and of the most tiles a block may
/// hold) took 0.10 s for legitimate pages (16,000 words of text, 126 tiles) and 0.14 s for any
/// page (inline elements nested 124 deep); a screen's block under 0.08 s. A block has the
/// build's budget, so that no request may claim more than a build may.
inline constexpr double kHtmlTileSeconds = 0.2 * kHtmlBudgetScale;
inline constexpr double kHtmlBlockSeconds = kHtmlBuildSeconds;
/// The launcher's watch (see HtmlHelperLauncher.h): a request may take this many times its
/// budget before its helper is ended (a legitimate one ends at its budget by its own timer; the
/// rest is room for the watch's tick), plus kHtmlIdleSeconds for what the helper does between
/// two requests (sending what it painted and reading the next request take a few
/// milliseconds), which is all a helper may take once its request is answered; a starting one
/// may take kHtmlStartSeconds before its first request (its warm-up builds and paints a page).
inline constexpr double kHtmlWatchRequestFactor = 1.25;
inline constexpr double kHtmlIdleSeconds = 0.2 * kHtmlBudgetScale;
inline constexpr double kHtmlStartSeconds = 5 * kHtmlBudgetScale;

/// The processor budget of a block of `tiles` tiles of `tileSeconds` each: theirs, at most
/// kHtmlBlockSeconds (a larger tile budget, which tests set, holds for one tile at least).
inline double htmlBlockSeconds(std::size_t tiles, double tileSeconds) {
    const double all = tileSeconds * static_cast<double>(tiles);
    const double most = tileSeconds > kHtmlBlockSeconds ? tileSeconds : kHtmlBlockSeconds;
    return all < most ? all : most;
}

} // namespace kit
