// Archives (our keyed documents on disk): any bytes decode to a document or an error, and a
// document decoded writes back to bytes that decode to the same document.

#include "fuzz/FuzzSupport.h"
#include "platform/base/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const base::Bytes bytes(data, data + size);
    const auto document = base::Archive::decodeDocument(bytes);
    if (!document) {
        FUZZ_CHECK(!document.error().message.empty());
        return 0;
    }
    const base::Bytes again =
        base::Archive::encode(document->typeName, document->version, document->payload);
    const auto back = base::Archive::decodeDocument(again);
    FUZZ_CHECK(back.hasValue());
    FUZZ_CHECK(back->typeName == document->typeName);
    FUZZ_CHECK(back->version == document->version);
    FUZZ_CHECK(back->payload == document->payload);
    const auto typed = base::Archive::decode(again, document->typeName, document->version);
    FUZZ_CHECK(typed.hasValue());
    return 0;
}
