#pragma once

// The banner wall's wire encoding, shared by its service calls and its page archives:
// JSON -> UTF-8 -> zero padding to a multiple of 16 -> AES-128-ECB under the application's AES
// key -> Base64 on one line; and back. The key is the key text's UTF-8 bytes filled with zeros
// to 16 bytes; a longer key text is refused (it would silently encrypt under another key).
//
// Reading back is strict where it matters: a Base64 text that decodes to nothing, a cipher text
// that is not a whole number of blocks, or a plain text that is no JSON document are failures,
// never read as plain JSON. Stateless; any thread.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The 16 key bytes; nothing for an empty key or one longer than 16 UTF-8 bytes.
std::optional<std::array<std::uint8_t, 16>> kgAESKey(std::string_view keyText);

/// Zero padding, then AES-128-ECB.
std::optional<base::Bytes> kgAES128Encrypt(const base::Bytes& plain, std::string_view keyText);
/// AES-128-ECB; the length stays (the zero padding remains). Nothing for a bad key or a length
/// that is not a multiple of 16.
std::optional<base::Bytes> kgAES128Decrypt(const base::Bytes& cipher, std::string_view keyText);

/// Base64, standard alphabet with '=' padding, on one line (or with CR LF every 64 characters).
std::string kgbase64EncodedString(const base::Bytes& bytes, bool separateLines = false);
/// Tolerant Base64: characters outside the alphabet are skipped wherever they stand.
base::Bytes kgdataFromBase64String(std::string_view text);

/// Shortens `data` by every trailing byte below 0x21 read as a signed byte (controls, space,
/// the zero padding, and 0x80-0xFF).
void kg_removeTrailingGarbageFromJSONData(base::Bytes& data);
/// The trimmed bytes parsed as JSON; an error for empty bytes or anything that does not parse.
base::Expected<nlohmann::json> kg_JSONObjectWithMutableData(base::Bytes& data);

/// A service call's body: compact JSON, encrypted, in Base64.
std::optional<std::string> kgEncodeEncryptedJSON(const nlohmann::json& object,
                                                 std::string_view keyText);
/// The reverse: Base64 text -> decrypted JSON document.
base::Expected<nlohmann::json> kgDecodeEncryptedJSON(std::string_view base64Text,
                                                     std::string_view keyText);
