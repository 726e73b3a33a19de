#pragma once

// The confinement of a page helper (tessivane-html runs litehtml, gumbo, Cairo and Pango on
// documents from the network): what code run inside a taken-over helper could still reach.
// Layered as browsers confine their renderers on Linux, each layer checked and reported:
// - seccomp-bpf allow-list (required; installed last, on every thread): no new sockets or
//   connections, no exec, no new processes (threads only), no signal but to itself, no ptrace
//   or reading another process's memory, no file opened for writing, created, truncated,
//   renamed, removed or changed in mode, no limit raised (setrlimit, prlimit64 with a new
//   limit), no ioctl, no fcntl but the descriptor flags, no namespaces, mounts, personality,
//   bpf, perf, userfaultfd, keys or io_uring, no new executable memory (HtmlHelperSandbox.cpp);
// - Landlock (where the kernel has it): reading the font and fontconfig cache folders and
//   nothing else, no file written anywhere, no TCP bind or connect (ABI 4), no signal to a
//   process outside the helper and no abstract unix socket outside it (ABI 6). It does not
//   cover stat, readlink or opening with O_PATH: those see the whole tree but where
// - new user, network, PID and mount namespaces where the system allows unprivileged ones
//   (the PID namespace only for a child of forkHtmlHelperChild): its root is then a tmpfs
//   holding only the font and cache folders (read-only binds at their own paths) and, inside
//   a PID namespace, a /proc of that namespace: no home folder, /etc or machine process to
//   see;
// - no capabilities, also when started by root (permitted, effective, inheritable, ambient and,
//   where the process may, the bounding set) and no new privileges (required);
// - RLIMIT_CORE and RLIMIT_FSIZE 0, RLIMIT_NOFILE small, death with the parent, /dev/null for
//   its standard descriptors (required); RLIMIT_NPROC at kHtmlHelperTasks in its own user
//   namespace (the kernel exempts the machine's root);
// - an environment of its own (htmlwire/HtmlHelperEnvironment.h), not the application's.
//
// What stays open: the descriptors it keeps (its socket), reading and writing them; the
// memory, processor time and threads its limits allow (HtmlHelperLimits.h); reading the font
// folders. Where Landlock is missing it may read whatever its user may (its seccomp filter
// still lets it open files to read); where namespaces are missing it sees the machine's tree
// (stat and O_PATH anywhere, Landlock refusing the reads) and /proc (every process's entry,
// their contents as its user may read them: Landlock, where present, refuses reading them),
// and the other layers stand alone.

#include <sys/types.h>

#include <span>
#include <string>

namespace kit {

/// What applied, for one log line.
struct HtmlConfinement {
    bool userNamespace = false, networkNamespace = false, pidNamespace = false;
    /// 0: Landlock not applied.
    int landlockAbi = 0;
    bool noCapabilities = false, seccomp = false;
    /// RLIMIT_NPROC holds its threads (kHtmlHelperTasks): a user namespace of its own, and not
    /// the machine's root (whom the kernel exempts).
    bool taskLimit = false;
    /// It runs as real uid 0 of the first user namespace.
    bool machineRoot = false;
    /// A mount namespace whose root holds only its font and cache folders, and a /proc of its
    /// own PID namespace there.
    bool mountNamespace = false, ownProc = false;
    /// Why a required step failed (empty: none).
    std::string failure;
    /// "seccomp, landlock v3, user+net+pid namespaces, no capabilities".
    std::string describe() const;
};

/// The layers confineHtmlHelper applies. The helper takes them all; the sandbox probe takes
/// them one at a time, to show what each refuses by itself.
struct HtmlConfinementLayers {
    bool seccomp = true;
    bool landlock = true;
    bool capabilities = true;
};

/// Finds what confineHtmlHelper needs to know of the system (the font folders Landlock lets a
/// helper read: asking fontconfig and resolving links takes a few milliseconds), once, in a
/// process that starts helpers with forkHtmlHelperChild: its children inherit the answer and
/// confine themselves without asking again. Optional (without it each confinement asks).
void prepareHtmlHelperConfinement();
/// Like fork(): starts a child in new user, network and PID namespaces where the system allows
/// unprivileged ones (fewer, down to none, where it does not: clone() with each smaller set in
/// turn, then a plain fork). 0 in the child, its pid (as the caller sees it) in the parent, -1
/// on failure. From a single-threaded caller the child comes from clone() and may be PID 1 of
/// its namespace (SIGPROF and SIGXCPU then need a handler, see startHtmlHelperProcess; getppid()
/// says 0). From a multithreaded caller it comes from fork(), whose handlers keep malloc and
/// stdio usable in the child (clone() runs none, and a lock another thread held would stay
/// held), and enters new user and network namespaces itself, without a PID namespace.
pid_t forkHtmlHelperChild(HtmlConfinement& confinement);
/// Whether an unconfined child of this process may enter new user and network namespaces
/// (unshare in a child of its own): where it may, a helper that has none is a fault.
bool htmlHelperNamespacesAvailable();
/// For a helper started by exec (single-threaded, before anything starts a thread): enters new
/// user and network namespaces where the system allows them; best effort.
void enterHtmlHelperNamespaces(HtmlConfinement& confinement);
/// In the helper, once its fonts and libraries are set up and before it reads its first
/// untrusted byte, with no other thread running (capabilities and Landlock hold for the calling
/// thread and the threads it starts later; the threads Pango and glib started while warming are
/// waited for, up to two seconds): closes every descriptor but 0, 1, 2 and
/// `keepFds`; sets the kernel limits (RLIMIT_CORE and RLIMIT_FSIZE 0, RLIMIT_NOFILE small,
/// death with the parent, no new privileges); drops every capability; applies Landlock where
/// the kernel has it; installs the seccomp allow-list last. False, with `confinement.failure`
/// set, when a required step failed (a second thread, the limits, no new privileges, the
/// capability drop, seccomp): such a helper must not serve. Landlock and the namespaces are
/// best effort.
bool confineHtmlHelper(std::span<const int> keepFds, HtmlConfinement& confinement,
                       const HtmlConfinementLayers& layers = {});

} // namespace kit
