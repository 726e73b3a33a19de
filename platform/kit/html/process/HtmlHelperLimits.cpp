#include "platform/kit/html/process/HtmlHelperLimits.h"

#include "platform/kit/html/process/HtmlProcStatus.h"
#include "platform/kit/htmlwire/HtmlSanitizer.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

#ifdef TSN_HTML_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace kit {

namespace {

[[noreturn]] void htmlHelperOutOfMemory() {
    _exit(kExitOutOfMemory);
}

#ifdef TSN_HTML_SANITIZED
// The live heap since the count began (frees of older blocks make it smaller: a little slack).
std::atomic<std::int64_t> gHtmlHeapBytes{0};
// Set once the helper has started; Pango's font-matching threads allocate meanwhile.
std::atomic<std::int64_t> gHtmlHeapLimit{INT64_MAX};

void htmlHelperMallocHook(const volatile void* pointer, std::size_t size) {
    static_cast<void>(pointer);
    const auto now =
        gHtmlHeapBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
        static_cast<std::int64_t>(size);
    if (now > gHtmlHeapLimit.load(std::memory_order_relaxed)) {
        htmlHelperOutOfMemory();
    }
}

void htmlHelperFreeHook(const volatile void* pointer) {
    if (pointer != nullptr) {
        const auto size = __sanitizer_get_allocated_size(const_cast<const void*>(pointer));
        gHtmlHeapBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    }
}
#endif

/// Sets a limit, never above the hard limit the process has (an inherited lower one stays);
/// false, with `failure` saying which, when the kernel refuses.
bool htmlHelperSetLimit(int resource, const char* name, rlim_t soft, rlim_t hard,
                        std::string& failure) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        failure = std::string("cannot read ") + name + ": " + std::strerror(errno);
        return false;
    }
    limit.rlim_max = std::min(limit.rlim_max, hard);
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    if (setrlimit(resource, &limit) != 0) {
        failure = std::string("cannot set ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

/// Ends the helper when its processor budget is spent. A handler, not the default action: a
/// helper that is PID 1 of its own namespace ignores SIGPROF and SIGXCPU left to their default
/// action. The raw exit_group: no sanitizer or library code runs in the handler.
void htmlHelperOutOfTime(int) {
    syscall(SYS_exit_group, kExitOutOfTime);
}

double htmlHelperProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

bool closeHtmlInheritedDescriptors(std::span<const int> keepFds) {
    std::vector<int> open;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(fds) &&
            std::find(keepFds.begin(), keepFds.end(), fd) == keepFds.end()) {
            open.push_back(fd);
        }
    }
    closedir(fds);
    for (const int fd : open) {
        close(fd);
    }
    return true;
}

bool quietHtmlStandardDescriptors() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        return false;
    }
#ifdef TSN_HTML_SANITIZED
    // A sanitizer's report goes to standard error: where the tests' output shows it.
    constexpr int kQuieted = 2;
#else
    constexpr int kQuieted = 3;
#endif
    for (int fd = 0; fd < kQuieted; ++fd) {
        if (fd != null && dup2(null, fd) != fd) {
            close(null);
            return false;
        }
    }
    if (null >= kQuieted) {
        close(null);
    }
    return true;
}

