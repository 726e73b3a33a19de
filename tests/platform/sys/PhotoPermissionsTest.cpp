/*
 * Tests a photo-permission object: its status is read again on each call, from the stored value
 * and from whether the library folder can be used, and the library folder falls back to the
 * pictures folder. A request while undecided asks the consent prompt once, on the main thread.
 * Requests made while a question is open join it, and every completion runs off the main thread.
 * Further tests cover a missing prompt, a dismissed prompt and a restricted folder.
 * RecordingPrompt holds the answer for the test to give, and Answers moves each completion onto
 * the main queue so that only main-queue tasks append to its vectors.
 */
#include "platform/sys/PhotoPermissions.h"

#include "PhotoTestSupport.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>

namespace {

using sys::AuthorizationStatus;
using systest::LibraryFolder;
using systest::waitFor;

/// A prompt that records its questions and keeps the answer function for the test to call.
class RecordingPrompt : public sys::ConsentPrompt {
public:
    // Records the question but never answers it, so the request stays open until the test calls or
    // drops the kept answer function.
    void askForPhotoAccess(const std::filesystem::path& folder, Answer answer) override {
        ++questions;
        askedOnMain = base::isMainThread();
        askedFolder = folder;
        pending = std::move(answer);
    }

    int questions = 0;
    bool askedOnMain = false;
    std::filesystem::path askedFolder;
    Answer pending;
};

/// Collects answers, which arrive on worker threads, and hands them to the main loop.
struct Answers {
    std::vector<AuthorizationStatus> statuses;
    std::vector<bool> onMain;

    // The thread is taken when the completion runs, before the hop to the main queue, so onMain
    // reports where the store called back, not where the push happened.
    sys::PhotoPermissions::Completion collector() {
        return [this](AuthorizationStatus status) {
            const bool main = base::isMainThread();
            base::DispatchQueue::main().async([this, status, main] {
                statuses.push_back(status);
                onMain.push_back(main);
            });
        };
    }
};

class PhotoPermissionsTest : public testing::Test {
protected:
    // Pending main-queue tasks capture an Answers that lives on a finished test's stack, so they
    // are dropped here rather than run by a later test.
    void TearDown() override { base::RunLoop::main().discardPendingWork(); }

    LibraryFolder m_library;
};

TEST_F(PhotoPermissionsTest, StatusIsReadFreshAndAnUnusableFolderIsRestricted) {
    auto defaults = std::make_shared<base::UserDefaults>(m_library.temp() / "defaults.json");
    const auto permissions = sys::PhotoPermissions::make(defaults);
    permissions->setLibraryFolder(m_library.root());

    struct Case {
        const char* name;
        std::function<void()> arrange;
        AuthorizationStatus expected;
    };
    // The cases run in order on one shared object, and each builds on the state the one before
    // left. For example, "folder is a file" keeps the Authorized set in "folder missing", and
    // "folder back" expects Authorized again. So an unusable folder reports Restricted without
    // overwriting the stored status.
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, AuthorizationStatus::NotDetermined},
        {"denied", [&] { permissions->setStatus(AuthorizationStatus::Denied); },
         AuthorizationStatus::Denied},
        // Written straight into the defaults (a settings screen): seen at the next question.
        {"authorized elsewhere",
         [&] { defaults->setInteger(3, sys::PhotoPermissions::kStatusKey); },
         AuthorizationStatus::Authorized},
        {"unknown value", [&] { defaults->setInteger(9, sys::PhotoPermissions::kStatusKey); },
         AuthorizationStatus::NotDetermined},
        {"folder missing",
         [&] {
             permissions->setStatus(AuthorizationStatus::Authorized);
             permissions->setLibraryFolder(m_library.temp() / "absent");
         },
         AuthorizationStatus::Restricted},
        {"folder is a file",
         [&] {
             permissions->setLibraryFolder(m_library.write("file.jpg", {1, 2, 3}));
         },
         AuthorizationStatus::Restricted},
        {"folder back", [&] { permissions->setLibraryFolder(m_library.root()); },
         AuthorizationStatus::Authorized},
        {"forgotten", [&] { permissions->setStatus(AuthorizationStatus::NotDetermined); },
         AuthorizationStatus::NotDetermined},
    };
    // Discards any log lines the cases write while they run.
    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(permissions->status(), c.expected);
    }

    // Taking every permission off the folder makes it unreadable for a non-root user. The folder's
    // permissions are put back afterwards so it can be used and removed again.
    if (::geteuid() != 0) { // root reads any folder
        permissions->setStatus(AuthorizationStatus::Authorized);
        std::filesystem::permissions(m_library.root(), std::filesystem::perms::none);
        EXPECT_EQ(permissions->status(), AuthorizationStatus::Restricted);
        std::filesystem::permissions(m_library.root(), std::filesystem::perms::owner_all);
    }
}

TEST_F(PhotoPermissionsTest, TheDefaultFolderIsThePicturesFolder) {
    auto defaults = std::make_shared<base::UserDefaults>(m_library.temp() / "other.json");
    const auto permissions = sys::PhotoPermissions::make(defaults);
    EXPECT_EQ(permissions->libraryFolder(), base::AppFolders::pictures());
    permissions->setLibraryFolder(m_library.root());
    EXPECT_EQ(permissions->libraryFolder(), m_library.root());
    // An empty path clears the setting, and the pictures folder is reported again.
    permissions->setLibraryFolder({});
    EXPECT_EQ(permissions->libraryFolder(), base::AppFolders::pictures());
}

