/*
 * Records native crashes and reports them on the next launch. install copies the report path and
 * version into static buffers, warms up backtrace, sets an alternate signal stack and routes five
 * fatal signals to crashHandler, saving the actions that were there before. On a crash the handler
 * writes a plain-text file with the version, signal, thread id, raw return addresses and a copy of
 * /proc/self/maps, using only file-descriptor calls. It then restores the previous action and
 * raises the signal again. On a later launch, takePendingReport moves that file into an archive
 * folder and prunes the archive. symbolise then rewrites each address as a module plus offset,
 * named through dladdr in the current process and through addr2line. takePendingReportInBackground
 * does this on its own thread and delivers the text on the main queue.
 */
#include "analytics/CrashReporter.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/OwnThread.h"
#include "platform/base/Strings.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

extern char** environ;

namespace analytics {

namespace {

constexpr const char* kCrashReporterLog = "crash";
// gCrashPrevious is indexed in parallel with this list, so each saved action sits at its signal's
// position.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The handler's frame buffer matches symbolise's frame cap, so a report written here is never
// truncated there.
constexpr int kCrashMaxFrames = static_cast<int>(analytics::CrashReporter::kMaxSymbolisedFrames);

// Everything the handler reads is prepared before it can run.
char gCrashReportPath[PATH_MAX];
// Filled once at install and truncated to 255 characters plus the terminator.
char gCrashVersion[256];
std::atomic<bool> gCrashInstalled{false};
// Set by the first handler to run and never cleared, so only one report is written per process.
std::atomic<bool> gCrashHandling{false};
/// The actions in place before ours (a sanitizer's, or the default), put back after the report.
struct sigaction gCrashPrevious[sizeof kCrashSignals / sizeof kCrashSignals[0]];

// --- Async-signal-safe writing ------------------------------------------------------------------

void crashWrite(int fd, const char* text, std::size_t length) {
    // Partial writes are continued from where they stopped. A zero or negative result, including
    // an interrupted call, ends the write silently.
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void crashWrite(int fd, const char* text) {
    crashWrite(fd, text, std::strlen(text));
}

// Converts without allocating. Digits are collected least significant first and then reversed, so
// 255 in base 16 becomes "ff" and is written as "0xff". Thirty-two digits hold any 64-bit value in
// base 10 or base 16, and the text buffer leaves room for the prefix.
void crashWriteNumber(int fd, unsigned long long value, unsigned base) {
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value > 0 && count < 32);
    char text[34];
    int at = 0;
    if (base == 16) {
        text[at++] = '0';
        text[at++] = 'x';
    }
    while (count > 0) {
        text[at++] = digits[--count];
    }
    crashWrite(fd, text, static_cast<std::size_t>(at));
}

void crashWriteReport(int signal, void* const* frames, int frameCount) {
    // O_TRUNC makes a new crash replace a report that no later launch has taken yet.
    const int fd = ::open(gCrashReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    crashWrite(fd, "version ");
    crashWrite(fd, gCrashVersion);
    crashWrite(fd, "\nsignal ");
    crashWriteNumber(fd, static_cast<unsigned>(signal), 10);
    crashWrite(fd, "\nthread ");
    // The thread id comes from the raw gettid system call, which is a single syscall and needs no
    // library state.
    crashWriteNumber(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
    crashWrite(fd, "\nbacktrace\n");
    for (int i = 0; i < frameCount; ++i) {
        crashWriteNumber(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
        crashWrite(fd, "\n");
    }
    crashWrite(fd, "maps\n");
    // The memory map is copied verbatim because the next launch loads modules at different
    // addresses, and symbolise needs this run's layout to turn addresses into module offsets.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(maps, buffer, sizeof buffer)) > 0) {
            crashWrite(fd, buffer, static_cast<std::size_t>(got));
        }
        ::close(maps);
    }
    ::close(fd);
}

void crashHandler(int signal, siginfo_t*, void*) {
    // A second fault while writing (or on another thread) does not write over the first report.
    if (!gCrashHandling.exchange(true)) {
        void* frames[kCrashMaxFrames];
        // backtrace's library was loaded at install, so this call does not allocate.
        const int count = ::backtrace(frames, kCrashMaxFrames);
        crashWriteReport(signal, frames, count);
    }
    // The previous action (the default: the process dies of the signal; a sanitizer: its own
    // report) runs when the signal is raised again.
    bool restored = false;
    // The action saved for this signal at install is put back. The SIG_DFL fallback below applies
    // only to a signal outside kCrashSignals.
    for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        if (kCrashSignals[i] == signal) {
            ::sigaction(signal, &gCrashPrevious[i], nullptr);
            restored = true;
        }
    }
    if (!restored) {
        ::signal(signal, SIG_DFL);
    }
    ::raise(signal);
}

// --- Next launch: reading and symbolising -------------------------------------------------------

struct CrashMapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0;
    std::string path;
};

// Parses lines of the form "start-end perms offset dev inode path". For example, "7f00-7f80 r-xp
// 00001000 … /lib/x.so" gives start 0x7f00, end 0x7f80 and offset 0x1000. Anonymous regions and
// bracketed names such as [stack] have no absolute path and are skipped.
std::vector<CrashMapping> parseMaps(std::istream& in) {
    std::vector<CrashMapping> mappings;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        // The path is whatever remains after the inode, trimmed, so a path containing spaces is
        // kept whole.
        std::getline(fields, path);
        path = base::trimmed(path);
        const auto dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path.front() != '/') {
            continue;
        }
        CrashMapping mapping;
        mapping.start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
        mapping.end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
        mapping.offset = std::strtoull(offset.c_str(), nullptr, 16);
        mapping.path = path;
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

std::vector<CrashMapping> currentMaps() {
    std::ifstream in("/proc/self/maps");
    return parseMaps(in);
}

/// Each module's load base: its lowest mapping.
std::map<std::string, std::uintptr_t> moduleBases(const std::vector<CrashMapping>& maps) {
    std::map<std::string, std::uintptr_t> bases;
    for (const auto& mapping : maps) {
        // The lowest start per path wins. Mappings of one library at 0x5000 and 0x4000 give a base
        // of 0x4000. The file offset is not used.
        const auto [found, added] = bases.emplace(mapping.path, mapping.start);
        if (!added && mapping.start < found->second) {
            found->second = mapping.start;
        }
    }
    return bases;
}

/// The mapping that holds `address` in `maps` sorted by start; nullptr when none does.
const CrashMapping* mappingHolding(const std::vector<CrashMapping>& sortedMaps,
                                   std::uintptr_t address) {
    // upper_bound returns the first mapping that starts after the address, so only the mapping
    // before it can hold it, and end is exclusive. With [0x1000,0x2000) and [0x3000,0x4000), the
    // address 0x2500 picks the first mapping and then fails the end check.
    auto after = std::upper_bound(
        sortedMaps.begin(), sortedMaps.end(), address,
        [](std::uintptr_t value, const CrashMapping& mapping) { return value < mapping.start; });
    if (after == sortedMaps.begin()) {
        return nullptr;
    }
    const auto& candidate = *std::prev(after);
    return address < candidate.end ? &candidate : nullptr;
}

// Counts spawn attempts, read only through symboliserRunsForTesting.
std::atomic<std::size_t> gCrashSymboliserRuns{0};

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails. std::free accepts the null result.
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

/// addr2line's "function\nfile:line" pairs for `offsets` in `module`, when it is installed.
std::vector<std::string> addr2line(const std::string& module,
                                   const std::vector<std::uintptr_t>& offsets,
                                   std::chrono::steady_clock::time_point deadline) {
    // One process handles every offset of a module. With -f and -C it prints a demangled function
    // line and then a file:line line for each address.
    std::vector<std::string> argv{"addr2line", "-f", "-C", "-e", module};
    for (const auto offset : offsets) {
        std::ostringstream text;
        text << std::hex << "0x" << offset;
        argv.push_back(text.str());
    }
    int pipeFds[2];
    // Both ends are close-on-exec. The write end reaches the child only as its stdout through
    // dup2, which clears that flag on the copy.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = base::cStringArray(argv);
    pid_t pid = 0;
    ++gCrashSymboliserRuns;
    const int spawned = posix_spawnp(&pid, "addr2line", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        // Bounded: the report's deadline and 256 KB at most.
        char buffer[4096];
        while (output.size() < 256 * 1024 && std::chrono::steady_clock::now() < deadline) {
            pollfd poll{pipeFds[0], POLLIN, 0};
            // Polling in 500 ms steps means the deadline is checked at least that often. A timeout
            // or poll error just loops back.
            if (::poll(&poll, 1, 500) <= 0) {
                continue;
            }
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            output.append(buffer, static_cast<std::size_t>(got));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[0]);
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string function, place;
    while (std::getline(in, function) && std::getline(in, place)) {
        lines.push_back(function + " " + place);
    }
    // Names are trusted only if there is exactly one pair per offset. Output cut short by the size
    // cap or the deadline gives no names at all.
    if (lines.size() != offsets.size()) {
        return {};
    }
    return lines;
}

} // namespace

std::size_t CrashReporter::symboliserRunsForTesting() {
    return gCrashSymboliserRuns.load();
}

void CrashReporter::pruneArchivedReports(const Path& archive) {
    // The folder used to grow by one report per crash for ever: the newest few are kept.
    std::vector<std::pair<std::filesystem::file_time_type, Path>> reports;
    std::error_code error;
    // Errors from the folder or its entries are ignored. A missing archive simply yields no
    // reports.
    for (const auto& item : std::filesystem::directory_iterator(archive, error)) {
        std::error_code itemError;
        if (item.is_regular_file(itemError)) {
            reports.emplace_back(item.last_write_time(itemError), item.path());
        }
    }
    if (reports.size() <= kMaxArchivedReports) {
        return;
    }
    // Sorting is newest first by modification time, then by path on ties. Every entry from index
    // kMaxArchivedReports onward is removed.
    std::sort(reports.begin(), reports.end(), std::greater<>());
    for (std::size_t index = kMaxArchivedReports; index < reports.size(); ++index) {
        std::filesystem::remove(reports[index].second, error);
    }
}

bool CrashReporter::install(const Path& folder, const std::string& version) {
    static std::mutex installMutex;
    // Repeated or concurrent calls install once, and every call after the first returns true.
    const std::lock_guard lock(installMutex);
    if (gCrashInstalled.load()) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto path = (folder / kReportFileName).string();
    // The path must fit, with its terminator, in the PATH_MAX buffer that the handler opens.
    if (error || path.size() + 1 > sizeof gCrashReportPath) {
        base::Log::warning(kCrashReporterLog,
                           "crash reports cannot be written to " + folder.string());
        return false;
    }
    std::memcpy(gCrashReportPath, path.c_str(), path.size() + 1);
    const auto versionText = version.substr(0, sizeof gCrashVersion - 1);
    std::memcpy(gCrashVersion, versionText.c_str(), versionText.size() + 1);

    // The first backtrace loads its unwinder (which may allocate): do it now, not in the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // A static 64 KB alternate stack lets the handler run even after the faulting thread's stack
    // has overflowed. sigaltstack sets it for the calling thread only.
    static std::array<char, 64 * 1024> alternateStack;
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    // SA_ONSTACK runs the handler on the alternate stack wherever one is set. The empty mask
    // blocks no other signals during the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        ::sigaction(kCrashSignals[i], &action, &gCrashPrevious[i]);
    }
    // Set only after every handler is in place, so isInstalled never reports true while install is
    // half done.
    gCrashInstalled = true;
    return true;
}

