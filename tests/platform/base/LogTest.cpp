/*
 * Checks that a ScopedLogSink receives only lines at or above the minimum level, formatted here as
 * level name, category and message.
 */
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, DropsLinesBelowTheMinimumLevelAndKeepsTheRest) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink(
        [&](base::LogLevel level, std::string_view category, std::string_view message) {
            lines.push_back(std::string(base::Log::levelName(level)) + " " + std::string(category) +
                            " " + std::string(message));
        });
    const auto previous = base::Log::minimumLevel();
    base::Log::setMinimumLevel(base::LogLevel::Warning);
    // Info is below Warning, so this line never reaches the sink.
    base::Log::info("defaults", "hidden");
    base::Log::warning("defaults", "shown");
    base::Log::error("codec", "also shown");
    // The previous level is restored because it is shared state that later tests rely on.
    base::Log::setMinimumLevel(previous);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"warning defaults shown", "error codec also shown"}));
}
