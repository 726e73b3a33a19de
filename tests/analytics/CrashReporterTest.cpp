/*
 * Tests the crash reporter's cycle. install prepares a folder and a test hook writes a report
 * there as a crash would; takePendingReport then reads and symbolises it, logs one "crash" line
 * and moves the file into an archive folder, so a second take returns an empty string. Other tests
 * cover a report too large to read, the background take that answers through a callback off the
 * main thread, and symbolising malformed text. They also check the caps on frames and symboliser
 * runs, and the pruning of the archive to its newest files.
 */
#include "analytics/CrashReporter.h"

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "tests/support/TempDir.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using analytics::CrashReporter;

/// Writes a report in the handler's own format, as a crash would have.
__attribute__((noinline)) void crashReporterTestFrame(int signal) {
    // noinline keeps this function as a frame of its own, so the written backtrace holds a frame
    // from the test program.
    CrashReporter::writeReportForTesting(signal);
}

TEST(CrashReporterTest, AReportIsShownOnceSymbolisedAndThenPutAside) {
    testsupport::TempDir temp;
    ASSERT_TRUE(CrashReporter::install(temp.path(), "1.0 (7)"));
    crashReporterTestFrame(SIGSEGV);
    ASSERT_TRUE(std::filesystem::exists(temp / CrashReporter::kReportFileName));

    analyticstest::LogCapture log;
    const auto shown = CrashReporter::takePendingReport(temp.path());
    EXPECT_NE(shown.find("version 1.0 (7)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("signal 11"), std::string::npos) << shown;
    EXPECT_NE(shown.find("thread "), std::string::npos) << shown;
    // Frames name their module and offset; this test program's frames are in it.
    EXPECT_NE(shown.find("test_analytics+0x"), std::string::npos) << shown;
    EXPECT_EQ(log.linesContaining("the last run crashed").size(), 1u);

    // Moved aside: the next launch shows nothing.
    EXPECT_FALSE(std::filesystem::exists(temp / CrashReporter::kReportFileName));
    // Exactly one file has been archived, the report just shown.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(temp / CrashReporter::kArchiveFolderName),
                      std::filesystem::directory_iterator()),
        1);
    EXPECT_EQ(CrashReporter::takePendingReport(temp.path()), "");
}

TEST(CrashReporterTest, AReportThatCannotBeReadIsPutAsideWithOneLine) {
    testsupport::TempDir temp;
    {
        std::ofstream big(temp / CrashReporter::kReportFileName, std::ios::binary);
        // One byte over kMaxReportBytes makes the report unreadable. It must still leave its place
        // so that it is not met again.
        big << std::string(CrashReporter::kMaxReportBytes + 1, 'x');
    }
    analyticstest::LogCapture log;
    EXPECT_EQ(CrashReporter::takePendingReport(temp.path()), "");
    EXPECT_EQ(log.linesContaining("unreadable crash report").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(temp / CrashReporter::kReportFileName));
}

/// A report as the handler writes it, without frames.
void writeFramelessReport(const std::filesystem::path& folder) {
    // The sections come in the handler's order: version, signal, thread, backtrace, maps. Nothing
    // sits between backtrace and maps, so there are no frames.
    std::ofstream(folder / CrashReporter::kReportFileName)
        << "version 2.0 (9)\nsignal 11\nthread 42\nbacktrace\nmaps\n";
}

// The launch takes the last run's report off the main thread; it is still shown once, even when
// two takers race for it.
TEST(CrashReporterTest, AReportTakenInTheBackgroundIsShownOnceOffTheMainThread) {
    testsupport::TempDir temp;
    writeFramelessReport(temp.path());
    std::mutex mutex;
    std::vector<std::string> shownLines;
    bool shownOnMain = false;
    // The sink keeps only "crash" lines and records whether any of them was logged on the main
    // thread.
    const base::ScopedLogSink sink(
        [&](base::LogLevel, std::string_view category, std::string_view message) {
            if (category == "crash") {
                const std::lock_guard lock(mutex);
                shownLines.emplace_back(message);
                shownOnMain = shownOnMain || base::isMainThread();
            }
        });
    auto answers = std::make_shared<std::vector<std::string>>();
    // Two takers race for one report. Exactly one must get its text, and the other gets an empty
    // string.
    for (int taker = 0; taker < 2; ++taker) {
        CrashReporter::takePendingReportInBackground(
            temp.path(), [answers](const std::string& text) { answers->push_back(text); });
    }
    ASSERT_TRUE(base::RunLoop::main().runUntil([answers] { return answers->size() == 2; }));

    // An empty string sorts first, so front() is the losing taker and back() the winner.
    std::sort(answers->begin(), answers->end());
    EXPECT_EQ(answers->front(), "");
    // The header lines come back joined by ", ".
    EXPECT_EQ(answers->back().rfind("version 2.0 (9), signal 11, thread 42", 0), 0u)
        << answers->back();
    const std::lock_guard lock(mutex);
    ASSERT_EQ(shownLines.size(), 1u);
    EXPECT_EQ(shownLines.front().rfind("the last run crashed: version 2.0 (9)", 0), 0u);
    EXPECT_FALSE(shownOnMain);
    EXPECT_FALSE(std::filesystem::exists(temp / CrashReporter::kReportFileName));
}