bool CrashReporter::isInstalled() {
    return gCrashInstalled.load();
}

// Writes a report through the same path the handler uses, without raising a signal.
void CrashReporter::writeReportForTesting(int signal) {
    void* frames[kCrashMaxFrames];
    const int count = ::backtrace(frames, kCrashMaxFrames);
    crashWriteReport(signal, frames, count);
}

// Splits the report into three sections. Header lines are joined with ", ", so "version X",
// "signal 11" and "thread 42" become "version X, signal 11, thread 42". Frames are then named, and
// one line is printed per frame.
std::string CrashReporter::symbolise(const std::string& report) {
    std::istringstream in(report);
    std::string line;
    std::string header;
    std::vector<std::uintptr_t> addresses;
    std::size_t framesLeftOut = 0;
    enum { Header, Backtrace, Maps } section = Header;
    std::ostringstream mapsText;
    while (std::getline(in, line)) {
        if (line == "backtrace") {
            section = Backtrace;
        } else if (line == "maps") {
            section = Maps;
        } else if (section == Header) {
            header += (header.empty() ? "" : ", ") + line;
        } else if (section == Backtrace) {
            // The handler writes at most kMaxSymbolisedFrames; a longer list is not its own.
            if (addresses.size() < kMaxSymbolisedFrames) {
                // strtoull in base 16 accepts the "0x" prefix that crashWriteNumber writes.
                addresses.push_back(std::strtoull(line.c_str(), nullptr, 16));
            } else {
                ++framesLeftOut;
            }
        } else {
            mapsText << line << '\n';
        }
    }
    std::istringstream mapsIn(mapsText.str());
    // Sorted once, bases looked up once: each frame used to walk the whole map twice, and a
    // report within the size cap took seconds.
    auto crashedMaps = parseMaps(mapsIn);
    std::sort(crashedMaps.begin(), crashedMaps.end(),
              [](const CrashMapping& a, const CrashMapping& b) { return a.start < b.start; });
    const auto crashedBases = moduleBases(crashedMaps);
    // The current process's own map, used to find the same modules where they are loaded now.
    const auto ourBases = moduleBases(currentMaps());

    struct Frame {
        std::string module;
        std::uintptr_t relative = 0;
        std::string name;
    };
    std::vector<Frame> frames;
    std::map<std::string, std::vector<std::size_t>> byModule;
    for (const auto address : addresses) {
        Frame frame;
        if (const auto* mapping = mappingHolding(crashedMaps, address)) {
            frame.module = mapping->path;
            // The offset is relative to the module's base in the crashed run. A base of 0x7f0000
            // and an address of 0x7f1234 give 0x1234. Adding that offset to the base here points
            // at the same instruction if the module file is unchanged.
            frame.relative = address - crashedBases.at(mapping->path);
        }
        if (!frame.module.empty()) {
            // The same module loaded here: its symbol table through dladdr.
            const auto base = ourBases.find(frame.module);
            Dl_info info{};
            if (base != ourBases.end() &&
                ::dladdr(reinterpret_cast<void*>(base->second + frame.relative), &info) &&
                info.dli_sname) {
                frame.name = demangled(info.dli_sname);
            }
            // Frame indices are grouped per module, so each module needs only one addr2line run.
            // The map visits modules in path order.
            byModule[frame.module].push_back(frames.size());
        }
        frames.push_back(std::move(frame));
    }
    // One addr2line run per module, for a few modules and within one deadline for the report.
    const auto deadline = std::chrono::steady_clock::now() + kSymboliserTime;
    std::size_t runs = 0;
    for (const auto& [module, indices] : byModule) {
        // Stops after kMaxSymbolisedModules runs or once the deadline has passed. Frames in the
        // remaining modules keep only their dladdr names.
        if (runs == kMaxSymbolisedModules || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        ++runs;
        std::vector<std::uintptr_t> offsets;
        for (const auto index : indices) {
            // A return address points after the call: look up the call itself.
            offsets.push_back(frames[index].relative > 0 ? frames[index].relative - 1 : 0);
        }
        const auto lines = addr2line(module, offsets, deadline);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("?? ", 0) != 0) {
                frames[indices[i]].name = lines[i];
            }
        }
    }
    std::ostringstream out;
    out << header;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out << "\n  #" << i << ' ';
        if (frames[i].module.empty()) {
            // A frame outside every mapped file is printed as its raw address.
            out << std::hex << "0x" << addresses[i] << std::dec;
        } else {
            out << std::filesystem::path(frames[i].module).filename().string() << "+0x" << std::hex
                << frames[i].relative << std::dec;
        }
        if (!frames[i].name.empty()) {
            out << ' ' << frames[i].name;
        }
    }
    if (framesLeftOut > 0) {
        out << "\n  (" << framesLeftOut << " more frames left out)";
    }
    return out.str();
}

