#include "platform/kit/html/sandbox/HtmlHelperSyscalls.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

namespace kit {

bool HtmlSeccompFilter::build(std::string& failure) {
    if (m_context == nullptr) {
        failure = "cannot make a seccomp filter";
        return false;
    }
    // On every thread (Pango's, glib's), and a call of another architecture (32-bit x86 on
    // x86-64) ends the process.
    if (seccomp_attr_set(m_context, SCMP_FLTATR_CTL_TSYNC, 1) != 0 ||
        seccomp_attr_set(m_context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) {
        failure = "cannot set the seccomp filter's attributes";
        return false;
    }
    const auto self = static_cast<scmp_datum_t>(getpid());
    // Memory, time, its own signals and threads' waits.
    allow({SCMP_SYS(brk),          SCMP_SYS(munmap),          SCMP_SYS(mremap),
           SCMP_SYS(madvise),      SCMP_SYS(futex),           SCMP_SYS(set_robust_list),
           SCMP_SYS(rseq),         SCMP_SYS(sched_yield),     SCMP_SYS(sched_getaffinity),
           SCMP_SYS(nanosleep),    SCMP_SYS(clock_nanosleep), SCMP_SYS(clock_gettime),
           SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),    SCMP_SYS(time),
           SCMP_SYS(getrandom),    SCMP_SYS(rt_sigaction),    SCMP_SYS(rt_sigprocmask),
           SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),     SCMP_SYS(restart_syscall),
           SCMP_SYS(exit),         SCMP_SYS(exit_group)});
    // Who it is, its limits read (a soft limit raised to its hard one would lift the processor
    // limit: setrlimit and prlimit64 with a new limit are refused), and its request budget's
    // timer (the launcher watches what the timer misses, see HtmlHelperLimits.h). uname shows
    // the host name of its own UTS namespace, where it has one.
    allow({SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid),
           SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid),
           SCMP_SYS(getresgid), SCMP_SYS(uname), SCMP_SYS(getrusage), SCMP_SYS(getrlimit),
           SCMP_SYS(setitimer), SCMP_SYS(getitimer)});
    // The machine's uptime, load, memory and process count are nothing a page needs. glibc's
    // qsort asks it the memory size (fontconfig sorts fonts with qsort; once a process, which
    // the warm-up does before confinement), and sorts as well when refused.
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sysinfo));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), equal(0, 0), equal(2, 0));
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), equal(0, 0), notEqual(2, 0));
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(setrlimit));
    // Reading and writing what it holds, and looking at files (Landlock says which).
    allow({SCMP_SYS(read),       SCMP_SYS(readv),    SCMP_SYS(pread64),    SCMP_SYS(preadv),
           SCMP_SYS(write),      SCMP_SYS(writev),   SCMP_SYS(close),      SCMP_SYS(lseek),
           SCMP_SYS(dup),        SCMP_SYS(dup2),     SCMP_SYS(dup3),       SCMP_SYS(fstat),
           SCMP_SYS(stat),       SCMP_SYS(lstat),    SCMP_SYS(newfstatat), SCMP_SYS(statx),
           SCMP_SYS(statfs),     SCMP_SYS(fstatfs),  SCMP_SYS(access),     SCMP_SYS(faccessat),
           SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64),
           SCMP_SYS(getcwd),     SCMP_SYS(poll),     SCMP_SYS(ppoll),      SCMP_SYS(select),
           SCMP_SYS(pselect6),   SCMP_SYS(recvfrom), SCMP_SYS(recvmsg),    SCMP_SYS(sendmsg)});
    // A datagram to an address is a new conversation.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(sendto), equal(4, 0));
    // fcntl for descriptor flags only (F_SETOWN would have the kernel signal another process).
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC}) {
        rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), equal(1, command));
    }
    // Files opened to read only: no write access, no creating, no truncating. glibc's
    // __O_TMPFILE includes O_DIRECTORY: in the mask it would refuse opendir() of a font folder.
    constexpr scmp_datum_t kTmpFile = __O_TMPFILE & ~O_DIRECTORY;
    constexpr scmp_datum_t kWriting = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | kTmpFile;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(openat), masked(2, kWriting, 0));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(open), masked(1, kWriting, 0));
    for (const scmp_datum_t bit :
         {scmp_datum_t{O_WRONLY}, scmp_datum_t{O_RDWR}, scmp_datum_t{O_CREAT},
          scmp_datum_t{O_TRUNC}, scmp_datum_t{O_APPEND}, kTmpFile}) {
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), masked(2, bit, bit));
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), masked(1, bit, bit));
    }
    rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(creat));
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2));
    // Memory that is never new code (Cairo and pixman compile nothing at run time).
    rule(SCMP_ACT_ALLOW, SCMP_SYS(mmap), masked(2, PROT_EXEC, 0));
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mmap), masked(2, PROT_EXEC, PROT_EXEC));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(mprotect), masked(2, PROT_EXEC, 0));
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mprotect), masked(2, PROT_EXEC, PROT_EXEC));
    // Signals to itself only (kill(0) would reach the application's process group).
    rule(SCMP_ACT_ALLOW, SCMP_SYS(kill), equal(0, self));
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), equal(0, self));
    // Threads (Pango's and glib's), and nothing else clone makes: no process, no namespace.
    constexpr scmp_datum_t kThread =
        CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD;
    constexpr scmp_datum_t kThreadMask = kThread | CLONE_VFORK | CLONE_PARENT | CLONE_PTRACE |
                                         CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(clone), masked(0, kThreadMask, kThread));
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    if (kNewProcess != kDefault) {
        // Only where a sanitizer runs: the calls that start its symbolizer fail instead.
        for (const scmp_datum_t flag :
             {scmp_datum_t{CLONE_VM}, scmp_datum_t{CLONE_FS}, scmp_datum_t{CLONE_FILES},
              scmp_datum_t{CLONE_SIGHAND}, scmp_datum_t{CLONE_THREAD}}) {
            rule(kNewProcess, SCMP_SYS(clone), masked(0, flag, 0));
        }
        rule(kNewProcess, SCMP_SYS(fork));
        rule(kNewProcess, SCMP_SYS(vfork));
        // A sanitizer finds out whether memory can be read by writing it to a pipe.
        allow({SCMP_SYS(pipe), SCMP_SYS(pipe2)});
    }
    // Questions a library may ask, answered as where there is nothing to find.
    rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl));
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE}) {
        rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), equal(0, option));
    }
    constexpr int kPrSetVma = 0x53564d41; // glibc names its mappings (PR_SET_VMA)
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), equal(0, kPrSetVma));
    if (m_failed != 0) {
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, m_failedCall);
        failure = std::string("cannot add the seccomp rule for ") + (name ? name : "a call") +
                  ": " + std::strerror(-m_failed);
        std::free(name);
        return false;
    }
    return true;
}

} // namespace kit
