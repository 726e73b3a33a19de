/*
 * Checks FilterFile, which parses a JSON filter list with a fixed "format" tag, version 1 and a
 * "filters" array into imaging operations. A table of valid and invalid texts pairs each rejection
 * with a piece of its expected message, showing the limits on values, array lengths, filter count
 * and file size. Further tests check that parsed operations keep file order, that applyTo leaves a
 * recipe's extent unchanged and multiplies the blur radius by a scale factor, and that load
 * returns failure and logs one line for each bad file.
 */
#include "platform/imaging/FilterFile.h"

#include "platform/base/Log.h"
#include "platform/imaging/Blur.h"

#include "tests/platform/imaging/ImagingTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using imaging::FilterFile;
using imaging::PixelBuffer;
using imaging::Recipe;

// Builds the fixed top level around a comma-joined list of filter objects, so table cases vary
// only the filters.
std::string wrap(const std::string& filters) {
    return R"({"format":"tsn-fx","version":1,"filters":[)" + filters + "]}";
}

// Emits size³ · 3 values, so size 2 gives 24 values and size 32 gives 98 304, the largest accepted
// cube.
std::string cube(int size) {
    std::string data;
    for (int i = 0; i < size * size * size * 3; ++i) {
        data += (i == 0 ? "" : ",") + std::string("0.5");
    }
    return R"({"name":"ColorCube","size":)" + std::to_string(size) + R"(,"data":[)" + data + "]}";
}

// One of each of the nine kinds, with ColorCube eighth and GaussianBlur last;
// KeepsFiltersInFileOrder indexes 0, 7 and 8 by this layout.
const std::string kEveryFilter =
    wrap(R"({"name":"ColorControls","saturation":1.1,"brightness":-0.1,"contrast":1.2},)"
         R"({"name":"ColorMatrix","matrix":[1,0,0,0,0, 0,1,0,0,0, 0,0,1,0,0, 0,0,0,1,0]},)"
         R"({"name":"Exposure","ev":0.5},)"
         R"({"name":"Gamma","power":1.2},)"
         R"({"name":"ToneCurve","points":[[0,0],[0.5,0.6],[1,1]]},)"
         R"({"name":"Sepia","intensity":0.4},)"
         R"({"name":"Vignette","radius":1.5,"intensity":0.7},)" +
         cube(2) + R"(,{"name":"GaussianBlur","radius":2})");

struct FileCase {
    std::string name;
    std::string text;
    // Empty for a valid file; otherwise a piece of the expected message.
    std::string error;
};

class FilterFileValidation : public ::testing::TestWithParam<FileCase> {};

TEST_P(FilterFileValidation, AcceptsOnlyWellFormedFiles) {
    const FileCase& c = GetParam();
    const auto file = FilterFile::parse(c.text);
    if (c.error.empty()) {
        // describe() is printed on failure to show why a case meant to be valid was rejected.
        ASSERT_TRUE(file) << file.error().describe();
    } else {
        ASSERT_FALSE(file);
        // Only a substring is required, so message wording around the quoted piece can change
        // without breaking cases.
        EXPECT_NE(file.error().message.find(c.error), std::string::npos) << file.error().message;
    }
}

// Bounds shown by the messages: saturation [0, 4], gamma power [0.1, 10], blur radius [0, 100],
// cube size [2, 32] and at most 32 filters. The oversized case is well-formed JSON padded with 3
// MiB of spaces, so only the size limit can reject it.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterFileValidation,
    ::testing::Values(
        FileCase{"every filter", kEveryFilter, ""}, FileCase{"no filters", wrap(""), ""},
        FileCase{"defaults only", wrap(R"({"name":"Sepia"},{"name":"GaussianBlur"})"), ""},
        FileCase{"largest cube", wrap(cube(32)), ""},
        FileCase{"unknown name", wrap(R"({"name":"Pixellate","scale":8})"),
                 "filters[0] (Pixellate): unknown filter name"},
        FileCase{"unknown key", wrap(R"({"name":"Sepia","intensity":0.5,"shade":1})"),
                 "unknown key \"shade\""},
        FileCase{"out of bounds", wrap(R"({"name":"ColorControls","saturation":5})"),
                 "\"saturation\" 5 is outside [0, 4]"},
        FileCase{"below bounds", wrap(R"({"name":"Gamma","power":0})"), "outside [0.1, 10]"},
        FileCase{"blur radius too large", wrap(R"({"name":"GaussianBlur","radius":1000})"),
                 "outside [0, 100]"},
        FileCase{"string for a number", wrap(R"({"name":"Exposure","ev":"1"})"),
                 "\"ev\" must be a number"},
        FileCase{"bool for a number", wrap(R"({"name":"Exposure","ev":true})"),
                 "\"ev\" must be a number"},
        FileCase{"name not a string", wrap(R"({"name":3})"), "needs a \"name\" string"},
        FileCase{"filter not an object", wrap(R"(["Sepia"])"), "must be an object"},
        FileCase{"short matrix", wrap(R"({"name":"ColorMatrix","matrix":[1,0,0]})"),
                 "has 3 values, expected 20"},
        FileCase{"missing matrix", wrap(R"({"name":"ColorMatrix"})"), "missing \"matrix\""},
        FileCase{"tone curve going back",
                 wrap(R"({"name":"ToneCurve","points":[[0.5,0],[0.2,1]]})"), "strictly increasing"},
        FileCase{"huge cube", wrap(cube(33)), "\"size\" 33 is outside [2, 32]"},
        FileCase{"cube data short", wrap(R"({"name":"ColorCube","size":2,"data":[0,0,0]})"),
                 "has 3 values, expected 24"},
        FileCase{"wrong format", R"({"format":"ci-fx","version":1,"filters":[]})",
                 "\"format\" must be \"tsn-fx\""},
        FileCase{"wrong version", R"({"format":"tsn-fx","version":2,"filters":[]})",
                 "\"version\" must be 1"},
        FileCase{"missing filters", R"({"format":"tsn-fx","version":1})",
                 "\"filters\" must be an array"},
        FileCase{"unknown top-level key",
                 R"({"format":"tsn-fx","version":1,"filters":[],"script":"x"})",
                 "unknown top-level key \"script\""},
        FileCase{"not json", "{\"format\": \"tsn-fx\", ", "not JSON"},
        FileCase{"not an object", "[1, 2, 3]", "must be an object"},
        FileCase{"too many filters", wrap([] {
                     // 33 filters, one more than the stated limit of 32.
                     std::string many;
                     for (int i = 0; i < 33; ++i) {
                         many += (i == 0 ? "" : ",") + std::string(R"({"name":"Sepia"})");
                     }
                     return many;
                 }()),
                 "more than 32 filters"},
        FileCase{"oversized file", wrap(std::string(3 * 1024 * 1024, ' ')), "more than"}),
    imagingtest::caseName<FileCase>);

