// Colour strings ("#E80E4C", "F0F", "8F00", ...) from configuration and content.

#include "fuzz/FuzzSupport.h"
#include "ui/UIColor+HexString.h"

namespace {

void colour(std::string_view text) {
    if (const auto c = colorWithHexString(text)) {
        // Every accepted colour must keep all four components within 0 to 1, and a NaN component
        // fails both comparisons; text the parser rejects is not checked further.
        for (const double v : {c->red, c->green, c->blue, c->alpha}) {
            FUZZ_CHECK(v >= 0 && v <= 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    colour(text);
    return 0;
}
