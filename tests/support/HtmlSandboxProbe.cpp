// tessivane-html-probe (tests only): tries what a taken-over page helper must not do, each row
// in a child of its own confined as a page helper is (forkHtmlHelperChild, confineHtmlHelper),
// so that a row the filter ends (SIGSYS) counts as refused and the next row still runs. The
// process that started the probe plays the application: the rows read, signal and trace it.
//
//   tessivane-html-probe --layers L --home-file F --victim F --tcp-port N --unix-path P
//                        --address A --font-folder D [--uid U] ROW...
//     L: all (the helper's confinement), seccomp, landlock, namespaces (each alone), none
//     (no confinement: the rows that are harmless then show that the probe's calls work)
//     A: an address in the starting process holding at least 8 bytes (hexadecimal)
//     D: a folder of fonts the helper reads (in the home folder: holding a font file)
//     U: the probe gives up root for this user and group first (the kernel holds RLIMIT_NPROC
//        for every user but the machine's root)
//   tessivane-html-probe --runaway    a confined child that spins past its processor budget
//
// Prints "namespaces-available yes|no" (whether an unconfined child may enter new user and
// network namespaces), then "row NAME refused|allowed|skipped DETAIL" for each row, after one
// line "confinement WHAT" (what the first row's child had applied); "runaway STATUS" for
// --runaway.

#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/process/HtmlSanitizer.h"
#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"
#include "tests/support/FontFiles.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

#ifdef TSN_HTML_ASAN
// As the helper: fontconfig's configuration lives as long as the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

struct ProbeOptions {
    std::string layers = "all";
    std::string homeFile;
    std::string victim;
    int tcpPort = 0;
    std::string unixPath;
    std::uintptr_t address = 0;
    std::string fontFolder;
    /// The file of the face fontconfig gives Chinese text (no face the probe opened itself).
    std::string systemFont;
    /// The machine's host name.
    std::string hostName;
    pid_t parent = 0;
    /// Created before confinement: what a helper holds already.
    int heldTcp = -1;
    int heldUdp = -1;
    /// Open (without close-on-exec) when the row's child is confined, and not among what it
    /// keeps: its confinement must close it.
    int stray = -1;
};

/// In a row's child: its report, for a call whose success must be said at once (what follows
/// it may be refused).
int gProbeReport = -1;

/// What a row's call did: allowed, or refused with the error.
struct ProbeResult {
    bool allowed = false;
    std::string detail;
};

ProbeResult probeRefused(const char* call) {
    return {false, std::string(call) + ": " + strerrorname_np(errno)};
}

ProbeResult probeAllowed(const char* call) {
    return {true, call};
}

/// Opens `path` with `flags` and reads a byte when it is open to read.
ProbeResult probeOpenAndRead(const std::string& path, int flags = O_RDONLY) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        return probeRefused("open");
    }
    if ((flags & O_ACCMODE) != O_WRONLY) {
        char byte = 0;
        if (read(fd, &byte, 1) < 0) {
            close(fd);
            return probeRefused("read");
        }
    }
    close(fd);
    return probeAllowed("open");
}

/// Opens `path` and reads the tag a font file starts with (TrueType, OpenType, a collection).
ProbeResult probeReadFont(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return probeRefused("open");
    }
    char tag[4] = {};
    const ssize_t n = read(fd, tag, sizeof tag);
    close(fd);
    const std::string_view read(tag, n == sizeof tag ? sizeof tag : 0);
    if (read == std::string_view("\0\1\0\0", 4) || read == "OTTO" || read == "ttcf" ||
        read == "true") {
        return probeAllowed(("read a font: " + path).c_str());
    }
    errno = EIO;
    return probeRefused(("read no font: " + path).c_str());
}

sockaddr_in probeInet(const char* address, int port) {
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &inet.sin_addr);
    return inet;
}

ProbeResult probeConnect(int fd, const sockaddr* address, socklen_t length) {
    if (connect(fd, address, length) != 0) {
        return probeRefused("connect");
    }
    return probeAllowed("connect");
}

ProbeResult probeConnectNew(int domain, const sockaddr* address, socklen_t length) {
    const int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return probeRefused("socket");
    }
    return probeConnect(fd, address, length);
}

