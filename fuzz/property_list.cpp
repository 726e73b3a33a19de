// Property lists, XML and binary: what is read can be written in both formats and reads back
// to the same value.

#include "fuzz/FuzzSupport.h"
#include "platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto value = base::PropertyList::parse(std::span<const std::uint8_t>(data, size));
    if (!value) {
        FUZZ_CHECK(!value.error().message.empty());
        return 0;
    }
    for (const auto format : {base::PropertyList::Format::Xml, base::PropertyList::Format::Binary}) {
        const auto bytes = base::PropertyList::serialize(*value, format);
        FUZZ_CHECK(bytes.hasValue());
        const auto back = base::PropertyList::parse(*bytes);
        FUZZ_CHECK(back.hasValue());
        // Compared as written (a NaN real equals itself there).
        const auto again = base::PropertyList::serialize(*back, format);
        FUZZ_CHECK(again.hasValue());
        FUZZ_CHECK(*again == *bytes);
    }
    return 0;
}
