/*
 * Checks the device and screen helpers against simulated device profiles: each case installs a
 * profile through a scoped guard, sometimes overrides the main screen's bounds, and compares the
 * helpers' answers with table rows. The local profile builder starts from the default profile and
 * sets idiom, point size, scale and model identifier. It derives both the native and the
 * current-mode pixel sizes from points times scale. The tests cover the screen-class pickers,
 * model lookup by identifier, family and system-info values, tablet and retina tests, numeric
 * version comparison, and the screen-statistic helpers for scale, resolution, zoom, resolution
 * parsing and orientation sizes.
 */
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "ui/UIDevice+TSNScreenValue.h"
#include "ui/UIDevice+VXRAdditions.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kit::DeviceProfile;
using kit::UserInterfaceIdiom;

// Fields not set here keep the default profile's values. Native and current-mode sizes are equal,
// for example 375 x 667 at scale 2 gives 750 x 1334 for both, so a profile built here never shows
// display zoom.
DeviceProfile profile(UserInterfaceIdiom idiom, double width, double height, double scale = 2,
                      std::string identifier = "iPhone8,1") {
    DeviceProfile p = DeviceProfile::defaultProfile();
    p.name = "test";
    p.idiom = idiom;
    p.screenSize = {width, height};
    p.scale = scale;
    p.nativeSize = p.currentModeSize = gfx::Size(width, height) * scale;
    p.modelIdentifier = std::move(identifier);
    return p;
}

// One row: a device, an optional override of the screen bounds, the expected result of the
// five-way value picker, and the entry expected from a four-entry list, or nullopt for none.
struct ScreenClassCase {
    const char* name;
    DeviceProfile device;
    // The interface-oriented bounds, when turned.
    std::optional<gfx::Size> bounds;
    // Expected result of tsn_valueForPhone4(1, 2, 3, 4, 5), which is therefore the position of the
    // chosen argument, counting from 1.
    double value;
    std::optional<std::string> picked;
};

// The rows show how the two pickers differ. The value picker accepts either side of a phone screen
// as its class, so 568 x 320 still gives 2. Pads, unspecified idioms and phones of other sizes
// give the fifth value. The list picker goes by height only: 480, 568, 667 and 736 pick entries a
// to d, and any other height, such as 320, 375, 812 or a pad's, picks the first entry.
TEST(ScreenClass, ValuePickerAndHeightPickerOverEveryDevice) {
    const auto named = [](const char* n) { return *DeviceProfile::named(n); };
    const ScreenClassCase cases[] = {
        {"3.5-inch", named("phone-480"), std::nullopt, 1, "a"},
        {"4-inch", named("phone-568"), std::nullopt, 2, "b"},
        {"4.7-inch", named("phone-667"), std::nullopt, 3, "c"},
        {"5.5-inch", named("phone-736"), std::nullopt, 4, "d"},
        {"pad", named("pad"), std::nullopt, 5, "a"},
        // A phone of another size takes the pad value and the first picked entry.
        {"phone 375 x 812", profile(UserInterfaceIdiom::Phone, 375, 812, 3), std::nullopt, 5, "a"},
        // Either side counts for the class; only the height for the picker.
        {"4-inch landscape", named("phone-568"), gfx::Size(568, 320), 2, "a"},
        {"4.7-inch landscape", named("phone-667"), gfx::Size(667, 375), 3, "a"},
        // A phone-sized pad is still a pad.
        {"pad 375 x 667", profile(UserInterfaceIdiom::Pad, 375, 667), std::nullopt, 5, "c"},
        {"unspecified idiom", profile(UserInterfaceIdiom::Unspecified, 320, 568), std::nullopt, 5,
         "b"},
    };
    // The entries are letters so the picked string shows which index was chosen.
    const std::vector<std::string> four = {"a", "b", "c", "d"};
    for (const ScreenClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard lives for one iteration only. The bounds override below comes after it, so the
        // override acts on the screen of this case's profile.
        kit::ScopedDeviceProfile scoped(c.device);
        if (c.bounds) {
            kit::Screen::main().setBoundsSize(*c.bounds);
        }
        // The arguments are 1 to 5, so a 4-inch phone answering 2 means the second argument was
        // chosen.
        EXPECT_EQ(tsn_valueForPhone4(1, 2, 3, 4, 5), c.value);
        EXPECT_EQ(qdl_chooseValueForCurrentScreenFrom(kit::Screen::main(), four), c.picked);
    }
}

