// The photo-access picture: every device and orientation finds a shipped picture (not the plain
// fallback), shaped like its screen so that filling the screen crops little.

#include "photos/TSNResouceCustomImageProvider.h"

#include "platform/kit/DeviceProfile.h"
#include "platform/kit/NamedImage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResouceCustomImageProviderTest, EveryDeviceAndOrientationHasItsOwnPicture) {
    const kit::ScopedNamedImageCatalog catalog(TSN_RESOURCES_DIR);
    struct Case {
        std::string profile;
        QDLInterfaceOrientation orientation;
        double aspect; // width / height of the screen the picture fills
    };
    const Case cases[] = {
        {"phone-480", QDLInterfaceOrientation::Portrait, 320.0 / 480},
        {"phone-568", QDLInterfaceOrientation::Portrait, 320.0 / 568},
        {"phone-667", QDLInterfaceOrientation::Portrait, 375.0 / 667},
        {"phone-736", QDLInterfaceOrientation::Portrait, 414.0 / 736},
        {"pad", QDLInterfaceOrientation::Portrait, 768.0 / 1024},
        {"pad", QDLInterfaceOrientation::PortraitUpsideDown, 768.0 / 1024},
        {"pad", QDLInterfaceOrientation::LandscapeLeft, 1024.0 / 768},
        {"pad", QDLInterfaceOrientation::LandscapeRight, 1024.0 / 768},
    };
    for (const auto& c : cases) {
        const kit::ScopedDeviceProfile device(c.profile);
        const std::string name =
            TSNResouceCustomImageProvider::accessImageNameForOrientation(c.orientation);
        const gfx::Image picture = kit::NamedImageCatalog::current()->image(name, 1);
        ASSERT_FALSE(picture.isNull()) << c.profile << " " << name;
        EXPECT_NEAR(picture.size().width / picture.size().height, c.aspect, 0.01)
            << c.profile << " " << name;
    }
}

} // namespace
