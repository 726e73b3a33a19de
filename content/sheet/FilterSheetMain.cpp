// filter-sheet: every shipped filter applied to one photo, for review next to the artworks
// (scripts/artwork-sheet). The filters are the built-in list of content_config.json in the
// resource folder, each applied through TSNFilter::processedImage, the call the editor's chain
// makes, and rendered by the same bridge as the editor's previews.
//
// Usage: filter-sheet <photo> <output folder> [side in px]
// Writes "<output folder>/<nn> <filter name>.png" per filter ("None" first); a JPEG is decoded
// at the smallest reduction that keeps it at least side x side pixels, as the editor's previews.

#include "content/filters/TSNFiltersCollection.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/imaging/GfxBridge.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace {

/// A filter's name as a file name: path separators and control characters become '_'.
std::string filterSheetFileName(std::size_t index, const std::string& name) {
    std::string safe;
    for (const char c : name) {
        safe += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02zu ", index);
    return prefix + safe + ".png";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: filter-sheet <photo> <output folder> [side in px]\n");
        return 2;
    }
    const std::filesystem::path photoPath = argv[1];
    const std::filesystem::path outFolder = argv[2];
    const int side = argc > 3 ? std::atoi(argv[3]) : 320;
    if (side <= 0 || side > 4096) {
        std::fprintf(stderr, "filter-sheet: the side must be 1 ... 4096 px\n");
        return 2;
    }

    gfx::DecodeOptions options = gfx::decodeOptionsFor(gfx::ImageUse::LibraryPhoto);
    options.minimumWidth = side;
    options.minimumHeight = side;
    const auto photo = gfx::decodeImageFile(photoPath, options);
    if (!photo) {
        std::fprintf(stderr, "filter-sheet: cannot read %s: %s\n", photoPath.c_str(),
                     photo.error().describe().c_str());
        return 1;
    }
    const imaging::Recipe input(imaging::GfxBridge::fromImage(*photo));

    const auto collection = TSNFiltersCollection::collectionFromJSONBundle(
        base::Bundle::mainResourceFolder() / "content_config.json");
    if (!collection) {
        std::fprintf(stderr, "filter-sheet: no filter list in %s\n",
                     base::Bundle::mainResourceFolder().c_str());
        return 1;
    }
    if (const auto error = base::Files::createDirectories(outFolder)) {
        std::fprintf(stderr, "filter-sheet: cannot create %s: %s\n", outFolder.c_str(),
                     error.message().c_str());
        return 1;
    }
    int failures = 0;
    std::size_t index = 0;
    for (const auto& filter : collection->filters()) {
        const auto name = filterSheetFileName(index++, filter->filterName());
        const auto processed = filter->processedImage(input);
        auto pixels = processed ? imaging::GfxBridge::renderToGfx(*processed) : std::nullopt;
        const auto png = pixels ? gfx::encodePng(gfx::Image(std::move(*pixels)))
                                : base::Expected<base::Bytes>(
                                      base::Error(std::make_error_code(std::errc::invalid_argument),
                                                  "the filter gave no picture"));
        const auto error = png ? base::Files::writeAtomically(outFolder / name, *png)
                               : std::make_error_code(std::errc::invalid_argument);
        if (!png || error) {
            std::fprintf(stderr, "filter-sheet: %s failed: %s\n", name.c_str(),
                         png ? error.message().c_str() : png.error().describe().c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
