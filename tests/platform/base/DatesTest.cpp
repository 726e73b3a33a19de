/*
 * Checks base::Date's text forms in five ways: HTTP dates formatted and parsed against fixed
 * tables of seconds since 1970, a round trip over a long span, independence from the process
 * locale, UTC day strings, and how epoch seconds are rounded and clamped. Every expectation
 * compares exact seconds, so each case uses whole-second values.
 */
#include "platform/base/Dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using base::Date;

constexpr double kSunday1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

TEST(Dates, FormatsHttpDates) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {kSunday1994, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {kSunday1994 + 0.999, "Sun, 06 Nov 1994 08:49:37 GMT"}, // fractions dropped
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},           // leap day
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::formatHttpDate(Date(c.seconds)), c.expected) << c.seconds;
    }
}

TEST(Dates, ParsesTheThreeHttpFormsAndRejectsTheRest) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The accepted forms are the RFC 1123 form (also padded with whitespace, with a one-digit day,
    // or with UTC as the zone), the RFC 850 form with a full weekday name and two-digit year, and
    // the asctime form, which has no zone and ends with the year.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kSunday1994},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\r\n", kSunday1994},
        {"Sun, 6 Nov 1994 08:49:37 GMT", kSunday1994},
        {"Sun, 06 Nov 1994 08:49:37 UTC", kSunday1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kSunday1994},
        {"Sun Nov  6 08:49:37 1994", kSunday1994},
        {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Thu, 01 Jan 1970 00:00:60 GMT", 60}, // a leap second reads as the next second
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},     // no zone
        {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt}, // not UTC
        {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt}, // bad month
        {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt}, // names are case-sensitive
        {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt}, // no such day
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT junk", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},      // RFC 1123 needs four digits
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt}, // RFC 850 has two
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = base::parseHttpDate(c.text);
        // An engaged expected value means the parse must succeed with exactly those seconds. An
        // empty one means the parse must fail.
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed->secondsSince1970, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(Dates, HttpDatesRoundTrip) {
    // The step is 97 days plus 3671 seconds (1 h 1 min 11 s). Successive samples therefore drift
    // through the months and the times of day. The span gives about 753 iterations, and every
    // sample is a whole second, so the parsed value must match exactly.
    for (double seconds = -2208988800; seconds < 4102444800; seconds += 86400 * 97 + 3671) {
        const std::string text = base::formatHttpDate(Date(seconds));
        const auto parsed = base::parseHttpDate(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->secondsSince1970, seconds) << text;
    }
}

// Formatting and parsing must not follow the process locale (day and month names, digits).
TEST(Dates, HttpDatesIgnoreTheProcessLocale) {
    // The returned string is copied, because a later setlocale call may overwrite the buffer it
    // points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* installed = nullptr;
    // The first locale the system accepts is used. Without one, the case is skipped rather than
    // passing vacuously.
    for (const char* candidate : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8",
                                  "ja_JP.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, candidate) != nullptr) {
            installed = candidate;
            break;
        }
    }
    if (installed == nullptr) {
        GTEST_SKIP() << "no locale other than C is installed";
    }
    const std::string text = base::formatHttpDate(Date(kSunday1994));
    const auto parsed = base::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
    // The previous locale is restored before any assertion, so a failing ASSERT cannot leave the
    // process in a foreign locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, "Sun, 06 Nov 1994 08:49:37 GMT") << installed;
    ASSERT_TRUE(parsed.has_value()) << installed;
    EXPECT_EQ(parsed->secondsSince1970, kSunday1994);
}

TEST(Dates, DaysInUtc) {
    EXPECT_EQ(base::formatDay(Date(kSunday1994)), "1994-11-06");
    // -0.5 s falls in the last second of 31 Dec 1969, so day formatting also floors.
    EXPECT_EQ(base::formatDay(Date(-0.5)), "1969-12-31");
    // 951868799 is 951782400 + 86399, the last second of the leap day.
    EXPECT_EQ(base::formatDay(Date(951868799)), "2000-02-29");
    // 784080000 is kSunday1994 minus 8·3600 + 49·60 + 37 = 31777 seconds, which is midnight of
    // that day.
    EXPECT_EQ(base::parseDay("1994-11-06"), Date(784080000));
    EXPECT_EQ(base::parseDay("2000-02-29"), Date(951782400));
    for (const char* bad :
         {"1994-11-6", "1994-13-01", "1999-02-29", "94-11-06", "1994/11/06", "1994-11-06 ", ""}) {
        EXPECT_FALSE(base::parseDay(bad).has_value()) << bad;
    }
}

TEST(Dates, EpochSecondsRoundDownAndSurviveNonFiniteValues) {
    EXPECT_EQ(Date(1.9).epochSeconds(), 1);
    EXPECT_EQ(Date(-0.1).epochSeconds(), -1);
    // A NaN date has 0 epoch seconds instead of a converted garbage value.
    EXPECT_EQ(Date(std::nan("")).epochSeconds(), 0);
    // Out-of-range dates still format (clamped), without undefined behaviour.
    EXPECT_EQ(base::formatDay(Date(1e300)), "9999-12-31");
    EXPECT_EQ(base::formatDay(Date(-1e300)), "0000-01-01");
    const Date now = Date::now();
    // Converting to a time point and back may lose at most a microsecond.
    EXPECT_NEAR(Date::fromTimePoint(now.timePoint()).secondsSince1970, now.secondsSince1970, 1e-6);
}

} // namespace
