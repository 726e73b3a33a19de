#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"

#include "platform/kit/html/sandbox/HtmlHelperSyscalls.h"

#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/process/HtmlProcStatus.h"
#include "platform/kit/htmlwire/HtmlSanitizer.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif

#ifdef TSN_HTML_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

// Landlock's interface, for build machines whose kernel headers are older than the kernel that
// runs the helper (each value is fixed by the kernel's ABI).
#ifndef LANDLOCK_CREATE_RULESET_VERSION
#define LANDLOCK_CREATE_RULESET_VERSION (1U << 0)
#endif
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#define __NR_landlock_add_rule 445
#define __NR_landlock_restrict_self 446
#endif

namespace kit {

namespace {

// The access rights of each Landlock ABI (1: the first thirteen file rights; 2: linking and
// renaming across folders; 3: truncating; 4: TCP bind and connect; 5: device ioctls; 6: scopes).
constexpr std::uint64_t kLandlockReadFile = 1ULL << 2;
constexpr std::uint64_t kLandlockReadDir = 1ULL << 3;
constexpr std::uint64_t kLandlockAbi1Fs = (1ULL << 13) - 1;
constexpr std::uint64_t kLandlockRefer = 1ULL << 13;
constexpr std::uint64_t kLandlockTruncate = 1ULL << 14;
constexpr std::uint64_t kLandlockIoctlDev = 1ULL << 15;
constexpr std::uint64_t kLandlockBindTcp = 1ULL << 0;
constexpr std::uint64_t kLandlockConnectTcp = 1ULL << 1;
constexpr std::uint64_t kLandlockScopeAbstractUnix = 1ULL << 0;
constexpr std::uint64_t kLandlockScopeSignal = 1ULL << 1;
constexpr int kLandlockRulePathBeneath = 1;

// The kernel's structures (the newest layout: an older kernel takes a larger one whose extra
// fields are zero).
struct HtmlLandlockRuleset {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};
struct __attribute__((packed)) HtmlLandlockPathBeneath {
    std::uint64_t allowedAccess = 0;
    std::int32_t parentFd = -1;
};

/// Namespaces from the widest set to none; each tried in turn where the system refuses one.
constexpr std::array<int, 5> kHtmlNamespaceSets = {
    CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID, CLONE_NEWUSER | CLONE_NEWNET,
    CLONE_NEWNET | CLONE_NEWPID, CLONE_NEWUSER, CLONE_NEWNET};

void htmlSandboxRecordNamespaces(int flags, HtmlConfinement& confinement) {
    confinement.userNamespace = (flags & CLONE_NEWUSER) != 0;
    confinement.networkNamespace = (flags & CLONE_NEWNET) != 0;
    confinement.pidNamespace = (flags & CLONE_NEWPID) != 0;
}

/// The lines that map the process's own user and group into a new user namespace, made before
/// the child exists: the child of clone() writes them with system calls alone.
struct HtmlSandboxIdMaps {
    HtmlSandboxIdMaps() {
        std::snprintf(uid, sizeof uid, "%u %u 1\n", static_cast<unsigned>(geteuid()),
                      static_cast<unsigned>(geteuid()));
        std::snprintf(gid, sizeof gid, "%u %u 1\n", static_cast<unsigned>(getegid()),
                      static_cast<unsigned>(getegid()));
    }

    /// Records the namespaces `flags` made, and whether the process is the machine's root.
    void record(int flags, HtmlConfinement& confinement) const {
        htmlSandboxRecordNamespaces(flags, confinement);
        confinement.machineRoot = machineRoot;
    }

    /// Inside the new namespace: the same ids as outside (files and fontconfig's folders look
    /// as they did). Best effort: without a map the process is "nobody" inside, and the kernel
    /// still checks files against its real ids.
    void write() const {
        writeFile("/proc/self/setgroups", "deny\n");
        writeFile("/proc/self/uid_map", uid);
        writeFile("/proc/self/gid_map", gid);
    }

    static void writeFile(const char* path, const char* text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, text, std::strlen(text));
            static_cast<void>(written);
            close(fd);
        }
    }

    char uid[64];
    char gid[64];
    /// Real uid 0 of the first user namespace, which RLIMIT_NPROC does not hold.
    bool machineRoot = getuid() == 0;
};

/// The threads of this process (0 when it cannot be read).
int htmlSandboxThreads() {
    return static_cast<int>(htmlProcStatusNumber("Threads"));
}

