#pragma once

// Resident memory of a process, as `ps` and the system count it: smaps_rollup's Rss (anonymous,
// file-backed and shared pages the process has in memory).

#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace benchsupport {

/// The resident memory of process `pid` (this process by default) in MB, or -1.
inline double residentMegabytes(pid_t pid = getpid()) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == "Rss:") {
            double kilobytes = 0;
            rollup >> kilobytes;
            return kilobytes / 1024.0;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return -1;
}

} // namespace benchsupport
