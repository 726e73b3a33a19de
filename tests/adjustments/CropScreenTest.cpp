#include "tests/adjustments/CropTestSupport.h"

#include "adjustments/TSNCropRotationContext.h"
#include "adjustments/TSNCropScrollView.h"
#include "adjustments/TSNCropShapeView.h"

namespace croptest {
namespace {

using CropScreenTest = CropTest;

TEST_F(CropScreenTest, LaysOutTheScreen) {
    const auto screen = pushCropScreen(gridPhoto(2000, 1500));
    const auto& crop = screen->cropView();
    const auto show = [](const char* name, const gfx::Rect& r) {
        std::printf("%s (%g %g %g %g)\n", name, r.origin.x, r.origin.y, r.size.width,
                    r.size.height);
    };
    show("crop view", crop->frame());
    show("shape", crop->shapeView()->frame());
    show("scroll", crop->scrollView()->frame());
    show("screen view", screen->view()->frame());
    std::printf("zoom %g content %g x %g\n", crop->scrollView()->zoomScale(),
                crop->scrollView()->contentSize().width, crop->scrollView()->contentSize().height);
    kit::writePng(windowShot(), "/tmp/crop_test_shot.png");
}

} // namespace
} // namespace croptest
