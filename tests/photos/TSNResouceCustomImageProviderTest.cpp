// The photo-access picture: every device and orientation finds a shipped picture (not the plain
// fallback), shaped like its screen so that filling the screen crops little; the access screen
// does not wait for it to be drawn.

#include "photos/TSNResouceCustomImageProvider.h"

#include "photos/TSNAccessLibraryViewController.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/NamedImage.h"
#include "tests/photos/PhotoScreensTestSupport.h"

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

class AccessPictureTest : public photostest::PhotoScreensFixture {};

TEST_F(AccessPictureTest, TheAccessScreenIsLaidOutAtOnceAndItsPictureFollows) {
    // A catalog of its own: the picture has not been drawn before.
    const kit::ScopedNamedImageCatalog catalog(TSN_RESOURCES_DIR);
    openWindow("phone-667");
    const auto showAccessScreen = [&] {
        auto screen = TSNAccessLibraryViewController::make();
        m_container->setChildViewController(screen);
        m_window->layoutIfNeeded();
        return screen;
    };
    const auto first = showAccessScreen();
    ASSERT_TRUE(first->imageView());
    EXPECT_TRUE(first->imageView()->image().isNull());
    ASSERT_TRUE(
        base::RunLoop::main().runUntil([&] { return !first->imageView()->image().isNull(); }));
    const gfx::Image drawn = kit::NamedImageCatalog::current()->image(
        TSNResouceCustomImageProvider::accessImageNameForOrientation(
            QDLInterfaceOrientation::Portrait));
    EXPECT_TRUE(first->imageView()->image().sharesPixelsWith(drawn));
    // Drawn once, it is there at once for the next screen that shows it.
    const auto second = showAccessScreen();
    EXPECT_TRUE(second->imageView()->image().sharesPixelsWith(drawn));
}

} // namespace
