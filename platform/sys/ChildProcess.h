#pragma once

// Runs an outside program with an argument vector (never through a shell), optionally feeding
// bytes to its standard input through a pipe, and waits for it to exit.
//
// The program is looked up in PATH like execvp does. Its standard output goes to /dev/null; its
// standard error is collected (the first few kilobytes) for the caller, who logs one line of its
// own that says what failed. A program that does not exit within the time limit is killed, also
// while its input is still being fed; one that exits without reading all of its input has not
// succeeded. Feeding input never raises SIGPIPE and changes no process-wide signal setting. Programs that leave a child behind
// to serve something (xclip, wl-copy) are fine: only the started process is waited for.
//
// A hand-off (handOff: a mail composer, a browser) is never killed: the program may be the
// person's own, with their unsent work in it. It is waited for a short while so that a quick
// failure can be reported; one still running then has done its job and is left running, and a
// thread of its own keeps reading its standard error (so it never blocks on a full pipe) and
// reaps it when it exits.
//
// Blocking: call it on a worker queue, never on the main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sys {

struct ProcessOutcome {
    /// False when the program could not be started (missing, not executable).
    bool started = false;
    /// Exit status when it exited normally; -1 when killed by a signal or not started.
    int exitStatus = -1;
    /// Killed because it ran past the time limit.
    bool timedOut = false;
    /// The program exited without reading all of the input it was given.
    bool inputUnread = false;
    /// A hand-off still running when the wait ended (left running, never killed), and its
    /// process id (0 otherwise).
    bool stillRunning = false;
    int runningPid = 0;
    /// What it wrote to standard error (trimmed), or why it could not be started.
    std::string errorText;

    bool succeeded() const { return started && !timedOut && !inputUnread && exitStatus == 0; }
    /// A hand-off that did its job: it exited with status 0, or it is still running.
    bool handedOff() const { return started && (stillRunning || exitStatus == 0); }
};

class ChildProcess {
public:
    static constexpr double kDefaultTimeout = 20.0;
    /// How long a hand-off is waited for before it counts as started.
    static constexpr double kHandOffWait = 5.0;

    /// Runs argv[0] with argv. `input`, when given, is written to its standard input, which is
    /// then closed.
    static ProcessOutcome run(const std::vector<std::string>& argv,
                              std::optional<std::span<const std::uint8_t>> input = std::nullopt,
                              double timeoutSeconds = kDefaultTimeout);

    /// Starts argv[0] with argv as a hand-off (see the header): waits up to `waitSeconds` for it
    /// to exit, and leaves it running after that.
    static ProcessOutcome handOff(const std::vector<std::string>& argv,
                                  double waitSeconds = kHandOffWait);

    /// The full path of an executable named `name` in PATH, if there is one.
    static std::optional<std::filesystem::path> findExecutable(const std::string& name);

private:
    enum class AtDeadline { Kill, LeaveRunning };
    static ProcessOutcome start(const std::vector<std::string>& argv,
                                std::optional<std::span<const std::uint8_t>> input,
                                double timeoutSeconds, AtDeadline atDeadline);
};

} // namespace sys
