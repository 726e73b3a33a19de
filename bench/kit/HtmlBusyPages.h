#pragma once

// Ordinary pages on a busy machine, a section of bench_html_worst: the pages people open every
// day (the wall's help page, a wall page of 30 cards with photographs, a long English article,
// a Chinese and an Arabic article), each loaded kHtmlBusyLoads times through kit::HtmlView at
// the phone's size while a process spins on every core the bench may use, at a higher
// priority than the bench, its launcher and its helpers. Each is a page a browser shows; the
// goal is that the view shows every load however busy the machine, later if it must.
//
// The section runs in a process of its own (the bench's htmlWorstInChild), which forks the
// spinners first, at its own priority, then lowers its own by kHtmlBusyNice before any thread,
// launcher or helper of it exists, so that all of them inherit it (Linux keeps the nice value
// per thread; new threads and processes take their creator's). The spinners wait until the
// pages are written and the launcher started, spin through every load and are ended once the
// loads are done, and by the kernel (PR_SET_PDEATHSIG) if the section's process ends first
// (a load that hangs fails the section after a minute; the section's own alarm ends it after
// 15 minutes, whatever it is doing).
//
// The pages are HtmlOrdinaryPages.h's, written as sites serve them.

#include <cstddef>

namespace htmlbench {

/// Loads of each page.
inline constexpr int kHtmlBusyLoads = 20;
/// How much lower the bench's priority is than the spinners'.
inline constexpr int kHtmlBusyNice = 10;

/// What the section's process reports; plain data, it crosses a pipe.
struct HtmlBusyPagesResult {
    int loads = 0;
    /// Loads that did not end shown: refused, or shown with their first screen left unpainted
    /// (its helper failed on it: the person sees an empty screen either way).
    int notShown = 0;
    int refused = 0;
    int unpainted = 0;
    /// The slowest load from loadHTML to its first screen painted and drawn, of those shown.
    double worstShownMs = 0;
    /// The spinning processes (one a core the bench may use), how many nice levels the
    /// section's process, its launcher and its helpers run below them, and the section's wall
    /// time.
    int spinners = 0;
    int lowered = 0;
    double seconds = 0;
    /// Set when the section could not run or a load never ended (the view hung).
    bool failed = false;
};

/// Runs the section (in a child process of its own: it changes its priority, forks and sets
/// a log sink) and prints a line for each page: its loads shown and refused, why, the median
/// and the slowest load shown, the resources it left out.
HtmlBusyPagesResult runHtmlBusyPages();

/// Prints the section's summary line (in the bench's own process, after the child ended).
void printHtmlBusyPagesSummary(const HtmlBusyPagesResult& result);

/// Prints the section's headline lines:
///   html_ordinary_busy_refused  loads not shown of all the section's loads (goal 0)
///   html_ordinary_busy          the slowest load to shown (ms); n/a while a load is not shown,
///                               as the time to show a page never shown is not known
void printHtmlBusyPagesFigures(const HtmlBusyPagesResult& result);

} // namespace htmlbench
