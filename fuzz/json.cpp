// JSON documents (downloaded lists, configuration): parse, then a round trip through text.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto json = base::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) {
        FUZZ_CHECK(!json.error().message.empty());
        return 0;
    }
    const std::string text = base::Json::dump(*json);
    const auto back = base::Json::parse(text);
    FUZZ_CHECK(back.hasValue());
    FUZZ_CHECK(base::Json::dump(*back) == text);
    return 0;
}
