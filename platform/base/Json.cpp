/*
 * Wraps nlohmann::json parsing behind a byte cap and a nesting cap, and turns library exceptions
 * into Error values. parseFile reads through Files::readFile with the same cap; parse then checks
 * the length, then the depth, before the library sees the text. The typed accessors return an
 * empty optional or nullptr instead of throwing when a key is missing or a value has another type.
 */
#include "platform/base/Json.h"

#include "platform/base/Files.h"

#include <cmath>
#include <limits>

namespace base {

namespace {

/// The deepest nesting of arrays and objects in `text`, looking past string contents.
/// Stops counting as soon as `limit` is exceeded.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    // Gives "[[1]]" depth 2, while "[\"[[\"]" gives 1 because brackets inside strings are skipped.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash makes the next character literal, so \" inside a string does not end it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            if (depth > deepest) {
                deepest = depth;
                // Stopping early bounds the work for a deep document: limit + 1 is enough to
                // refuse it.
                if (deepest > limit) {
                    return deepest;
                }
            }
            break;
        case ']':
        case '}':
            // A stray closer never lets depth wrap below zero.
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::optional<std::int64_t> integralValue(const nlohmann::json& value) {
    // Unsigned values are excluded here and range-checked next: 2^63 as unsigned has no signed
    // 64-bit form and gives nullopt.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double outside the signed 64-bit range.
        constexpr double kLimit = 9223372036854775808.0;
        // Accepts floats that hold a whole number: 3.0 gives 3, 3.5 gives nullopt; -2^63 itself is
        // in range and accepted.
        if (!std::isfinite(number) || std::trunc(number) != number || number >= kLimit ||
            number < -kLimit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace

Expected<nlohmann::json> Json::parse(std::string_view text, std::size_t maxBytes) {
    // Checked before scanning, so an oversized text costs no depth scan.
    if (text.size() > maxBytes) {
        return Error(DataError::TooLarge, "JSON document of " + std::to_string(text.size()) +
                                              " bytes exceeds the cap of " +
                                              std::to_string(maxBytes));
    }
    if (nestingDepth(text, kMaxDepth) > kMaxDepth) {
        return Error(DataError::Malformed,
                     "JSON document nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    try {
        // Only complete, valid JSON passes; the library's parse errors come out as exceptions
        // caught below.
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        return Error(DataError::Malformed, std::string("invalid JSON: ") + error.what());
    } catch (const std::exception& error) {
        return Error(DataError::Malformed, std::string("cannot parse JSON: ") + error.what());
    }
}

Expected<nlohmann::json> Json::parse(const Bytes& bytes, std::size_t maxBytes) {
    // The bytes are viewed as characters without copying.
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 maxBytes);
}

Expected<nlohmann::json> Json::parseFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // The cap also bounds the read, so an oversized file fails before parsing; such file errors
    // are returned unchanged.
    auto bytes = Files::readFile(path, maxBytes);
    if (!bytes) {
        return bytes.error();
    }
    auto json = parse(*bytes, maxBytes);
    if (!json) {
        // Parse errors gain the file path as a prefix; the code is kept.
        return Error(json.error().code, path.string() + ": " + json.error().message);
    }
    return json;
}

std::string Json::dump(const nlohmann::json& json, int indent) {
    try {
        // Invalid UTF-8 in strings is replaced rather than thrown on, and non-ASCII text is
        // written as is rather than escaped.
        return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only allocation failures remain; an empty document is the safe answer.
        return {};
    }
}

const nlohmann::json* Json::get(const nlohmann::json& object, std::string_view key) {
    // A non-object yields nullptr here, so every getX helper below also gives empty for it.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> Json::getString(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member ? asString(*member) : std::nullopt;
}

std::optional<std::int64_t> Json::getInt(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member ? asInt(*member) : std::nullopt;
}

std::optional<double> Json::getDouble(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member ? asDouble(*member) : std::nullopt;
}

std::optional<bool> Json::getBool(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member ? asBool(*member) : std::nullopt;
}

const nlohmann::json* Json::getArray(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member && member->is_array() ? member : nullptr;
}

const nlohmann::json* Json::getObject(const nlohmann::json& object, std::string_view key) {
    const auto* member = get(object, key);
    return member && member->is_object() ? member : nullptr;
}

std::optional<std::string> Json::asString(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<std::int64_t> Json::asInt(const nlohmann::json& value) {
    // Floats with a whole value count as integers too, so 2.0 reads as 2.
    return integralValue(value);
}

std::optional<double> Json::asDouble(const nlohmann::json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    // Integers are converted as well; those beyond 2^53 in size may lose precision.
    return value.get<double>();
}

std::optional<bool> Json::asBool(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

} // namespace base
