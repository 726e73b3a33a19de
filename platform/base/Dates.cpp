/*
 * Converts between Date values and fixed English, UTC text: the three HTTP date forms and a
 * yyyy-MM-dd day. Formatting goes through civilTime, which clamps the date to the years 0000 to
 * 9999 and uses std::chrono calendar types to split it into fields and a weekday. Parsing runs a
 * Scanner over the text with one function per layout, checks names against the same day and month
 * tables the formatter uses, and passes every result through dateFromCivil, which rejects
 * impossible days and out-of-range clock fields. parseRfc850 also reads the system clock through
 * Date::now to place a two-digit year.
 */
#include "platform/base/Dates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace base {

namespace {

using namespace std::chrono;

// Ordered from Sunday, so a weekday's C encoding (0 for Sunday) indexes this table directly in
// formatHttpDate.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
// Full names, used only to recognise the RFC 850 form; they are never formatted.
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// Index i holds month i + 1; monthNumber and formatHttpDate both rely on this order.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A UTC date split into calendar and clock fields; month and day start at 1.
struct CivilTime {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    unsigned weekday = 0; // 0 = Sunday
};

// Formatting covers the years 0000 to 9999; dates outside are clamped to that range.
constexpr std::int64_t kFirstFormattableSecond = -62167219200; // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastFormattableSecond = 253402300799;  // 9999-12-31T23:59:59Z

// Clamps first, so a far date formats as the first or last second of the range rather than with a
// year of five or more digits. floor<days> rounds towards negative infinity, so a time before 1970
// still gets a second of day in 0..86399: -1 gives 1969-12-31 with secondOfDay 86399, that is
// 23:59:59.
CivilTime civilTime(Date date) {
    const std::int64_t seconds =
        std::clamp(date.epochSeconds(), kFirstFormattableSecond, kLastFormattableSecond);
    const sys_days day = floor<days>(sys_seconds(std::chrono::seconds(seconds)));
    const std::int64_t secondOfDay =
        seconds - duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
    const year_month_day ymd(day);
    CivilTime civil;
    civil.year = static_cast<int>(ymd.year());
    civil.month = static_cast<unsigned>(ymd.month());
    civil.day = static_cast<unsigned>(ymd.day());
    civil.hour = static_cast<int>(secondOfDay / 3600);
    civil.minute = static_cast<int>(secondOfDay / 60 % 60);
    civil.second = static_cast<int>(secondOfDay % 60);
    civil.weekday = weekday(day).c_encoding();
    return civil;
}

// Returns nullopt when the calendar day does not exist (a 30th of February, month 13) or a clock
// field is out of range. A second of 60 is let through and simply adds to the count, so 23:59:60
// becomes 00:00:00 of the next day.
std::optional<Date> dateFromCivil(int yearValue, unsigned monthValue, unsigned dayValue, int hour,
                                  int minute, int second) {
    const year_month_day ymd{year(yearValue), month(monthValue), day(dayValue)};
    if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60) {
        return std::nullopt;
    }
    const auto dayStart = sys_days(ymd).time_since_epoch();
    const std::int64_t seconds =
        duration_cast<std::chrono::seconds>(dayStart).count() + hour * 3600 + minute * 60 + second;
    return Date(static_cast<double>(seconds));
}

