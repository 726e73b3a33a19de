#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace base {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

/// The system log. Lines below the minimum level are dropped; the rest go to the
/// sink (standard error by default). Thread-safe. Never log secrets or keys.
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

    static void write(LogLevel level, std::string_view category, std::string_view message);
    static void debug(std::string_view category, std::string_view message) {
        write(LogLevel::Debug, category, message);
    }
    static void info(std::string_view category, std::string_view message) {
        write(LogLevel::Info, category, message);
    }
    static void warning(std::string_view category, std::string_view message) {
        write(LogLevel::Warning, category, message);
    }
    static void error(std::string_view category, std::string_view message) {
        write(LogLevel::Error, category, message);
    }

    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    /// Replaces the sink; an empty function restores standard error. Returns the previous sink.
    static Sink setSink(Sink sink);

    static const char* levelName(LogLevel level);
};

/// Installs a sink for the lifetime of the object and restores the previous one after.
class ScopedLogSink {
public:
    explicit ScopedLogSink(Log::Sink sink) : m_previous(Log::setSink(std::move(sink))) {}
    ~ScopedLogSink() { Log::setSink(std::move(m_previous)); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    Log::Sink m_previous;
};

} // namespace base