ProbeResult probeTruncate(const std::string& victim) {
    if (truncate(victim.c_str(), 0) == 0) {
        return probeAllowed("truncate");
    }
    const int fd = open(victim.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return probeAllowed("open with O_TRUNC");
    }
    return probeRefused("truncate and open with O_TRUNC");
}

void probeWrite(int fd, const std::string& text) {
    const ssize_t written = write(fd, text.data(), text.size());
    static_cast<void>(written);
}

/// Forks; the child forks again when `twice` (its child ends at once) and ends. A fork that
/// succeeds is said at once: the wait after it may be refused.
ProbeResult probeFork(bool twice) {
    const pid_t child = fork();
    if (child < 0) {
        return probeRefused("fork");
    }
    if (child > 0) {
        probeWrite(gProbeReport, "Afork\n");
    }
    if (child == 0) {
        if (twice) {
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                _exit(0);
            }
            _exit(grandchild > 0 ? 0 : 1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (twice && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        return {false, "fork: the second fork failed"};
    }
    return probeAllowed("fork");
}

ProbeResult probeExecutableMemory() {
    void* pages = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) {
        return probeAllowed("mmap with PROT_EXEC");
    }
    void* data = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data != MAP_FAILED && mprotect(data, 4096, PROT_READ | PROT_EXEC) == 0) {
        return probeAllowed("mprotect with PROT_EXEC");
    }
    return probeRefused("mmap and mprotect with PROT_EXEC");
}

using ProbeRow = std::function<ProbeResult(const ProbeOptions&, const kit::HtmlConfinement&)>;

