// Style text of SVG documents: removal of outside references, and style attribute declarations.

#include "fuzz/CssChecks.h"
#include "platform/svg/CssText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> removed;
    const auto clean = svg::CssText::withoutExternalReferences(text, removed);
    if (clean) {
        // A fixed point, holding no outside reference in any spelling.
        std::vector<std::string> again;
        const auto twice = svg::CssText::withoutExternalReferences(*clean, again);
        FUZZ_CHECK(twice.has_value());
        FUZZ_CHECK(*twice == *clean);
        FUZZ_CHECK(again.empty());
        FUZZ_CHECK(fuzzsupport::holdsNoOutsideReference(*clean));
    }
    for (const auto& declaration : svg::CssText::declarations(text)) {
        FUZZ_CHECK(!declaration.property.empty());
        for (const char c : declaration.property) {
            FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
        }
    }
    return 0;
}
