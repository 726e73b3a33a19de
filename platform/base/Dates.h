#pragma once

// Points in time and the few text forms the application exchanges with servers and files.
// Every format here is fixed (English names, UTC) and independent of the process locale.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// A point in time: seconds since 1970-01-01T00:00:00Z, fractions allowed (the NSDate stand-in).
/// A type of its own so that a date is never mistaken for a plain double.
struct Date {
    double secondsSince1970 = 0.0;

    constexpr Date() = default;
    constexpr explicit Date(double seconds) : secondsSince1970(seconds) {}

    static Date now();
    static Date fromTimePoint(std::chrono::system_clock::time_point point);
    std::chrono::system_clock::time_point timePoint() const;

    /// Whole seconds since the epoch, rounded towards negative infinity.
    std::int64_t epochSeconds() const;
    /// Seconds from `other` to this date (positive when this date is later).
    double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date a, Date b) {
        return a.secondsSince1970 <=> b.secondsSince1970;
    }
};

/// "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 1123, the HTTP date). Fractions of a second are dropped.
std::string formatHttpDate(Date date);

/// Parses the three HTTP date forms: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
/// ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994"). Names are
/// English whatever the locale; surrounding spaces are ignored; anything else gives nullopt.
std::optional<Date> parseHttpDate(std::string_view text);

/// "yyyy-MM-dd" of the day in UTC.
std::string formatDay(Date date);
/// Midnight UTC of a "yyyy-MM-dd" day; nullopt for anything else or an impossible day.
std::optional<Date> parseDay(std::string_view text);

} // namespace base
