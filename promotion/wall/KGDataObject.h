#pragma once

// The base of every banner-wall model object: typed properties filled from a decoded JSON
// dictionary by a key table.
//
// A model class declares its keys with their types (text, number, list, dictionary, or any).
// Building an object keeps exactly the declared keys whose values have the declared type; a
// value of another type is left out, so its property reads as absent (the default), and the
// object logs one line naming the keys it left out. Undeclared keys are not kept. Setting a
// value of the wrong type removes the key. Nothing here throws on outside input.
//
// Nested model objects (slots in the wall information, banners in a slot, filters) are built by
// the subclasses from the kept values; `toJson` gives back the kept dictionary, which is what the
// page cache archives and what rebuilds an equal object.
//
// Objects are built on one thread and may then be read from others; the few later changes are
// the owner's (see the model classes).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class KGValueType {
    /// Any JSON value.
    Any,
    Text,
    /// A number or a JSON boolean (a flag).
    Number,
    List,
    Dictionary,
};

struct KGKey {
    std::string_view name;
    KGValueType type;
};

class KGDataObject {
public:
    virtual ~KGDataObject() = default;

    /// Whether `value` has the type.
    static bool hasType(const nlohmann::json& value, KGValueType type);

    /// The declared keys that hold a value, in the order of the key table.
    std::vector<std::string> keys() const;
    /// The number of declared keys that hold a value.
    std::size_t count() const { return keys().size(); }
    bool has(std::string_view key) const;

    /// The value of a declared key; nullptr when absent (or undeclared).
    const nlohmann::json* value(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    /// The text, or an empty text when absent.
    std::string textOrEmpty(std::string_view key) const { return text(key).value_or(""); }
    std::optional<double> number(std::string_view key) const;
    /// A number read as a whole number (towards zero); nullopt when absent or not finite.
    std::optional<std::int64_t> integer(std::string_view key) const;
    /// A number or boolean read as a flag; false when absent.
    bool flag(std::string_view key) const;
    const nlohmann::json* list(std::string_view key) const;
    const nlohmann::json* dictionary(std::string_view key) const;

    /// Stores `value` under a declared key when it has the declared type; a value of another
    /// type removes the key. Undeclared keys are ignored.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    /// The kept dictionary.
    virtual nlohmann::json toJson() const { return m_values; }

protected:
    /// Keeps the declared keys of `source` that have their type (see above). `className` names
    /// the object in the log line. A source that is not a dictionary gives an empty object.
    KGDataObject(std::string_view className, std::span<const KGKey> keyTable,
                 const nlohmann::json& source);

    const KGKey* declared(std::string_view key) const;

    std::span<const KGKey> m_keyTable;
    nlohmann::json m_values = nlohmann::json::object();
};

/// The whole number of the leading decimal digits of `text` (0 when there are none); the
/// components of versions and the widths of picture sizes are read this way.
std::int64_t kgLeadingInteger(std::string_view text);
/// The texts of a JSON list; other elements and a missing list give nothing.
std::vector<std::string> kgTextList(const nlohmann::json* list);
