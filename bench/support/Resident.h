#pragma once

// Resident memory of a process, as `ps` and the system count it: smaps_rollup's Rss (anonymous,
// file-backed and shared pages the process has in memory).

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace benchsupport {

/// The value in kB under `wanted` ("Rss:") of a /proc file of "key value kB" lines, in MB, or -1.
inline double procMegabytes(const std::string& file, const std::string& wanted) {
    std::ifstream lines(file);
    std::string key;
    while (lines >> key) {
        if (key == wanted) {
            double kilobytes = 0;
            lines >> kilobytes;
            return kilobytes / 1024.0;
        }
        lines.ignore(1 << 12, '\n');
    }
    return -1;
}

/// The resident memory of process `pid` (this process by default) in MB, or -1.
inline double residentMegabytes(pid_t pid = getpid()) {
    return procMegabytes("/proc/" + std::to_string(pid) + "/smaps_rollup", "Rss:");
}

/// This process's peak resident memory in MB (VmHWM) since it started or since the peak was
/// reset (writing "5" to /proc/self/clear_refs), or -1.
inline double peakResidentMegabytes() {
    return procMegabytes("/proc/self/status", "VmHWM:");
}

/// This process's resident memory in kB by what is mapped: a file's path, "[heap]", "[stack]",
/// or "[anonymous START-END]" for each of the others (thread heaps and stacks, large blocks,
/// pixel pages), by its addresses.
inline std::map<std::string, double> residentKilobytesByMapping() {
    std::map<std::string, double> resident;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string name;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            resident[name] += std::stod(line.substr(4));
            continue;
        }
        // A mapping's header: "start-end perms offset device inode [name]".
        std::istringstream header(line);
        std::string range, perms, offset, device, inode;
        if (!(header >> range >> perms >> offset >> device >> inode) ||
            range.find('-') == std::string::npos || line.find(':') < range.size()) {
            continue;
        }
        name.clear();
        header >> std::ws;
        std::getline(header, name);
        if (name.empty()) {
            name = "[anonymous " + range + "]";
        }
    }
    return resident;
}

} // namespace benchsupport
