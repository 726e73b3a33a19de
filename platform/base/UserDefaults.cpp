/*
 * Keeps settings in memory, loads them from one JSON file when built and rewrites the whole file
 * after each change, all under one mutex. A file that cannot be read or parsed, or that is not an
 * object, is renamed aside and the defaults start empty. A failed write sets `m_dirty`, and the
 * next change, synchronize or the destructor tries the write again. Getters look in the stored
 * values first, then in the registered defaults, and convert between bools, numbers and strings
 * loosely.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

namespace base {

namespace {

constexpr const char* kCategory = "defaults";
// Once .corrupt.2 to .corrupt.100 all exist, the search stops and uses .corrupt.100 anyway.
constexpr int kMaxCorruptCopies = 100;

// std::from_chars rejects a leading '+', so it is stripped first; the whole trimmed text must be
// consumed. " +7 " gives 7; "12abc", "1.5" and out-of-range values give nullopt.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimWhitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Same rules as parseInteger with from_chars for double; "1.5e2" gives 150 and "1.5x" gives
// nullopt.
std::optional<double> parseDouble(std::string_view text) {
    text = trimWhitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// 2^63 is exact as a double, so values at or above it clamp to the maximum and values below -2^63
// to the minimum. -2^63 itself fits, and the cast truncates toward zero: -2.7 gives -2.
std::int64_t truncatedInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// The words are compared case-insensitively before the number check: "YES" is true, "2" is true,
// "0.0" is false, and "no" or "" is false.
bool boolFromString(std::string_view text) {
    text = trimWhitespace(text);
    const std::string lower = toLowerAscii(text);
    if (lower == "yes" || lower == "true" || lower == "y" || lower == "t") {
        return true;
    }
    if (const auto number = parseDouble(text)) {
        return *number != 0.0;
    }
    return false;
}

} // namespace

// A function-local static, so it is built on the first call, and C++ makes that build thread-safe.
UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(AppFolders::config() / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_path(std::move(file)) {
    load();
}

// Writes only when an earlier write failed, so an intact file is not rewritten at exit.
UserDefaults::~UserDefaults() {
    std::lock_guard lock(m_mutex);
    if (m_dirty) {
        writeLocked();
    }
}

void UserDefaults::load() {
    auto bytes = Files::readFile(m_path, kMaxFileBytes);
    if (!bytes) {
        // A missing file is a first launch: nothing is set aside and the defaults stay empty.
        if (bytes.error().code == std::errc::no_such_file_or_directory) {
            return;
        }
        setAside(bytes.error().describe());
        return;
    }
    auto json = Json::parse(*bytes, kMaxFileBytes);
    if (!json) {
        setAside(json.error().describe());
        return;
    }
    if (!json->is_object()) {
        setAside("the document is not a JSON object");
        return;
    }
    for (auto it = json->begin(); it != json->end(); ++it) {
        m_values.insert_or_assign(it.key(), Value::fromJson(it.value()));
    }
}

void UserDefaults::setAside(const std::string& reason) {
    Log::error(kCategory, "cannot read " + m_path.string() + " (" + reason +
                              "); starting with empty defaults");
    // Keep the damaged file for inspection instead of overwriting it with the next write.
    std::filesystem::path aside = m_path;
    aside += ".corrupt";
    for (int copy = 2; Files::exists(aside) && copy <= kMaxCorruptCopies; ++copy) {
        aside = m_path;
        aside += ".corrupt." + std::to_string(copy);
    }
    std::error_code error;
    // The error_code overload logs a failed rename instead of throwing; the damaged file then
    // stays at m_path.
    std::filesystem::rename(m_path, aside, error);
    if (error) {
        Log::error(kCategory, "cannot move " + m_path.string() + " aside: " + error.message());
    } else {
        Log::warning(kCategory, "kept the unreadable defaults as " + aside.string());
    }
}

bool UserDefaults::writeLocked() {
    // Each write carries every stored value, never only the changed key; registered defaults are
    // not written.
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : m_values) {
        document[key] = value.toJson();
    }
    if (m_path.has_parent_path()) {
        Files::createDirectories(m_path.parent_path());
    }
    // Flushed to disk each time: settings change rarely, and an unflushed rename can leave an
    // empty file after a power cut on some filesystems.
    const auto error = Files::writeAtomically(m_path, Json::dump(document, 2), 0600);
    if (error) {
        Log::error(kCategory, "cannot write " + m_path.string() + ": " + error.message());
        // Marks the file as behind the memory, so setObject, synchronize and the destructor retry
        // the write.
        m_dirty = true;
        return false;
    }
    m_dirty = false;
    return true;
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    // An equal value is skipped only when no write is pending; while dirty, setting the same value
    // retries the failed write.
    if (it != m_values.end() && it->second == value && !m_dirty) {
        return; // the file already says so: no write (and no fsync) for an unchanged value
    }
    m_values.insert_or_assign(std::string(key), value);
    writeLocked();
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    // Removing an absent key writes nothing, even while a failed write is pending.
    if (it == m_values.end()) {
        return;
    }
    m_values.erase(it);
    writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    return writeLocked();
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults) {
        // A key registered again replaces its earlier default; registering never writes or marks
        // the file dirty.
        m_registered.insert_or_assign(key, value);
    }
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    // Stored values overwrite registered defaults that share a key.
    Value::Dictionary result = m_registered;
    for (const auto& [key, value] : m_values) {
        result.insert_or_assign(key, value);
    }
    return result;
}

std::optional<Value> UserDefaults::lookup(std::string_view key) const {
    // Returns a copy, so the getters convert it after the lock is released.
    std::lock_guard lock(m_mutex);
    if (const auto it = m_values.find(key); it != m_values.end()) {
        return it->second;
    }
    if (const auto it = m_registered.find(key); it != m_registered.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    return lookup(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) {
        return false;
    }
    // The checks go bool, then any number, then string; data, dates, arrays and dictionaries read
    // as false.
    if (const auto flag = value->asBool()) {
        return *flag;
    }
    if (const auto number = value->asNumber()) {
        return *number != 0.0;
    }
    if (const auto* text = value->asString()) {
        return boolFromString(*text);
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) {
        return 0;
    }
    // Exact integers come first so large values do not pass through a double and lose precision.
    if (const auto integer = value->asInteger()) {
        return *integer;
    }
    if (const auto number = value->asDouble()) {
        return truncatedInteger(*number);
    }
    if (const auto flag = value->asBool()) {
        return *flag ? 1 : 0;
    }
    if (const auto* text = value->asString()) {
        if (const auto integer = parseInteger(*text)) {
            return *integer;
        }
        // A string such as "3.9" fails parseInteger, parses as 3.9 and is truncated to 3; text
        // that is not numeric gives 0.
        return truncatedInteger(parseDouble(*text).value_or(0.0));
    }
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) {
        return 0.0;
    }
    if (const auto number = value->asNumber()) {
        return *number;
    }
    if (const auto flag = value->asBool()) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* text = value->asString()) {
        return parseDouble(*text).value_or(0.0);
    }
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) {
        return std::nullopt;
    }
    // Strings are returned as they are, integers through to_string, doubles through formatDouble
    // and bools as "1" / "0"; other types give nullopt.
    if (const auto* text = value->asString()) {
        return *text;
    }
    if (const auto integer = value->asInteger()) {
        return std::to_string(*integer);
    }
    if (const auto number = value->asDouble()) {
        return formatDouble(*number);
    }
    if (const auto flag = value->asBool()) {
        return std::string(*flag ? "1" : "0");
    }
    return std::nullopt;
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value || value->asData() == nullptr) {
        return std::nullopt;
    }
    return *value->asData();
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    const auto value = lookup(key);
    return value ? value->asDate() : std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value || value->asArray() == nullptr) {
        return std::nullopt;
    }
    return *value->asArray();
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value || value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *value->asDictionary();
}

std::optional<std::vector<std::string>>
UserDefaults::stringArrayForKey(std::string_view key) const {
    const auto array = arrayForKey(key);
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(array->size());
    // Any element that is not a string fails the whole result: ["a", 1] gives nullopt, while an
    // empty array gives an empty vector.
    for (const auto& element : *array) {
        const auto* text = element.asString();
        if (text == nullptr) {
            return std::nullopt;
        }
        strings.push_back(*text);
    }
    return strings;
}

} // namespace base
