// Device profiles and what Screen and Device read from them.

#include "platform/kit/DeviceProfile.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/Device.h"
#include "platform/kit/Screen.h"

#include <gtest/gtest.h>

namespace {

using kit::DeviceProfile;
using kit::UserInterfaceIdiom;

TEST(DeviceProfileTest, BuiltInProfiles) {
    struct Case {
        const char* name;
        UserInterfaceIdiom idiom;
        gfx::Size points;
        double scale;
        gfx::Size native;
        const char* identifier;
        const char* model;
    };
    const Case cases[] = {
        {"phone-480", UserInterfaceIdiom::Phone, {320, 480}, 2, {640, 960}, "iPhone4,1", "iPhone"},
        {"phone-568", UserInterfaceIdiom::Phone, {320, 568}, 2, {640, 1136}, "iPhone6,1", "iPhone"},
        {"phone-667", UserInterfaceIdiom::Phone, {375, 667}, 2, {750, 1334}, "iPhone8,1", "iPhone"},
        {"phone-736",
         UserInterfaceIdiom::Phone,
         {414, 736},
         3,
         {1242, 2208},
         "iPhone8,2",
         "iPhone"},
        {"pad", UserInterfaceIdiom::Pad, {768, 1024}, 2, {1536, 2048}, "iPad5,3", "iPad"},
    };
    // ASSERT rather than EXPECT, so a mismatch in the number of profiles stops the test before the
    // per-name checks run.
    ASSERT_EQ(DeviceProfile::builtIn().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = DeviceProfile::named(c.name);
        ASSERT_TRUE(profile.has_value());
        EXPECT_EQ(profile->idiom, c.idiom);
        EXPECT_EQ(profile->screenSize, c.points);
        EXPECT_EQ(profile->scale, c.scale);
        EXPECT_EQ(profile->nativeSize, c.native);
        // For every built-in profile the current mode size is expected to equal the native size.
        EXPECT_EQ(profile->currentModeSize, c.native);
        EXPECT_EQ(profile->modelIdentifier, c.identifier);
        EXPECT_EQ(profile->model, c.model);
        EXPECT_EQ(profile->systemName, "iOS");
    }
    // An unknown name yields an empty optional, not a fallback to the default profile.
    EXPECT_FALSE(DeviceProfile::named("phone-812").has_value());
    EXPECT_EQ(DeviceProfile::defaultProfile().name, "phone-667");
}

// The scopes nest like a stack. When the inner "phone-736" scope ends, the scale returns to pad's
// 2, not to the default. When the outer scope ends, both the profile and gfx::mainScreenScale
// return to what they were before.
TEST(DeviceProfileTest, ScopedProfileDrivesScreenDeviceAndScaleAndRestoresThem) {
    // Captured before any scope opens, so the final checks hold whatever profile was active when
    // the test started.
    const DeviceProfile before = DeviceProfile::active();
    const double scaleBefore = gfx::mainScreenScale();
    {
        kit::ScopedDeviceProfile pad("pad");
        EXPECT_EQ(kit::Screen::main().bounds(), gfx::Rect(0, 0, 768, 1024));
        EXPECT_EQ(kit::Screen::main().nativeBounds(), gfx::Rect(0, 0, 1536, 2048));
        EXPECT_EQ(kit::Screen::main().scale(), 2);
        EXPECT_EQ(kit::Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
        EXPECT_EQ(kit::Device::current().model(), "iPad");
        {
            kit::ScopedDeviceProfile plus("phone-736");
            EXPECT_EQ(gfx::mainScreenScale(), 3);
            EXPECT_EQ(kit::Screen::main().nativeScale(), 3);
            EXPECT_EQ(kit::Device::current().modelIdentifier(), "iPhone8,2");
        }
        EXPECT_EQ(gfx::mainScreenScale(), 2);
        EXPECT_EQ(kit::Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
    }
    EXPECT_EQ(DeviceProfile::active(), before);
    EXPECT_EQ(gfx::mainScreenScale(), scaleBefore);
}

// setBoundsSize changes the point bounds only, so nativeBounds keep the profile's portrait pixels.
// A size with zero width leaves the bounds as they were. A newly activated profile resets the
// bounds to its own screen size.
TEST(DeviceProfileTest, ScreenBoundsFollowTheInterfaceSizeUntilTheProfileChanges) {
    kit::ScopedDeviceProfile phone("phone-568");
    kit::Screen::main().setBoundsSize({568, 320});
    EXPECT_EQ(kit::Screen::main().bounds(), gfx::Rect(0, 0, 568, 320));
    EXPECT_EQ(kit::Screen::main().nativeBounds(), gfx::Rect(0, 0, 640, 1136)); // stays portrait
    kit::Screen::main().setBoundsSize({0, 100});                               // refused
    EXPECT_EQ(kit::Screen::main().bounds().size, gfx::Size(568, 320));
    // This scope is opened without a block of its own, so both scoped profiles end together at the
    // close of the test.
    kit::ScopedDeviceProfile other("phone-480");
    EXPECT_EQ(kit::Screen::main().bounds(), gfx::Rect(0, 0, 320, 480));
}

} // namespace
