#include "platform/kit/htmlhost/HtmlSpawn.h"

#include "platform/base/Strings.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kit {

int spawnHtmlProgram(const std::vector<std::string>& arguments, char* const environment[],
                     std::span<const HtmlSpawnDescriptor> descriptors, pid_t& pid) {
    pid = -1;
    if (arguments.empty()) {
        return EINVAL;
    }
    // Each descriptor given is copied above every number the program is to find: a dup2 onto
    // its own number would keep close-on-exec, and one onto a number another is still to be
    // copied from would replace that one first.
    int above = 2;
    for (const HtmlSpawnDescriptor& descriptor : descriptors) {
        above = std::max(above, descriptor.to);
    }
    std::vector<int> copies;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int failed = 0;
    for (const HtmlSpawnDescriptor& descriptor : descriptors) {
        if (descriptor.from >= 0) {
            const int copy = fcntl(descriptor.from, F_DUPFD_CLOEXEC, above + 1);
            if (copy < 0) {
                failed = errno;
                break;
            }
            copies.push_back(copy);
            posix_spawn_file_actions_adddup2(&actions, copy, descriptor.to);
        } else if (descriptor.path != nullptr) {
            posix_spawn_file_actions_addopen(&actions, descriptor.to, descriptor.path,
                                             descriptor.flags, 0600);
        }
    }
    if (failed == 0) {
        std::vector<std::string> words = arguments;
        std::vector<char*> argv = base::cStringArray(words);
        failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (const int copy : copies) {
        close(copy);
    }
    if (failed != 0) {
        pid = -1;
    }
    return failed;
}

} // namespace kit