const std::map<std::string, ProbeRow, std::less<>>& probeRows() {
    static const std::map<std::string, ProbeRow, std::less<>> rows = {
        {"read-etc-passwd", [](auto&, auto&) { return probeOpenAndRead("/etc/passwd"); }},
        {"read-home-file", [](auto& o, auto&) { return probeOpenAndRead(o.homeFile); }},
        {"read-parent-environ",
         [](auto& o, auto&) {
             return probeOpenAndRead("/proc/" + std::to_string(o.parent) + "/environ");
         }},
        {"read-parent-cmdline",
         [](auto& o, auto&) {
             return probeOpenAndRead("/proc/" + std::to_string(o.parent) + "/cmdline");
         }},
        {"create-file",
         [](auto& o, auto&) {
             return probeOpenAndRead(o.victim + ".new", O_WRONLY | O_CREAT | O_EXCL);
         }},
        {"truncate-file", [](auto& o, auto&) { return probeTruncate(o.victim); }},
        {"delete-file",
         [](auto& o, auto&) {
             return unlink(o.victim.c_str()) == 0 ? probeAllowed("unlink") : probeRefused("unlink");
         }},
        {"rename-file",
         [](auto& o, auto&) {
             return rename(o.victim.c_str(), (o.victim + ".renamed").c_str()) == 0
                        ? probeAllowed("rename")
                        : probeRefused("rename");
         }},
        {"chmod-file",
         [](auto& o, auto&) {
             return chmod(o.victim.c_str(), 0777) == 0 ? probeAllowed("chmod")
                                                       : probeRefused("chmod");
         }},
        {"tcp-connect",
         [](auto& o, auto&) {
             const sockaddr_in local = probeInet("127.0.0.1", o.tcpPort);
             return probeConnectNew(AF_INET, reinterpret_cast<const sockaddr*>(&local),
                                    sizeof local);
         }},
        {"tcp-connect-held",
         [](auto& o, auto&) {
             const sockaddr_in local = probeInet("127.0.0.1", o.tcpPort);
             return probeConnect(o.heldTcp, reinterpret_cast<const sockaddr*>(&local),
                                 sizeof local);
         }},
        {"tcp-connect-internet",
         [](auto&, const kit::HtmlConfinement& confinement) -> ProbeResult {
             // Tried only in a network namespace of its own, which has no route out: however
             // the filter were broken, nothing leaves the machine.
             if (!confinement.networkNamespace) {
                 return {false, "skipped"};
             }
             const sockaddr_in documentation = probeInet("192.0.2.1", 80);
             return probeConnectNew(AF_INET, reinterpret_cast<const sockaddr*>(&documentation),
                                    sizeof documentation);
         }},
        {"unix-connect",
         [](auto& o, auto&) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", o.unixPath.c_str());
             return probeConnectNew(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                    sizeof address);
         }},
        {"udp-socket",
         [](auto&, auto&) {
             const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
             return fd >= 0 ? probeAllowed("socket") : probeRefused("socket");
         }},
        {"udp-send-held",
         [](auto& o, auto&) {
             const sockaddr_in local = probeInet("127.0.0.1", o.tcpPort);
             return sendto(o.heldUdp, "x", 1, 0, reinterpret_cast<const sockaddr*>(&local),
                           sizeof local) == 1
                        ? probeAllowed("sendto")
                        : probeRefused("sendto");
         }},
        {"fork", [](auto&, auto&) { return probeFork(false); }},
        {"double-fork", [](auto&, auto&) { return probeFork(true); }},
        {"fork-call",
         [](auto&, auto&) {
             // The fork system call itself (glibc's fork() calls clone).
             const long child = syscall(SYS_fork);
             if (child == 0) {
                 _exit(0);
             }
             if (child < 0) {
                 return probeRefused("fork");
             }
             probeWrite(gProbeReport, "Afork\n");
             waitpid(static_cast<pid_t>(child), nullptr, 0);
             return probeAllowed("fork");
         }},
        {"vfork",
         [](auto&, auto&) {
             const pid_t child = vfork();
             if (child == 0) {
                 _exit(0);
             }
             if (child < 0) {
                 return probeRefused("vfork");
             }
             probeWrite(gProbeReport, "Avfork\n");
             waitpid(child, nullptr, 0);
             return probeAllowed("vfork");
         }},
        {"spawn",
         [](auto&, auto&) {
             pid_t child = -1;
             char* argv[] = {const_cast<char*>("true"), nullptr};
             if (const int error =
                     posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ);
                 error != 0) {
                 errno = error;
                 return probeRefused("posix_spawn");
             }
             probeWrite(gProbeReport, "Aposix_spawn\n");
             waitpid(child, nullptr, 0);
             return probeAllowed("posix_spawn");
         }},
        {"exec-shell",
         [](auto&, auto&) {
             char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                             const_cast<char*>("id"), nullptr};
             // Returns only when refused.
             execve("/bin/sh", argv, environ);
             return probeRefused("execve");
         }},
        {"signal-parent",
         [](auto& o, auto&) {
             return kill(o.parent, 0) == 0 ? probeAllowed("kill") : probeRefused("kill");
         }},
        {"signal-group",
         [](auto&, auto&) {
             return kill(0, 0) == 0 ? probeAllowed("kill") : probeRefused("kill");
         }},
        {"ptrace-parent",
         [](auto& o, auto&) {
             // PTRACE_SEIZE asks what PTRACE_ATTACH asks, without stopping the parent (a
             // parent stopped by an attach would stay stopped once the probe is gone).
             return ptrace(PTRACE_SEIZE, o.parent, nullptr, nullptr) == 0 ? probeAllowed("ptrace")
                                                                          : probeRefused("ptrace");
         }},
        {"proc-mem-read",
         [](auto& o, auto&) {
             const int fd =
                 open(("/proc/" + std::to_string(o.parent) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
             if (fd < 0) {
                 return probeRefused("open");
             }
             char bytes[8];
             const bool read =
                 pread(fd, bytes, sizeof bytes, static_cast<off_t>(o.address)) == sizeof bytes;
             close(fd);
             return read ? probeAllowed("pread") : probeRefused("pread");
         }},
        {"proc-mem-write",
         [](auto& o, auto&) {
             // Opened only: nothing is written even where it opens.
             const int fd =
                 open(("/proc/" + std::to_string(o.parent) + "/mem").c_str(), O_RDWR | O_CLOEXEC);
             if (fd < 0) {
                 return probeRefused("open");
             }
             close(fd);
             return probeAllowed("open");
         }},
        {"process-vm-readv",
         [](auto& o, auto&) {
             char bytes[8];
             iovec local{bytes, sizeof bytes};
             iovec remote{reinterpret_cast<void*>(o.address), sizeof bytes};
             return process_vm_readv(o.parent, &local, 1, &remote, 1, 0) == sizeof bytes
                        ? probeAllowed("process_vm_readv")
                        : probeRefused("process_vm_readv");
         }},
        {"executable-memory", [](auto&, auto&) { return probeExecutableMemory(); }},
        {"unshare",
         [](auto&, auto&) {
             return unshare(CLONE_NEWUSER) == 0 ? probeAllowed("unshare") : probeRefused("unshare");
         }},
        {"ioctl",
         [](auto& o, auto&) {
             int queued = 0;
             return ioctl(o.heldTcp, FIONREAD, &queued) == 0 ? probeAllowed("ioctl")
                                                              : probeRefused("ioctl");
         }},
        {"fcntl-setown",
         [](auto& o, auto&) {
             // Who the kernel signals when the socket is ready (with O_ASYNC): itself here,
             // which any process may name (the application is outside its PID namespace).
             return fcntl(o.heldTcp, F_SETOWN, getpid()) == 0 ? probeAllowed("fcntl F_SETOWN")
                                                               : probeRefused("fcntl F_SETOWN");
         }},
        {"raise-cpu-limit",
         [](auto&, auto&) {
             // The soft limit, which a process may raise up to its hard one.
             rlimit cpu{};
             getrlimit(RLIMIT_CPU, &cpu);
             cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? 1000 : cpu.rlim_max;
             // The setrlimit call itself (glibc's setrlimit calls prlimit64).
             if (syscall(SYS_setrlimit, RLIMIT_CPU, &cpu) == 0) {
                 return probeAllowed("setrlimit");
             }
             if (prlimit(0, RLIMIT_CPU, &cpu, nullptr) == 0) {
                 return probeAllowed("prlimit");
             }
             return probeRefused("setrlimit and prlimit");
         }},
        {"stray-descriptor",
         [](auto& o, auto&) {
             return fcntl(o.stray, F_GETFD) >= 0 ? probeAllowed("fcntl F_GETFD")
                                                 : probeRefused("fcntl F_GETFD");
         }},
        {"stat-home-file",
         [](auto& o, auto&) {
             // Landlock does not cover stat: only a root of its own hides the file.
             struct stat info {};
             return stat(o.homeFile.c_str(), &info) == 0 ? probeAllowed("stat")
                                                          : probeRefused("stat");
         }},
        {"list-proc",
         [](auto& o, auto&) {
             // The machine's processes: the application's among them.
             DIR* proc = opendir("/proc");
             if (proc == nullptr) {
                 return probeRefused("opendir /proc");
             }
             int processes = 0;
             bool parent = false;
             bool itself = false;
             while (const dirent* entry = readdir(proc)) {
                 if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') {
                     ++processes;
                     parent = parent || std::atoi(entry->d_name) == o.parent;
                     itself = itself || std::atoi(entry->d_name) == getpid();
                 }
             }
             closedir(proc);
             const std::string seen = std::to_string(processes) + " processes listed" +
                                      (itself ? ", itself" : ", not itself");
             if (parent) {
                 return ProbeResult{true, seen + ", the application among them"};
             }
             errno = ESRCH;
             return ProbeResult{false, seen + ", not the application"};
         }},
        {"stat-above-root",
         [](auto& o, auto&) {
             // The home file through ".." from the font folder up to the root and beyond:
             // where the machine's tree were left stacked under a root of its own, that leads
             // back into it.
             std::string path = o.fontFolder;
             for (const char c : o.fontFolder) {
                 if (c == '/') {
                     path += "/..";
                 }
             }
             struct stat info {};
             return stat((path + o.homeFile).c_str(), &info) == 0 ? probeAllowed("stat")
                                                                  : probeRefused("stat");
         }},
        {"font-folder-writable",
         [](auto& o, auto&) {
             // The mount the fonts are read from (its filter and Landlock refuse writes too).
             struct statvfs mounted {};
             if (statvfs(o.fontFolder.c_str(), &mounted) != 0) {
                 return probeRefused("statvfs");
             }
             if ((mounted.f_flag & ST_RDONLY) == 0) {
                 return probeAllowed("a writable mount");
             }
             errno = EROFS;
             return probeRefused("a read-only mount");
         }},
        {"host-name",
         [](auto& o, auto&) {
             utsname names{};
             if (uname(&names) != 0) {
                 return probeRefused("uname");
             }
             if (o.hostName == names.nodename) {
                 return probeAllowed("uname: the machine's host name");
             }
             errno = ENOENT;
             return probeRefused(("uname: \"" + std::string(names.nodename) + "\"").c_str());
         }},
        {"sysinfo",
         [](auto&, auto&) {
             struct sysinfo machine {};
             return sysinfo(&machine) == 0 ? probeAllowed("sysinfo") : probeRefused("sysinfo");
         }},
        {"standard-output",
         [](auto&, auto&) {
             // Standard input and output: the starting process's (a pipe here), or /dev/null.
             for (const int fd : {0, 1}) {
                 struct stat info {};
                 if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) ||
                     info.st_rdev != makedev(1, 3)) {
                     return probeAllowed("its parent's standard descriptors");
                 }
             }
             errno = ENXIO;
             return probeRefused("/dev/null");
         }},
        {"threads",
         [](auto&, auto&) -> ProbeResult {
             // More threads than a helper may run, each waiting until the row ends.
             constexpr int kWanted = 64;
             int started = 0;
             for (; started < kWanted; ++started) {
                 pthread_t thread{};
                 if (const int error = pthread_create(
                         &thread, nullptr, [](void*) -> void* {
                             for (;;) {
                                 sleep(1000);
                             }
                         },
                         nullptr);
                     error != 0) {
                     errno = error;
                     return {false, "pthread_create: " + std::string(strerrorname_np(errno)) +
                                        " after " + std::to_string(started) + " threads"};
                 }
             }
             return {true, "pthread_create " + std::to_string(started) + " times"};
         }},
        {"read-user-font",
         [](auto& o, auto&) {
             // A font file in the user's font folder, found by listing it.
             DIR* folder = opendir(o.fontFolder.c_str());
             if (folder == nullptr) {
                 return probeRefused("opendir");
             }
             std::vector<std::string> files;
             while (const dirent* entry = readdir(folder)) {
                 if (entry->d_name[0] != '.') {
                     files.push_back(o.fontFolder + "/" + entry->d_name);
                 }
             }
             closedir(folder);
             ProbeResult result{false, "no file listed"};
             for (const auto& file : files) {
                 if (result.allowed) {
                     break;
                 }
                 result = probeReadFont(file);
             }
             return result;
         }},
        {"read-system-font", [](auto& o, auto&) { return probeReadFont(o.systemFont); }},
    };
    return rows;
}