/// Whether the step named `step` is made to fail (test builds only).
bool htmlSandboxFaulted([[maybe_unused]] std::string_view step) {
#ifdef TSN_HTML_TEST_HOOKS
    return htmlHelperFaulted(step);
#else
    return false;
#endif
}

/// The threads of this process once those a library started have ended (Pango matches fonts on
/// threads of its own that end when done, and glib keeps idle pool threads a while): glib's idle
/// threads are told to end, and the count is read again for up to two seconds.
int htmlSandboxSettledThreads() {
    int threads = htmlSandboxThreads();
    if (threads > 1) {
        g_thread_pool_stop_unused_threads();
    }
    for (int wait = 0; threads > 1 && wait < 400; ++wait) {
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
        threads = htmlSandboxThreads();
    }
    return threads;
}

/// Enters the widest set of new user and network namespaces the system allows (unshare takes a
/// single-threaded process).
void htmlSandboxUnshare(const HtmlSandboxIdMaps& maps, HtmlConfinement& confinement) {
    for (const int flags : {CLONE_NEWUSER | CLONE_NEWNET, CLONE_NEWUSER, CLONE_NEWNET}) {
        if (unshare(flags) == 0) {
            maps.record(flags, confinement);
            if ((flags & CLONE_NEWUSER) != 0) {
                maps.write();
            }
            return;
        }
    }
}

// Capabilities ---------------------------------------------------------------------------------

bool htmlSandboxCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

/// Drops every capability: the ambient set, the bounding set where the process may (it holds
/// CAP_SETPCAP: started by root, or in its own user namespace; elsewhere no new privileges
/// keeps the bounding set from ever granting one), then the permitted, effective and
/// inheritable sets. Also locks root's special treatment away (securebits), where it may.
bool htmlSandboxDropCapabilities(HtmlConfinement& confinement) {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        confinement.failure =
            std::string("cannot clear the ambient capabilities: ") + std::strerror(errno);
        return false;
    }
    __user_cap_data_struct data[2] = {};
    if (!htmlSandboxCapabilities(data)) {
        confinement.failure = std::string("cannot read its capabilities: ") + std::strerror(errno);
        return false;
    }
    if ((data[0].effective & (1U << CAP_SETPCAP)) != 0) {
        constexpr unsigned long kBits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED |
                                        SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
                                        SECBIT_KEEP_CAPS_LOCKED;
        if (prctl(PR_SET_SECUREBITS, kBits, 0, 0, 0) != 0) {
            confinement.failure =
                std::string("cannot lock root's privileges away: ") + std::strerror(errno);
            return false;
        }
        for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
            if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
                confinement.failure = "cannot drop capability " + std::to_string(capability) +
                                      " from the bounding set: " + std::strerror(errno);
                return false;
            }
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (syscall(SYS_capset, &header, none) != 0) {
        confinement.failure = std::string("cannot drop its capabilities: ") + std::strerror(errno);
        return false;
    }
    if (!htmlSandboxCapabilities(data)) {
        confinement.failure = std::string("cannot read its capabilities: ") + std::strerror(errno);
        return false;
    }
    for (const auto& set : data) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) {
            confinement.failure = "capabilities remain after dropping them";
            return false;
        }
    }
    confinement.noCapabilities = true;
    return true;
}

// Landlock -------------------------------------------------------------------------------------

/// Adds `path` to `folders` (and the folder a link points to), once.
void htmlSandboxAddFolder(std::vector<std::string>& folders, const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return;
    }
    folders.push_back(path);
    if (char* real = realpath(path.c_str(), nullptr)) {
        if (path != real) {
            folders.emplace_back(real);
        }
        std::free(real);
    }
}

