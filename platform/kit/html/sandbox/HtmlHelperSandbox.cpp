#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"

#include "platform/kit/html/sandbox/HtmlHelperSyscalls.h"

#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/process/HtmlProcStatus.h"
#include "platform/kit/htmlwire/HtmlSanitizer.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <grp.h>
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
#include <string>
#include <utility>
#include <vector>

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
constexpr int kHtmlAllNamespaces = CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWPID;
constexpr std::array<int, 6> kHtmlNamespaceSets = {kHtmlAllNamespaces,
                                                   CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID,
                                                   CLONE_NEWUSER | CLONE_NEWNET,
                                                   CLONE_NEWNET | CLONE_NEWPID,
                                                   CLONE_NEWUSER,
                                                   CLONE_NEWNET};
/// The same for a process that enters them itself (unshare cannot move it into a PID
/// namespace).
constexpr std::array<int, 4> kHtmlUnshareSets = {CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWUTS,
                                                 CLONE_NEWUSER | CLONE_NEWNET, CLONE_NEWUSER,
                                                 CLONE_NEWNET};
/// The host name uname shows a helper that has a UTS namespace of its own.
constexpr char kHtmlSandboxHostName[] = "tessivane-html";

void htmlSandboxRecordNamespaces(int flags, HtmlConfinement& confinement) {
    confinement.userNamespace = (flags & CLONE_NEWUSER) != 0;
    confinement.networkNamespace = (flags & CLONE_NEWNET) != 0;
    confinement.pidNamespace = (flags & CLONE_NEWPID) != 0;
}

/// In a UTS namespace of its own (system calls alone: the child of clone() calls it): a host
/// and domain name that say nothing of the machine's.
void htmlSandboxNameHost(int flags, HtmlConfinement& confinement) {
    if ((flags & CLONE_NEWUTS) != 0) {
        constexpr char kNoDomain[] = "(none)";
        confinement.utsNamespace =
            sethostname(kHtmlSandboxHostName, sizeof kHtmlSandboxHostName - 1) == 0 &&
            setdomainname(kNoDomain, sizeof kNoDomain - 1) == 0;
    }
}

/// The lines that map ids into a new user namespace, made before the child exists: the child
/// of clone() writes them with system calls alone.
struct HtmlSandboxIdMaps {
    HtmlSandboxIdMaps() {
        std::snprintf(uid, sizeof uid, "%u %u 1\n", static_cast<unsigned>(geteuid()),
                      static_cast<unsigned>(geteuid()));
        std::snprintf(gid, sizeof gid, "%u %u 1\n", static_cast<unsigned>(getegid()),
                      static_cast<unsigned>(getegid()));
        std::snprintf(helper, sizeof helper, "0 0 1\n%u %u 1\n", kHtmlHelperUserId,
                      kHtmlHelperUserId);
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

    /// From the machine's root, for its child `pid` in a new user namespace: root and
    /// kHtmlHelperUserId, each onto the same id of the machine (only a process that holds
    /// CAP_SETUID and CAP_SETGID over the machine's ids may map one it is not, so the child
    /// cannot write this itself). False when the kernel refused.
    bool writeHelperMaps(pid_t pid) const {
        const std::string proc = "/proc/" + std::to_string(pid);
        return writeFile((proc + "/gid_map").c_str(), helper) &&
               writeFile((proc + "/uid_map").c_str(), helper);
    }

    static bool writeFile(const char* path, const char* text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
        close(fd);
        return written;
    }

    char uid[64];
    char gid[64];
    char helper[64];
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

/// Enters the widest set of new user, network and UTS namespaces the system allows (unshare
/// takes a single-threaded process).
void htmlSandboxUnshare(const HtmlSandboxIdMaps& maps, HtmlConfinement& confinement) {
    for (const int flags : kHtmlUnshareSets) {
        if (unshare(flags) == 0) {
            maps.record(flags, confinement);
            if ((flags & CLONE_NEWUSER) != 0) {
                maps.write();
            }
            htmlSandboxNameHost(flags, confinement);
            return;
        }
    }
}

// Capabilities ---------------------------------------------------------------------------------

bool htmlSandboxCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

/// Takes kHtmlHelperUserId for good (its user and group, no supplementary group), which its
/// launcher mapped onto the machine's same ids: the kernel holds RLIMIT_NPROC for every user but
/// the machine's root. Needs the capabilities of its user namespace (made before they are
/// dropped, after its root is built: as root there it could reach every folder it bound).
bool htmlSandboxTakeHelperUser(HtmlConfinement& confinement) {
    const auto id = static_cast<uid_t>(kHtmlHelperUserId);
    if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
        confinement.failure =
            "cannot become user " + std::to_string(kHtmlHelperUserId) + ": " + std::strerror(errno);
        return false;
    }
    // A change of user clears death with the parent: it would outlive its launcher.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        confinement.failure =
            std::string("cannot die with its parent as its own user: ") + std::strerror(errno);
        return false;
    }
    confinement.helperUser = true;
    return true;
}

