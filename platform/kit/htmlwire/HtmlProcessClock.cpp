/*
 * Reads a process's CPU-time clock by pid as seconds, or -1 for a nonpositive pid or a failed
 * lookup or read.
 */
#include "platform/kit/htmlwire/HtmlProcessClock.h"

#include <time.h>

namespace kit {

double htmlProcessorSeconds(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) {
        return -1;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace kit