/// The folders a helper reads once confined: fontconfig's font and cache folders (fonts are
/// opened when first used), the usual font folders, and the folders of the application's own
/// font files.
std::vector<std::string> htmlSandboxReadableFolders() {
    std::vector<std::string> folders;
    const auto addList = [&folders](FcStrList* list) {
        if (list == nullptr) {
            return;
        }
        while (const FcChar8* path = FcStrListNext(list)) {
            htmlSandboxAddFolder(folders, reinterpret_cast<const char*>(path));
        }
        FcStrListDone(list);
    };
    FcConfig* config = FcConfigGetCurrent();
    addList(FcConfigGetFontDirs(config));
    addList(FcConfigGetCacheDirs(config));
    if (FcFontSet* application = FcConfigGetFonts(config, FcSetApplication)) {
        for (int i = 0; i < application->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(application->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                const std::string path = reinterpret_cast<const char*>(file);
                htmlSandboxAddFolder(folders, path.substr(0, path.rfind('/')));
            }
        }
    }
    htmlSandboxAddFolder(folders, "/usr/share/fonts");
    htmlSandboxAddFolder(folders, "/usr/local/share/fonts");
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        htmlSandboxAddFolder(folders, std::string(home) + "/.local/share/fonts");
        htmlSandboxAddFolder(folders, std::string(home) + "/.fonts");
    }
#ifdef TSN_HTML_SANITIZED
    // A sanitizer's report reads /proc/self/maps to name the modules of its stack.
    folders.emplace_back("/proc/self");
#endif
    // A folder inside another one already listed adds nothing.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<std::string> outermost;
    for (const auto& folder : folders) {
        if (outermost.empty() || !folder.starts_with(outermost.back() + "/")) {
            outermost.push_back(folder);
        }
    }
    return outermost;
}

/// The readable folders prepareHtmlHelperConfinement found (a process's children inherit them).
std::optional<std::vector<std::string>>& htmlSandboxPreparedFolders() {
    static std::optional<std::vector<std::string>> folders;
    return folders;
}

/// Applies Landlock where the kernel has it: the folders read only, no other file read,
/// written or run, no TCP bind or connect (ABI 4), no signal or abstract unix socket outside
/// the helper (ABI 6). Its ABI, or 0 where none applied.
int htmlSandboxLandlock() {
    const long abi =
        syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        return 0;
    }
    HtmlLandlockRuleset ruleset;
    ruleset.handledAccessFs = kLandlockAbi1Fs;
    if (abi >= 2) {
        ruleset.handledAccessFs |= kLandlockRefer;
    }
    if (abi >= 3) {
        ruleset.handledAccessFs |= kLandlockTruncate;
    }
    if (abi >= 4) {
        ruleset.handledAccessNet = kLandlockBindTcp | kLandlockConnectTcp;
    }
    if (abi >= 5) {
        ruleset.handledAccessFs |= kLandlockIoctlDev;
    }
    if (abi >= 6) {
        ruleset.scoped = kLandlockScopeAbstractUnix | kLandlockScopeSignal;
    }
    const std::vector<std::string> folders =
        htmlSandboxPreparedFolders() ? *htmlSandboxPreparedFolders() : htmlSandboxReadableFolders();
    const int rulesetFd =
        static_cast<int>(syscall(__NR_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rulesetFd < 0) {
        return 0;
    }
    for (const auto& folder : folders) {
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A folder fontconfig names that does not exist (yet): nothing to read there.
            continue;
        }
        HtmlLandlockPathBeneath rule;
        rule.allowedAccess = kLandlockReadFile | kLandlockReadDir;
        rule.parentFd = fd;
        syscall(__NR_landlock_add_rule, rulesetFd, kLandlockRulePathBeneath, &rule, 0);
        close(fd);
    }
    const bool applied = syscall(__NR_landlock_restrict_self, rulesetFd, 0) == 0;
    close(rulesetFd);
    return applied ? static_cast<int>(abi) : 0;
}

// Root of its own ------------------------------------------------------------------------------

/// Makes `path` and the folders above it below `root` (a fresh tmpfs).
void htmlSandboxMakeFolders(const std::string& root, const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir((root + path.substr(0, slash)).c_str(), 0755);
        if (slash == std::string::npos) {
            return;
        }
    }
}

/// Mounts `source` (an O_PATH descriptor of a folder) read-only at `target`: a bind mount, then
/// a read-only remount that keeps the flags the kernel locks for a mount from outside a user
/// namespace (nosuid, nodev, noexec, the access times). False when it could not be bound.
bool htmlSandboxBindReadOnly(int source, const std::string& target) {
    const std::string from = "/proc/self/fd/" + std::to_string(source);
    if (mount(from.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return false;
    }
    struct statvfs info {};
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if (fstatvfs(source, &info) == 0) {
        for (const auto& [has, keep] :
             {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV},
              std::pair{ST_NOEXEC, MS_NOEXEC}, std::pair{ST_NOATIME, MS_NOATIME},
              std::pair{ST_NODIRATIME, MS_NODIRATIME}, std::pair{ST_RELATIME, MS_RELATIME}}) {
            if ((info.f_flag & static_cast<unsigned long>(has)) != 0) {
                flags |= keep;
            }
        }
    }
    // Best effort: left writable, Landlock and the filter still refuse every write.
    mount(nullptr, target.c_str(), nullptr, flags, nullptr);
    return true;
}

