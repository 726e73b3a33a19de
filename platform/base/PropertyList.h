#pragma once

// Property lists (XML and binary) over libplist, read into and written from base::Value.
// Input is checked before libplist sees it: a size cap, a nesting cap and, for binary lists, a
// cap on the number of objects after shared references are expanded, so hostile files cannot
// exhaust the stack or memory.
//
// Text rule, the same for both formats: every string and key must be UTF-8 without NUL
// characters. A list breaking it is refused as malformed when read (never repaired, so that no
// two keys can become one), and a value breaking it cannot be written. So whatever is read can
// be written in either format and reads back to the same value.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/base/Value.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

namespace base {

class PropertyList {
public:
    static constexpr std::size_t kDefaultMaxBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxObjects = 1000000;

    enum class Format { Xml, Binary };

    /// Reads an XML or binary property list (detected from the bytes).
    static Expected<Value> parse(std::span<const std::uint8_t> data,
                                 std::size_t maxBytes = kDefaultMaxBytes);
    static Expected<Value> parseFile(const std::filesystem::path& path,
                                     std::size_t maxBytes = kDefaultMaxBytes);

    /// Writes a value as a property list. Null cannot be represented (an error), nor can dates
    /// outside the 32-bit range of libplist (about 1933 to 2069).
    static Expected<Bytes> serialize(const Value& value, Format format = Format::Xml);
    /// serialize, then an atomic write.
    static std::error_code writeFile(const std::filesystem::path& path, const Value& value,
                                     Format format = Format::Xml);
};

} // namespace base
