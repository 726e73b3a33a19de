/*
 * Filters log lines against a process-wide minimum level and passes the rest to an installed sink
 * or to standard error. The sink, its mutex and the level live in function-local statics, so
 * logging works from other static initialisers.
 */
#include "platform/base/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace base {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Log::Sink& currentSink() {
    static Log::Sink sink;
    return sink;
}

std::atomic<int>& minimum() {
    static std::atomic<int> level{static_cast<int>(LogLevel::Info)};
    return level;
}

void writeToStandardError(LogLevel level, std::string_view category, std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // Lines read "<UTC time> [level] category: message"; %.*s is used because string_views need
    // not be NUL-terminated.
    std::fprintf(stderr, "%s [%s] %.*s: %.*s\n", stamp, Log::levelName(level),
                 static_cast<int>(category.size()), category.data(),
                 static_cast<int>(message.size()), message.data());
}

} // namespace

void Log::write(LogLevel level, std::string_view category, std::string_view message) {
    // The level check is a relaxed atomic read taken before any lock, so dropped lines cost no
    // locking.
    if (static_cast<int>(level) < minimum().load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(sinkMutex());
    // The sink runs under the non-recursive mutex, so a sink must not call Log itself.
    if (currentSink()) {
        currentSink()(level, category, message);
    } else {
        writeToStandardError(level, category, message);
    }
}

void Log::setMinimumLevel(LogLevel level) {
    minimum().store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel Log::minimumLevel() {
    return static_cast<LogLevel>(minimum().load());
}

Log::Sink Log::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

const char* Log::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    // Reached only for values outside the four enumerators.
    return "?";
}

} // namespace base