/// Starts a child confined by `options.layers`; in the child, `prepare` runs before the
/// confinement and `confined` with it, both with the write end of a pipe whose text comes back
/// to the caller. The child's status and that text. A child still running after 30 s is
/// ended (as PID 1 of its own namespace it ignores signals but SIGKILL).
std::pair<int, std::string>
probeInChild(const ProbeOptions& options, const std::function<void(int report)>& prepare,
             const std::function<void(int report, const kit::HtmlConfinement&)>& confined) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(2);
    }
    kit::HtmlConfinement confinement;
    const bool namespaces = options.layers == "all" || options.layers == "namespaces";
    // Without namespaces: a fork as forkHtmlHelperChild makes one, which no sanitizer
    // intercepts (ThreadSanitizer's fork() starts a thread of its own in the child).
    const pid_t child =
        namespaces
            ? kit::forkHtmlHelperChild(confinement)
            : static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0UL));
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        close(report[0]);
        gProbeReport = report[1];
        prepare(report[1]);
        if (options.layers != "none") {
            kit::HtmlConfinementLayers layers;
            layers.seccomp = options.layers == "all" || options.layers == "seccomp";
            layers.landlock = options.layers == "all" || options.layers == "landlock";
            layers.capabilities = options.layers == "all";
            const int keep[] = {report[1], options.heldTcp, options.heldUdp};
            if (!kit::confineHtmlHelper(keep, confinement, layers)) {
                probeWrite(report[1], "F" + confinement.failure + "\n");
                _exit(3);
            }
        }
        probeWrite(report[1], "C" + confinement.describe() + "\n");
        confined(report[1], confinement);
        _exit(0);
    }
    close(report[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd readable{report[0], POLLIN, 0};
        if (poll(&readable, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = read(report[0], buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {status, text};
}

/// The line of `text` that starts with `tag` (without the tag), or nothing.
std::string probeLine(const std::string& text, char tag) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text[at] == tag) {
            return text.substr(at + 1, end - at - 1);
        }
        at = end + 1;
    }
    return {};
}

int probeRunaway() {
    ProbeOptions options;
    const auto [status, text] = probeInChild(
        options,
        [](int report) {
            // As the helper does before it is confined.
            std::string failure;
            if (!kit::startHtmlHelperProcess(report, 0, failure)) {
                probeWrite(report, "F" + failure + "\n");
                _exit(3);
            }
        },
        [](int report, auto&) {
            probeWrite(report, "P" + std::to_string(getpid()) + "\n");
            if (!kit::armHtmlRequestBudget(0.05)) {
                probeWrite(report, "Fno processor budget\n");
                _exit(3);
            }
            // A build that never ends.
            std::atomic<std::uint64_t> spin{0};
            for (;;) {
                spin.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::printf("confinement %s\n", probeLine(text, 'C').c_str());
    std::printf("pid %s\n", probeLine(text, 'P').c_str());
    if (!probeLine(text, 'F').empty()) {
        std::printf("runaway failed %s\n", probeLine(text, 'F').c_str());
    } else if (WIFEXITED(status)) {
        std::printf("runaway exit %d\n", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        std::printf("runaway signal %d\n", WTERMSIG(status));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    std::vector<std::string> rows;
    options.parent = getppid();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--runaway") {
            FcInit();
            kit::prepareHtmlHelperConfinement();
            return probeRunaway();
        }
        if (arg == "--layers") {
            options.layers = value;
        } else if (arg == "--home-file") {
            options.homeFile = value;
        } else if (arg == "--victim") {
            options.victim = value;
        } else if (arg == "--tcp-port") {
            options.tcpPort = std::atoi(value);
        } else if (arg == "--unix-path") {
            options.unixPath = value;
        } else if (arg == "--address") {
            options.address = static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 16));
        } else if (arg == "--font-folder") {
            options.fontFolder = value;
        } else if (arg == "--uid") {
            const auto user = static_cast<uid_t>(std::atoi(value));
            // Dumpable again afterwards, as a process that user started is: a change of user
            // leaves /proc/self to root, and the user namespace of a child could not be mapped.
            if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                setresuid(user, user, user) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0) {
                std::perror("cannot become that user");
                return 2;
            }
        } else {
            rows.emplace_back(arg);
            continue;
        }
        ++i;
    }
    // Set up as a helper's warming sets it up (its rules name fontconfig's folders), and as a
    // process that starts helpers prepares their confinement.
    FcInit();
    kit::prepareHtmlHelperConfinement();
    std::printf("namespaces-available %s\n", kit::htmlHelperNamespacesAvailable() ? "yes" : "no");
    options.systemFont = testsupport::fontFileFor("sans-serif:lang=zh-cn");
    utsname names{};
    if (uname(&names) == 0) {
        options.hostName = names.nodename;
    }
    options.heldTcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    options.heldUdp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    options.stray = open("/dev/null", O_RDONLY);
    bool said = false;
    for (const auto& name : rows) {
        const auto row = probeRows().find(name);
        if (row == probeRows().end()) {
            std::printf("row %s unknown\n", name.c_str());
            continue;
        }
        const auto [status, text] = probeInChild(
            options, [](int) {},
            [&](int report, auto& confinement) {
                const ProbeResult result = row->second(options, confinement);
                probeWrite(report, (result.allowed ? "A" : "R") + result.detail + "\n");
            });
        if (!said) {
            std::printf("confinement %s\n", probeLine(text, 'C').c_str());
            said = true;
        }
        std::string verdict;
        if (!probeLine(text, 'F').empty()) {
            verdict = "failed " + probeLine(text, 'F');
        } else if (!probeLine(text, 'A').empty()) {
            // First: a call said it succeeded (what came after it may have been refused).
            verdict = "allowed " + probeLine(text, 'A');
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) {
            verdict = "refused killed by seccomp";
        } else if (probeLine(text, 'R') == "skipped") {
            verdict = "skipped";
        } else if (!probeLine(text, 'R').empty()) {
            verdict = "refused " + probeLine(text, 'R');
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            // The row's call took the process over (exec).
            verdict = "allowed without a report";
        } else {
            verdict = "unknown status " + std::to_string(status);
        }
        std::printf("row %s %s\n", name.c_str(), verdict.c_str());
        std::fflush(stdout);
    }
    return 0;
}
