#pragma once

// Crash reporting: the report of a fatal signal, written to the state folder, shown on the next
// launch.
//
// install(folder, version) prepares everything the handler needs (the report's path as a C
// string, an alternate signal stack, backtrace's library loaded) and installs one handler for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The handler does only async-signal-safe work:
// open, write and close of the report file, the signal and thread numbers formatted by hand, the
// raw return addresses, and a copy of /proc/self/maps (read and written in a stack buffer), so
// that the next launch can tell which module and offset each address belongs to. It then puts
// the default action back and raises the signal again, so the process still dies of it.
//
// takePendingReport() runs on the next launch: it reads the report, symbolises each address
// (module and offset from the saved map; function names from dladdr when the module is loaded
// here too, file and line from addr2line when it is installed, run with an argument vector),
// logs the result in one line, and moves the file aside into "crash-reports/" so that it is
// shown once; that folder keeps the newest kMaxArchivedReports. A report larger than
// kMaxReportBytes or unreadable is moved aside with one line. Symbolising is bounded whatever
// the report holds: its first kMaxSymbolisedFrames frames, addr2line for at most
// kMaxSymbolisedModules modules, all within kSymboliserTime.
// The launch does this off the main thread (takePendingReportInBackground).

#include "platform/base/Expected.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace analytics {

class CrashReporter {
public:
    using Path = std::filesystem::path;

    static constexpr const char* kReportFileName = "crash-report.txt";
    static constexpr const char* kArchiveFolderName = "crash-reports";
    static constexpr std::size_t kMaxReportBytes = 1024 * 1024;
    static constexpr std::size_t kMaxArchivedReports = 5;
    /// The handler writes at most this many frames.
    static constexpr std::size_t kMaxSymbolisedFrames = 64;
    static constexpr std::size_t kMaxSymbolisedModules = 8;
    static constexpr std::chrono::seconds kSymboliserTime{3};

    CrashReporter() = delete;

    /// Installs the handler writing to `folder`/kReportFileName. Once per process; later calls
    /// only change nothing. False when the folder cannot be used (logged).
    static bool install(const Path& folder, const std::string& version);
    static bool isInstalled();

    /// The symbolised text of a pending report in `folder`, logged once and moved aside; empty
    /// when there is none. Calls for the same folder may race: one of them takes the report.
    static std::string takePendingReport(const Path& folder);

    /// takePendingReport on a thread of its own at background priority, so that the launch
    /// never waits for it (symbolising may start addr2line) and the pool starts no workers for
    /// it. Without a pending report (one look at the folder, on the calling thread) no thread
    /// is started. `done`, when given, receives the text (empty without a report) on the main
    /// queue.
    static void
    takePendingReportInBackground(const Path& folder,
                                  std::function<void(const std::string&)> done = nullptr);

    /// Symbolises the text of one report (the handler's format) as it would be logged.
    static std::string symbolise(const std::string& report);

    /// Keeps the newest kMaxArchivedReports files of `archive`.
    static void pruneArchivedReports(const Path& archive);
    /// How many addr2line runs the process made (tests).
    static std::size_t symboliserRunsForTesting();

    /// Writes a report for `signal` as the handler would, without dying (tests).
    static void writeReportForTesting(int signal);
};

} // namespace analytics