/// In a user namespace of its own: a mount namespace whose root is a fresh tmpfs holding only
/// `folders` (read-only bind mounts at their own paths, so that fontconfig finds its fonts and
/// caches where it found them) and, for a process inside a PID namespace of its own, a /proc
/// of that namespace. Anything else (the home folder, /etc, the machine's /proc) is gone from
/// its sight, stat and O_PATH included. Best effort: false (and the machine's tree, as far as
/// Landlock lets it read) where the kernel refuses.
bool htmlSandboxOwnRoot(const std::vector<std::string>& folders, HtmlConfinement& confinement) {
    // The sources, opened while they can still be reached (the new root is mounted on /tmp,
    // where a test's home folder may be).
    std::vector<std::pair<std::string, int>> sources;
    for (const auto& folder : folders) {
        if (folder == "/" || folder.starts_with("/proc")) {
            continue;
        }
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            sources.emplace_back(folder, fd);
        }
    }
    const auto closeSources = [&sources] {
        for (const auto& [folder, fd] : sources) {
            close(fd);
        }
    };
    constexpr const char* kRoot = "/tmp";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", kRoot, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") !=
            0) {
        closeSources();
        return false;
    }
    for (const auto& [folder, fd] : sources) {
        htmlSandboxMakeFolders(kRoot, folder);
        htmlSandboxBindReadOnly(fd, kRoot + folder);
    }
    closeSources();
    if (confinement.pidNamespace && getpid() == 1) {
        // Its own namespace's processes only (a process inside it mounts it).
        const std::string proc = std::string(kRoot) + "/proc";
        mkdir(proc.c_str(), 0555);
        confinement.ownProc = mount("proc", proc.c_str(), "proc",
                                    MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    }
    // The tmpfs becomes the root, the machine's tree is let go of.
    if (chdir(kRoot) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
        umount2(".", MNT_DETACH) != 0 || chdir("/") != 0) {
        return false;
    }
    mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
          nullptr);
    confinement.mountNamespace = true;
    return true;
}

} // namespace

