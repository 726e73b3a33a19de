#pragma once

// Sets or clears environment variables for one test and restores the previous values after.
//
// An XDG base-directory variable that was unset before is restored as an empty value, which the
// XDG rule reads as unset, instead of being removed.
//
// Work a test started on the thread pool may still be looking up the application's folders (or
// its language) when the test ends or the next one sets a variable, and a change of the
// environment under a reader is a data race. So each change first waits for the pool to have
// nothing queued or running; when it does not get there in time, it says so on stderr.

#include "platform/base/DispatchQueue.h"

#include <cstdio>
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
        waitForWorkers();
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
        waitForWorkers();
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnvironment& unset(const std::string& name) {
        waitForWorkers();
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    static void waitForWorkers() {
        constexpr double kLimitSeconds = 20;
        if (!base::DispatchQueue::waitForIdleWorkers(kLimitSeconds)) {
            std::fprintf(stderr,
                         "ScopedEnvironment: the thread pool is still busy after %.0f s; the "
                         "environment changes under its work\n",
                         kLimitSeconds);
        }
    }

    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace testsupport