namespace {

/// Closes what the helper must not keep, and gives it /dev/null for the standard descriptors:
/// with the application's standard error it could write without end where the application's
/// log goes.
bool htmlHelperDescriptors(std::span<const int> keepFds, std::string& failure) {
    // Descriptors the parent's other threads opened without close-on-exec, or a library's.
    if (!closeHtmlInheritedDescriptors(keepFds)) {
        failure = std::string("cannot list its descriptors: ") + std::strerror(errno);
        return false;
    }
    if (!quietHtmlStandardDescriptors()) {
        failure = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool setHtmlHelperProcessLimits(std::span<const int> keepFds, std::string& failure) {
    if (!htmlHelperDescriptors(keepFds, failure)) {
        return false;
    }
    // Fonts are opened as they are first used; a document opens nothing.
    rlim_t files = 64;
    for (const int fd : keepFds) {
        files = std::max(files, static_cast<rlim_t>(fd) + 1);
    }
    if (!htmlHelperSetLimit(RLIMIT_CORE, "RLIMIT_CORE", 0, 0, failure) ||
        !htmlHelperSetLimit(RLIMIT_FSIZE, "RLIMIT_FSIZE", 0, 0, failure) ||
        !htmlHelperSetLimit(RLIMIT_NOFILE, "RLIMIT_NOFILE", files, files, failure)) {
        return false;
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failure = std::string("cannot die with its parent: ") + std::strerror(errno);
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        failure = std::string("cannot give up new privileges: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool startHtmlHelperProcess(int keepFd, pid_t parent, std::string& failure) {
    const int keep[] = {keepFd};
    if (!setHtmlHelperProcessLimits(keep, failure)) {
        return false;
    }
    // A parent that ended before death with it was set: the process was given to another.
    if (parent != 0 && getppid() != parent) {
        failure.clear();
        return false;
    }
    const auto handle = [&failure](int signal, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0) {
            failure =
                std::string("cannot handle ") + strsignal(signal) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    // With standard error sent to a file (an application started as `tessivane 2>log`), a
    // library's warning would otherwise end the helper by SIGXFSZ and refuse every page: the
    // write fails instead and the line is lost. A write to a closed socket is an error to
    // handle, not a signal.
    if (!handle(SIGPROF, htmlHelperOutOfTime) || !handle(SIGXCPU, htmlHelperOutOfTime) ||
        !handle(SIGXFSZ, SIG_IGN) || !handle(SIGPIPE, SIG_IGN)) {
        return false;
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGPROF);
    sigaddset(&unblock, SIGXCPU);
    if (sigprocmask(SIG_UNBLOCK, &unblock, nullptr) != 0) {
        failure = std::string("cannot unblock the limit signals: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool limitHtmlHelperResources(std::size_t budgetBytes, std::string& failure) {
    std::set_new_handler([] { htmlHelperOutOfMemory(); });
    std::size_t kernelBudget = budgetBytes;
#ifdef TSN_HTML_SANITIZED
    gHtmlHeapLimit.store(static_cast<std::int64_t>(budgetBytes), std::memory_order_relaxed);
    __sanitizer_install_malloc_and_free_hooks(htmlHelperMallocHook, htmlHelperFreeHook);
    kernelBudget = budgetBytes * 4;
#endif
    const std::size_t data = htmlProcStatusNumber("VmData") * 1024;
    const std::size_t size = htmlProcStatusNumber("VmSize") * 1024;
    if (data == 0 || size == 0) {
        failure = "cannot read its memory use from /proc/self/status";
        return false;
    }
    const auto lifetime =
        static_cast<rlim_t>(std::ceil(htmlHelperProcessorSeconds() + kHtmlLifetimeSeconds));
    return htmlHelperSetLimit(RLIMIT_DATA, "RLIMIT_DATA", data + kernelBudget, data + kernelBudget,
                              failure) &&
           htmlHelperSetLimit(RLIMIT_AS, "RLIMIT_AS", size + 2 * kernelBudget,
                              size + 2 * kernelBudget, failure) &&
           // Hard as well: code run in the helper could raise a soft limit to its hard one.
           htmlHelperSetLimit(RLIMIT_CPU, "RLIMIT_CPU", lifetime, lifetime + 1, failure);
}

void prefaultHtmlHelperHeap(std::size_t bytes) {
#ifdef TSN_HTML_SANITIZED
    static_cast<void>(bytes);
#else
    // Blocks well under the size the heap maps on its own, so that they come from the heap
    // and go back to it; what is freed stays (no trimming below twice the warmed size).
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(4 * kBlock));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlock);
    for (std::size_t done = 0; done + kBlock <= bytes; done += kBlock) {
        void* block = std::malloc(kBlock);
        if (block == nullptr) {
            break;
        }
        // A write to every page, through volatile: zeros written with memset into memory just
        // had from malloc become calloc, which knows fresh pages are zero and touches nothing.
        auto* pages = static_cast<volatile unsigned char*>(block);
        for (std::size_t page = 0; page < kBlock; page += 4096) {
            pages[page] = 1;
        }
        blocks.push_back(block);
    }
    // Freed last first: the free space merges into one run at the top of the heap.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::free(*block);
    }
#endif
}

#ifdef TSN_HTML_TEST_HOOKS
namespace {

std::string& htmlHelperFault() {
    static std::string fault;
    return fault;
}

void* htmlHelperSpin(void*) {
    static std::atomic<std::uint64_t> spins{0};
    for (;;) {
        spins.fetch_add(1, std::memory_order_relaxed);
    }
}

/// What code run in a helper does to take more processor time than its request's budget:
/// disarms its timer, raises its processor limit to the hard one and spins 15 threads; its
/// main thread spins too, or with `keepServing` goes on serving ("escape-idle": the threads
/// spin once the request is answered), or with "escape-claim" keeps arming and disarming a
/// request's budget, as if it began request after request.
void htmlHelperEscapeBudget(bool keepServing) {
    itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
        cpu.rlim_cur = cpu.rlim_max;
        setrlimit(RLIMIT_CPU, &cpu);
    }
    for (int thread = 1; thread < 16; ++thread) {
        pthread_t id{};
        pthread_create(&id, nullptr, htmlHelperSpin, nullptr);
    }
    if (keepServing) {
        return;
    }
    if (htmlHelperFaulted("escape-claim")) {
        for (;;) {
            armHtmlRequestBudget(kHtmlBlockSeconds);
            setitimer(ITIMER_PROF, &off, nullptr);
        }
    }
    htmlHelperSpin(nullptr);
    std::abort();
}

/// "spend-budget": a legitimate request that takes most of its budget.
void htmlHelperSpendBudget(double seconds) {
    const double until = htmlHelperProcessorSeconds() + 0.8 * seconds;
    while (htmlHelperProcessorSeconds() < until) {
    }
}

} // namespace

void setHtmlHelperFault(std::string_view fault) {
    htmlHelperFault() = fault;
}

bool htmlHelperFaulted(std::string_view fault) {
    return htmlHelperFault() == fault;
}
#endif

bool armHtmlRequestBudget(double seconds) {
    itimerval timer{};
    const double whole = std::floor(seconds);
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>(std::max(1.0, (seconds - whole) * 1e6));
    const bool armed = setitimer(ITIMER_PROF, &timer, nullptr) == 0;
#ifdef TSN_HTML_TEST_HOOKS
    static int requests = 0;
    ++requests;
    if ((htmlHelperFaulted("escape-cpu") && requests == 1) ||
        (htmlHelperFaulted("escape-tiles") && requests == 2)) {
        htmlHelperEscapeBudget(false);
    }
    if (htmlHelperFaulted("spend-budget")) {
        htmlHelperSpendBudget(seconds);
    }
#endif
    return armed;
}

bool disarmHtmlRequestBudget() {
    itimerval timer{};
    const bool disarmed = setitimer(ITIMER_PROF, &timer, nullptr) == 0;
#ifdef TSN_HTML_TEST_HOOKS
    static bool escaped = false;
    if (htmlHelperFaulted("escape-claim")) {
        htmlHelperEscapeBudget(false);
    }
    if (htmlHelperFaulted("escape-idle") && !std::exchange(escaped, true)) {
        htmlHelperEscapeBudget(true);
    }
#endif
    return disarmed;
}

} // namespace kit
