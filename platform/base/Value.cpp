/*
 * Converts Value trees to and from a JSON form that keeps the types plain JSON lacks. toJson walks
 * the variant recursively and writes data, dates and non-finite doubles as one-member objects
 * whose key starts with '$'. It also wraps any dictionary of exactly that shape in a "$dictionary"
 * object. fromJson walks the JSON tree and tries readTag first on every one-member object. When
 * the tag is unknown or its content has the wrong kind, that object is read as an ordinary
 * dictionary.
 */
#include "platform/base/Value.h"

#include "platform/base/Base64.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace base {

namespace {

constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";
constexpr const char* kDoubleTag = "$double";
constexpr const char* kDictionaryTag = "$dictionary";

// True for a dictionary with exactly one key that begins with '$', the shape fromJson would try to
// read as a tag. For example {"$x": 1} matches, while {"$x": 1, "y": 2} and {"": 1} do not; the
// empty check keeps front() off an empty key.
bool looksLikeTag(const Value::Dictionary& dictionary) {
    return dictionary.size() == 1 && !dictionary.begin()->first.empty() &&
           dictionary.begin()->first.front() == '$';
}

// Finite doubles stay JSON numbers. NaN and the two infinities, which JSON numbers cannot hold,
// become a "$double" object whose text readTag maps back.
nlohmann::json doubleToJson(double value) {
    if (std::isnan(value)) {
        return {{kDoubleTag, "nan"}};
    }
    if (std::isinf(value)) {
        return {{kDoubleTag, value > 0 ? "inf" : "-inf"}};
    }
    return value;
}

// Each member goes through fromJson, so tags nested at any depth inside a dictionary are read as
// well.
Value::Dictionary dictionaryFromJson(const nlohmann::json& object) {
    Value::Dictionary dictionary;
    for (auto it = object.begin(); it != object.end(); ++it) {
        dictionary.emplace(it.key(), Value::fromJson(it.value()));
    }
    return dictionary;
}

/// Reads a one-member tagged object into `out`; false when the object is not a well-formed
/// tag, in which case it is read as a plain dictionary.
bool readTag(const nlohmann::json& object, Value& out) {
    // Only the first member is read; fromJson calls this only for objects of size one.
    const auto member = object.begin();
    const std::string& tag = member.key();
    const nlohmann::json& content = member.value();
    if (tag == kDataTag && content.is_string()) {
        auto bytes = base64Decode(content.get_ref<const std::string&>());
        // Invalid base64 leaves `out` untouched and returns false, so the caller keeps the object
        // as a dictionary holding a string.
        if (bytes) {
            out = Value(std::move(*bytes));
        }
        return bytes.has_value();
    }
    if (tag == kDateTag && content.is_number()) {
        // Any JSON number, integer or floating, is read as the date's seconds.
        out = Value(Date(content.get<double>()));
        return true;
    }
    if (tag == kDoubleTag && content.is_string()) {
        const auto& text = content.get_ref<const std::string&>();
        const double infinity = std::numeric_limits<double>::infinity();
        // Any text other than the three known ones yields 0.0, which no tag produces, so the check
        // below rejects it. NaN compares unequal to 0.0 and passes.
        const double number = text == "nan"    ? std::numeric_limits<double>::quiet_NaN()
                              : text == "inf"  ? infinity
                              : text == "-inf" ? -infinity
                                               : 0.0;
        if (number == 0.0) {
            return false;
        }
        out = Value(number);
        return true;
    }
    // The content is read as a plain dictionary even when it has a tag's shape itself, which is
    // how toJson's wrapping comes back unchanged.
    if (tag == kDictionaryTag && content.is_object()) {
        out = Value(dictionaryFromJson(content));
        return true;
    }
    return false;
}

} // namespace

// Values up to INT64_MAX stay exact integers. Larger ones, such as 2^63, become a double, which
// may round.
Value::Value(unsigned long long value) {
    if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        m_storage = static_cast<std::int64_t>(value);
    } else {
        m_storage = static_cast<double>(value);
    }
}