// At height 667 the picker wants index 2. A list with two entries, or an empty list, gives nullopt
// rather than a fallback entry, and a list of three gives the third value, 3.
TEST(ScreenClass, HeightPickerNeedsAnEntryAtTheIndex) {
    kit::ScopedDeviceProfile scoped("phone-667");
    const kit::Screen& screen = kit::Screen::main();
    EXPECT_EQ(qdl_chooseValueForCurrentScreenFrom(screen, std::vector<int>{1, 2}), std::nullopt);
    EXPECT_EQ(qdl_chooseValueForCurrentScreenFrom(screen, std::vector<int>{}), std::nullopt);
    EXPECT_EQ(qdl_chooseValueForCurrentScreenFrom(screen, std::vector<int>{1, 2, 3}), 3);
}

// The identifier and screen width are placed into a phone profile. The width is what tells the
// phone and pad simulator rows apart.
struct ModelCase {
    const char* identifier;
    double screenWidth;
    const char* name;
    int number;
};

// A known identifier gives its table name and number. An unknown one gives the identifier itself
// and 0, and an empty identifier gives an empty name and 0. In the simulator rows, name and number
// follow different tests. "i386" gets a simulator name but number 0. "x86_64h" gets number 2 but
// keeps its own name. For x86_64, width 320 gives number 1 and width 1024 gives 2.
TEST(DeviceModel, NamesAndNumbersByIdentifier) {
    const ModelCase cases[] = {
        {"iPhone1,1", 320, "iPhone 1", 3},
        {"iPhone3,2", 320, "iPhone 4 (GSM Rev A)", 6},
        {"iPhone8,4", 320, "iPhone SE", 11},
        {"iPhone7,1", 414, "iPhone 6 Plus", 13},
        {"iPhone9,1", 375, "iPhone 7", 16},
        {"iPhone9,3", 375, "iPhone 7", 16},
        {"iPhone9,4", 414, "iPhone 7 Plus", 17},
        {"iPad6,11", 768, "iPad 5 (Wi-Fi)", 22},
        {"iPad2,5", 768, "iPad Mini 1st gen (Wi-Fi)", 23},
        {"iPad4,6", 768, "iPad Mini 2nd gen (Cellular)", 24},
        {"iPad6,7", 1024, "iPad Pro (12.9 inch) (WiFi)", 30},
        {"iPad6,8", 1024, "iPad Pro (12.9 inch) (Cellular)", 30},
        {"iPad7,2", 1024, "iPad Pro (12.9-inch, 2nd generation)", 32},
        {"iPod2,1", 320, "iPod Touch 2nd gen", 34},
        {"iPod3,1", 320, "iPod Touch 3rd gen", 35},
        {"iPod7,1", 320, "iPod Touch 6th gen", 38},
        // Not in the table: the identifier itself, number 0.
        {"iPhone10,3", 375, "iPhone10,3", 0},
        {"iPad6,1", 768, "iPad6,1", 0},
        // Simulators: the name by the "86" ending, the number by containing "x86".
        {"i386", 320, "iPhone Simulator", 0},
        {"i386", 768, "iPad Simulator", 0},
        {"x86_64", 320, "iPhone Simulator", 1},
        {"x86_64", 1024, "iPad Simulator", 2},
        {"x86_64h", 1024, "x86_64h", 2},
        {"", 320, "", 0},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " on " + std::to_string(c.screenWidth));
        // Height 1000 and scale 2 stay fixed, so only the identifier and the width vary between
        // rows.
        kit::ScopedDeviceProfile scoped(
            profile(UserInterfaceIdiom::Phone, c.screenWidth, 1000, 2, c.identifier));
        // The identifier helper returns the profile's identifier unchanged, even when it is empty.
        EXPECT_EQ(vxr_modelIdentifier(), c.identifier);
        EXPECT_EQ(vxr_modelName(), c.name);
        EXPECT_EQ(vxr_deviceModel(), c.number);
    }
}

