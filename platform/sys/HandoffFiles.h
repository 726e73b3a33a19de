#pragma once

// Files the application hands to other programs (an attachment for the mail program, a picture
// for "Open With", the file offered to a photo-sharing application).
//
// Each file gets a fresh unique name in one private folder of this process inside
// base::AppFolders::temporary() (mode 0700), is written atomically (temporary file, then rename),
// and stays until the application quits: removeAll() runs at exit, and the application calls it
// when it terminates. A program that opened the file keeps its contents even after removal.

#include "platform/base/Expected.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace sys {

class HandoffFiles {
public:
    /// Writes `bytes` to "<stem>-XXXXXX<extension>" in the hand-off folder and returns its path.
    /// `stem` and `extension` must be plain names (no separators); anything else is refused.
    /// Any thread.
    static base::Expected<std::filesystem::path>
    write(std::string_view stem, std::string_view extension, std::span<const std::uint8_t> bytes);

    /// The folder of this process (created on first use); empty when it cannot be made.
    static std::filesystem::path folder();

    /// Removes the folder and everything in it. The next write makes a new one.
    static void removeAll();
};

} // namespace sys
