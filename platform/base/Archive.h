#pragma once

// "Keyed archiving" in our own JSON form. An archive is a JSON document that names the archived
// type and its format version beside the payload:
//
//   {"format": "tessivane-archive", "type": "TSNColorList", "version": 1, "payload": ...}
//
// Decoding checks all three before the payload is looked at; a wrong type, a wrong version, a
// malformed or oversized document gives an error value and a log line, never an exception.
// Unlike the platform's object archives nothing here instantiates classes named by the data.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

struct ArchiveDocument {
    std::string typeName;
    std::int64_t version = 0;
    nlohmann::json payload;
};

class Archive {
public:
    static constexpr std::size_t kDefaultMaxBytes = 64 * 1024 * 1024;
    static constexpr std::string_view kFormatName = "tessivane-archive";

    static nlohmann::json makeDocument(std::string_view typeName, std::int64_t version,
                                       nlohmann::json payload);

    /// The archive as bytes (compact JSON).
    static Bytes encode(std::string_view typeName, std::int64_t version,
                        const nlohmann::json& payload);
    /// Any well-formed archive, whatever it holds (for migrations).
    static Expected<ArchiveDocument> decodeDocument(const Bytes& data,
                                                    std::size_t maxBytes = kDefaultMaxBytes);
    /// The payload of an archive of exactly `typeName` and `version`.
    static Expected<nlohmann::json> decode(const Bytes& data, std::string_view typeName,
                                           std::int64_t version,
                                           std::size_t maxBytes = kDefaultMaxBytes);

    /// Writes the archive atomically.
    static std::error_code write(const std::filesystem::path& path, std::string_view typeName,
                                 std::int64_t version, const nlohmann::json& payload,
                                 mode_t mode = 0644);
    static Expected<nlohmann::json> read(const std::filesystem::path& path,
                                         std::string_view typeName, std::int64_t version,
                                         std::size_t maxBytes = kDefaultMaxBytes);

    // Helpers for types with `static constexpr std::string_view kArchiveTypeName`,
    // `static constexpr std::int64_t kArchiveVersion` and nlohmann to_json / from_json.
    // A from_json that throws (a missing key, a wrong type) counts as a failed decode.

    template <typename T> static Bytes archive(const T& object) {
        return encode(T::kArchiveTypeName, T::kArchiveVersion, nlohmann::json(object));
    }

    template <typename T> static std::optional<T> unarchive(const Bytes& data) {
        return payloadAs<T>(decode(data, T::kArchiveTypeName, T::kArchiveVersion));
    }

    template <typename T>
    static std::error_code archiveToFile(const T& object, const std::filesystem::path& path) {
        return write(path, T::kArchiveTypeName, T::kArchiveVersion, nlohmann::json(object));
    }

    template <typename T>
    static std::optional<T> unarchiveFromFile(const std::filesystem::path& path) {
        return payloadAs<T>(read(path, T::kArchiveTypeName, T::kArchiveVersion));
    }

private:
    template <typename T>
    static std::optional<T> payloadAs(const Expected<nlohmann::json>& payload) {
        if (!payload) {
            return std::nullopt;
        }
        try {
            return payload->template get<T>();
        } catch (const std::exception& error) {
            Log::warning("archive", std::string("cannot decode ") +
                                        std::string(T::kArchiveTypeName) + ": " + error.what());
            return std::nullopt;
        }
    }
};

} // namespace base
