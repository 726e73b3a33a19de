#pragma once

// The confinement of a page helper (tessivane-html runs litehtml, gumbo, Cairo and Pango on
// documents from the network): what code run inside a taken-over helper could still reach.
// Layered as browsers confine their renderers on Linux, each layer checked and reported:
// - seccomp-bpf allow-list (required; installed last, on every thread): no new sockets or
//   connections, no exec, no new processes (threads only), no signal but to itself, no ptrace
//   or reading another process's memory, no file opened for writing, created, truncated,
//   renamed, removed or changed in mode, no limit raised (setrlimit, prlimit64 with a new
//   limit), no ioctl, no fcntl but the descriptor flags, no sysinfo (the machine's uptime, load
//   and process count), no namespaces, mounts, personality, bpf, perf, userfaultfd, keys or
//   io_uring, no new executable memory (HtmlHelperSyscalls.h);
// - Landlock (where the kernel has it): reading what fontconfig reads (its font and cache
//   folders, its configuration folders and files, and where their links lead) and nothing else,
//   no file written anywhere, no TCP bind or connect (ABI 4), no signal to a process outside the
//   helper and no abstract unix socket outside it (ABI 6). It does not cover stat, readlink or
//   opening with O_PATH: without a root of its own (below) those reach the machine's whole tree;
// - new user, network, UTS and PID namespaces where the system allows unprivileged ones (the
//   PID namespace only for a child of forkHtmlHelperChild), and then a mount namespace whose
//   root is a tmpfs holding only those same paths (read-only binds at their own paths, made
//   from this namespace's mounts) and, inside a PID namespace, a /proc of that namespace: no
//   home folder, /etc or machine process to see. Its host name is its own (uname shows none of
//   the machine's). A bind or a step of that root that fails once the kernel granted the mount
//   namespace is a confinement failure: such a helper does not serve;
// - no capabilities, also when started by root (permitted, effective, inheritable, ambient and,
//   where the process may, the bounding set) and no new privileges (required);
// - RLIMIT_CORE and RLIMIT_FSIZE 0, RLIMIT_NOFILE small, death with the parent, /dev/null for
//   its standard descriptors (required); RLIMIT_NPROC at kHtmlHelperTasks in its own user
//   namespace. The kernel exempts the machine's root from it: a helper the machine's root forks
//   (the launcher of an application run as root) has its user namespace mapped by the launcher
//   onto kHtmlHelperUserId (the machine's "nobody") besides root, builds its root as root there
//   (it reaches the font folders of root's home) and then takes that id for good;
// - an environment of its own (htmlHelperEnvironment), not the application's.
//
// What stays open: the descriptors it keeps (its socket), reading and writing them; the
// memory, processor time and threads its limits allow (HtmlHelperLimits.h); reading the font
// folders. Where Landlock is missing it may read whatever its user may (its seccomp filter
// still lets it open files to read); where namespaces are missing it sees the machine's tree
// (stat and O_PATH anywhere, Landlock refusing the reads), /proc (every process's entry, their
// contents as its user may read them: Landlock, where present, refuses reading them) and host
// name, its threads are bounded by its address space only, and the other layers stand alone.
// A helper started by exec as root (tessivane-html --fd, as tests and the fuzzer start one)
// maps its own user namespace and stays root there, so the kernel does not hold its threads.

#include "platform/kit/html/process/HtmlSanitizer.h"

#include <sys/types.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifdef TSN_HTML_SANITIZED
#define TSN_HTML_SANITIZER_VARIABLES "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"
#else
#define TSN_HTML_SANITIZER_VARIABLES
#endif

