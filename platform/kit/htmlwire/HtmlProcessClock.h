#pragma once

// The processor time a process has taken, all its threads, read by pid (clock_getcpuclockid):
// the launcher holds its helpers to their budgets with it, and the application sees with it
// whether a helper or the launcher still makes progress. A reading signals nothing: a pid that
// may already name another process does no harm. Any thread.

#include <sys/types.h>

namespace kit {

/// Seconds; negative when it cannot be read (the process is gone).
double htmlProcessorSeconds(pid_t pid);

} // namespace kit
