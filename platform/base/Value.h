#pragma once

// A dynamic value with the shapes of a property list (the stand-in for the Foundation object
// graphs of NSNumber, NSString, NSData, NSDate, NSArray and NSDictionary).

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };

    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : m_storage(value) {}
    Value(int value) : m_storage(static_cast<std::int64_t>(value)) {}
    Value(unsigned value) : m_storage(static_cast<std::int64_t>(value)) {}
    Value(long value) : m_storage(static_cast<std::int64_t>(value)) {}
    Value(long long value) : m_storage(static_cast<std::int64_t>(value)) {}
    /// Unsigned values beyond the signed 64-bit range become doubles.
    Value(unsigned long value) : Value(static_cast<unsigned long long>(value)) {}
    Value(unsigned long long value);
    Value(double value) : m_storage(value) {}
    Value(std::string value) : m_storage(std::move(value)) {}
    Value(std::string_view value) : m_storage(std::string(value)) {}
    Value(const char* value) : m_storage(std::string(value)) {}
    Value(Bytes value) : m_storage(std::move(value)) {}
    Value(Date value) : m_storage(value) {}
    Value(Array value) : m_storage(std::move(value)) {}
    Value(Dictionary value) : m_storage(std::move(value)) {}

    Type type() const { return static_cast<Type>(m_storage.index()); }
    static const char* typeName(Type type);

    bool isNull() const { return type() == Type::Null; }

    // Typed access: nullopt / nullptr when the value holds another type. No conversions except
    // asNumber, which reads integers and doubles alike.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    std::optional<double> asNumber() const;
    std::optional<Date> asDate() const;
    const std::string* asString() const { return std::get_if<std::string>(&m_storage); }
    const Bytes* asData() const { return std::get_if<Bytes>(&m_storage); }
    const Array* asArray() const { return std::get_if<Array>(&m_storage); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&m_storage); }
    std::string* asString() { return std::get_if<std::string>(&m_storage); }
    Bytes* asData() { return std::get_if<Bytes>(&m_storage); }
    Array* asArray() { return std::get_if<Array>(&m_storage); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&m_storage); }

    /// The member at `key` of a dictionary; nullptr when absent or when this is no dictionary.
    const Value* find(std::string_view key) const;

    /// Same type and same contents (an integer 1 and a double 1.0 differ).
    friend bool operator==(const Value& a, const Value& b) { return a.m_storage == b.m_storage; }

    /// JSON form. Data and dates become one-member objects {"$data": "<base64>"} and
    /// {"$date": <seconds>}; non-finite doubles become {"$double": "nan" | "inf" | "-inf"}; a
    /// dictionary that could be mistaken for such a tag (a single key starting with '$') is
    /// wrapped as {"$dictionary": {...}}. fromJson(toJson(v)) == v for every value.
    nlohmann::json toJson() const;
    /// Reads the JSON form above; any JSON document is accepted (plain JSON maps onto the
    /// obvious types, integers beyond the 64-bit signed range become doubles).
    static Value fromJson(const nlohmann::json& json);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array,
                 Dictionary>
        m_storage;
};

} // namespace base
