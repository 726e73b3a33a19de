// Filter files (".fx") from the content service: parsed, then applied to a small picture.

#include "fuzz/FuzzSupport.h"
#include "platform/imaging/FilterFile.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const auto file =
        imaging::FilterFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file) {
        FUZZ_CHECK(!file.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(file->operations().size() <= imaging::FilterFile::kMaxFilters);
    // Every accepted file can be applied: bounded parameters, a finite picture.
    const imaging::Recipe source(imaging::PixelBuffer(8, 6, imaging::Rgba{0.5F, 0.25F, 0.75F, 1}));
    const imaging::PixelBuffer out = file->applyTo(source).render();
    FUZZ_CHECK(out.width() <= 8 + 2 * 400 && out.height() <= 6 + 2 * 400);
    return 0;
}
