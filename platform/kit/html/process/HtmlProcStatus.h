#pragma once

// Reading this process's /proc/self/status, where the kernel says how many threads it runs
// and how much memory it maps.

#include <cstddef>

namespace kit {

/// The number a field of /proc/self/status starts with ("Threads:", "VmData:" in kB); 0 when
/// the file or the field cannot be read.
std::size_t htmlProcStatusNumber(const char* field);

} // namespace kit
