#pragma once

// The lines the HTML view logs while a test runs. They are written on the view's worker as well
// as on the main thread, so every read takes a copy under the lock.

#include "platform/base/Log.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace htmlviewtest {

class ViewLog {
public:
    ViewLog()
        : m_previous(base::Log::setSink(
              [this](base::LogLevel, std::string_view category, std::string_view message) {
                  if (category == "HtmlView") {
                      std::lock_guard lock(m_mutex);
                      m_lines.emplace_back(message);
                  }
              })) {}
    ~ViewLog() { base::Log::setSink(m_previous); }
    ViewLog(const ViewLog&) = delete;
    ViewLog& operator=(const ViewLog&) = delete;

    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }
    bool empty() const { return size() == 0; }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    /// Line `index`, or nothing past the end (a failing test still prints).
    std::string operator[](std::size_t index) const {
        std::lock_guard lock(m_mutex);
        return index < m_lines.size() ? m_lines[index] : std::string();
    }
    std::string front() const { return (*this)[0]; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    base::Log::Sink m_previous;
};

} // namespace htmlviewtest
