#include "platform/kit/html/HtmlHelperLimits.h"

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TSN_HTML_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TSN_HTML_SANITIZED 1
#endif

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
    const auto now = gHtmlHeapBytes.fetch_add(static_cast<std::int64_t>(size),
                                              std::memory_order_relaxed) +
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

/// A field of /proc/self/status in bytes ("VmData:    1234 kB"); 0 when it cannot be read.
std::size_t htmlHelperStatusBytes(const char* field) {
    FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t bytes = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            bytes = static_cast<std::size_t>(std::strtoull(line + length + 1, nullptr, 10)) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

void htmlHelperSetLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

double htmlHelperProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

bool startHtmlHelperProcess(int keepFd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (getppid() == 1) {
        return false;
    }
    // Descriptors the parent's other threads opened without close-on-exec.
    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != keepFd && fd != dirfd(fds)) {
                open.push_back(fd);
            }
        }
        closedir(fds);
    }
    for (const int fd : open) {
        close(fd);
    }
    htmlHelperSetLimit(RLIMIT_CORE, 0, 0);
    htmlHelperSetLimit(RLIMIT_FSIZE, 0, 0);
    // With standard error sent to a file (an application started as `tessivane 2>log`), a
    // library's warning would otherwise end the helper by SIGXFSZ and refuse every page: the
    // write fails instead and the line is lost.
    signal(SIGXFSZ, SIG_IGN);
    // Fonts are opened as they are first used; a document opens nothing.
    htmlHelperSetLimit(RLIMIT_NOFILE, 64, 64);
    for (const int signal : {SIGPROF, SIGXCPU}) {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGPROF);
    sigaddset(&unblock, SIGXCPU);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    // A write to a closed socket is an error to handle, not a signal.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void limitHtmlHelperMemory(std::size_t budgetBytes) {
    std::set_new_handler([] { htmlHelperOutOfMemory(); });
    std::size_t kernelBudget = budgetBytes;
#ifdef TSN_HTML_SANITIZED
    gHtmlHeapLimit.store(static_cast<std::int64_t>(budgetBytes), std::memory_order_relaxed);
    __sanitizer_install_malloc_and_free_hooks(htmlHelperMallocHook, htmlHelperFreeHook);
    kernelBudget = budgetBytes * 4;
#endif
    if (const std::size_t data = htmlHelperStatusBytes("VmData"); data > 0) {
        htmlHelperSetLimit(RLIMIT_DATA, data + kernelBudget, data + kernelBudget);
    }
    if (const std::size_t size = htmlHelperStatusBytes("VmSize"); size > 0) {
        htmlHelperSetLimit(RLIMIT_AS, size + 2 * kernelBudget, size + 2 * kernelBudget);
    }
    const auto lifetime =
        static_cast<rlim_t>(std::ceil(htmlHelperProcessorSeconds() + kHtmlLifetimeSeconds));
    htmlHelperSetLimit(RLIMIT_CPU, lifetime, lifetime + 1);
}

void warmHtmlHelperHeap(std::size_t bytes) {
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

void armHtmlRequestBudget(double seconds) {
    // The coarse backstop: whole seconds of the process's time from now.
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    const auto soft = static_cast<rlim_t>(
        std::ceil(htmlHelperProcessorSeconds() + kHtmlRequestBackstopSeconds));
    if (soft < cpu.rlim_max) {
        htmlHelperSetLimit(RLIMIT_CPU, soft, cpu.rlim_max);
    }
    itimerval timer{};
    const double whole = std::floor(seconds);
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>(std::max(1.0, (seconds - whole) * 1e6));
    setitimer(ITIMER_PROF, &timer, nullptr);
}

void disarmHtmlRequestBudget() {
    itimerval timer{};
    setitimer(ITIMER_PROF, &timer, nullptr);
}

} // namespace kit
