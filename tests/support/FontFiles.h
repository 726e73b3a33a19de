#pragma once

// Font files of the machine's, for tests that read or copy one: the file of the face fontconfig
// gives a pattern ("DejaVu Sans", "sans-serif:lang=zh-cn").

#include <fontconfig/fontconfig.h>

#include <string>

namespace testsupport {

/// The file of the face fontconfig matches `pattern` with; empty where it matches none.
inline std::string fontFileFor(const char* pattern) {
    std::string path;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (wanted == nullptr) {
        return path;
    }
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, wanted, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(wanted);
    return path;
}

} // namespace testsupport
