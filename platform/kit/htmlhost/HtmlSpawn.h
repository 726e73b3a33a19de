#pragma once

// How the application starts the page helper launcher, and tests and benchmarks start the
// helper program on its own: with an argument vector (posix_spawn, no shell) and the descriptors
// it is to find at fixed numbers, whatever numbers this process has them at. Any thread.

#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kit {

/// A descriptor the started program finds at `to`: a copy of `from`, or else `path` opened
/// with `flags` (created 0600).
struct HtmlSpawnDescriptor {
    int to = -1;
    int from = -1;
    const char* path = nullptr;
    int flags = 0;
};

/// Starts `arguments[0]` with `arguments` and `environment` (a null-terminated array, as
/// posix_spawn takes it), and `descriptors`; it has no other descriptor of this process's but
/// those without close-on-exec. Sets `pid`; 0, or the errno value of why it could not start.
int spawnHtmlProgram(const std::vector<std::string>& arguments, char* const environment[],
                     std::span<const HtmlSpawnDescriptor> descriptors, pid_t& pid);

} // namespace kit