/// Drops every capability: the ambient set, the bounding set where the process may (it holds
/// CAP_SETPCAP: started by root, or in its own user namespace; elsewhere no new privileges
/// keeps the bounding set from ever granting one), then the permitted, effective and
/// inheritable sets. Also locks root's special treatment away (securebits), where it may, and
/// takes kHtmlHelperUserId where its launcher mapped it (the securebits keep the capabilities
/// that takes until they are dropped here).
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
    if (confinement.helperUserMapped && !htmlSandboxTakeHelperUser(confinement)) {
        return false;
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

// What it reads ---------------------------------------------------------------------------------

/// Adds `path` (a folder or a file) to `paths`, and the path its links lead to where that is
/// another.
void htmlSandboxAddPath(std::vector<std::string>& paths, const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return;
    }
    paths.push_back(path);
    if (char* real = realpath(path.c_str(), nullptr)) {
        if (path != real) {
            paths.emplace_back(real);
        }
        std::free(real);
    }
}

/// Adds the folder of font file `file`, and the folder of the file it links to where it is a
/// link.
void htmlSandboxAddFontFolder(std::vector<std::string>& paths, const std::string& file) {
    htmlSandboxAddPath(paths, file.substr(0, file.rfind('/')));
    if (char* real = realpath(file.c_str(), nullptr)) {
        const std::string target = real;
        std::free(real);
        if (target != file) {
            htmlSandboxAddPath(paths, target.substr(0, target.rfind('/')));
        }
    }
}

/// What fontconfig reads once a helper is confined (it opens a font file when a page first
/// needs it, and may look at its configuration and caches again), each with where its links
/// lead: its font folders (those it was told of and every folder below them), its cache
/// folders, its configuration folders and files (a file stands for itself: a configuration
/// named by FONTCONFIG_FILE, or linked from conf.d, opens no more of its folder), the folders
/// of a font file that links elsewhere and of the application's own fonts, and the usual font
/// folders. Only the outermost of nested paths.
std::vector<std::string> htmlSandboxReadablePaths() {
    std::vector<std::string> paths;
    const auto addList = [&paths](FcStrList* list) {
        if (list == nullptr) {
            return;
        }
        while (const FcChar8* path = FcStrListNext(list)) {
            htmlSandboxAddPath(paths, reinterpret_cast<const char*>(path));
        }
        FcStrListDone(list);
    };
    FcConfig* config = FcConfigGetCurrent();
    addList(FcConfigGetFontDirs(config));
    addList(FcConfigGetCacheDirs(config));
    addList(FcConfigGetConfigDirs(config));
    addList(FcConfigGetConfigFiles(config));
    for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
        FcFontSet* fonts = FcConfigGetFonts(config, set);
        std::string previous;
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &name) != FcResultMatch) {
                continue;
            }
            const std::string file = reinterpret_cast<const char*>(name);
            struct stat info {};
            // The faces of one file come one after another. A system font's own folder is one
            // of the font folders: only a link leads elsewhere.
            if (file != previous && (set == FcSetApplication ||
                                     (lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))) {
                htmlSandboxAddFontFolder(paths, file);
            }
            previous = file;
        }
    }
    htmlSandboxAddPath(paths, "/usr/share/fonts");
    htmlSandboxAddPath(paths, "/usr/local/share/fonts");
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        htmlSandboxAddPath(paths, std::string(home) + "/.local/share/fonts");
        htmlSandboxAddPath(paths, std::string(home) + "/.fonts");
    }
