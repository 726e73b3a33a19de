// Linked into every test program.
//
// A test may end while a pool worker still runs a job it started (a font sample drawn on a low
// lane, a thumbnail written). After the last test, background work is stopped before the exit
// destroys the statics such a job may still be using (see platform/base/ProcessEnd.h); without
// this, the job read freed caches while the process ended.

#include "platform/base/ProcessEnd.h"

#include <gtest/gtest.h>

namespace {

class TestProgramEnd : public ::testing::EmptyTestEventListener {
    // Once, after every repetition of every test.
    void OnTestProgramEnd(const ::testing::UnitTest&) override { base::endBackgroundWork(); }
};

const bool g_testProgramEndInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestProgramEnd);
    return true;
}();

} // namespace
