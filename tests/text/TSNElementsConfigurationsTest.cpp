/*
 * Tests that TSNElementsConfigurations writes the default active color, font and alignment into
 * user defaults when it is created. Setter changes stay in memory until the
 * application-did-enter-background notification is posted on the center it was given. Stored
 * values that cannot be read or resolved are replaced by the defaults. Each test starts from a
 * fresh temporary directory, so defaults.json is absent at first.
 */
#include "text/TSNElementsConfigurations.h"
#include "text/TSNDefaultElementText.h"

#include "tests/platform/typeset/TypesetTestSupport.h"
#include "tests/support/TempDir.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Bytes.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory and notification center, so no stored value or
// observer carries over from another test.
class ActiveStyle : public testing::Test {
protected:
    std::filesystem::path file() const { return m_dir / "defaults.json"; }

    testsupport::TempDir m_dir;
    base::NotificationCenter m_center;
};

TEST_F(ActiveStyle, DefaultsAreWrittenAtCreation) {
    base::UserDefaults defaults(file());
    const TSNElementsConfigurations configs(defaults, m_center);
    EXPECT_EQ(configs.activeColor(), gfx::Color::white());
    EXPECT_EQ(configs.activeFontName(), "GubiaRegular");
    EXPECT_EQ(configs.activeAlignment(), 1);
    EXPECT_EQ(defaults.integerForKey("active_text_alignment_key"), 1);
    EXPECT_EQ(defaults.stringForKey("active_font_key"), "GubiaRegular");
    EXPECT_TRUE(defaults.dataForKey("active_color_key"));
}

TEST_F(ActiveStyle, EnteringTheBackgroundStoresWhatTheNextLaunchReads) {
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    const gfx::Color teal(0.1, 0.6, 0.55, 1);
    {
        base::UserDefaults defaults(file());
        TSNElementsConfigurations configs(defaults, m_center);
        configs.setActiveColor(teal);
        configs.setActiveFontName(typeset_test::kDisplay);
        configs.setActiveAlignment(2);
        // The setters alone do not write.
        EXPECT_EQ(defaults.integerForKey("active_text_alignment_key"), 1);
        // Only after this post may the stored alignment differ from 1, which the check just above
        // proves it still was.
        m_center.post(base::kApplicationDidEnterBackgroundNotification);
    }
    // The inner block has ended, so a new store on the same file has to read back what the
    // notification caused to be written.
    base::UserDefaults reopened(file());
    const TSNElementsConfigurations next(reopened, m_center);
    EXPECT_EQ(next.activeColor(), teal);
    EXPECT_EQ(next.activeFontName(), typeset_test::kDisplay);
    EXPECT_EQ(next.activeAlignment(), 2);
}

TEST_F(ActiveStyle, UnreadableValuesFallBackToTheDefaults) {
    {
        base::UserDefaults defaults(file());
        // Bytes that cannot be decoded as a color, and a font name that resolves to no face; the
        // block closes this store before the file is reopened.
        defaults.setData(base::bytesFromString("not an archive"), "active_color_key");
        defaults.setString("NoSuchFont-Anywhere", "active_font_key");
    }
    base::UserDefaults defaults(file());
    TSNElementsConfigurations configs(defaults, m_center);
    EXPECT_EQ(configs.activeColor(), gfx::Color::white());
    EXPECT_EQ(configs.activeFontName(), "GubiaRegular");
    // The setter keeps unresolvable names out too.
    configs.setActiveFontName("AnotherMissingFont");
    EXPECT_EQ(configs.activeFontName(), "GubiaRegular");
}

TEST(DefaultElementText, IsTwoLines) {
    // The newline splits the default text into two lines.
    EXPECT_EQ(TSNDefaultElementText(), "Double Tap\nto Edit Text");
}

} // namespace
