#pragma once

// Filter files (".fx"): our own data-only description of a photo filter, a JSON document
//
//   {"format": "tsn-fx", "version": 1,
//    "filters": [{"name": "ColorControls", "saturation": 1.1}, {"name": "Vignette"}, ...]}
//
// The top level has exactly the keys "format" (the string "tsn-fx"), "version" (the integer
// 1) and "filters" (an array of 0 to 32 objects). Each filter object has a "name" from the
// list below and only that filter's keys; every key is optional unless marked required, and
// every number must be a JSON number inside its bounds (inclusive):
//
//   ColorControls  saturation [0, 4] = 1; brightness [-1, 1] = 0; contrast [0, 4] = 1
//   ColorMatrix    matrix (required): 20 numbers in [-16, 16], rows R, G, B, A of
//                  (r, g, b, a, bias) weights applied to un-premultiplied colour
//   Exposure       ev [-10, 10] = 0
//   Gamma          power [0.1, 10] = 1
//   ToneCurve      points (required): 2 to 16 pairs [x, y] in [0, 1], x strictly increasing
//   Sepia          intensity [0, 1] = 1
//   Vignette       radius [0, 2] = 1; intensity [-1, 1] = 0
//   ColorCube      size (required): integer 2 to 32; data (required): size^3 RGB triples as
//                  3 x size^3 numbers in [0, 1], red varying fastest, then green, then blue
//   GaussianBlur   radius [0, 100] = 10: standard deviation in pixels of the image evaluated
//
// Anything else (a file over kMaxBytes, not JSON, another format or version, an unknown name
// or key, a value of the wrong type or out of bounds) makes the whole file invalid, with an
// error that says where. The meaning of each filter is documented with its operation in
// platform/imaging/Operation.h.

#include "platform/base/Expected.h"
#include "platform/imaging/Operation.h"
#include "platform/imaging/Recipe.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace imaging {

class FilterFile {
public:
    static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxFilters = 32;

    /// Validates and reads a filter file's text. Errors: DataError::TooLarge, Malformed (not
    /// JSON), VersionMismatch (other format or version), TypeMismatch (anything else).
    static base::Expected<FilterFile> parse(std::string_view text);

    /// Reads and parses a regular file (at most kMaxBytes). A failure is also logged.
    static base::Expected<FilterFile> load(const std::filesystem::path& path);

    /// The filters in file order. A GaussianBlur entry here stands for the clamped blur of
    /// Recipe::blurred.
    const std::vector<Operation>& operations() const { return m_operations; }

    /// `input` followed by the filters in order, then cropped to the input's extent.
    /// `blurScale` multiplies blur radii (a full-resolution render scales them by
    /// originalWidth / screenCopyWidth).
    Recipe applyTo(const Recipe& input, double blurScale = 1.0) const;

private:
    std::vector<Operation> m_operations;
};

} // namespace imaging
