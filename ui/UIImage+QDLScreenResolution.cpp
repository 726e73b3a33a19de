/*
 * Finds resource pictures for the phone's screen class. imageNamed picks a suffix from the
 * screen's height. fileNameForImage builds the file name and asks the current named-image catalog
 * for its path. The suffix that is finally found sets the decoded picture's scale. Each miss steps
 * down to a shorter suffix and ends at kit::imageNamed.
 */
#include "ui/UIImage+QDLScreenResolution.h"

#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "ui/UIDevice+VXRAdditions.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <string>
#include <vector>

namespace {

/// The pixels per point a suffix stands for ("-568h@2x" -> 2); 1 without "@Kx".
double scaleOfSuffix(std::string_view suffix) {
    // The last three characters must be '@', a digit and 'x': "-667h@2x" gives 2, "@3x" gives 3
    // and "" gives 1.
    if (suffix.size() >= 3 && suffix[suffix.size() - 3] == '@' && suffix.back() == 'x') {
        const char digit = suffix[suffix.size() - 2];
        if (digit >= '1' && digit <= '9') {
            return digit - '0';
        }
    }
    return 1;
}

} // namespace

std::optional<std::filesystem::path> fileNameForImage(std::string_view name,
                                                      std::string_view suffix) {
    const std::size_t dot = name.rfind('.');
    std::string fileName;
    if (dot != std::string_view::npos && dot + 1 < name.size()) {
        const std::string extension(name.substr(dot + 1));
        const std::string dotted = "." + extension;
        std::string stem(name);
        for (std::size_t at = stem.find(dotted); at != std::string::npos;
             at = stem.find(dotted, at + suffix.size())) {
            stem.replace(at, dotted.size(), suffix);
        }
        fileName = stem + dotted;
    } else {
        fileName = std::string(name) + std::string(suffix) + ".png";
    }
    return kit::NamedImageCatalog::current()->pathForFile(fileName);
}

gfx::Image imageNamed(std::string_view name, QDLImageHeight height) {
    if (vxr_isIPad()) {
        return kit::imageNamed(name);
    }
    const std::vector<std::string_view> suffixes =
        height == QDLImageHeight::Exact
            ? std::vector<std::string_view>{"@2x", "-568h@2x", "-667h@2x", "@3x"}
            : std::vector<std::string_view>{"@2x", "@2x", "@2x", "@3x"};
    // Both lists hold four entries and qdl_screenHeightIndex returns 0 to 3, so a value is always
    // present. A 667-point screen takes "-667h@2x" for Exact.
    std::string_view suffix = *qdl_chooseValueForCurrentScreenFrom(kit::Screen::main(), suffixes);
    auto path = fileNameForImage(name, suffix);
    if (!path && suffix == "@3x") {
        suffix = "@2x";
        path = fileNameForImage(name, suffix);
    }
    if (!path) {
        suffix = "";
        path = fileNameForImage(name, suffix);
    }
    if (path) {
        gfx::DecodeOptions options;
        // The scale comes from the suffix actually found: a "@3x" miss that finds "@2x" decodes at
        // 2, and the bare name decodes at 1.
        options.scale = scaleOfSuffix(suffix);
        if (auto decoded = gfx::decodeImageFile(*path, options)) {
            return std::move(decoded).value();
        } else {
            base::Log::warning("ui.image", "cannot read " + path->filename().string() + ": " +
                                               decoded.error().message);
        }
    }
    return kit::imageNamed(name);
}