/// A tiny cursor over the text being parsed; every read checks the bounds.
class Scanner {
public:
    // The view does not own the text, so the text must outlive the scanner.
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_position >= m_text.size(); }

    // Consumes the character only when it matches; on a mismatch the position stays where it was.
    bool literal(char c) {
        if (atEnd() || m_text[m_position] != c) {
            return false;
        }
        ++m_position;
        return true;
    }

    /// One or more spaces.
    bool spaces() {
        const std::size_t start = m_position;
        while (!atEnd() && m_text[m_position] == ' ') {
            ++m_position;
        }
        return m_position > start;
    }

    /// Between `minDigits` and `maxDigits` decimal digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t count = 0;
        int value = 0;
        // Reading stops after maxDigits even if more digits follow, so number(2, 2) on "123"
        // yields 12 and leaves the "3" for the next read, which then fails. Callers ask for at
        // most four digits, so value cannot overflow.
        while (!atEnd() && count < maxDigits && m_text[m_position] >= '0' &&
               m_text[m_position] <= '9') {
            value = value * 10 + (m_text[m_position] - '0');
            ++m_position;
            ++count;
        }
        if (count < minDigits) {
            return std::nullopt;
        }
        return value;
    }

    /// A run of ASCII letters.
    std::string_view word() {
        // Returns an empty view when no letter is at the cursor; an empty word matches no name
        // table, so the caller fails.
        const std::size_t start = m_position;
        while (!atEnd() && ((m_text[m_position] >= 'A' && m_text[m_position] <= 'Z') ||
                            (m_text[m_position] >= 'a' && m_text[m_position] <= 'z'))) {
            ++m_position;
        }
        return m_text.substr(start, m_position - start);
    }

    /// "hh:mm:ss"
    bool time(int& hour, int& minute, int& second) {
        // Each field must be exactly two digits; their ranges are checked later in dateFromCivil.
        // On failure the output arguments are left untouched, but the cursor may have moved.
        const auto h = number(2, 2);
        if (!h || !literal(':')) {
            return false;
        }
        const auto m = number(2, 2);
        if (!m || !literal(':')) {
            return false;
        }
        const auto s = number(2, 2);
        if (!s) {
            return false;
        }
        hour = *h;
        minute = *m;
        second = *s;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& names) {
    for (const auto name : names) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

// Exact, case-sensitive match against the three-letter names: "nov" and "November" both give
// nullopt.
std::optional<unsigned> monthNumber(std::string_view word) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (word == kMonths[i]) {
            return static_cast<unsigned>(i + 1);
        }
    }
    return std::nullopt;
}

bool isUtcZone(std::string_view zone) {
    return zone == "GMT" || zone == "UTC";
}

// Leading spaces and tabs are dropped, and trailing CR and LF go as well, so a header value that
// still carries its line end parses.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Date> parseRfc1123(std::string_view text) {
    // spaces() needs at least one blank but takes any number, so extra spaces between fields are
    // accepted. The day may have one or two digits, the zone must be GMT or UTC, and nothing may
    // follow it.
    Scanner in(text);
    if (!isOneOf(in.word(), kShortDays) || !in.literal(',') || !in.spaces()) {
        return std::nullopt;
    }
    const auto dayValue = in.number(1, 2);
    if (!dayValue || !in.spaces()) {
        return std::nullopt;
    }
    const auto monthValue = monthNumber(in.word());
    if (!monthValue || !in.spaces()) {
        return std::nullopt;
    }
    const auto yearValue = in.number(4, 4);
    int hour = 0, minute = 0, second = 0;
    if (!yearValue || !in.spaces() || !in.time(hour, minute, second) || !in.spaces() ||
        !isUtcZone(in.word()) || !in.atEnd()) {
        return std::nullopt;
    }
    return dateFromCivil(*yearValue, *monthValue, static_cast<unsigned>(*dayValue), hour, minute,
                         second);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Date> parseRfc850(std::string_view text) {
    // Here the day has exactly two digits and is joined to the month and year by dashes, with no
    // spaces.
    Scanner in(text);
    if (!isOneOf(in.word(), kLongDays) || !in.literal(',') || !in.spaces()) {
        return std::nullopt;
    }
    const auto dayValue = in.number(2, 2);
    if (!dayValue || !in.literal('-')) {
        return std::nullopt;
    }
    const auto monthValue = monthNumber(in.word());
    if (!monthValue || !in.literal('-')) {
        return std::nullopt;
    }
    const auto shortYear = in.number(2, 2);
    int hour = 0, minute = 0, second = 0;
    if (!shortYear || !in.spaces() || !in.time(hour, minute, second) || !in.spaces() ||
        !isUtcZone(in.word()) || !in.atEnd()) {
        return std::nullopt;
    }
    // A two-digit year more than 50 years in the future means the most recent past year with
    // the same last two digits.
    const int currentYear = civilTime(Date::now()).year;
    // With a current year of 2130, "94" gives 2194, which is more than 50 years ahead, so it
    // becomes 2094; "20" gives 2120 and stays.
    int fullYear = currentYear - currentYear % 100 + *shortYear;
    if (fullYear > currentYear + 50) {
        fullYear -= 100;
    }
    return dateFromCivil(fullYear, *monthValue, static_cast<unsigned>(*dayValue), hour, minute,
                         second);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Date> parseAsctime(std::string_view text) {
    // This form carries no zone and is read as UTC. The one-digit day in "Nov  6" is reached
    // because spaces() swallows both blanks.
    Scanner in(text);
    if (!isOneOf(in.word(), kShortDays) || !in.spaces()) {
        return std::nullopt;
    }
    const auto monthValue = monthNumber(in.word());
    if (!monthValue || !in.spaces()) {
        return std::nullopt;
    }
    const auto dayValue = in.number(1, 2);
    int hour = 0, minute = 0, second = 0;
    if (!dayValue || !in.spaces() || !in.time(hour, minute, second) || !in.spaces()) {
        return std::nullopt;
    }
    const auto yearValue = in.number(4, 4);
    if (!yearValue || !in.atEnd()) {
        return std::nullopt;
    }
    return dateFromCivil(*yearValue, *monthValue, static_cast<unsigned>(*dayValue), hour, minute,
                         second);
}

} // namespace

