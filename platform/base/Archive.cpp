/*
 * Builds and checks the archive envelope around a JSON payload. On the write side, makeDocument
 * assembles the four keys, and encode or write dumps that object to bytes or to an atomically
 * replaced file; a failed write is logged before its error code is returned. On the read side, the
 * parsed JSON goes to documentFrom, which requires every envelope key. checkedPayload then
 * requires an exact type name and version. Each stage fails with an error value and one log line,
 * and a later stage passes an earlier error through unchanged.
 */
#include "platform/base/Archive.h"

#include "platform/base/Json.h"

namespace base {

namespace {

constexpr const char* kFormatKey = "format";
constexpr const char* kTypeKey = "type";
constexpr const char* kVersionKey = "version";
constexpr const char* kPayloadKey = "payload";

// Returns the error unchanged so a failure can be logged and returned in one expression. A missing
// file is logged only at debug level; every other error is logged as a warning.
Error logged(Error error) {
    if (error.code == std::errc::no_such_file_or_directory) {
        Log::debug("archive", error.describe());
    } else {
        Log::warning("archive", error.describe());
    }
    return error;
}

// `origin` is either "<path>: " or empty, and it is put in front of each message so file errors
// name their file.
Expected<ArchiveDocument> documentFrom(Expected<nlohmann::json> json, const std::string& origin) {
    if (!json) {
        // A parse failure is logged here, because this is the first stage that sees it.
        return logged(json.error());
    }
    const auto format = Json::getString(*json, kFormatKey);
    auto typeName = Json::getString(*json, kTypeKey);
    const auto version = Json::getInt(*json, kVersionKey);
    const auto* payload = Json::get(*json, kPayloadKey);
    // All four keys must be present with usable values, and `format` must equal kFormatName
    // exactly; the payload pointer is only a presence check.
    if (!format || *format != Archive::kFormatName || !typeName || !version || !payload) {
        return logged(Error(DataError::Malformed, origin + "not an archive document"));
    }
    ArchiveDocument document;
    document.typeName = std::move(*typeName);
    document.version = *version;
    // The payload is moved out of the parsed JSON instead of copied, so a large payload is not
    // duplicated.
    document.payload = std::move(json->at(kPayloadKey));
    return document;
}

Expected<nlohmann::json> checkedPayload(Expected<ArchiveDocument> document,
                                        std::string_view typeName, std::int64_t version,
                                        const std::string& origin) {
    if (!document) {
        // Already logged by documentFrom, so it is passed on without a second log line.
        return document.error();
    }
    if (document->typeName != typeName) {
        return logged(Error(DataError::TypeMismatch, origin + "the archive holds " +
                                                         document->typeName + ", not " +
                                                         std::string(typeName)));
    }
    // Only the exact version is accepted: an archive of version 2 read with an expected version of
    // 1 fails, and no older or newer version is migrated here.
    if (document->version != version) {
        return logged(Error(DataError::VersionMismatch,
                            origin + "the " + std::string(typeName) + " archive has version " +
                                std::to_string(document->version) + ", expected " +
                                std::to_string(version)));
    }
    return std::move(document->payload);
}

} // namespace

nlohmann::json Archive::makeDocument(std::string_view typeName, std::int64_t version,
                                     nlohmann::json payload) {
    nlohmann::json document = nlohmann::json::object();
    document[kFormatKey] = kFormatName;
    document[kTypeKey] = typeName;
    document[kVersionKey] = version;
    document[kPayloadKey] = std::move(payload);
    return document;
}

Bytes Archive::encode(std::string_view typeName, std::int64_t version,
                      const nlohmann::json& payload) {
    return bytesFromString(Json::dump(makeDocument(typeName, version, payload)));
}

Expected<ArchiveDocument> Archive::decodeDocument(const Bytes& data, std::size_t maxBytes) {
    // An in-memory decode has no path, so its messages carry no origin prefix.
    return documentFrom(Json::parse(data, maxBytes), {});
}

Expected<nlohmann::json> Archive::decode(const Bytes& data, std::string_view typeName,
                                         std::int64_t version, std::size_t maxBytes) {
    return checkedPayload(decodeDocument(data, maxBytes), typeName, version, {});
}

std::error_code Archive::write(const std::filesystem::path& path, std::string_view typeName,
                               std::int64_t version, const nlohmann::json& payload, mode_t mode) {
    const auto error =
        Files::writeAtomically(path, Json::dump(makeDocument(typeName, version, payload)), mode);
    if (error) {
        Log::error("archive", "cannot write " + path.string() + ": " + error.message());
    }
    return error;
}

Expected<nlohmann::json> Archive::read(const std::filesystem::path& path, std::string_view typeName,
                                       std::int64_t version, std::size_t maxBytes) {
    // Built once and shared by both stages, so every message about this file starts with its path.
    const std::string origin = path.string() + ": ";
    return checkedPayload(documentFrom(Json::parseFile(path, maxBytes), origin), typeName, version,
                          origin);
}

} // namespace base