#ifdef TSN_HTML_SANITIZED
    // A sanitizer's report reads /proc/self/maps to name the modules of its stack.
    paths.emplace_back("/proc/self");
#endif
    // A path inside another one already listed adds nothing.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::vector<std::string> outermost;
    for (const auto& path : paths) {
        if (outermost.empty() || !path.starts_with(outermost.back() + "/")) {
            outermost.push_back(path);
        }
    }
    return outermost;
}

/// The paths prepareHtmlHelperConfinement found (a process's children inherit them).
std::optional<std::vector<std::string>>& htmlSandboxPreparedPaths() {
    static std::optional<std::vector<std::string>> paths;
    return paths;
}

std::vector<std::string> htmlSandboxPaths() {
    return htmlSandboxPreparedPaths() ? *htmlSandboxPreparedPaths() : htmlSandboxReadablePaths();
}

// Landlock -------------------------------------------------------------------------------------

/// The Landlock ABI of this kernel (0: none).
int htmlSandboxLandlockAbi() {
    const long abi =
        syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 1 ? 0 : static_cast<int>(abi);
}

/// Applies Landlock where the kernel has it: `paths` read only (folders listed and read, files
/// read), no other file read, written or run, no TCP bind or connect (ABI 4), no signal or
/// abstract unix socket outside the helper (ABI 6). Its ABI, or 0 where none applied.
int htmlSandboxLandlock(const std::vector<std::string>& paths) {
    const int abi = htmlSandboxLandlockAbi();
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
    const int rulesetFd =
        static_cast<int>(syscall(__NR_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rulesetFd < 0) {
        return 0;
    }
    for (const auto& path : paths) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            // A path fontconfig names that does not exist (yet): nothing to read there.
            if (fd >= 0) {
                close(fd);
            }
            continue;
        }
        HtmlLandlockPathBeneath rule;
        // A rule for a file may name only what is done to files.
        rule.allowedAccess =
            S_ISDIR(info.st_mode) ? kLandlockReadFile | kLandlockReadDir : kLandlockReadFile;
        rule.parentFd = fd;
        syscall(__NR_landlock_add_rule, rulesetFd, kLandlockRulePathBeneath, &rule, 0);
        close(fd);
    }
    const bool applied = syscall(__NR_landlock_restrict_self, rulesetFd, 0) == 0;
    close(rulesetFd);
    return applied ? abi : 0;
}

// Root of its own ------------------------------------------------------------------------------

/// Makes the folders above `path` below `root` (a fresh tmpfs), and `path` itself: a folder,
/// or an empty file to mount a file on. False when it could not. Their modes are set whatever
/// the umask: a helper that takes kHtmlHelperUserId is not their owner, and an application's
/// umask of 077 would close its fonts to it.
bool htmlSandboxMakeMountPoint(const std::string& root, const std::string& path, bool file) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        // Made already for an earlier path, or now.
        const std::string folder = root + path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) == 0 && chmod(folder.c_str(), 0755) != 0) {
            return false;
        }
    }
    const std::string target = root + path;
    if (!file) {
        return mkdir(target.c_str(), 0755) == 0 && chmod(target.c_str(), 0755) == 0;
    }
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return chmod(target.c_str(), 0444) == 0;
}

