/*
 * Checks LaunchArguments::parse against a table of argument lists. For the Run cases only, it also
 * checks the device profile, launch URL and loopback flag that parsing yields. Every case checks
 * that an error message appears exactly when parsing fails. Separate tests check that an unknown
 * device's error names both the device and every built-in profile, that fileURL makes a relative
 * path absolute against the current folder, and that the usage text describes the Alt mirror
 * gesture.
 */
#include "app/LaunchArguments.h"
#include "platform/base/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Action = LaunchArguments::Action;

struct ParseCase {
    std::vector<std::string> arguments;
    Action action;
    std::string device;
    std::optional<std::string> url;
    // Defaults to false so that only the case passing the flag has to state it.
    bool allowLoopbackHttp = false;
};

class LaunchArgumentsParse : public testing::TestWithParam<ParseCase> {};

TEST_P(LaunchArgumentsParse, GivesActionDeviceAndURL) {
    const ParseCase& c = GetParam();
    const LaunchArguments parsed = LaunchArguments::parse(c.arguments);
    // The parse error is printed on a mismatch, which explains an unexpected Fail.
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    // Profile, URL and flag are compared only for Run; help, version and failure cases leave them
    // unchecked.
    if (c.action == Action::Run) {
        EXPECT_EQ(parsed.profile.name, c.device);
        EXPECT_EQ(parsed.launchURL, c.url);
        EXPECT_EQ(parsed.allowLoopbackHttp, c.allowLoopbackHttp);
    }
    // Every action other than Fail, ShowHelp and ShowVersion included, must leave error empty.
    EXPECT_EQ(parsed.error.empty(), c.action != Action::Fail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArgumentsParse,
    testing::Values(ParseCase{{}, Action::Run, "phone-667", std::nullopt},
                    ParseCase{{"--device", "pad"}, Action::Run, "pad", std::nullopt},
                    ParseCase{{"--device=phone-480", "/tmp/a b.jpg"},
                              Action::Run,
                              "phone-480",
                              "file:///tmp/a%20b.jpg"},
                    ParseCase{{"/tmp/x/../p.png"}, Action::Run, "phone-667", "file:///tmp/p.png"},
                    ParseCase{{"file:///tmp/p.png"}, Action::Run, "phone-667", "file:///tmp/p.png"},
                    ParseCase{
                        {"--", "/tmp/-odd.jpg"}, Action::Run, "phone-667", "file:///tmp/-odd.jpg"},
                    ParseCase{{"--help", "--device", "nope"}, Action::ShowHelp, "", std::nullopt},
                    ParseCase{{"-h"}, Action::ShowHelp, "", std::nullopt},
                    ParseCase{{"--allow-loopback-http", "/tmp/p.png"},
                              Action::Run,
                              "phone-667",
                              "file:///tmp/p.png",
                              true},
                    ParseCase{{"--version", "/tmp/a.jpg"}, Action::ShowVersion, "", std::nullopt},
                    ParseCase{{"--device"}, Action::Fail, "", std::nullopt},
                    ParseCase{{"--device", "phone-999"}, Action::Fail, "", std::nullopt},
                    ParseCase{{"--verbose"}, Action::Fail, "", std::nullopt},
                    ParseCase{{"/tmp/a.jpg", "/tmp/b.jpg"}, Action::Fail, "", std::nullopt},
                    ParseCase{{""}, Action::Fail, "", std::nullopt}));

TEST(LaunchArguments, UnknownDeviceErrorListsEveryProfile) {
    const LaunchArguments parsed = LaunchArguments::parse({"--device", "watch"});
    ASSERT_EQ(parsed.action, Action::Fail);
    EXPECT_NE(parsed.error.find("watch"), std::string::npos);
    // Compared against DeviceProfile::builtIn(), so the test follows any change to the profile
    // list.
    for (const auto& profile : kit::DeviceProfile::builtIn()) {
        EXPECT_NE(parsed.error.find(profile.name), std::string::npos) << profile.name;
    }
}

TEST(LaunchArguments, RelativePathBecomesAbsoluteFileURL) {
    // Built the way fileURL is expected to build it: the current folder joined with the name,
    // percent-encoded with the URL path character set.
    const std::string expected = (std::filesystem::current_path() / "photo.jpg").string();
    EXPECT_EQ(LaunchArguments::fileURL("photo.jpg"),
              "file://" + base::percentEncode(expected, base::CharacterSet::urlPathAllowed()));
}

TEST(LaunchArguments, UsageSaysAltMirrorsAboutTheViewUnderTheMouse) {
    // The second finger is mirrored about the centre of the view where the drag began, not
    // about the window's centre (which would put it on the panel column beside the photo).
    std::string text = LaunchArguments::usage("tessivane");
    // Newlines become spaces so the phrase is found even where usage wraps it across lines.
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("mirrored about the centre of the view under the mouse"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("window centre"), std::string::npos) << text;
}

} // namespace