// The family comes from the identifier, not from the idiom. Every row uses a Phone profile, yet a
// simulator identifier or an empty one gives Unknown. The second half checks system-info lookups
// under the named 667-point phone profile.
TEST(DeviceModel, FamilyAndHardwareValuesComeFromTheProfile) {
    const std::pair<const char*, VXRDeviceFamily> families[] = {
        {"iPhone8,1", VXRDeviceFamily::iPhone}, {"iPod7,1", VXRDeviceFamily::iPod},
        {"iPad7,4", VXRDeviceFamily::iPad},     {"x86_64", VXRDeviceFamily::Unknown},
        {"", VXRDeviceFamily::Unknown},
    };
    for (const auto& [identifier, family] : families) {
        kit::ScopedDeviceProfile scoped(
            profile(UserInterfaceIdiom::Phone, 375, 667, 2, identifier));
        EXPECT_EQ(vxr_deviceFamily(), family) << identifier;
    }
    kit::ScopedDeviceProfile scoped("phone-667");
    // "hw.machine" answers with the profile's model identifier, the same string the local builder
    // uses by default.
    EXPECT_EQ(vxr_getSysInfoByName("hw.machine"), "iPhone8,1");
    EXPECT_EQ(vxr_internalModelIdentifier(), "N71AP");
    // Under this profile the "kern.hostname" key answers with an empty string.
    EXPECT_EQ(vxr_getSysInfoByName("kern.hostname"), "");
    EXPECT_FALSE(vxr_isSimulator());
}

