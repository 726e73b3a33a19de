// Base64, strict and tolerant decoding, and encoding that decodes back.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Base64.h"

#include <algorithm>

namespace {

void base64(std::string_view text) {
    // When strict decoding succeeds, its bytes must re-encode to text that strict decoding returns
    // unchanged, and tolerant decoding of the original text must give the same result.
    if (const auto strict = base::base64Decode(text, base::Base64Decoding::Strict)) {
        const std::string encoded = base::base64Encode(*strict);
        FUZZ_CHECK(base::base64Decode(encoded, base::Base64Decoding::Strict) == strict);
        FUZZ_CHECK(base::base64Decode(text, base::Base64Decoding::Tolerant) == strict);
    }
    (void)base::base64Decode(text, base::Base64Decoding::Tolerant);
    // Any bytes encode to text that decodes back, in both line styles.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (const auto lines : {base::Base64Lines::Single, base::Base64Lines::CrLfEvery64}) {
        // Only the tolerant mode is asked to read the CR LF line-broken encoding; single-line
        // output must pass the strict mode.
        const auto back = base::base64Decode(base::base64Encode(bytes, lines),
                                             lines == base::Base64Lines::Single
                                                 ? base::Base64Decoding::Strict
                                                 : base::Base64Decoding::Tolerant);
        FUZZ_CHECK(back.has_value());
        // The four-iterator std::equal also fails when the lengths differ, so a decode that is too
        // short or too long is caught.
        FUZZ_CHECK(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    base64(text);
    return 0;
}
