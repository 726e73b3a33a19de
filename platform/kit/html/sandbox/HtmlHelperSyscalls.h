#pragma once

// The page helper's seccomp filter: the system calls a confined helper may make.

#include "platform/kit/html/process/HtmlSanitizer.h"

#include <seccomp.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kit {

/// The seccomp allow-list. Whatever it does not name ends the process (SIGSYS): sockets and
/// connections (socket, socketpair, connect, bind, listen, accept), exec, fork and vfork,
/// ptrace and process_vm_readv/writev, every call that creates, removes, renames, links or
/// changes a file (unlink, rename, mkdir, chmod, chown, truncate, mknod, utime...), mount,
/// unshare, setns, chroot, pivot_root, personality, bpf, perf_event_open, userfaultfd, the key
/// calls, io_uring, memfd_create, open_by_handle_at, and the rest. Some refusals are an error
/// instead, where a library may ask and cope: opening for writing (EACCES, as a read-only
/// folder), new executable memory (EPERM), sysinfo (EPERM: the machine's uptime, load and
/// process count), ioctl (ENOTTY, as no terminal), clone3 and openat2 (ENOSYS: glibc falls
/// back to clone and openat, whose arguments the filter can read). prctl
/// names threads and mappings, and asks whether the process may dump, nothing else.
///
/// Two rules read what the helper already holds: a datagram sent to an address (sendto with
/// one) is refused, but sendmsg and recvmsg are allowed on any descriptor the helper has (its
/// socket) and their messages are not read: a filter cannot look into the memory they point to,
/// so a message could pass descriptors over a socket it holds (it holds only the view's).
class HtmlSeccompFilter {
public:
    /// A call's argument `arg` equal to `value` (libseccomp's own macros are C compound
    /// literals).
    static constexpr scmp_arg_cmp equal(unsigned arg, scmp_datum_t value) {
        return scmp_arg_cmp{arg, SCMP_CMP_EQ, value, 0};
    }
    static constexpr scmp_arg_cmp notEqual(unsigned arg, scmp_datum_t value) {
        return scmp_arg_cmp{arg, SCMP_CMP_NE, value, 0};
    }
    /// A call's argument `arg` whose bits under `mask` are `value`.
    static constexpr scmp_arg_cmp masked(unsigned arg, scmp_datum_t mask, scmp_datum_t value) {
        return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
    }

    HtmlSeccompFilter() : m_context(seccomp_init(kDefault)) {}
    ~HtmlSeccompFilter() {
        if (m_context != nullptr) {
            seccomp_release(m_context);
        }
    }
    HtmlSeccompFilter(const HtmlSeccompFilter&) = delete;
    HtmlSeccompFilter& operator=(const HtmlSeccompFilter&) = delete;

    bool build(std::string& failure);
    bool load(std::string& failure) {
        if (const int rc = seccomp_load(m_context); rc != 0) {
            failure = std::string("cannot install the seccomp filter: ") + std::strerror(-rc);
            return false;
        }
        return true;
    }

private:
#ifdef TSN_HTML_SECCOMP_LOG
    // Built with -DTSN_HTML_SECCOMP_LOG: what the list misses is logged by the kernel
    // ("audit: type=1326 ... syscall=N" in dmesg) and allowed, to find what a library needs.
    static constexpr std::uint32_t kDefault = SCMP_ACT_LOG;
#else
    static constexpr std::uint32_t kDefault = SCMP_ACT_KILL_PROCESS;
#endif
#ifdef TSN_HTML_SANITIZED
    // A sanitizer's report starts a symbolizer (fork or clone, then exec): refused with an
    // error, the report is printed unsymbolized instead of lost with the process.
    static constexpr std::uint32_t kNewProcess = SCMP_ACT_ERRNO(EPERM);
#else
    static constexpr std::uint32_t kNewProcess = kDefault;
#endif

    /// Adds a rule for `name` where this architecture has that call.
    template <typename... Conditions>
    void rule(std::uint32_t action, int call, Conditions... conditions) {
        if (call < 0 || m_failed != 0) {
            return;
        }
        const scmp_arg_cmp list[] = {conditions..., scmp_arg_cmp{}};
        if (const int rc =
                seccomp_rule_add_array(m_context, action, call, sizeof...(conditions), list);
            rc != 0) {
            m_failed = rc;
            m_failedCall = call;
        }
    }
    void allow(std::initializer_list<int> calls) {
        for (const int call : calls) {
            rule(SCMP_ACT_ALLOW, call);
        }
    }

    scmp_filter_ctx m_context;
    int m_failed = 0;
    int m_failedCall = 0;
};

} // namespace kit
