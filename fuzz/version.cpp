// Version strings: comparison is a consistent order, whatever the text. The input holds up
// to three versions separated by NUL bytes.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Version.h"

#include <compare>

namespace {

void versions(std::string_view a, std::string_view b, std::string_view c) {
    const auto ab = base::Version::compare(a, b);
    const auto ba = base::Version::compare(b, a);
    FUZZ_CHECK((ab == std::strong_ordering::less) == (ba == std::strong_ordering::greater));
    FUZZ_CHECK((ab == std::strong_ordering::equal) == (ba == std::strong_ordering::equal));
    FUZZ_CHECK(base::Version::compare(a, a) == std::strong_ordering::equal);
    // Transitive: a <= b and b <= c give a <= c.
    const auto bc = base::Version::compare(b, c);
    if (ab != std::strong_ordering::greater && bc != std::strong_ordering::greater) {
        FUZZ_CHECK(base::Version::compare(a, c) != std::strong_ordering::greater);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    const std::string_view a = input.takeText();
    const std::string_view b = input.takeText();
    versions(a, b, input.restText());
    return 0;
}
