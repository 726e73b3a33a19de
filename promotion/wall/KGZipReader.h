#pragma once

// Reads the last entry of a zip archive held in memory (libzip), with caps taken before memory:
// the number of entries, the entry's declared size and the bytes actually inflated (a lying
// header cannot make it inflate past the cap). Entry names are never looked at, let alone used
// as paths. Any thread.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"

#include <cstddef>

struct KGZipLimits {
    std::size_t maxEntries = 1024;
    std::size_t maxEntryBytes = 4 * 1024 * 1024;
};

/// The uncompressed bytes of the archive's last entry, in the archive's own order.
base::Expected<base::Bytes> kgReadLastZipEntry(const base::Bytes& archive, KGZipLimits limits = {});