/// Mounts `from` (a folder or file of this mount namespace, by its path or through an O_PATH
/// descriptor's /proc/self/fd entry: a mount of another namespace cannot be bound) read-only at
/// `target`: a bind mount, then a read-only remount that keeps the flags the kernel locks for a
/// mount from outside a user namespace (nosuid, nodev, noexec, the access times). What failed
/// (`path` names the source), or nothing.
std::optional<std::string> htmlSandboxBindReadOnly(const std::string& from,
                                                   const std::string& target,
                                                   const std::string& path) {
    if (mount(from.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return "cannot bind " + path + " into its root: " + std::strerror(errno);
    }
    if (htmlSandboxFaulted("bind")) {
        return "cannot bind " + path + " into its root: made to fail";
    }
    struct statvfs info {};
    if (statvfs(from.c_str(), &info) != 0) {
        return "cannot read the mount flags of " + path + ": " + std::strerror(errno);
    }
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    for (const auto& [has, keep] :
         {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV},
          std::pair{ST_NOEXEC, MS_NOEXEC}, std::pair{ST_NOATIME, MS_NOATIME},
          std::pair{ST_NODIRATIME, MS_NODIRATIME}, std::pair{ST_RELATIME, MS_RELATIME}}) {
        if ((info.f_flag & static_cast<unsigned long>(has)) != 0) {
            flags |= keep;
        }
    }
    if ((info.f_flag & (ST_NOATIME | ST_RELATIME)) == 0) {
        // Neither: the access times are strict there, and a remount that left that out would
        // ask for relatime, which the kernel refuses to change on a locked mount.
        flags |= MS_STRICTATIME;
    }
    if (mount(nullptr, target.c_str(), nullptr, flags, nullptr) != 0) {
        return "cannot make " + path + " read-only in its root: " + std::strerror(errno);
    }
    return std::nullopt;
}