std::string HtmlConfinement::describe() const {
    std::vector<std::string> parts;
    if (seccomp) {
        parts.emplace_back("seccomp");
    }
    parts.push_back(landlockAbi > 0 ? "landlock v" + std::to_string(landlockAbi)
                                    : std::string("no landlock"));
    std::string namespaces;
    for (const auto& [applied, name] :
         {std::pair{userNamespace, "user"}, std::pair{networkNamespace, "net"},
          std::pair{pidNamespace, "pid"}, std::pair{mountNamespace, "mount"}}) {
        if (applied) {
            namespaces += (namespaces.empty() ? "" : "+") + std::string(name);
        }
    }
    parts.push_back(namespaces.empty() ? std::string("no namespaces") : namespaces + " namespaces");
    if (noCapabilities) {
        parts.emplace_back("no capabilities");
    }
    if (mountNamespace) {
        parts.emplace_back(ownProc ? "a root of fonts and its own /proc"
                                   : "a root of fonts without /proc");
    }
    if (taskLimit) {
        parts.push_back("at most " + std::to_string(kHtmlHelperTasks) + " threads");
    } else if (userNamespace) {
        parts.emplace_back("threads not limited for root");
    }
    if (!failure.empty()) {
        parts.push_back("failed: " + failure);
    }
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

#ifdef TSN_HTML_SANITIZED
namespace {
/// Tells the sanitizer runtime that the process is about to be confined, once for a process and
/// the children it forks afterwards (ThreadSanitizer's ending of its background thread, done a
/// second time, would wait on a thread that is gone).
void htmlSandboxTellSanitizer() {
    static bool told = false;
    if (!std::exchange(told, true)) {
        // ThreadSanitizer ends its background thread, and the runtime reads what it will need
        // of /proc/self/maps now.
        __sanitizer_sandbox_on_notify(nullptr);
    }
}
} // namespace
#endif

void prepareHtmlHelperConfinement() {
    htmlSandboxPreparedFolders() = htmlSandboxReadableFolders();
#ifdef TSN_HTML_SANITIZED
    // A process that forks helpers does it as one thread, as it does unsanitized: a fork
    // beside ThreadSanitizer's background thread gave a child that restarted that thread (so it
    // could not enter its namespaces) and now and then one that never answered.
    htmlSandboxTellSanitizer();
#endif
    // Threads its warm-up left idle (GLib's pool) end now, for the same reason.
    htmlSandboxSettledThreads();
}

pid_t forkHtmlHelperChild(HtmlConfinement& confinement) {
    const HtmlSandboxIdMaps maps;
    if (htmlSandboxThreads() == 1) {
        for (const int flags : kHtmlNamespaceSets) {
            // A fork into new namespaces: no new stack (the child runs on a copy of this one);
            // the arguments after the flags are all zero on every architecture's order.
            const long pid = syscall(SYS_clone, static_cast<unsigned long>(flags) | SIGCHLD,
                                     nullptr, nullptr, nullptr, 0UL);
            if (pid < 0) {
                continue;
            }
            maps.record(flags, confinement);
            if (pid == 0 && (flags & CLONE_NEWUSER) != 0) {
                maps.write();
            }
            return static_cast<pid_t>(pid);
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        htmlSandboxUnshare(maps, confinement);
    }
    return pid;
}

void enterHtmlHelperNamespaces(HtmlConfinement& confinement) {
    if (htmlSandboxThreads() == 1) {
        htmlSandboxUnshare(HtmlSandboxIdMaps(), confinement);
    }
}

bool htmlHelperNamespacesAvailable() {
    // In a child of its own: unshare changes the process that calls it, and takes a
    // single-threaded one (a child of fork is).
    const pid_t child = fork();
    if (child == 0) {
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    }
    if (child < 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool confineHtmlHelper(std::span<const int> keepFds, HtmlConfinement& confinement,
                       const HtmlConfinementLayers& layers) {
    confinement.failure.clear();
#ifdef TSN_HTML_SANITIZED
    htmlSandboxTellSanitizer();
#endif
    // Capabilities and Landlock hold for the calling thread (and those it starts later) only.
    if (const int threads = htmlSandboxSettledThreads(); threads != 1) {
        confinement.failure = threads == 0 ? "cannot count its threads"
                                           : "it runs " + std::to_string(threads) +
                                                 " threads (capabilities and Landlock would hold "
                                                 "for one)";
        return false;
    }
    if (!setHtmlHelperProcessLimits(keepFds, confinement.failure) || htmlSandboxFaulted("limits")) {
        if (confinement.failure.empty()) {
            confinement.failure = "the limits were made to fail";
        }
        return false;
    }
    // Threads: in a user namespace of its own the kernel counts this process's tasks alone
    // against RLIMIT_NPROC (elsewhere it would count every process of the user). It exempts
    // the machine's root (real uid 0 of the first namespace), whatever the limit says.
    if (confinement.userNamespace) {
        const rlimit tasks{kHtmlHelperTasks, kHtmlHelperTasks};
        if (setrlimit(RLIMIT_NPROC, &tasks) != 0) {
            confinement.failure = std::string("cannot limit its threads: ") + std::strerror(errno);
            return false;
        }
        confinement.taskLimit = !confinement.machineRoot;
    }
    // While it holds the capabilities of its user namespace: a root of its own.
    if (confinement.userNamespace) {
        htmlSandboxOwnRoot(htmlSandboxPreparedFolders() ? *htmlSandboxPreparedFolders()
                                                        : htmlSandboxReadableFolders(),
                           confinement);
    }
    if (layers.capabilities &&
        (!htmlSandboxDropCapabilities(confinement) || htmlSandboxFaulted("capabilities"))) {
        if (confinement.failure.empty()) {
            confinement.failure = "the capability drop was made to fail";
        }
        return false;
    }
    if (layers.landlock) {
        confinement.landlockAbi = htmlSandboxLandlock();
    }
    if (layers.seccomp) {
        HtmlSeccompFilter filter;
        if (!filter.build(confinement.failure) || htmlSandboxFaulted("seccomp") ||
            !filter.load(confinement.failure)) {
            if (confinement.failure.empty()) {
                confinement.failure = "the seccomp filter was made to fail";
            }
            return false;
        }
        confinement.seccomp = true;
    }
    return true;
}

} // namespace kit
