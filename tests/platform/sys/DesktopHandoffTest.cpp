// Outside programs run with an argument vector and a pipe; the mail program is handed off and
// never killed; hand-off files are private, unique, whole, and removed together.

#include "platform/base/AppFolders.h"
#include "platform/sys/ChildProcess.h"
#include "platform/sys/DesktopServices.h"
#include "platform/base/Files.h"
#include "platform/sys/HandoffFiles.h"
#include "platform/sys/OperatingSystem.h"
#include "tests/support/HandOffProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Settle.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

TEST(ChildProcess, ArgumentsAreNotInterpretedAndInputArrivesThroughThePipe) {
    testsupport::TempDir temp;
    const auto file = temp.write("data.bin", "exact bytes; $(not run) `nor this`");
    const std::string same = "exact bytes; $(not run) `nor this`";
    const std::string other = "other bytes";
    const auto asBytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    EXPECT_TRUE(
        sys::ChildProcess::run({"cmp", "-s", "-", file.string()}, asBytes(same)).succeeded());
    const auto differs = sys::ChildProcess::run({"cmp", "-s", "-", file.string()}, asBytes(other));
    EXPECT_TRUE(differs.started);
    EXPECT_EQ(differs.exitStatus, 1);
    // A file name with shell characters is one argument.
    EXPECT_FALSE(
        sys::ChildProcess::run({"test", "-e", (temp / "x; touch y").string()}).succeeded());
    EXPECT_FALSE(std::filesystem::exists("y"));

    const auto missing = sys::ChildProcess::run({"no-such-program-tsn"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.errorText, "no-such-program-tsn is not installed");

    const auto slow = sys::ChildProcess::run({"sleep", "5"}, std::nullopt, 0.2);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.succeeded());
}

TEST(ChildProcess, InputIsFedWithinTheTimeLimitAndMustBeReadWhole) {
    // The default disposition, so a SIGPIPE raised by feeding would end this test program.
    struct sigaction previous {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &byDefault, &previous), 0);

    const std::vector<std::uint8_t> large(4u << 20, 'x');
    const std::vector<std::uint8_t> small{'a', 'b', 'c'};
    // A program that never reads: the limit holds while its input waits in the pipe.
    const auto stalled = sys::ChildProcess::run({"sleep", "3"}, std::span(large), 0.3);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_FALSE(stalled.succeeded());

    // Exiting at once without reading, with more input than the pipe holds and with less.
    for (const auto* input : {&large, &small}) {
        const auto unread = sys::ChildProcess::run({"true"}, std::span(*input));
        EXPECT_TRUE(unread.started);
        EXPECT_EQ(unread.exitStatus, 0);
        EXPECT_TRUE(unread.inputUnread) << input->size();
        EXPECT_FALSE(unread.succeeded()) << input->size();
    }
    // Read whole, however large; empty input is read whole too.
    EXPECT_TRUE(sys::ChildProcess::run({"wc", "-c"}, std::span(large)).succeeded());
    EXPECT_TRUE(sys::ChildProcess::run({"cat"}, std::span<const std::uint8_t>()).succeeded());

    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

/// The state letter of process `pid` ("R", "S", "D", "Z"...), '?' once it is gone.
char handedOffProcessState(int pid) {
    const auto stat = base::Files::readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    const std::string text = stat ? std::string(stat->begin(), stat->end()) : "";
    const auto paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

TEST(ChildProcess, AHandOffStillRunningIsLeftRunningAndAQuickFailureIsReported) {
    // The person's program in the foreground of the hand-off: never killed. It runs until the
    // test lets it go.
    testsupport::HandOffProgram composerProgram("tsn-composer");
    const auto composer = sys::ChildProcess::handOff({"tsn-composer"}, 0.1);
    EXPECT_TRUE(composer.stillRunning);
    EXPECT_TRUE(composer.handedOff());
    EXPECT_FALSE(composer.timedOut);
    ASSERT_GT(composer.runningPid, 0);
    // Alive, in whatever state a loaded machine holds it (running, waiting for a core, asleep):
    // neither ended (a zombie, or dead) nor reaped already.
    const char state = handedOffProcessState(composer.runningPid);
    EXPECT_TRUE(state != '?' && state != 'Z' && state != 'X' && state != 'x')
        << "state " << state << ": the program ended right after the hand-off";
    // A kill at any moment, however late it takes effect, keeps it from its end.
    EXPECT_TRUE(composerProgram.letGoAndWaitForItsEnd()) << "the hand-off killed the program";

    // A quick failure is waited for as long as it takes to come, not cut short by the time
    // limit of a hand-off.
    const auto missing =
        sys::ChildProcess::handOff({"sh", "-c", "exit 3"}, testsupport::kWorkLimitSeconds);
    EXPECT_FALSE(missing.stillRunning);
    EXPECT_EQ(missing.exitStatus, 3);
    EXPECT_FALSE(missing.handedOff());
    EXPECT_TRUE(sys::ChildProcess::handOff({"true"}).handedOff());
    EXPECT_FALSE(sys::ChildProcess::handOff({"no-such-program-tsn"}).handedOff());
}

TEST(DesktopServices, TheMailProgramOutlivesTheHandOffAndIsNeverKilled) {
    testsupport::HandOffProgram mailProgram("xdg-email");
    testsupport::TempDir temp;
    const auto picture = temp.write("picture.jpg", "not really a picture");
    const auto result = sys::DesktopServices::system()->mail(picture, "Subject", "Body");
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(mailProgram.started());
    EXPECT_TRUE(mailProgram.letGoAndWaitForItsEnd()) << "the mail program was killed";
}

TEST(OperatingSystem, NamedAsItsReleaseFileNamesIt) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"NAME=\"Odd \\\"quoted\\\" one\"\nVERSION_ID=1\n", "Odd \"quoted\" one 1"},
        {"NAME=\"Evil\x1b[2J\rname\"\n", "Evil[2Jname"},
        {"VERSION_ID=3\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::OperatingSystem::fromOsRelease(c.text), c.expected) << c.text;
    }
    const auto longName = "NAME=" + std::string(500, 'x');
    EXPECT_EQ(sys::OperatingSystem::fromOsRelease(longName).size(),
              sys::OperatingSystem::kMaxLength);
    EXPECT_FALSE(sys::OperatingSystem::nameAndVersion().empty());
}

TEST(HandoffFiles, PrivateUniqueAndRemovedTogether) {
    testsupport::TempDir temp;
    testsupport::ScopedEnvironment environment;
    environment.set("TMPDIR", temp.path().string());
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const auto first = sys::HandoffFiles::write("picture", ".jpg", bytes);
    const auto second = sys::HandoffFiles::write("picture", ".jpg", bytes);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), sys::HandoffFiles::folder());
    EXPECT_EQ(first->parent_path().parent_path(), base::AppFolders::temporary());
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 3);
    EXPECT_FALSE(sys::HandoffFiles::write("../escape", ".jpg", bytes));
    EXPECT_FALSE(sys::HandoffFiles::write("picture", "/x", bytes));

    const auto folder = sys::HandoffFiles::folder();
    sys::HandoffFiles::removeAll();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(sys::HandoffFiles::write("picture", ".jpg", bytes)); // a new folder
    sys::HandoffFiles::removeAll();
}

} // namespace
