#include "analytics/CrashReporter.h"

#include "tests/support/TempDir.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

using analytics::CrashReporter;

/// Writes a report in the handler's own format, as a crash would have.
__attribute__((noinline)) void crashReporterTestFrame(int signal) {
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
        big << std::string(CrashReporter::kMaxReportBytes + 1, 'x');
    }
    analyticstest::LogCapture log;
    EXPECT_EQ(CrashReporter::takePendingReport(temp.path()), "");
    EXPECT_EQ(log.linesContaining("unreadable crash report").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(temp / CrashReporter::kReportFileName));
}

TEST(CrashReporterTest, GarbageInAReportGivesItsLinesBackWithoutFrames) {
    const auto text =
        CrashReporter::symbolise("version x\nsignal 6\nbacktrace\nzz\nmaps\nnonsense\n");
    EXPECT_EQ(text.rfind("version x, signal 6", 0), 0u) << text;
}

} // namespace
