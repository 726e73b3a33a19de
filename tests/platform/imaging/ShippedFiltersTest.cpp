// Every filter we ship does what its name says to a mid-grey and to a skin tone, measured at
// the centre of a small picture of each colour (where a vignette leaves the colour alone).

#include "platform/base/Json.h"
#include "platform/imaging/FilterFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

// Colour channels as floats on a 0 to 1 scale, with the measures the cases compare. For the skin
// tone, saturation is (224 - 140) / 224 = 0.375 and warmth is (224 - 140) / 255 ≈ 0.33, while
// mid-grey has zero warmth, spread and saturation.
struct FilterColour {
    float r, g, b;

    // Max minus min over max, so every grey scores 0; the check on high returns 0 for black
    // instead of dividing by zero.
    float saturation() const {
        const float high = std::max({r, g, b});
        const float low = std::min({r, g, b});
        return high > 0.0f ? (high - low) / high : 0.0f;
    }
    // Positive when red leads blue and negative when blue leads; zero for any grey.
    float warmth() const { return r - b; }
    // Zero for any grey, which is the property neutral() tests.
    float spread() const { return std::max({r, g, b}) - std::min({r, g, b}); }
    float lightness() const { return (r + g + b) / 3.0f; }
};

constexpr FilterColour kMidGrey{128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
constexpr FilterColour kSkinTone{224 / 255.0f, 172 / 255.0f, 140 / 255.0f};

// Fills a 9 by 9 opaque picture with one colour, runs it through the filter's recipe and reads
// pixel (4, 4), the exact centre of indices 0 to 8; alpha is dropped.
FilterColour filtered(const imaging::FilterFile& file, FilterColour colour) {
    const imaging::PixelBuffer picture(9, 9, imaging::Rgba{colour.r, colour.g, colour.b, 1.0f});
    const auto pixel = file.applyTo(imaging::Recipe(picture)).render().pixel(4, 4);
    return {pixel.r, pixel.g, pixel.b};
}

// name must match a filter_name in the config; looksRight gets the filtered grey first and the
// filtered skin second.
struct ShippedFilterCase {
    const char* name;
    /// (mid-grey after, skin tone after)
    std::function<bool(FilterColour, FilterColour)> looksRight;
};

// A spread under 0.03 is about 7.6 steps of 255 between the largest and smallest channel.
bool neutral(FilterColour c) {
    return c.spread() < 0.03f;
}
// With skin at 0.375 this needs a result below 0.355; the 0.02 margin stops a filter that barely
// moves saturation from passing.
bool lessSaturated(FilterColour skin) {
    return skin.saturation() < kSkinTone.saturation() - 0.02f;
}
bool moreSaturated(FilterColour skin) {
    return skin.saturation() > kSkinTone.saturation() + 0.02f;
}

// One case per shipped filter. The test also checks that the config lists exactly as many names,
// so a filter added in only one of the two places fails.
const ShippedFilterCase kShippedFilters[] = {
    {"Warm", [](auto g, auto s) { return g.warmth() > 0.02f && s.warmth() > kSkinTone.warmth(); }},
    {"Cool", [](auto g, auto s) { return g.warmth() < -0.02f && s.warmth() < kSkinTone.warmth(); }},
    {"Mono", [](auto g, auto s) { return neutral(g) && s.saturation() < 0.02f; }},
    {"Noir", [](auto g, auto s) { return neutral(g) && s.saturation() < 0.02f; }},
    {"Sepia", [](auto g, auto) { return g.r > g.g && g.g > g.b && g.warmth() > 0.05f; }},
    {"Fade", [](auto g, auto s) { return neutral(g) && lessSaturated(s); }},
    {"Vivid", [](auto g, auto s) { return neutral(g) && moreSaturated(s); }},
    {"Dusk", [](auto g, auto) { return g.r > g.g + 0.02f && g.b > g.g + 0.02f; }},
    {"Film", [](auto g, auto) { return g.warmth() > 0.01f && g.spread() < 0.08f; }},
    {"Matte", [](auto g, auto s) { return neutral(g) && lessSaturated(s); }},
    {"Golden",
     [](auto g, auto) {
         // Channels must fall in the order red, green, blue, and the grey must come out lighter
         // than the 0.502 it went in at.
         return g.r > g.g && g.g > g.b && g.warmth() > 0.05f &&
                g.lightness() > kMidGrey.lightness();
     }},
    {"Teal",
     [](auto g, auto s) {
         // On the grey, both blue and green must beat red by more than 0.03, and skin must end
         // cooler than its starting warmth of 0.33.
         return g.b > g.r + 0.03f && g.g > g.r + 0.03f && s.warmth() < kSkinTone.warmth();
     }},
    {"Chrome", [](auto g, auto s) { return neutral(g) && moreSaturated(s); }},
    {"Vintage", [](auto g, auto s) { return g.warmth() > 0.02f && lessSaturated(s); }},
};

TEST(ShippedFilters, EachMovesGreyAndSkinTheWayItsNameSays) {
    const std::filesystem::path resources(TSN_RESOURCES_DIR);
    // Each entry of "filters" gives a name and a numeric id. A repeated name keeps the last id and
    // shrinks the map, which the size check below then reports.
    const auto config = base::Json::parseFile(resources / "content_config.json");
    ASSERT_TRUE(config);
    std::map<std::string, int> idByName;
    for (const auto& item : (*config)["filters"]) {
        idByName[item["filter_name"].get<std::string>()] = item["id"].get<int>();
    }
    EXPECT_EQ(idByName.size(), std::size(kShippedFilters));
    for (const auto& filter : kShippedFilters) {
        SCOPED_TRACE(filter.name);
        // ASSERT stops the whole test here, so cases after a missing name are not checked.
        ASSERT_TRUE(idByName.contains(filter.name));
        // An id of 7, for example, loads filters/7.fx under the resources directory.
        const auto file = imaging::FilterFile::load(
            resources / "filters" / (std::to_string(idByName[filter.name]) + ".fx"));
        ASSERT_TRUE(file);
        const FilterColour grey = filtered(*file, kMidGrey);
        const FilterColour skin = filtered(*file, kSkinTone);
        // The message prints both results scaled back to 0 to 255, so a failure shows how far each
        // channel moved.
        EXPECT_TRUE(filter.looksRight(grey, skin))
            << "grey -> " << grey.r * 255 << "," << grey.g * 255 << "," << grey.b * 255
            << "; skin -> " << skin.r * 255 << "," << skin.g * 255 << "," << skin.b * 255;
    }
}

} // namespace