TEST(CrashReporterTest, WithoutAReportTheBackgroundTakeAnswersEmpty) {
    testsupport::TempDir temp;
    std::optional<std::string> answer;
    CrashReporter::takePendingReportInBackground(
        temp.path(), [&answer](const std::string& text) { answer = text; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&answer] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "");
    EXPECT_FALSE(std::filesystem::exists(temp / CrashReporter::kArchiveFolderName));
}

TEST(CrashReporterTest, GarbageInAReportGivesItsLinesBackWithoutFrames) {
    const auto text =
        CrashReporter::symbolise("version x\nsignal 6\nbacktrace\nzz\nmaps\nnonsense\n");
    EXPECT_EQ(text.rfind("version x, signal 6", 0), 0u) << text;
}

// Symbolising used to cost (frames) x (map lines) and one addr2line run per module: seconds for a
// report within the size cap. Only the handler's number of frames is read, and addr2line runs for
// a few modules at most.
TEST(CrashReporterTest, SymbolisingIsBoundedWhateverTheReportHolds) {
    std::ostringstream report;
    report << "version x\nsignal 11\nbacktrace\n";
    constexpr int kFrames = 3000;
    for (int index = 0; index < kFrames; ++index) {
        // Frame i sits at 0x100010 plus i times 0x1000. The maps below give each frame its own
        // module, so for example frame 0 falls in lib0.so at offset 0x10.
        report << std::hex << "0x" << (0x100000 + index * 0x1000 + 0x10) << std::dec << '\n';
    }
    report << "maps\n";
    for (int index = 0; index < kFrames; ++index) {
        report << std::hex << (0x100000 + index * 0x1000) << '-' << (0x101000 + index * 0x1000)
               << std::dec << " r-xp 00000000 00:00 0 /nonexistent/lib" << index << ".so\n";
    }
    const auto runsBefore = CrashReporter::symboliserRunsForTesting();
    const auto text = CrashReporter::symbolise(report.str());
    // Only the runs made during this call are counted, and they must not exceed
    // kMaxSymbolisedModules, although 3000 modules are mapped.
    EXPECT_LE(CrashReporter::symboliserRunsForTesting() - runsBefore,
              CrashReporter::kMaxSymbolisedModules);
    std::size_t frames = 0;
    // Each frame line starts with a newline, two spaces and "#", so counting that pattern counts
    // the frames shown.
    for (std::size_t at = text.find("\n  #"); at != std::string::npos;
         at = text.find("\n  #", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, CrashReporter::kMaxSymbolisedFrames);
    EXPECT_NE(text.find("lib0.so+0x10"), std::string::npos) << text.substr(0, 200);
    // The frames beyond the cap are summed up in one note, 3000 minus kMaxSymbolisedFrames.
    EXPECT_NE(text.find("(" + std::to_string(kFrames - CrashReporter::kMaxSymbolisedFrames) +
                        " more frames left out)"),
              std::string::npos);
}

// The folder of shown reports keeps the newest few, not one per crash for ever.
TEST(CrashReporterTest, OnlyTheNewestShownReportsAreKept) {
    testsupport::TempDir temp;
    const auto archive = temp / CrashReporter::kArchiveFolderName;
    std::filesystem::create_directories(archive);
    // The seven old files are dated a day back, one minute apart, so old-6 is the newest.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int index = 0; index < 7; ++index) {
        const auto file = archive / ("old-" + std::to_string(index) + ".txt");
        std::ofstream(file) << "version old\n";
        std::filesystem::last_write_time(file, old + std::chrono::minutes(index));
    }
    // Taking this report adds a "crash-" file to the archive, which is then pruned down to
    // kMaxArchivedReports files.
    std::ofstream(temp / CrashReporter::kReportFileName) << "version new\nsignal 6\nbacktrace\n";
    EXPECT_NE(CrashReporter::takePendingReport(temp.path()), "");
    std::vector<std::string> kept;
    for (const auto& item : std::filesystem::directory_iterator(archive)) {
        kept.push_back(item.path().filename().string());
    }
    // "crash-" sorts before "old-", so after sorting the report just shown comes first.
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), CrashReporter::kMaxArchivedReports);
    EXPECT_EQ(kept.front().rfind("crash-", 0), 0u) << "the report just shown";
    EXPECT_EQ(std::vector<std::string>(kept.begin() + 1, kept.end()),
              (std::vector<std::string>{"old-3.txt", "old-4.txt", "old-5.txt", "old-6.txt"}));
}

} // namespace
