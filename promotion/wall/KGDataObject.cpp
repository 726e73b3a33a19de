/*
 * Implements the key-table model. The constructor copies into m_values only the declared keys
 * whose JSON values match their declared type, and names the rest in one warning. Every reader
 * goes through value(), which checks the key table first. The typed readers narrow that value, and
 * booleans count as the numbers 1 and 0. set and remove keep the same rule, that m_values holds
 * only declared keys of the right type. Two free helpers read leading digits and collect the
 * strings of a JSON list.
 */
#include "promotion/wall/KGDataObject.h"

#include "platform/base/Log.h"

#include <cmath>

namespace {

constexpr std::string_view kKGDataObjectLog = "promotion.wall.model";

} // namespace

bool KGDataObject::hasType(const nlohmann::json& value, KGValueType type) {
    switch (type) {
    case KGValueType::Any:
        // A discarded value is what nlohmann's non-throwing parse gives on failure, so Any accepts
        // everything but a failed parse.
        return !value.is_discarded();
    case KGValueType::Text:
        return value.is_string();
    case KGValueType::Number:
        return value.is_number() || value.is_boolean();
    case KGValueType::List:
        return value.is_array();
    case KGValueType::Dictionary:
        return value.is_object();
    }
    // Reached only for a value outside the listed enum cases.
    return false;
}

KGDataObject::KGDataObject(std::string_view className, std::span<const KGKey> keyTable,
                           const nlohmann::json& source)
    : m_keyTable(keyTable) {
    // An array, null, number or text source leaves m_values empty and logs nothing.
    if (!source.is_object()) {
        return;
    }
    std::string mistyped;
    for (const auto& key : m_keyTable) {
        const auto found = source.find(key.name);
        if (found == source.end()) {
            continue;
        }
        if (hasType(*found, key.type)) {
            m_values[std::string(key.name)] = *found;
        } else {
            // Mistyped keys are gathered so the log has one line per object, e.g. keys "title" and
            // "slots" give "title, slots".
            mistyped += (mistyped.empty() ? "" : ", ") + std::string(key.name);
        }
    }
    if (!mistyped.empty()) {
        base::Log::warning(kKGDataObjectLog,
                           std::string(className) +
                               ": values of the wrong type left out: " + mistyped);
    }
}

const KGKey* KGDataObject::declared(std::string_view key) const {
    for (const auto& entry : m_keyTable) {
        if (entry.name == key) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<std::string> KGDataObject::keys() const {
    std::vector<std::string> result;
    for (const auto& key : m_keyTable) {
        // Walking the table instead of m_values gives key-table order whatever order the JSON
        // object keeps.
        if (m_values.contains(key.name)) {
            result.emplace_back(key.name);
        }
    }
    return result;
}

bool KGDataObject::has(std::string_view key) const {
    return value(key) != nullptr;
}

const nlohmann::json* KGDataObject::value(std::string_view key) const {
    // The key table is checked before the map, so an undeclared key always reads as absent.
    if (declared(key) == nullptr) {
        return nullptr;
    }
    const auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &*found;
}

std::optional<std::string> KGDataObject::text(std::string_view key) const {
    const auto* found = value(key);
    return found != nullptr && found->is_string() ? std::optional(found->get<std::string>())
                                                  : std::nullopt;
}

std::optional<double> KGDataObject::number(std::string_view key) const {
    const auto* found = value(key);
    if (found == nullptr) {
        return std::nullopt;
    }
    if (found->is_boolean()) {
        return found->get<bool>() ? 1.0 : 0.0;
    }
    return found->is_number() ? std::optional(found->get<double>()) : std::nullopt;
}

std::optional<std::int64_t> KGDataObject::integer(std::string_view key) const {
    const auto* found = value(key);
    // An integer stored as such is returned exactly; only floating values take the double path,
    // which cannot hold every integer above 2^53.
    if (found != nullptr && found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    const auto asDouble = number(key);
    // The 9e18 bound keeps the cast inside the int64 range (about 9.22e18); 3.9 gives 3 and -3.9
    // gives -3 by truncation, and true gives 1 through number().
    if (!asDouble || !std::isfinite(*asDouble) || std::fabs(*asDouble) > 9.0e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*asDouble);
}

bool KGDataObject::flag(std::string_view key) const {
    const auto asDouble = number(key);
    // Only a stored 0, 0.0 or false reads as false among present values; a missing key is false
    // too.
    return asDouble.has_value() && *asDouble != 0.0;
}

const nlohmann::json* KGDataObject::list(std::string_view key) const {
    const auto* found = value(key);
    return found != nullptr && found->is_array() ? found : nullptr;
}

const nlohmann::json* KGDataObject::dictionary(std::string_view key) const {
    const auto* found = value(key);
    return found != nullptr && found->is_object() ? found : nullptr;
}

void KGDataObject::set(std::string_view key, nlohmann::json value) {
    const auto* entry = declared(key);
    if (entry == nullptr) {
        return;
    }
    // A value of the wrong type erases the key, so an earlier value never survives a rejected set.
    if (hasType(value, entry->type)) {
        m_values[std::string(key)] = std::move(value);
    } else {
        m_values.erase(std::string(key));
    }
}

void KGDataObject::remove(std::string_view key) {
    if (declared(key) != nullptr) {
        m_values.erase(std::string(key));
    }
}

// Reads up to the first non-digit: "12ab" gives 12, "1.2.3" gives 1, "" and "v2" give 0; the cap
// below keeps the result near 1e12 at most, far from int64 overflow.
std::int64_t kgLeadingInteger(std::string_view text) {
    std::int64_t value = 0;
    for (const char c : text) {
        // Beyond eleven digits the value stops growing rather than overflow.
        if (c < '0' || c > '9' || value > 100000000000LL) {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> kgTextList(const nlohmann::json* list) {
    std::vector<std::string> texts;
    if (list != nullptr && list->is_array()) {
        for (const auto& item : *list) {
            // Non-string elements are skipped, so ["a", 3, "b"] gives "a" and "b".
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}
