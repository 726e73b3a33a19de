/*
 * Checks that imageNamed picks the file that matches the current device's screen class and the
 * requested height mode, and that it falls back to the named-image lookup. Checks that
 * fileNameForImage puts the suffix before the extension. The fixture writes square PNGs 2, 4, 6
 * and 8 pixels wide into a temporary catalog, so the pixel width of a loaded image shows which
 * file was chosen. Each case installs its device profile only for its own loop pass.
 */
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "ui/UIImage+QDLScreenResolution.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

// Fills a side by side square with one colour and returns the encoded PNG bytes as a string for
// TempDir::write.
std::string png(int side, const gfx::Color& color) {
    gfx::BitmapContext context(side, side);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({0, 0, static_cast<double>(side), static_cast<double>(side)});
    const auto bytes = gfx::encodePng(context.makeImage());
    return {bytes->begin(), bytes->end()};
}

class ScreenResolutionImageTest : public testing::Test {
protected:
    ScreenResolutionImageTest() {
        m_dir.write("icons/pic.png", png(2, gfx::Color(1, 0, 0)));
        m_dir.write("icons/pic@2x.png", png(4, gfx::Color(0, 0, 1)));
        m_dir.write("icons/pic-568h@2x.png", png(6, gfx::Color(0, 1, 0)));
        m_dir.write("icons/only2x@2x.png", png(8, gfx::Color(0, 0, 1)));
        // A 5 by 5 drawing. Loaded at scale 2 it gives the 10 pixels expected by the drawing case.
        m_dir.write("icons/vec.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="5" )"
                                     R"(height="5"><rect width="5" height="5"/></svg>)");
    }

    testsupport::TempDir m_dir;
    kit::ScopedNamedImageCatalog m_catalog{m_dir.path()};
};

// A 375 by 812 screen, a height that matches none of the named phone profiles.
kit::DeviceProfile phone812() {
    kit::DeviceProfile p = kit::DeviceProfile::defaultProfile();
    p.screenSize = {375, 812};
    return p;
}

// pixels is the expected pixel width, with 0 for a null image. scale is checked only when an image
// was found.
struct Case {
    const char* description;
    kit::DeviceProfile device;
    const char* name;
    QDLImageHeight height;
    int pixels;
    double scale;
};

TEST_F(ScreenResolutionImageTest, PicksTheFileForTheScreenClass) {
    const auto named = [](const char* n) { return *kit::DeviceProfile::named(n); };
    const Case cases[] = {
        {"3.5-inch", named("phone-480"), "pic", QDLImageHeight::Exact, 4, 2},
        {"4-inch, own height", named("phone-568"), "pic", QDLImageHeight::Exact, 6, 2},
        {"4-inch, shared", named("phone-568"), "pic", QDLImageHeight::Shared, 4, 2},
        {"with extension", named("phone-568"), "pic.png", QDLImageHeight::Exact, 6, 2},
        // No -667h@2x file: the plain name next, without trying @2x.
        {"4.7-inch, own height", named("phone-667"), "pic", QDLImageHeight::Exact, 2, 1},
        {"4.7-inch, shared", named("phone-667"), "pic", QDLImageHeight::Shared, 4, 2},
        // @3x missing: @2x.
        {"5.5-inch", named("phone-736"), "pic", QDLImageHeight::Exact, 4, 2},
        // Other heights take the first suffix.
        {"812 points", phone812(), "pic", QDLImageHeight::Exact, 4, 2},
        // A pad asks the named-image lookup directly (the screen's own @2x file).
        {"pad", named("pad"), "pic", QDLImageHeight::Exact, 4, 2},
        // Nothing found by suffix: the named-image lookup.
        {"fallback to the lookup", named("phone-667"), "only2x", QDLImageHeight::Exact, 8, 2},
        {"fallback to a drawing", named("phone-568"), "vec", QDLImageHeight::Exact, 10, 2},
        {"missing", named("phone-568"), "nothing", QDLImageHeight::Exact, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        kit::ScopedDeviceProfile scoped(c.device);
        // For example, the 568 profile with Exact loads the 6-pixel -568h@2x file at scale 2. With
        // Shared it skips that file and takes the 4-pixel @2x one.
        const gfx::Image image = imageNamed(c.name, c.height);
        EXPECT_EQ(image.pixelWidth(), c.pixels);
        if (!image.isNull()) {
            EXPECT_EQ(image.scale(), c.scale);
        }
    }
}

TEST_F(ScreenResolutionImageTest, FileNamesInsertTheSuffixBeforeTheExtension) {
    // Shows nullopt as "-" so that a missing result compares like a file name.
    const auto name = [](std::optional<std::filesystem::path> p) {
        return p ? p->filename().string() : std::string("-");
    };
    EXPECT_EQ(name(fileNameForImage("pic.png", "@2x")), "pic@2x.png");
    EXPECT_EQ(name(fileNameForImage("pic", "-568h@2x")), "pic-568h@2x.png");
    EXPECT_EQ(name(fileNameForImage("pic", "")), "pic.png");
    EXPECT_EQ(name(fileNameForImage("pic", "@3x")), "-");
    EXPECT_EQ(name(fileNameForImage("../icons/pic", "")), "-");
}

} // namespace
