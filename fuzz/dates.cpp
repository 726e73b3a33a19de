// Dates in outside text: HTTP dates (server answers) and days ("YYYY-MM-DD").

#include "fuzz/FuzzSupport.h"
#include "platform/base/Dates.h"

#include <cmath>

namespace {

void dates(std::string_view text) {
    if (const auto date = base::parseHttpDate(text)) {
        FUZZ_CHECK(std::isfinite(date->secondsSince1970));
        // Written back and read again: the same second.
        const auto again = base::parseHttpDate(base::formatHttpDate(*date));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(std::floor(again->secondsSince1970) == std::floor(date->secondsSince1970));
    }
    if (const auto day = base::parseDay(text)) {
        FUZZ_CHECK(std::isfinite(day->secondsSince1970));
        const auto again = base::parseDay(base::formatDay(*day));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(base::formatDay(*again) == base::formatDay(*day));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    dates(text);
    return 0;
}
