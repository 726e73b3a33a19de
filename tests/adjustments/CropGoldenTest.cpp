// The crop screen's working area at rest, during a tilt and with the square frame, on the
// 667-point phone and on the pad. Only the crop view is compared (the bars hold text).

#include "tests/adjustments/CropTestSupport.h"

#include "adjustments/TSNCropRotationContext.h"

#include <cmath>
#include <numbers>

namespace croptest {
namespace {

class CropGoldenTest : public CropTest, public ::testing::WithParamInterface<const char*> {
protected:
    CropGoldenTest() : CropTest(GetParam()) {}

    void expectGolden(const TSNCropViewController& screen, const std::string& name) {
        const gfx::Image shot = windowShot();
        const double scale = kit::Screen::main().scale();
        const gfx::Rect area = screen.cropView()->frame();
        const gfx::Image part = shot.cropped(gfx::Rect(area.origin.x * scale, area.origin.y * scale,
                                                       area.size.width * scale,
                                                       area.size.height * scale));
        const auto result = kit::matchGolden(
            part, std::string(TSN_TEST_DATA_DIR) + "/adjustments/crop_" + name + "_" +
                      GetParam() + ".png");
        EXPECT_TRUE(result.matched) << result.message;
    }
};

TEST_P(CropGoldenTest, RestTiltAndSquare) {
    const auto screen = pushCropScreen(gridPhoto(1600, 1200, 1, 100, 60));
    runFor(2);
    expectGolden(*screen, "rest");

    // During a tilt: the dial is held, the fine grid shows over the dimmed surround.
    auto& context = *screen->context();
    screen->rotationSliderBarDidBeginRotation(*screen->rotationSliderBarView());
    context.currentState = TSNCropRotationContext::StateY;
    context.setAngleForCurrentState(18 * std::numbers::pi / 180);
    screen->cropView()->rotateToAngleFromContext(context);
    context.currentState = TSNCropRotationContext::StateZ;
    context.setAngleForCurrentState(4 * std::numbers::pi / 180);
    screen->cropView()->rotateToAngleFromContext(context);
    runFor(0.5);
    expectGolden(*screen, "tilt");
    screen->rotationSliderBarDidEndRotation(*screen->rotationSliderBarView());

    screen->navigationBarView()->aspectRatioPressed();
    runFor(2);
    expectGolden(*screen, "square");
}

INSTANTIATE_TEST_SUITE_P(Profiles, CropGoldenTest, ::testing::Values("phone-667", "pad"),
                         [](const auto& param) {
                             std::string name = param.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace croptest
