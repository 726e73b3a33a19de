#pragma once

// Sets or clears environment variables for one test and restores the previous values after.
//
// An XDG base-directory variable that was unset before is restored as an empty value, which the
// XDG rule reads as unset, instead of being removed. Work a test started on the thread pool
// may still be looking up the application's folders when the next test sets the variable
// again; adding a variable makes the C library reallocate its environment array under such a
// reader, while replacing a value keeps the array.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else if (it->first.starts_with("XDG_")) {
                ::setenv(it->first.c_str(), "", 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    ScopedEnvironment& set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnvironment& unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace testsupport
