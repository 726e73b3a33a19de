// The first-session flags over simulated launches: each launch makes a new manager over the same
// stored defaults.

#include "app/TSNUserSessionManager.h"

#include "platform/base/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One simulated launch: the build string handed to the manager and the two flags it must answer.
struct Launch {
    std::string build;
    bool firstSession;
    bool versionFirstSession;
};

struct SessionCase {
    const char* name;
    /// Booleans stored before the first launch.
    std::vector<std::string> storedYes;
    std::vector<Launch> launches;
};

class SessionFlags : public testing::TestWithParam<SessionCase> {};

// Each launch builds a new manager over the same defaults. The flags reflect the keys as stored
// before that launch, and the manager then marks both keys.
TEST_P(SessionFlags, FollowTheStoredKeys) {
    const auto& param = GetParam();
    testsupport::TempDir temp;
    base::UserDefaults defaults(temp / "defaults.json");
    for (const auto& key : param.storedYes) {
        defaults.setBool(true, key);
    }
    for (std::size_t i = 0; i < param.launches.size(); ++i) {
        const auto& launch = param.launches[i];
        const TSNUserSessionManager manager(defaults, launch.build);
        EXPECT_EQ(manager.isFirstSession(), launch.firstSession) << "launch " << i;
        EXPECT_EQ(manager.isCurrentVersionFirstSession(), launch.versionFirstSession)
            << "launch " << i;
        // Both keys are marked at every launch.
        EXPECT_TRUE(defaults.boolForKey("first_session_did_expire"));
        // The version key ends with the build, so build "8" writes
        // first_session_did_expire_for_version_8, separate from build 7's key.
        EXPECT_TRUE(defaults.boolForKey("first_session_did_expire_for_version_" + launch.build));
    }
    // The tutorial key is only read.
    EXPECT_EQ(defaults.objectForKey("kDoubleTapTutorial").has_value(),
              std::find(param.storedYes.begin(), param.storedYes.end(), "kDoubleTapTutorial") !=
                  param.storedYes.end());
}

// NewBuild: with build 7's keys stored, build 8 is not a first session but is a first session for
// its version. A later return to 7 finds its key already set. TutorialSeen: the tutorial key alone
// makes the first launch not a first session.
INSTANTIATE_TEST_SUITE_P(
    Launches, SessionFlags,
    testing::Values(SessionCase{"FreshThenSecond", {}, {{"7", true, true}, {"7", false, false}}},
                    SessionCase{"TutorialSeenOnAnOlderRelease",
                                {"kDoubleTapTutorial"},
                                {{"7", false, true}, {"7", false, false}}},
                    SessionCase{
                        "NewBuild",
                        {"first_session_did_expire", "first_session_did_expire_for_version_7"},
                        {{"8", false, true}, {"8", false, false}, {"7", false, false}}}),
    [](const testing::TestParamInfo<SessionCase>& param) { return std::string(param.param.name); });

// resetForTesting injects these defaults. sharedManager answers the same object every time, and
// the closing reset without arguments drops the injected defaults.
TEST(SessionFlags, TheSharedManagerComputesOncePerProcess) {
    testsupport::TempDir temp;
    auto defaults = std::make_shared<base::UserDefaults>(temp / "defaults.json");
    TSNUserSessionManager::resetForTesting(defaults);
    auto& first = TSNUserSessionManager::sharedManager();
    EXPECT_TRUE(first.isFirstSession());
    // Later reads in the same process keep the launch's answer although the keys are now set.
    EXPECT_TRUE(TSNUserSessionManager::sharedManager().isFirstSession());
    EXPECT_EQ(&first, &TSNUserSessionManager::sharedManager());
    TSNUserSessionManager::resetForTesting();
}

} // namespace