// The names follow the Type enumerators, whose order must match the variant's alternatives because
// type() casts index().
const char* Value::typeName(Type type) {
    switch (type) {
    case Type::Null:
        return "null";
    case Type::Bool:
        return "bool";
    case Type::Integer:
        return "integer";
    case Type::Double:
        return "double";
    case Type::String:
        return "string";
    case Type::Data:
        return "data";
    case Type::Date:
        return "date";
    case Type::Array:
        return "array";
    case Type::Dictionary:
        return "dictionary";
    }
    return "unknown";
}

std::optional<bool> Value::asBool() const {
    if (const auto* value = std::get_if<bool>(&m_storage)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInteger() const {
    if (const auto* value = std::get_if<std::int64_t>(&m_storage)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (const auto* value = std::get_if<double>(&m_storage)) {
        return *value;
    }
    return std::nullopt;
}

// An integer converts to double and can lose precision beyond 2^53. Every other non-double type
// yields nullopt through asDouble.
std::optional<double> Value::asNumber() const {
    if (const auto* value = std::get_if<std::int64_t>(&m_storage)) {
        return static_cast<double>(*value);
    }
    return asDouble();
}

std::optional<Date> Value::asDate() const {
    if (const auto* value = std::get_if<Date>(&m_storage)) {
        return *value;
    }
    return std::nullopt;
}

// The dictionary's transparent comparator lets the string_view key search without building a
// std::string.
const Value* Value::find(std::string_view key) const {
    const auto* dictionary = asDictionary();
    if (dictionary == nullptr) {
        return nullptr;
    }
    const auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

nlohmann::json Value::toJson() const {
    switch (type()) {
    case Type::Null:
        return nullptr;
    case Type::Bool:
        return std::get<bool>(m_storage);
    case Type::Integer:
        return std::get<std::int64_t>(m_storage);
    case Type::Double:
        return doubleToJson(std::get<double>(m_storage));
    case Type::String:
        return std::get<std::string>(m_storage);
    case Type::Data:
        // Data becomes base64 text under the "$data" key.
        return {{kDataTag, base64Encode(std::get<Bytes>(m_storage))}};
    case Type::Date: {
        const double seconds = std::get<Date>(m_storage).secondsSince1970;
        // A non-finite date is written as 0, so it reads back as the 1970 epoch.
        return {{kDateTag, std::isfinite(seconds) ? seconds : 0.0}};
    }
    case Type::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : std::get<Array>(m_storage)) {
            array.push_back(element.toJson());
        }
        return array;
    }
    case Type::Dictionary: {
        const auto& dictionary = std::get<Dictionary>(m_storage);
        nlohmann::json object = nlohmann::json::object();
        // Members are converted first. The wrap below depends only on the keys, so {"$date": "x"}
        // comes out as {"$dictionary": {"$date": "x"}}.
        for (const auto& [key, element] : dictionary) {
            object[key] = element.toJson();
        }
        if (looksLikeTag(dictionary)) {
            return {{kDictionaryTag, std::move(object)}};
        }
        return object;
    }
    }
    return nullptr;
}

Value Value::fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value reads as null, the same as an actual null.
    case nlohmann::json::value_t::discarded:
        return Value();
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        // Unsigned JSON numbers go through the unsigned long long constructor, so values above
        // INT64_MAX become doubles.
        return Value(static_cast<unsigned long long>(json.get<std::uint64_t>()));
    }
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::binary: {
        const auto& binary = json.get_binary();
        return Value(Bytes(binary.begin(), binary.end()));
    }
    case nlohmann::json::value_t::array: {
        Array array;
        // The size is known up front, so one reservation avoids regrowth while elements are
        // appended.
        array.reserve(json.size());
        for (const auto& element : json) {
            array.push_back(fromJson(element));
        }
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object:
        // Only one-member objects can be tags. When readTag declines, the same object is read
        // again as a plain dictionary, so {"$foo": 1} stays a dictionary with the key "$foo".
        if (Value tagged; json.size() == 1 && readTag(json, tagged)) {
            return tagged;
        }
        return Value(dictionaryFromJson(json));
    }
    return Value();
}

} // namespace base
