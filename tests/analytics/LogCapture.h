#pragma once

// Collects the log lines written while it exists (at every level, debug included).

#include "platform/base/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace analyticstest {

class LogCapture {
public:
    LogCapture()
        : m_previousLevel(base::Log::minimumLevel()),
          m_sink([this](base::LogLevel level, std::string_view category, std::string_view message) {
              const std::lock_guard lock(m_mutex);
              m_lines.push_back(std::string(base::Log::levelName(level)) + " " +
                                std::string(category) + ": " + std::string(message));
          }) {
        base::Log::setMinimumLevel(base::LogLevel::Debug);
    }
    ~LogCapture() { base::Log::setMinimumLevel(m_previousLevel); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

    /// The lines that contain `text`.
    std::vector<std::string> linesContaining(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

private:
    base::LogLevel m_previousLevel;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    base::ScopedLogSink m_sink;
};

} // namespace analyticstest
