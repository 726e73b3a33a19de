// Cleaning of outside SVG documents (before librsvg sees them).

#include "fuzz/FuzzSupport.h"
#include "platform/svg/Sanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto first = svg::Sanitizer::clean(std::span<const std::uint8_t>(data, size));
    if (!first) {
        FUZZ_CHECK(!first.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(first->cost.fitsBudget(svg::Sanitizer::kAcceptedRenderPixels,
                                      svg::Sanitizer::kMaxAcceptedWork));
    FUZZ_CHECK(first->cost.elements <= svg::Sanitizer::kMaxExpandedElements);
    // A fixed point: the cleaned document is accepted again, nothing more is taken out, and it
    // costs the same to draw.
    const std::string& xml = first->xml;
    const auto second = svg::Sanitizer::clean(
        std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    FUZZ_CHECK(second.hasValue());
    FUZZ_CHECK(second->removed.empty());
    FUZZ_CHECK(second->xml == xml);
    FUZZ_CHECK(second->cost.elements == first->cost.elements);
    return 0;
}
