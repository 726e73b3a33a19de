/*
 * Turns each analytics call into one compact JSON line, appends it to the event log file, then
 * hands the same line to deliver. startSession only decides whether the sink stays on. activateApp
 * and logEvent both go through append, which drops everything once m_active is false. Write
 * failures are logged at warning level the first time and at debug level afterwards, tracked by an
 * atomic flag. The endpoint notice is printed at most once, through a once_flag.
 */
#include "analytics/JsonLinesAnalyticsService.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Dates.h"
#include "platform/base/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analytics {

namespace {

constexpr std::string_view kJsonLinesAnalyticsServiceLog = "analytics";

/// Appends `line` to `path` in one write (retried only for the part a signal cut off).
/// Returns an empty string on success, else what went wrong.
std::string appendLine(const std::filesystem::path& path, const std::string& line) {
    // O_APPEND makes each write land at the current end of the file even while other writers
    // append. O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // a newly created file gets mode 0600.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    // Refuses anything that opened but is not a regular file, such as a directory or a FIFO, so a
    // line is only appended to a plain file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    std::string failure;
    std::size_t written = 0;
    // A short write advances `written` and the loop sends the rest; EINTR retries the same
    // remainder, and any other error stops the loop with its message.
    while (written < line.size()) {
        const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = std::strerror(errno);
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // A failed close is reported only when writing itself succeeded, so the first cause is the one
    // returned.
    if (::close(fd) != 0 && failure.empty()) {
        failure = std::strerror(errno);
    }
    return failure;
}

} // namespace

JsonLinesAnalyticsService::JsonLinesAnalyticsService(std::string serviceName, Path eventLog,
                                                     std::string endpoint)
    : m_serviceName(std::move(serviceName)), m_eventLog(std::move(eventLog)),
      m_endpoint(std::move(endpoint)) {}

JsonLinesAnalyticsService::Path JsonLinesAnalyticsService::defaultEventLogPath() {
    return base::AppFolders::state() / std::string(kEventLogFileName);
}

void JsonLinesAnalyticsService::startSession(std::string_view apiKey) {
    // Nothing sets m_active back to true, so after an empty key every later append returns at
    // once; a non-empty key leaves m_active as it was.
    if (apiKey.empty()) {
        m_active = false;
        base::Log::info(kJsonLinesAnalyticsServiceLog, m_serviceName + ": no key for this session; service off");
        return;
    }
    base::Log::debug(kJsonLinesAnalyticsServiceLog, m_serviceName + ": session started");
}

void JsonLinesAnalyticsService::activateApp() {
    append(kActivationEventName, {});
}

void JsonLinesAnalyticsService::logEvent(std::string_view name, const Parameters& parameters) {
    append(name, parameters);
}

void JsonLinesAnalyticsService::append(std::string_view name, const Parameters& parameters) {
    if (!m_active) {
        return;
    }
    // Milliseconds are plenty for an event time and keep the lines short.
    const double time = std::round(base::Date::now().secondsSince1970 * 1000.0) / 1000.0;
    // ordered_json keeps insertion order, so every line reads service, name, parameters, time. The
    // time rounded above turns, for example, 1700000000.1234567 into 1700000000123.4567 ms, then
    // 1700000000123, then 1700000000.123.
    nlohmann::ordered_json object;
    object["service"] = m_serviceName;
    object["name"] = std::string(name);
    // parameters is always written as an object, {} when there are none, as in activateApp's line.
    auto& values = object["parameters"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : parameters) {
        values[key] = value;
    }
    object["time"] = time;
    // Invalid UTF-8 from a caller becomes U+FFFD instead of throwing.
    std::string line =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';

    // A line that could not be appended is still passed to deliver below.
    const std::string failure = appendLine(m_eventLog, line);
    if (!failure.empty()) {
        // One warning per sink: a full disk must not flood the log with a line per event.
        const bool first = !m_reportedWriteFailure.exchange(true);
        base::Log::write(first ? base::LogLevel::Warning : base::LogLevel::Debug, kJsonLinesAnalyticsServiceLog,
                         m_serviceName + ": cannot append to " + m_eventLog.string() + " (" +
                             failure + "); event dropped");
    }
    deliver(line);
}

void JsonLinesAnalyticsService::deliver([[maybe_unused]] const std::string& line) {
    // Without an endpoint nothing happens; with one, the line goes nowhere and only the one-time
    // notice below is logged.
    if (m_endpoint.empty()) {
        return;
    }
    std::call_once(m_endpointNotice, [this] {
        base::Log::debug(kJsonLinesAnalyticsServiceLog, m_serviceName +
                                           ": an endpoint is configured, but sending events is "
                                           "not available in this build; they stay in the "
                                           "event log");
    });
}

} // namespace analytics
