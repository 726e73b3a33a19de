// Property lists, XML and binary: what is read can be written in both formats and reads back
// to the same value.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Json.h"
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
        // Written and read once more, the value stays as it is. (XML keeps whole seconds of a
        // date, so the first writing may round; the bytes may differ in the order libplist
        // gives shared objects.) Compared in JSON form, where a NaN real equals itself.
        const auto again = base::PropertyList::serialize(*back, format);
        FUZZ_CHECK(again.hasValue());
        const auto third = base::PropertyList::parse(*again);
        FUZZ_CHECK(third.hasValue());
        FUZZ_CHECK(base::Json::dump(third->toJson()) == base::Json::dump(back->toJson()));
    }
    return 0;
}