std::string CrashReporter::takePendingReport(const Path& folder) {
    // One taker at a time: a second one finds the report gone, not half moved. Never destroyed:
    // a taker may still run while the process exits.
    static auto* takeMutex = new std::mutex();
    const std::lock_guard lock(*takeMutex);
    const auto path = folder / kReportFileName;
    std::error_code error;
    // Having no report file is the normal case and gives an empty string.
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    const auto archive = folder / kArchiveFolderName;
    std::filesystem::create_directories(archive, error);
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto aside = archive / ("crash-" + std::to_string(stamp) + ".txt");
    // The file is read before it is moved. An empty result here means the read failed, and such a
    // file is still moved aside below.
    auto bytes = base::Files::readFile(path, kMaxReportBytes);
    // Moving the report aside means the next launch does not find it again. If the rename fails,
    // the file is deleted instead.
    std::filesystem::rename(path, aside, error);
    if (error) {
        // Never shown twice: a report that cannot be moved aside is removed.
        std::filesystem::remove(path, error);
    }
    pruneArchivedReports(archive);
    if (!bytes) {
        base::Log::warning(kCrashReporterLog, "an unreadable crash report was put aside");
        return {};
    }
    auto symbolised = symbolise(std::string(bytes->begin(), bytes->end()));
    // The symbolised text is logged as an error and also returned to the caller.
    base::Log::error(kCrashReporterLog, "the last run crashed: " + symbolised);
    return symbolised;
}

void CrashReporter::takePendingReportInBackground(const Path& folder,
                                                  std::function<void(const std::string&)> done) {
    // The callback always runs on the main queue. A null done skips delivery entirely.
    const auto deliver = [done](std::string text) {
        if (done) {
            base::DispatchQueue::main().async([done, text = std::move(text)] { done(text); });
        }
    };
    std::error_code error;
    // A quick existence check avoids starting a thread when there is nothing to report. The
    // callback still gets an empty string in that case.
    if (!std::filesystem::exists(folder / kReportFileName, error)) {
        deliver({});
        return;
    }
    // The folder is captured by value, so the thread does not depend on the caller's path object.
    base::runOnOwnThread("tsn.crash-report", base::QueuePriority::Background,
                         [folder, deliver] { deliver(takePendingReport(folder)); });
}

} // namespace analytics
