#pragma once

// A stand-in for an outside program that a hand-off starts (the mail program): a script of the
// program's name in a folder of its own, put first in PATH for the test. Started, it writes its
// process id, waits until the test lets it go (so it outlives any wait of the code under test),
// then writes "done" and exits. The test lets it go and waits for it to exit: a program killed by
// the code never writes "done", and no script outlives its test.

#include "platform/base/Files.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Settle.h"
#include "tests/support/TempDir.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class HandOffProgram {
public:
    /// `name`: what the code looks up in PATH ("xdg-email").
    explicit HandOffProgram(const std::string& name) {
        const auto folder = m_folder.path();
        // Let go by the test, or after 60 s at most when the test never does.
        m_folder.write(name, "#!/bin/sh\n"
                             "echo $$ > '" + (folder / "pid").string() + "'\n"
                             "i=0\n"
                             "while [ ! -e '" + (folder / "go").string() + "' ] && [ $i -lt 1200 ]; do\n"
                             "  sleep 0.05; i=$((i + 1))\n"
                             "done\n"
                             "echo done > '" + (folder / "done").string() + "'\n");
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_environment.set("PATH", folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }
    /// A test that stopped early still lets its program go and waits for it.
    ~HandOffProgram() {
        if (!m_letGo) {
            letGoAndWaitForItsEnd(10.0);
        }
    }
    HandOffProgram(const HandOffProgram&) = delete;
    HandOffProgram& operator=(const HandOffProgram&) = delete;

    /// Whether the program was started: it wrote its process id, which a loaded machine may
    /// hold back well past the hand-off's return (waited for, `seconds` at most).
    bool started(double seconds = kWorkLimitSeconds) const {
        return pollUntil([this] { return pid().has_value(); }, seconds);
    }

    /// Lets the program go and waits (at most `seconds`) for it to exit. True when it wrote
    /// "done", i.e. it ran until it was let go.
    bool letGoAndWaitForItsEnd(double seconds = kWorkLimitSeconds) {
        static_cast<void>(started(seconds));
        const auto process = pid();
        if (!process) {
            return false;
        }
        // Opened before the program may end, so that its id cannot be another process's.
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, *process, 0));
        m_folder.write("go", "");
        m_letGo = true;
        if (handle >= 0) {
            pollfd exited{handle, POLLIN, 0};
            ::poll(&exited, 1, static_cast<int>(seconds * 1000));
            ::close(handle);
        }
        const auto done = base::Files::readFile(m_folder.path() / "done", 64);
        return done && std::string(done->begin(), done->end()) == "done\n";
    }

private:
    std::optional<int> pid() const {
        const auto text = base::Files::readFile(m_folder.path() / "pid", 64);
        if (!text || text->empty() || text->back() != '\n') {
            return std::nullopt;
        }
        return std::atoi(std::string(text->begin(), text->end()).c_str());
    }

    TempDir m_folder;
    ScopedEnvironment m_environment;
    bool m_letGo = false;
};

} // namespace testsupport