TEST(FilterFile, KeepsFiltersInFileOrder) {
    const auto file = FilterFile::parse(kEveryFilter);
    ASSERT_TRUE(file);
    const auto& operations = file->operations();
    // Nine operations, one per filter object in kEveryFilter, with none merged or dropped.
    ASSERT_EQ(operations.size(), 9u);
    // std::get throws on a different alternative, so this also checks the kind of operation at
    // index 0.
    const auto& controls = std::get<imaging::ColorControls>(operations[0]);
    EXPECT_FLOAT_EQ(controls.saturation, 1.1f);
    EXPECT_FLOAT_EQ(controls.brightness, -0.1f);
    EXPECT_FLOAT_EQ(controls.contrast, 1.2f);
    EXPECT_TRUE(std::holds_alternative<imaging::ColorCubeOperation>(operations[7]));
    // The file's radius 2 arrives as sigma 2.0.
    EXPECT_DOUBLE_EQ(std::get<imaging::GaussianBlur>(operations[8]).sigma, 2.0);
}

TEST(FilterFile, AppliesInOrderAndKeepsTheInputExtent) {
    const auto file = FilterFile::parse(
        wrap(R"({"name":"ColorControls","saturation":0},{"name":"GaussianBlur","radius":3})"));
    ASSERT_TRUE(file);
    const PixelBuffer source = imagingtest::blockPicture(32, 24);
    // A crop away from the origin, so a changed extent or origin would be detected.
    const Recipe input = Recipe(source).croppedTo({4, 4, 20, 12});
    const Recipe filtered = file->applyTo(input);
    // Blurring must not grow the recipe beyond its cropped extent.
    EXPECT_EQ(filtered.extent(), input.extent());

    // Saturation 0 alone is ColorControls{contrast 1, brightness 0, saturation 0}, followed by the
    // file's blur of 3.
    const PixelBuffer expected =
        input.applying(imaging::ColorControls{1.0f, 0.0f, 0.0f}).blurred(3.0).render();
    EXPECT_LT(imagingtest::maxLevelDifference(filtered.render(), expected), 1e-4f);

    // Full-resolution renders scale the blur radius.
    const PixelBuffer doubled =
        input.applying(imaging::ColorControls{1.0f, 0.0f, 0.0f}).blurred(6.0).render();
    // A scale of 2 doubles the blur radius from 3 to 6; colour controls do not depend on scale.
    EXPECT_LT(imagingtest::maxLevelDifference(file->applyTo(input, 2.0).render(), doubled), 1e-4f);
}

TEST(FilterFile, LoadsFilesAndLogsTheBadOnes) {
    testsupport::TempDir folder;
    std::vector<std::string> lines;
    // Collects only the message text of every log line while the sink is alive.
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    EXPECT_TRUE(FilterFile::load(folder.write("1.fx", kEveryFilter)));
    // A valid file must load without logging anything.
    EXPECT_TRUE(lines.empty());

    EXPECT_FALSE(FilterFile::load(folder.write("2.fx", wrap(R"({"name":"Pixellate"})"))));
    EXPECT_FALSE(FilterFile::load(folder / "missing.fx"));
    // A directory path cannot be read as a file and must fail like a missing one.
    EXPECT_FALSE(FilterFile::load(folder.path()));
    // Exactly one line per failed load.
    ASSERT_EQ(lines.size(), 3u);
    // The first line must name the file and carry the parser's reason.
    EXPECT_NE(lines[0].find("2.fx"), std::string::npos);
    EXPECT_NE(lines[0].find("unknown filter name"), std::string::npos);
}

} // namespace
