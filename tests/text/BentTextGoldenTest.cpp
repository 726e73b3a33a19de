// Reference pictures of a straight and a bent three-line text with a shadow at scale 2, in the
// pinned faces (Roboto and the display face LobsterTwo). Set TSN_UPDATE_GOLDEN=1 to rewrite them.

#include "text/VXRAttributedString.h"

#include "tests/text/TextTestSupport.h"

#include "platform/kit/GoldenImage.h"

#include <gtest/gtest.h>

namespace {

// Stops at a null image before matching, so an empty render fails as null rather than as a picture
// mismatch; the reference is read from TSN_TEST_DATA_DIR/text/<name>.png.
void expectMatchesGolden(const gfx::Image& image, const std::string& name) {
    ASSERT_FALSE(image.isNull());
    const auto result = kit::matchGolden(
        image, std::string(TSN_TEST_DATA_DIR) + "/text/" + name + ".png", {8, 0.01});
    EXPECT_TRUE(result.matched) << result.message;
}

// Every picture shares size 36, shadow blur 8, line spacing 4 and the same yellow, so the
// references differ only by face and bend.
texttest::Style shadowed(const char* face, double bend) {
    texttest::Style style;
    style.face = face;
    style.size = 36;
    style.bend = bend;
    style.shadowBlur = 8;
    style.lineSpacing = 4;
    style.color = gfx::Color(1, 0.85, 0.2, 1);
    return style;
}

// The two newlines give three lines, so the shadow and bend are checked across several lines, not
// just one.
constexpr const char* kText = "Sunny days\nat the sea\nwith friends";

TEST(BentTextGolden, StraightThreeLinesWithShadow) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const VXRAttributedString text(kText, texttest::attributes(shadowed(typeset_test::kSans, 0)));
    // Renders at scale 2, matching the pixel size of the stored reference.
    expectMatchesGolden(text.image(2), "straight_shadow_roboto");
}

TEST(BentTextGolden, ArchAndBowlWithShadow) {
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    // Bend 1 and bend -0.8 are set in the same display face, so the arch and bowl pictures differ
    // only in the sign and amount of bend.
    const VXRAttributedString arch(kText,
                                   texttest::attributes(shadowed(typeset_test::kDisplay, 1)));
    expectMatchesGolden(arch.image(2), "arch_shadow_lobster");
    const VXRAttributedString bowl(kText,
                                   texttest::attributes(shadowed(typeset_test::kDisplay, -0.8)));
    expectMatchesGolden(bowl.image(2), "bowl_shadow_lobster");
}

} // namespace
