#pragma once

// The user-defaults stand-in: a small persistent dictionary of settings, kept in one JSON file.
//
// Every change is written to the file at once (temporary file + fsync + rename, mode 0600), so
// another instance, a crash of the process or the next launch sees it; synchronize() retries a
// write that failed (a full disk...) and reports whether the file is up to date. A damaged file is
// logged, set aside as "<file>.corrupt" and replaced by empty defaults. All members are
// thread-safe.

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class UserDefaults {
public:
    /// The application's defaults: $XDG_CONFIG_HOME/tessivane/defaults.json, opened on first use.
    static UserDefaults& standard();

    /// Defaults kept in `file` (tests, tools). The file is read now.
    explicit UserDefaults(std::filesystem::path file);
    /// Writes a change that a failed write left pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Setters. setObject with a null value removes the key.
    void setObject(const Value& value, std::string_view key);
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setString(std::string_view value, std::string_view key) { setObject(Value(value), key); }
    void setData(Bytes value, std::string_view key) { setObject(Value(std::move(value)), key); }
    void setDate(Date value, std::string_view key) { setObject(Value(value), key); }
    void setArray(Value::Array value, std::string_view key) {
        setObject(Value(std::move(value)), key);
    }
    void setDictionary(Value::Dictionary value, std::string_view key) {
        setObject(Value(std::move(value)), key);
    }

    void removeObject(std::string_view key);
    void removeObjectForKey(std::string_view key) { removeObject(key); }

    // Getters. A stored value wins over a registered default. Scalars read like Foundation's:
    // a missing or unconvertible value gives false / 0 / 0.0.

    /// The stored value (or the registered default); nullopt when there is none.
    std::optional<Value> objectForKey(std::string_view key) const;
    /// true for true, non-zero numbers and the strings "YES", "true", "y", "t" (any case) or a
    /// non-zero number.
    bool boolForKey(std::string_view key) const;
    /// Integers; doubles truncated (clamped to the 64-bit range); bools as 0 / 1; numeric strings.
    std::int64_t integerForKey(std::string_view key) const;
    /// Doubles, integers, bools as 0 / 1, numeric strings.
    double doubleForKey(std::string_view key) const;
    /// Strings; numbers in their decimal text form, as the platform does.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;
    /// An array whose members are all strings.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

    /// Values answered for keys that hold nothing; never written to the file.
    void registerDefaults(const Value::Dictionary& defaults);

    /// Every stored value merged over the registered defaults.
    Value::Dictionary dictionaryRepresentation() const;

    /// Writes the values to the file again (retrying what a failed write left pending). False
    /// when the file cannot be written; the values stay in memory and the next change or call
    /// tries again.
    bool synchronize();

    const std::filesystem::path& path() const { return m_path; }

    static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

private:
    void load();
    void setAside(const std::string& reason);
    std::optional<Value> lookup(std::string_view key) const;
    /// Writes m_values to the file; caller holds m_mutex.
    bool writeLocked();

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    Value::Dictionary m_values;
    Value::Dictionary m_registered;
    bool m_dirty = false;
};

} // namespace base