TEST_F(PhotoPermissionsTest, AnUndecidedRequestAsksOnceOnTheMainThreadAndAnswersOffIt) {
    const auto permissions = m_library.permissions(AuthorizationStatus::NotDetermined);
    auto prompt = std::make_shared<RecordingPrompt>();
    permissions->setConsentPrompt(prompt);

    Answers answers;
    permissions->requestAuthorization(answers.collector());
    // The second request arrives while the first question is open, so one question must serve both
    // completions.
    permissions->requestAuthorization(answers.collector()); // joins the open question
    ASSERT_TRUE(waitFor([&] { return prompt->questions > 0; }));
    EXPECT_TRUE(prompt->askedOnMain);
    EXPECT_EQ(prompt->askedFolder, m_library.root());
    EXPECT_TRUE(permissions->isAsking());

    // The user answers from elsewhere, twice (the second answer is ignored).
    std::thread([answer = prompt->pending] {
        answer(true);
        answer(false);
    }).join();
    ASSERT_TRUE(waitFor([&] { return answers.statuses.size() == 2; }));
    EXPECT_EQ(answers.statuses,
              (std::vector<AuthorizationStatus>{AuthorizationStatus::Authorized,
                                                AuthorizationStatus::Authorized}));
    // Neither completion ran on the main thread, even though the question was asked there.
    EXPECT_EQ(answers.onMain, (std::vector<bool>{false, false}));
    EXPECT_EQ(prompt->questions, 1);
    EXPECT_FALSE(permissions->isAsking());
    EXPECT_EQ(permissions->storedStatus(), AuthorizationStatus::Authorized);

    // Decided: answered at once (still off the main thread), without asking.
    permissions->requestAuthorization(answers.collector());
    ASSERT_TRUE(waitFor([&] { return answers.statuses.size() == 3; }));
    EXPECT_EQ(answers.statuses.back(), AuthorizationStatus::Authorized);
    EXPECT_FALSE(answers.onMain.back());
    EXPECT_EQ(prompt->questions, 1);
}

TEST_F(PhotoPermissionsTest, WithoutAPromptTheAnswerIsNoAndItIsLogged) {
    const auto permissions = m_library.permissions(AuthorizationStatus::NotDetermined);
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // The sink may be called from a worker thread, so the mutex guards lines here and while the
    // test reads it below.
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(message);
    });
    Answers answers;
    permissions->requestAuthorization(answers.collector());
    ASSERT_TRUE(waitFor([&] { return !answers.statuses.empty(); }));
    EXPECT_EQ(answers.statuses[0], AuthorizationStatus::Denied);
    EXPECT_EQ(permissions->status(), AuthorizationStatus::Denied);
    std::lock_guard lock(linesMutex);
    ASSERT_FALSE(lines.empty());
    // The first logged line must mention the denial.
    EXPECT_NE(lines[0].find("denied"), std::string::npos);
}

TEST_F(PhotoPermissionsTest, APromptClosedWithoutAnswerStillEndsTheRequest) {
    const auto permissions = m_library.permissions(AuthorizationStatus::NotDetermined);
    auto prompt = std::make_shared<RecordingPrompt>();
    permissions->setConsentPrompt(prompt);
    Answers answers;
    permissions->requestAuthorization(answers.collector());
    ASSERT_TRUE(waitFor([&] { return prompt->questions > 0; }));

    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    // Destroying the kept answer function without calling it must still end the request. The
    // completion then gets NotDetermined, and isAsking turns false.
    prompt->pending = nullptr; // the dialog went away unanswered
    ASSERT_TRUE(waitFor([&] { return !answers.statuses.empty(); }));
    EXPECT_EQ(answers.statuses[0], AuthorizationStatus::NotDetermined);
    EXPECT_FALSE(permissions->isAsking());

    // The question can be put again.
    permissions->requestAuthorization(answers.collector());
    ASSERT_TRUE(waitFor([&] { return prompt->questions == 2; }));
    // The second question is answered no, which the second completion reports as Denied.
    prompt->pending(false);
    ASSERT_TRUE(waitFor([&] { return answers.statuses.size() == 2; }));
    EXPECT_EQ(answers.statuses[1], AuthorizationStatus::Denied);
}

TEST_F(PhotoPermissionsTest, ARestrictedLibraryIsNotAskedAbout) {
    const auto permissions = m_library.permissions(AuthorizationStatus::NotDetermined);
    // The folder does not exist, so the request ends Restricted without the prompt being asked.
    permissions->setLibraryFolder(m_library.temp() / "absent");
    auto prompt = std::make_shared<RecordingPrompt>();
    permissions->setConsentPrompt(prompt);
    Answers answers;
    permissions->requestAuthorization(answers.collector());
    ASSERT_TRUE(waitFor([&] { return !answers.statuses.empty(); }));
    EXPECT_EQ(answers.statuses[0], AuthorizationStatus::Restricted);
    EXPECT_EQ(prompt->questions, 0);
}

} // namespace
