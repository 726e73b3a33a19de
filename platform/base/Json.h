#pragma once

// JSON helpers over nlohmann::json for documents that come from outside: parsing with caps and
// errors as values, and the type-checked getters that models mapped "by key tables" use.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Json {
public:
    /// Default cap for documents read from disk or the network.
    static constexpr std::size_t kDefaultMaxBytes = 16 * 1024 * 1024;
    /// Arrays and objects nested deeper than this are refused (the parser and every recursive
    /// walk over the result stay far from the stack limit).
    static constexpr std::size_t kMaxDepth = 256;

    /// Parses a whole document. Errors (too large, too deep, malformed) come back as values with
    /// a message that says where; nothing is thrown.
    static Expected<nlohmann::json> parse(std::string_view text,
                                          std::size_t maxBytes = kDefaultMaxBytes);
    static Expected<nlohmann::json> parse(const Bytes& bytes,
                                          std::size_t maxBytes = kDefaultMaxBytes);
    /// Reads a regular file (capped) and parses it.
    static Expected<nlohmann::json> parseFile(const std::filesystem::path& path,
                                              std::size_t maxBytes = kDefaultMaxBytes);

    /// Serialises without throwing: invalid UTF-8 in strings is replaced by U+FFFD.
    /// `indent` < 0 gives the compact form.
    static std::string dump(const nlohmann::json& json, int indent = -1);

    // Type-checked getters. Each returns nullopt (or nullptr) when `object` is not an object,
    // the key is absent, or the member has another type.

    static std::optional<std::string> getString(const nlohmann::json& object, std::string_view key);
    /// Integers, and floating-point numbers with an integral value inside the 64-bit range.
    static std::optional<std::int64_t> getInt(const nlohmann::json& object, std::string_view key);
    /// Any number.
    static std::optional<double> getDouble(const nlohmann::json& object, std::string_view key);
    /// true / false only (no numbers or strings).
    static std::optional<bool> getBool(const nlohmann::json& object, std::string_view key);
    static const nlohmann::json* getArray(const nlohmann::json& object, std::string_view key);
    static const nlohmann::json* getObject(const nlohmann::json& object, std::string_view key);
    /// The member at `key` whatever its type; nullptr when absent or `object` is no object.
    static const nlohmann::json* get(const nlohmann::json& object, std::string_view key);

    /// The same conversions for a value on its own (an element of an array...).
    static std::optional<std::string> asString(const nlohmann::json& value);
    static std::optional<std::int64_t> asInt(const nlohmann::json& value);
    static std::optional<double> asDouble(const nlohmann::json& value);
    static std::optional<bool> asBool(const nlohmann::json& value);
};

} // namespace base
