// Percent coding of URL parts: decoding, and encoding that decodes back.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Strings.h"

namespace {

// Only input that percentDecode accepts is checked further: the decoded bytes must be valid UTF-8,
// and encoding them with each of the three character sets must decode back to exactly those bytes.
void percentCoding(std::string_view text) {
    const auto decoded = base::percentDecode(text);
    if (decoded) {
        FUZZ_CHECK(base::isValidUtf8(*decoded));
        for (const auto& set : {base::CharacterSet::urlQueryAllowed(), base::CharacterSet::unreserved(),
                                base::CharacterSet::urlPathAllowed()}) {
            const std::string encoded = base::percentEncode(*decoded, set);
            const auto back = base::percentDecode(encoded);
            FUZZ_CHECK(back.has_value());
            FUZZ_CHECK(*back == *decoded);
        }
    }
}

} // namespace

// The fuzzer's bytes are viewed as one string_view without copying and passed whole to the check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    percentCoding(text);
    return 0;
}
