// Window-system event stamps mapped onto base::Clock.

#include "platform/kit/backends/sdl/EventTimeMapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One read of an event: its window-system stamp in milliseconds (or none), the clock time it was
// read at, and the time the mapper must return.
struct MapperStep {
    std::optional<std::uint32_t> stampMs; // none: an event without a stamp
    // Clock times are in seconds while stamps are in milliseconds; in the late-read case, 100 ms
    // between stamps maps to 0.1 s.
    double now;
    double expected;
};

struct MapperCase {
    std::string name;
    std::vector<MapperStep> steps;
};

TEST(EventTimeMapper, MapsStampsOntoTheClockInOrderAndNeverAfterNow) {
    constexpr std::uint32_t kNearWrap = 0xFFFFFF00u; // 256 ms before the counter wraps
    // Wrap case worked through: kNearWrap lies 256 ms before the wrap, so stamp 100 lies 256 + 100
    // = 356 ms after it and maps to 100.356, and stamp 200 maps to 100.456.
    const std::vector<MapperCase> cases = {
        {"read late: the stamps keep their spacing",
         {{1000, 10.0, 10.0}, {1100, 12.0, 10.1}, {1200, 12.0, 10.2}}},
        {"a first read that was late is corrected by a prompt one",
         {{1000, 10.5, 10.5}, {2000, 11.0, 11.0}, {2100, 13.0, 11.1}}},
        {"the 32-bit counter wraps",
         {{kNearWrap, 100.0, 100.0}, {100, 105.0, 100.356}, {200, 105.0, 100.456}}},
        {"the window system's clock leaps ahead: never later than now",
         {{1000, 10.0, 10.0}, {1000 + 3600000, 10.2, 10.2}, {3601100, 10.9, 10.3}}},
        {"the window system's clock goes back (a new server): starts over",
         {{100000, 10.0, 10.0}, {500, 10.2, 10.2}, {600, 11.0, 10.3}}},
        {"the window system's clock goes back a little: kept in order",
         {{1000, 10.0, 10.0}, {1100, 10.3, 10.1}, {1050, 10.3, 10.1}, {1150, 10.3, 10.15}}},
        {"our clock leaps ahead: taken as a late read", {{1000, 10.0, 10.0}, {1100, 110.0, 10.1}}},
        {"an event without a stamp is now, and later stamps do not go before it",
         {{1000, 10.0, 10.0}, {std::nullopt, 10.5, 10.5}, {1100, 10.6, 10.5}, {1700, 10.7, 10.7}}},
        {"a slower window-system clock is followed within the drift allowance",
         {{0, 10.0, 10.0}, {100000, 110.005, 110.005}, {100100, 111.0, 110.105}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets a new mapper and feeds its steps in order, since each result depends on
        // the stamps and reads before it.
        kit::EventTimeMapper mapper;
        for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
            const MapperStep& step = testCase.steps[i];
            // Stamped steps go through map and unstamped ones through unstamped; both are given
            // the same read time.
            const double got =
                step.stampMs ? mapper.map(*step.stampMs, step.now) : mapper.unstamped(step.now);
            // Within 0.1 ms: the drift allowance moves late reads by microseconds.
            EXPECT_NEAR(got, step.expected, 1e-4) << "step " << i;
        }
    }
}

} // namespace