/// In a user namespace of its own: a mount namespace whose root is a fresh tmpfs holding only
/// `paths` (read-only bind mounts at their own paths, so that fontconfig finds its fonts,
/// configuration and caches where it found them) and, for a process inside a PID namespace of
/// its own, a /proc of that namespace. Anything else (the home folder, /etc, the machine's
/// /proc) is gone from its sight, stat and O_PATH included. True without a mount namespace
/// where the kernel refuses one (the machine's tree then, as far as Landlock lets it read);
/// false, with `confinement.failure` set, when a step failed once it had one (a root without
/// its fonts, or still holding the machine's tree).
bool htmlSandboxOwnRoot(const std::vector<std::string>& paths, HtmlConfinement& confinement) {
    if (unshare(CLONE_NEWNS) != 0) {
        return true;
    }
    const auto fail = [&confinement](const std::string& what) {
        confinement.failure = what + ": " + std::strerror(errno);
        return false;
    };
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fail("cannot make its mounts its own");
    }
    const std::string root = "/tmp";
    // The sources are of this namespace (see htmlSandboxBindReadOnly), bound by their paths once
    // the new root is mounted; those below its mount point (a test's home folder may be in
    // /tmp), which it will hide, through a descriptor of what it hides. One descriptor in all:
    // a machine's fontconfig reads dozens of files, and a descriptor each ran out of the few a
    // helper may hold.
    struct Source {
        std::string path;
        bool file = false;
    };
    std::vector<Source> sources;
    for (const auto& path : paths) {
        if (path == "/" || path.starts_with("/proc")) {
            continue;
        }
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) {
                // Nothing there it could read.
                continue;
            }
            return fail("cannot find " + path + " to bind it");
        }
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
            sources.push_back({path, !S_ISDIR(info.st_mode)});
        }
    }
    const int hidden = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (hidden < 0) {
        return fail("cannot open " + root);
    }
    if (mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              "mode=0755,size=64k") != 0) {
        close(hidden);
        return fail("cannot mount its root");
    }
    for (const Source& source : sources) {
        const std::string target = root + source.path;
        const std::string from =
            source.path.starts_with(root + "/")
                ? "/proc/self/fd/" + std::to_string(hidden) + source.path.substr(root.size())
                : source.path;
        std::optional<std::string> failed;
        if (!htmlSandboxMakeMountPoint(root, source.path, source.file)) {
            failed =
                "cannot make a place for " + source.path + " in its root: " + std::strerror(errno);
        } else {
            failed = htmlSandboxBindReadOnly(from, target, source.path);
        }
        if (failed) {
            confinement.failure = *failed;
            close(hidden);
            return false;
        }
    }
    close(hidden);
    if (confinement.pidNamespace && getpid() == 1) {
        // Its own namespace's processes only (a process inside it mounts it). Without it the
        // helper sees no process at all: best effort.
        const std::string proc = root + "/proc";
        mkdir(proc.c_str(), 0555);
        confinement.ownProc = mount("proc", proc.c_str(), "proc",
                                    MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    }
    // The tmpfs becomes the root. pivot_root stacks the machine's tree on it: left there, ".."
    // from a folder of the new root would lead back into the machine's.
    if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0) {
        return fail("cannot make the tmpfs its root");
    }
    if (umount2(".", MNT_DETACH) != 0) {
        return fail("cannot let go of the machine's tree");
    }
    if (chdir("/") != 0 ||
        mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0) {
        return fail("cannot make its root read-only");
    }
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
          std::pair{utsNamespace, "uts"}, std::pair{pidNamespace, "pid"},
          std::pair{mountNamespace, "mount"}}) {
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
    if (helperUser) {
        parts.push_back("user " + std::to_string(kHtmlHelperUserId) + " (not root)");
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
    htmlSandboxPreparedPaths() = htmlSandboxReadablePaths();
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
        // The machine's root maps its child's namespace itself (HtmlSandboxIdMaps): the child
        // waits on this pipe until it has, and reads whether it did.
        int mapped[2] = {-1, -1};
        if (maps.machineRoot && pipe2(mapped, O_CLOEXEC) != 0) {
            mapped[0] = mapped[1] = -1;
        }
        for (const int flags : kHtmlNamespaceSets) {
            // A fork into new namespaces: no new stack (the child runs on a copy of this one);
            // the arguments after the flags are all zero on every architecture's order.
            const long pid = syscall(SYS_clone, static_cast<unsigned long>(flags) | SIGCHLD,
                                     nullptr, nullptr, nullptr, 0UL);
            if (pid < 0) {
                continue;
            }
            maps.record(flags, confinement);
            const bool newUser = (flags & CLONE_NEWUSER) != 0;
            if (pid == 0) {
                char answer = 0;
                if (mapped[0] >= 0) {
                    close(mapped[1]);
                    while (read(mapped[0], &answer, 1) < 0 && errno == EINTR) {
                    }
                    close(mapped[0]);
                }
                confinement.helperUserMapped = answer == 'h';
                if (newUser && !confinement.helperUserMapped) {
                    maps.write();
                }
                htmlSandboxNameHost(flags, confinement);
                return 0;
            }
            if (mapped[0] >= 0) {
                close(mapped[0]);
                const char answer =
                    newUser && maps.writeHelperMaps(static_cast<pid_t>(pid)) ? 'h' : 's';
                [[maybe_unused]] const ssize_t written = write(mapped[1], &answer, 1);
                close(mapped[1]);
            }
            return static_cast<pid_t>(pid);
        }
        if (mapped[0] >= 0) {
            close(mapped[0]);
            close(mapped[1]);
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
        _exit(unshare(kHtmlAllNamespaces | CLONE_NEWNS) == 0 ? 0 : 1);
    }
    if (child < 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int htmlHelperLandlockAbi() {
    return htmlSandboxLandlockAbi();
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
    const std::vector<std::string> paths = htmlSandboxPaths();
    if (confinement.userNamespace) {
        // Threads: in a user namespace of its own the kernel counts this process's tasks alone
        // against RLIMIT_NPROC (elsewhere it would count every process of the user). It exempts
        // the machine's root (real uid 0 of the first namespace), whatever the limit says.
        const rlimit tasks{kHtmlHelperTasks, kHtmlHelperTasks};
        if (setrlimit(RLIMIT_NPROC, &tasks) != 0) {
            confinement.failure = std::string("cannot limit its threads: ") + std::strerror(errno);
            return false;
        }
        // While it holds the capabilities of its user namespace: a root of its own.
        if (!htmlSandboxOwnRoot(paths, confinement)) {
            return false;
        }
    }
    if (layers.capabilities &&
        (!htmlSandboxDropCapabilities(confinement) || htmlSandboxFaulted("capabilities"))) {
        if (confinement.failure.empty()) {
            confinement.failure = "the capability drop was made to fail";
        }
        return false;
    }
    confinement.taskLimit =
        confinement.userNamespace && (!confinement.machineRoot || confinement.helperUser);
    if (layers.landlock) {
        confinement.landlockAbi = htmlSandboxLandlock(paths);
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
