#pragma once

// Shared pieces of the artwork tests: a small two-shape artwork, and a recorder of log lines.

#include "platform/base/Log.h"

#include <string>
#include <vector>

namespace artworktest {

/// 200 x 100: a red disc on the left (centre (50, 50), radius 40) and, nested in a group, a
/// blue triangle outline without a fill on the right.
inline const std::string kTwoShapes =
    R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
  <circle cx="50" cy="50" r="40" fill="#ff0000"/>
  <g><g><path d="M110 10 L190 50 L110 90 Z" fill="none" stroke="#0000ff" stroke-width="4"/></g></g>
</svg>)";

/// Records every log line written while it lives.
class LogRecorder {
public:
    LogRecorder()
        : m_sink([this](base::LogLevel, std::string_view category, std::string_view message) {
              lines.push_back(std::string(category) + ": " + std::string(message));
          }) {}

    std::vector<std::string> lines;

private:
    base::ScopedLogSink m_sink;
};

} // namespace artworktest