// The tablet size tests need the Pad idiom and accept the point size in either orientation. 1024 x
// 1366 is the 12.9 class and 834 x 1112 is the 10.5 class, while a phone with 1024 x 1366 points
// is neither. Retina holds at the builder's default scale 2 and fails at scale 1. isIpadByScreen
// is true even for that large phone and false for the 480-point phone, so it goes by screen size
// alone.
TEST(DeviceModel, TabletAndResolutionTests) {
    struct Case {
        const char* name;
        DeviceProfile device;
        bool pad, pad129, pad105, retina, byScreen;
    };
    const Case cases[] = {
        {"12.9 portrait", profile(UserInterfaceIdiom::Pad, 1024, 1366), true, true, false, true,
         true},
        {"12.9 landscape", profile(UserInterfaceIdiom::Pad, 1366, 1024), true, true, false, true,
         true},
        {"10.5", profile(UserInterfaceIdiom::Pad, 834, 1112), true, false, true, true, true},
        {"10.5 landscape", profile(UserInterfaceIdiom::Pad, 1112, 834), true, false, true, true,
         true},
        {"phone 1366 x 1024", profile(UserInterfaceIdiom::Phone, 1024, 1366), false, false, false,
         true, true},
        {"pad 1x", profile(UserInterfaceIdiom::Pad, 768, 1024, 1), true, false, false, false, true},
        {"phone", *DeviceProfile::named("phone-480"), false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScopedDeviceProfile scoped(c.device);
        EXPECT_EQ(vxr_isIPad(), c.pad);
        EXPECT_EQ(vxr_isIPad_129(), c.pad129);
        EXPECT_EQ(vxr_isIPad_105(), c.pad105);
        EXPECT_EQ(vxr_isRetina(), c.retina);
        EXPECT_EQ(isIpadByScreen(), c.byScreen);
    }
}

// Versions compare component by component as numbers. "10.3" is less than "10.10" because 3 < 10,
// although text order says otherwise. "10.3.1" is greater than "10.3" because of its extra
// component, and "9.1" is less than "10.3" because 9 < 10.
TEST(DeviceModel, SystemVersionComparesNumerically) {
    struct Case {
        const char* system;
        const char* other;
        bool equal, greater, greaterOrEqual, less, lessOrEqual;
    };
    const Case cases[] = {
        {"10.3.1", "9.0", false, true, true, false, false},
        {"10.3.1", "10.3", false, true, true, false, false},
        {"10.3", "10.3", true, false, true, false, true},
        {"9.1", "10.3", false, false, false, true, true},
        {"10.3", "10.10", false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " vs " + c.other);
        // Starting from the default profile means only the system version differs between cases.
        DeviceProfile p = DeviceProfile::defaultProfile();
        p.systemVersion = c.system;
        kit::ScopedDeviceProfile scoped(p);
        EXPECT_EQ(vxr_systemVersionEqualTo(c.other), c.equal);
        EXPECT_EQ(vxr_systemVersionGreaterThan(c.other), c.greater);
        EXPECT_EQ(vxr_systemVersionGreaterThanOrEqualTo(c.other), c.greaterOrEqual);
        EXPECT_EQ(vxr_systemVersionLessThan(c.other), c.less);
        EXPECT_EQ(vxr_systemVersionLessThanOrEqual(c.other), c.lessOrEqual);
    }
}

// In these cases qdl_scale follows the point size, not the profile's scale. 375 x 667 at scale 3
// gives 2, and 414 x 736 gives 3. Zoom is on when the current mode is smaller than the native
// panel. The zoomed profile keeps the named profile's native 1242 x 2208 but reports a 1125 x 2001
// mode.
TEST(ScreenStatistic, ScaleResolutionAndZoom) {
    {
        kit::ScopedDeviceProfile scoped(profile(UserInterfaceIdiom::Phone, 375, 667, 3));
        EXPECT_EQ(qdl_scale(kit::Screen::main()), 2);
    }
    kit::ScopedDeviceProfile scoped("phone-736");
    const kit::Screen& screen = kit::Screen::main();
    EXPECT_EQ(qdl_scale(screen), 3);
    // 414 x 736 points times scale 3 is 1242 x 2208, formatted as width "x" height.
    EXPECT_EQ(qdl_getResolution(), "1242x2208");
    EXPECT_EQ(qdl_devicePointSize(), gfx::Size(414, 736));
    EXPECT_FALSE(qdl_isZoomModeOn(screen));

    // Display zoom: the mode is smaller than the panel.
    DeviceProfile zoomed = *DeviceProfile::named("phone-736");
    zoomed.screenSize = {375, 667};
    zoomed.currentModeSize = {1125, 2001};
    // The reference taken above is reused here, so the test expects the main screen object to
    // follow the newly installed profile.
    kit::ScopedDeviceProfile zoom(zoomed);
    EXPECT_TRUE(qdl_isZoomModeOn(screen));
    EXPECT_EQ(qdl_scale(screen), 2);
    EXPECT_EQ(qdl_getResolutionSize(), gfx::Size(1125, 2001));
}

// Parsing reads the first two fields separated by "x" as numbers. Extra fields are ignored and
// fractions are kept. Text with no "x", or with fields that are not numbers, gives 0 x 0. "750x"
// keeps the width and gives height 0, whereas "750" alone gives 0 x 0.
TEST(ScreenStatistic, ParsesResolutionText) {
    const std::pair<const char*, gfx::Size> cases[] = {
        {"750x1334", {750, 1334}},
        {"750x1334x9", {750, 1334}},
        {"1.5x2.25", {1.5, 2.25}},
        {"750", {0, 0}},
        {"", {0, 0}},
        {"abcxdef", {0, 0}},
        {"750x", {750, 0}},
    };
    for (const auto& [text, size] : cases) {
        EXPECT_EQ(qdl_getSizeResolutionFromStringResolustion(text), size) << text;
    }
}

// With portrait bounds of 375 x 667, both portrait orientations return the bounds as they are, and
// the landscape orientations and Unknown return them swapped. After the bounds turn to 667 x 375,
// the width and height helpers read the bounds directly. The size helper still answers 375 x 667
// for Portrait.
TEST(ScreenStatistic, SizesForOrientation) {
    kit::ScopedDeviceProfile scoped("phone-667");
    kit::Screen& screen = kit::Screen::main();
    using O = QDLInterfaceOrientation;
    EXPECT_EQ(qdl_sizeForOrientation(screen, O::Portrait), gfx::Size(375, 667));
    EXPECT_EQ(qdl_sizeForOrientation(screen, O::PortraitUpsideDown), gfx::Size(375, 667));
    EXPECT_EQ(qdl_sizeForOrientation(screen, O::Unknown), gfx::Size(667, 375));
    EXPECT_EQ(qdl_sizeForOrientation(screen, O::LandscapeLeft), gfx::Size(667, 375));
    screen.setBoundsSize({667, 375});
    // The bounds already follow the interface orientation.
    EXPECT_EQ(qdl_widthForOrientation(screen, O::Portrait), 667);
    EXPECT_EQ(qdl_heightForOrientation(screen, O::LandscapeRight), 375);
    EXPECT_EQ(qdl_sizeForOrientation(screen, O::Portrait), gfx::Size(375, 667));
}

} // namespace