Date Date::now() {
    return fromTimePoint(system_clock::now());
}

// Fractions of a second survive because the duration is converted to seconds held in a double.
Date Date::fromTimePoint(system_clock::time_point point) {
    return Date(duration<double>(point.time_since_epoch()).count());
}

// The cast to the clock's integer tick truncates towards zero.
system_clock::time_point Date::timePoint() const {
    return system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>(secondsSince1970)));
}

std::int64_t Date::epochSeconds() const {
    // NaN and infinities have no whole second, so they map to the epoch.
    if (!std::isfinite(secondsSince1970)) {
        return 0;
    }
    // Clamp far outside any date a file or a server can carry (about +-292 billion years).
    constexpr double kLimit = 9.2e18;
    // The limit lies just under the int64 maximum (about 9.22e18), so the cast below cannot
    // overflow. Taking the floor before the clamp rounds towards negative infinity, so -0.5
    // becomes -1.
    const double clamped = std::fmax(-kLimit, std::fmin(kLimit, std::floor(secondsSince1970)));
    return static_cast<std::int64_t>(clamped);
}

std::string formatHttpDate(Date date) {
    const CivilTime civil = civilTime(date);
    // 64 bytes hold the longest result, because civilTime keeps the year to four digits.
    char buffer[64];
    std::snprintf(
        buffer, sizeof buffer, "%.*s, %02u %.*s %04d %02d:%02d:%02d GMT",
        static_cast<int>(kShortDays[civil.weekday].size()), kShortDays[civil.weekday].data(),
        civil.day, static_cast<int>(kMonths[civil.month - 1].size()),
        kMonths[civil.month - 1].data(), civil.year, civil.hour, civil.minute, civil.second);
    return buffer;
}

std::optional<Date> parseHttpDate(std::string_view text) {
    text = trimSpaces(text);
    // Every accepted form is well under 64 characters after trimming, so longer input is refused
    // before any scanning.
    if (text.size() > 64) {
        return std::nullopt;
    }
    // The forms are tried in turn, each with a fresh scanner from the start of the text; they
    // differ in their first word or punctuation, so at most one of them can match.
    if (auto date = parseRfc1123(text)) {
        return date;
    }
    if (auto date = parseRfc850(text)) {
        return date;
    }
    return parseAsctime(text);
}

// Uses the same clamping as formatHttpDate, so the year always has four digits.
std::string formatDay(Date date) {
    const CivilTime civil = civilTime(date);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", civil.year, civil.month, civil.day);
    return buffer;
}

// Needs exactly four, two and two digits joined by dashes and nothing else, so a one-digit month
// or a trailing space gives nullopt. An impossible day fails in dateFromCivil.
std::optional<Date> parseDay(std::string_view text) {
    Scanner in(text);
    const auto yearValue = in.number(4, 4);
    if (!yearValue || !in.literal('-')) {
        return std::nullopt;
    }
    const auto monthValue = in.number(2, 2);
    if (!monthValue || !in.literal('-')) {
        return std::nullopt;
    }
    const auto dayValue = in.number(2, 2);
    if (!dayValue || !in.atEnd()) {
        return std::nullopt;
    }
    return dateFromCivil(*yearValue, static_cast<unsigned>(*monthValue),
                         static_cast<unsigned>(*dayValue), 0, 0, 0);
}

} // namespace base
