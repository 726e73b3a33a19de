#pragma once

// Reading /proc/PID/status, where the kernel says how many threads a process runs, how much
// memory it maps, and how it is confined (its seccomp mode, capability sets and ids): the
// helper reads its own, the self-test and the tests a helper's from outside.

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

/// The value of a field of /proc/`process`/status ("self" or a pid), as the kernel writes it
/// after the field's name and its spaces ("2" for "Seccomp:"); empty when the file or the field
/// cannot be read.
std::string htmlProcStatusField(std::string_view process, std::string_view field);
/// The number a field of /proc/self/status starts with ("Threads:", "VmData:" in kB); 0 when
/// the file or the field cannot be read.
std::size_t htmlProcStatusNumber(const char* field);

} // namespace kit