namespace kit {

/// The user and group id a helper of the machine's root takes (the machine's "nobody"): one
/// the kernel holds RLIMIT_NPROC for.
inline constexpr unsigned kHtmlHelperUserId = 65534;

/// What applied, for one log line.
struct HtmlConfinement {
    bool userNamespace = false, networkNamespace = false, pidNamespace = false;
    /// A UTS namespace with a host name of its own.
    bool utsNamespace = false;
    /// 0: Landlock not applied.
    int landlockAbi = 0;
    bool noCapabilities = false, seccomp = false;
    /// RLIMIT_NPROC holds its threads (kHtmlHelperTasks): a user namespace of its own, and not
    /// the machine's root (whom the kernel exempts).
    bool taskLimit = false;
    /// It was started as real uid 0 of the first user namespace.
    bool machineRoot = false;
    /// Its launcher (the machine's root) mapped kHtmlHelperUserId of its user namespace onto the
    /// machine's: confineHtmlHelper takes that id once its root is built.
    bool helperUserMapped = false;
    /// It runs as kHtmlHelperUserId of the machine, not as its root.
    bool helperUser = false;
    /// A mount namespace whose root holds only the folders fontconfig reads, and a /proc of its
    /// own PID namespace there.
    bool mountNamespace = false, ownProc = false;
    /// Why a required step failed (empty: none).
    std::string failure;
    /// "seccomp, landlock v3, user+net+uts+pid+mount namespaces, no capabilities, ...".
    std::string describe() const;
};

/// The layers confineHtmlHelper applies. The helper takes them all; the sandbox probe takes
/// them one at a time, to show what each refuses by itself.
struct HtmlConfinementLayers {
    bool seccomp = true;
    bool landlock = true;
    bool capabilities = true;
};

/// Finds what confineHtmlHelper needs to know of the system (the folders fontconfig reads:
/// asking it and resolving links takes a few milliseconds), once, in a process that starts
/// helpers with forkHtmlHelperChild: its children inherit the answer and confine themselves
/// without asking again. Optional (without it each confinement asks).
void prepareHtmlHelperConfinement();
/// Like fork(): starts a child in new user, network, UTS and PID namespaces where the system
/// allows unprivileged ones (fewer, down to none, where it does not: clone() with each smaller
/// set in turn, then a plain fork). 0 in the child, its pid (as the caller sees it) in the
/// parent, -1 on failure. From a single-threaded caller the child comes from clone() and may be
/// PID 1 of its namespace (SIGPROF and SIGXCPU then need a handler, see startHtmlHelperProcess;
/// getppid() says 0); where the caller is the machine's root, it maps the child's user
/// namespace (root and kHtmlHelperUserId) before the child goes on. From a multithreaded
/// caller it comes from fork(), whose handlers keep malloc and stdio usable in the child
/// (clone() runs none, and a lock another thread held would stay held), and enters new user,
/// network and UTS namespaces itself, without a PID namespace, mapping only its own ids.
pid_t forkHtmlHelperChild(HtmlConfinement& confinement);
/// Whether an unconfined child of this process may enter new user, network, UTS, PID and mount
/// namespaces (unshare in a child of its own): where it may, a helper that has none is a fault.
bool htmlHelperNamespacesAvailable();
/// The Landlock ABI this kernel offers (0: none).
int htmlHelperLandlockAbi();
/// For a helper started by exec (single-threaded, before anything starts a thread): enters new
/// user, network and UTS namespaces where the system allows them; best effort.
void enterHtmlHelperNamespaces(HtmlConfinement& confinement);
/// In the helper, once its fonts and libraries are set up and before it reads its first
/// untrusted byte, with no other thread running (capabilities and Landlock hold for the calling
/// thread and the threads it starts later; the threads Pango and glib started while warming are
/// waited for, up to two seconds): closes every descriptor but 0, 1, 2 and `keepFds`; sets the
/// kernel limits (RLIMIT_CORE and RLIMIT_FSIZE 0, RLIMIT_NOFILE small, death with the parent,
/// no new privileges); in a user namespace of its own, RLIMIT_NPROC and a root of its own;
/// takes kHtmlHelperUserId where its launcher mapped it; drops every capability; applies
/// Landlock where the kernel has it; installs the seccomp allow-list last. False, with
/// `confinement.failure` set, when a required step failed (a second thread, the limits, no new
/// privileges, a step of its root once the kernel granted it a mount namespace, the change of
/// user, the capability drop, seccomp): such a helper must not serve. Landlock and the
/// namespaces themselves are best effort.
bool confineHtmlHelper(std::span<const int> keepFds, HtmlConfinement& confinement,
                       const HtmlConfinementLayers& layers = {});

/// The environment a helper starts with, from the application's ("NAME=value" each): what
/// fontconfig and Pango read to find the same fonts and language as the application (HOME for
/// fontconfig's user folders, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, FONTCONFIG_*, the
/// locale variables), and in sanitized builds the sanitizers' options; nothing else (no
/// DISPLAY, session bus, runtime folder, tokens or PATH). Inline: the application's kit calls
/// it without linking the confinement code.
inline std::vector<std::string>
htmlHelperEnvironment(const std::vector<std::string>& appEnvironment) {
    static constexpr std::string_view kKept[] = {
        "HOME", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "PANGO_LANGUAGE", "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME", "XDG_DATA_HOME", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
        "FONTCONFIG_SYSROOT",
        // The tests' options for the sanitizers (suppressions, how reports end a process).
        TSN_HTML_SANITIZER_VARIABLES};
    std::vector<std::string> kept;
    for (const std::string& variable : appEnvironment) {
        const std::string_view name = std::string_view(variable).substr(0, variable.find('='));
        if (name.size() < variable.size() &&
            std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) {
            kept.push_back(variable);
        }
    }
    return kept;
}

} // namespace kit
