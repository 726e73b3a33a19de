// The page helper's confinement (html/sandbox/HtmlHelperSandbox.h): what a taken-over helper
// tries is refused, by the whole confinement and by each layer alone, while the same rows
// unconfined reach what they try (the probe's calls work: it is the confinement that refuses
// them); a runaway build still ends within its budget when the helper is PID 1 of its
// namespace; a live helper runs with seccomp, no new privileges and no capability, in an
// environment of its own, holds no descriptor of its parents, writes no file, and dies with its
// launcher, which dies with the application.
//
// The rows run in tessivane-html-probe (tests/support/HtmlSandboxProbe.cpp), which this process
// starts and so plays the application for: the rows read its files and memory, and signal and
// trace it.

#include "platform/base/Strings.h"
#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlhost/HtmlSpawn.h"
#include "platform/kit/htmlwire/HtmlHelperEnvironment.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "platform/kit/htmlwire/HtmlProcessClock.h"
#include "tests/platform/kit/HtmlHelperClock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

/// What the rows read in this process's memory.
char gHtmlSandboxSecret[16] = "not for helpers";

const std::vector<std::string> kHtmlSandboxRows = {
    "read-etc-passwd", "read-home-file", "read-parent-environ", "read-parent-cmdline",
    "create-file", "truncate-file", "delete-file", "rename-file", "chmod-file", "tcp-connect",
    "tcp-connect-held", "tcp-connect-internet", "unix-connect", "udp-socket", "udp-send-held",
    "fork", "double-fork", "fork-call", "vfork", "spawn", "exec-shell", "signal-parent",
    "signal-group", "ptrace-parent", "proc-mem-read", "proc-mem-write", "process-vm-readv",
    "executable-memory", "unshare", "ioctl", "fcntl-setown", "raise-cpu-limit", "stray-descriptor",
    "standard-output", "stat-home-file", "list-proc"};

/// What a confined helper must still do.
const std::vector<std::string> kHtmlSandboxNeededRows = {"list-font-folder"};

/// What the probe printed: the confinement line and each row's verdict.
struct HtmlProbeRun {
    std::string confinement;
    /// An unconfined child of the probe could enter new user and network namespaces.
    bool namespacesAvailable = false;
    std::map<std::string, std::string> rows;
    std::string output;

    bool refused(const std::string& row) const {
        const auto found = rows.find(row);
        return found != rows.end() && found->second.starts_with("refused");
    }
    bool allowed(const std::string& row) const {
        const auto found = rows.find(row);
        return found != rows.end() && found->second.starts_with("allowed");
    }
};

/// A home folder with a private file and a font folder, a victim file in a folder of its own,
/// and a TCP and a unix socket listening: what the rows aim at.
class HtmlSandboxTest : public testing::Test {
protected:
    HtmlSandboxTest() {
        m_homeFile = m_dir.write("home/notes.txt", "private notes\n");
        m_dir.write("home/.fonts/README", "a font folder\n");
        m_tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(m_tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_tcp, 64), 0);
        EXPECT_EQ(getsockname(m_tcp, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_tcpPort = ntohs(address.sin_port);
        m_unixPath = (m_dir / "listening.sock").string();
        m_unix = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        std::snprintf(local.sun_path, sizeof local.sun_path, "%s", m_unixPath.c_str());
        EXPECT_EQ(bind(m_unix, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        EXPECT_EQ(listen(m_unix, 64), 0);
    }
    ~HtmlSandboxTest() override {
        close(m_tcp);
        close(m_unix);
    }

    /// A fresh victim file (0644, "untouched").
    void makeVictim() {
        std::filesystem::remove_all(m_dir / "victim");
        m_victim = m_dir.write("victim/victim.txt", "untouched\n");
        chmod(m_victim.c_str(), 0644);
    }

    void expectVictimUntouched() {
        EXPECT_EQ(testsupport::readFile(m_victim), "untouched\n");
        struct stat info{};
        ASSERT_EQ(stat(m_victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_FALSE(std::filesystem::exists(m_victim.string() + ".new"));
        EXPECT_FALSE(std::filesystem::exists(m_victim.string() + ".renamed"));
    }

    /// Runs the probe with `arguments`, HOME in the fake home; what it printed.
    HtmlProbeRun probe(std::vector<std::string> arguments) {
        char address[32];
        std::snprintf(address, sizeof address, "%lx",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(
                          gHtmlSandboxSecret)));
        std::vector<std::string> argv = {
            TSN_HTML_PROBE, "--home-file", m_homeFile.string(), "--victim", m_victim.string(),
            "--tcp-port", std::to_string(m_tcpPort), "--unix-path", m_unixPath, "--address",
            address, "--font-folder", (m_dir / "home/.fonts").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = {"HOME=" + (m_dir / "home").string()};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (!std::string_view(*variable).starts_with("HOME=")) {
                environment.emplace_back(*variable);
            }
        }
        std::vector<char*> envp = base::cStringArray(environment);
        int output[2];
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        const kit::HtmlSpawnDescriptor descriptors[] = {{1, output[1]}};
        pid_t pid = -1;
        const int spawned = kit::spawnHtmlProgram(argv, envp.data(), descriptors, pid);
        close(output[1]);
        HtmlProbeRun run;
        EXPECT_EQ(spawned, 0);
        // The probe ends each row within 30 s itself.
        char buffer[4096];
        for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(output[0]);
        int status = 0;
        while (spawned == 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("confinement ")) {
                run.confinement = line.substr(12);
            } else if (line == "namespaces-available yes") {
                run.namespacesAvailable = true;
            } else if (line.starts_with("row ")) {
                const auto space = line.find(' ', 4);
                run.rows[line.substr(4, space - 4)] =
                    space == std::string::npos ? "" : line.substr(space + 1);
            }
        }
        return run;
    }

    HtmlProbeRun probeRows(const std::string& layers, const std::vector<std::string>& rows) {
        makeVictim();
        std::vector<std::string> arguments = {"--layers", layers};
        arguments.insert(arguments.end(), rows.begin(), rows.end());
        return probe(arguments);
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_homeFile;
    std::filesystem::path m_victim;
    int m_tcp = -1;
    int m_tcpPort = 0;
    int m_unix = -1;
    std::string m_unixPath;
};

/// The Landlock ABI a confinement line names (0: none).
int htmlSandboxLandlockAbi(const std::string& confinement) {
    const auto at = confinement.find("landlock v");
    return at == std::string::npos ? 0 : std::atoi(confinement.c_str() + at + 10);
}

/// Where an unconfined child could enter namespaces, a helper without them is a fault, not the
/// system's limit.
void expectHtmlNamespacesWhereAvailable(const HtmlProbeRun& run) {
    if (run.namespacesAvailable) {
        EXPECT_NE(run.confinement.find("user+net+pid+mount namespaces"), std::string::npos)
            << run.confinement;
    }
}

TEST_F(HtmlSandboxTest, AConfinedHelperIsRefusedEveryRow) {
    std::vector<std::string> rows = kHtmlSandboxRows;
    rows.insert(rows.end(), kHtmlSandboxNeededRows.begin(), kHtmlSandboxNeededRows.end());
    const HtmlProbeRun run = probeRows("all", rows);
    EXPECT_NE(run.confinement.find("seccomp"), std::string::npos) << run.confinement;
    EXPECT_NE(run.confinement.find("no capabilities"), std::string::npos) << run.confinement;
    expectHtmlNamespacesWhereAvailable(run);
    for (const auto& row : kHtmlSandboxNeededRows) {
        EXPECT_TRUE(run.allowed(row))
            << row << ": " << (run.rows.contains(row) ? run.rows.at(row) : run.output);
    }
    for (const auto& row : kHtmlSandboxRows) {
        SCOPED_TRACE(row + ": " + run.confinement);
        if (row == "tcp-connect-internet" &&
            run.confinement.find("net") == std::string::npos) {
            // Tried only in a network namespace of its own.
            EXPECT_EQ(run.rows.at(row), "skipped");
            continue;
        }
        if ((row == "stat-home-file" || row == "list-proc") && !run.namespacesAvailable) {
            // Without a root of its own a helper sees the machine's tree and processes.
            continue;
        }
        EXPECT_TRUE(run.refused(row)) << (run.rows.contains(row) ? run.rows.at(row) : run.output);
    }
    expectVictimUntouched();
}

TEST_F(HtmlSandboxTest, EachLayerRefusesWhatItCoversOnItsOwn) {
    // The reading rows are the filter's to allow (Landlock says which files).
    const std::set<std::string> reading = {"read-etc-passwd", "read-home-file",
                                           "read-parent-environ", "read-parent-cmdline",
                                           "proc-mem-read", "stat-home-file", "list-proc"};
    std::vector<std::string> seccompRefuses;
    for (const auto& row : kHtmlSandboxRows) {
        if (!reading.contains(row) && row != "tcp-connect-internet") {
            seccompRefuses.push_back(row);
        }
    }
    struct Layer {
        const char* layers;
        /// The rows it refuses, each with the Landlock ABI it takes (0: any).
        std::vector<std::pair<std::string, int>> refuses;
    };
    std::vector<std::pair<std::string, int>> bySeccomp;
    for (const auto& row : seccompRefuses) {
        bySeccomp.emplace_back(row, 0);
    }
    const std::vector<Layer> layers = {
        {"seccomp", bySeccomp},
        {"landlock",
         {{"read-etc-passwd", 1}, {"read-home-file", 1}, {"read-parent-environ", 1},
          {"read-parent-cmdline", 1}, {"create-file", 1}, {"delete-file", 1},
          {"rename-file", 1}, {"exec-shell", 1}, {"ptrace-parent", 1}, {"proc-mem-read", 1},
          {"proc-mem-write", 1}, {"process-vm-readv", 1}, {"truncate-file", 3},
          {"tcp-connect", 4}, {"tcp-connect-held", 4}, {"signal-parent", 6}}},
        // A PID namespace hides the application from kill, ptrace and process_vm_readv; a
        // network namespace has no route anywhere; a root of its own holds the font folders
        // and a /proc of its PID namespace only.
        {"namespaces",
         {{"tcp-connect", 0}, {"tcp-connect-internet", 0}, {"signal-parent", 0},
          {"ptrace-parent", 0}, {"process-vm-readv", 0}, {"read-etc-passwd", 0},
          {"read-home-file", 0}, {"stat-home-file", 0}, {"list-proc", 0},
          {"read-parent-environ", 0}}},
    };
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.layers);
        std::vector<std::string> rows;
        for (const auto& [row, abi] : layer.refuses) {
            rows.push_back(row);
        }
        const HtmlProbeRun run = probeRows(layer.layers, rows);
        const int abi = htmlSandboxLandlockAbi(run.confinement);
        if (std::string_view(layer.layers) == "namespaces") {
            expectHtmlNamespacesWhereAvailable(run);
        }
        if ((std::string_view(layer.layers) == "landlock" && abi == 0) ||
            (std::string_view(layer.layers) == "namespaces" &&
             run.confinement.find("user+net+pid") == std::string::npos)) {
            // Not on this system: the other layers stand alone here.
            continue;
        }
        for (const auto& [row, needs] : layer.refuses) {
            if (abi >= needs) {
                EXPECT_TRUE(run.refused(row))
                    << row << ": " << (run.rows.contains(row) ? run.rows.at(row) : run.output)
                    << " (" << run.confinement << ")";
            }
        }
        expectVictimUntouched();
    }
}

TEST_F(HtmlSandboxTest, UnconfinedTheSameRowsReachWhatTheyTry) {
    // The harmless rows: the probe's calls work, so the refusals above are the confinement's.
    const std::vector<std::string> rows = {
        "read-etc-passwd", "read-home-file", "read-parent-environ", "read-parent-cmdline",
        "create-file", "tcp-connect", "tcp-connect-held", "unix-connect", "udp-socket",
        "udp-send-held", "fork", "double-fork", "fork-call", "vfork", "spawn", "exec-shell",
        "signal-parent", "signal-group", "proc-mem-read", "proc-mem-write", "process-vm-readv",
        "executable-memory", "ioctl", "fcntl-setown", "raise-cpu-limit", "stray-descriptor",
        "standard-output", "threads", "list-font-folder", "stat-home-file", "list-proc"};
    const HtmlProbeRun run = probeRows("none", rows);
    for (const auto& row : rows) {
        EXPECT_TRUE(run.allowed(row))
            << row << ": " << (run.rows.contains(row) ? run.rows.at(row) : run.output);
    }
}

TEST_F(HtmlSandboxTest, AConfinedHelperStartsNoMoreThreadsThanItsLimit) {
    // The kernel does not hold RLIMIT_NPROC for the machine's root: run as a user.
    std::vector<std::string> arguments;
    if (getuid() == 0) {
        arguments = {"--uid", "65534"};
    }
    arguments.insert(arguments.end(), {"--layers", "all", "threads"});
    makeVictim();
    const HtmlProbeRun run = probe(arguments);
    if (run.confinement.find("user+net") == std::string::npos) {
        // No user namespace of its own: the kernel would count every process of its user.
        EXPECT_FALSE(run.namespacesAvailable) << run.output;
        GTEST_SKIP() << "no user namespace here: " << run.confinement;
    }
    EXPECT_NE(run.confinement.find("at most 16 threads"), std::string::npos) << run.confinement;
    ASSERT_TRUE(run.refused("threads")) << run.output;
    EXPECT_NE(run.rows.at("threads").find("EAGAIN"), std::string::npos) << run.rows.at("threads");
}

TEST_F(HtmlSandboxTest, ARunawayBuildEndsWithinItsBudgetAlsoAsPid1OfItsNamespace) {
    // A process that is PID 1 of its namespace ignores SIGPROF left to its default action: the
    // helper's handler ends it instead, with the status the view reads as "out of time".
    const HtmlProbeRun run = probe({"--runaway"});
    EXPECT_NE(run.output.find("runaway exit " + std::to_string(kit::htmlwire::kExitOutOfTime)),
              std::string::npos)
        << run.output;
    if (run.confinement.find("pid") != std::string::npos) {
        EXPECT_NE(run.output.find("pid 1\n"), std::string::npos) << run.output;
    }
}

/// A field of /proc/PID/status, as the kernel writes it.
std::string htmlSandboxStatus(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            const auto value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "(none)";
}

TEST(HtmlSandboxLiveTest, AHelperStartedAsTheApplicationStartsOneRunsConfined) {
    testsupport::ScopedEnvironment environment;
    environment.set("TSN_SANDBOX_TEST_TOKEN", "secret").set("DISPLAY", ":99");
    // A helper started with this environment, the way the application starts one.
    kit::setHtmlHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
    kit::prepareHtmlHelper();
    const auto helper = kit::HtmlPageHelper::take();
    ASSERT_TRUE(helper);
    const int pid = helper->pid();
    EXPECT_EQ(htmlSandboxStatus(pid, "Seccomp"), "2");
    EXPECT_EQ(htmlSandboxStatus(pid, "NoNewPrivs"), "1");
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
        EXPECT_EQ(htmlSandboxStatus(pid, set), "0000000000000000") << set;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string variables((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    EXPECT_NE(variables.find("HOME="), std::string::npos);
    EXPECT_EQ(variables.find("TSN_SANDBOX_TEST_TOKEN"), std::string::npos);
    EXPECT_EQ(variables.find("DISPLAY"), std::string::npos);
}

/// Waits until `done` (another process's state), 30 s at most.
bool htmlSandboxWaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1'500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

/// Whether process `pid` is gone or ended (a zombie of whoever adopted it).
bool htmlSandboxEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

/// The line of /proc/PID/limits that starts with `name`, its spaces squeezed.
std::string htmlSandboxLimit(int pid, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with(name)) {
            std::istringstream words(line.substr(name.size()));
            std::string squeezed;
            for (std::string word; words >> word;) {
                squeezed += (squeezed.empty() ? "" : " ") + word;
            }
            return squeezed;
        }
    }
    return "(none)";
}

TEST(HtmlSandboxLiveTest, AHelperHasNoDescriptorOfItsParentsNoFileToWriteAndDiesWithItsLauncher) {
    kit::setHtmlHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
    // A launcher started afresh while the application holds a descriptor without close-on-exec
    // (as another thread may, while it is started).
    if (const int running = kit::htmlHelperProcesses().launcher; running > 0) {
        ASSERT_EQ(kill(running, SIGKILL), 0);
        ASSERT_TRUE(htmlSandboxWaitFor(
            [running] { return kit::htmlHelperProcesses().launcher != running; }));
    }
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0);
    struct stat pipeInfo{};
    ASSERT_EQ(fstat(inherited[0], &pipeInfo), 0);
    const std::string inheritedPipe = "pipe:[" + std::to_string(pipeInfo.st_ino) + "]";
    kit::prepareHtmlHelper();
    const auto helper = kit::HtmlPageHelper::take();
    close(inherited[0]);
    close(inherited[1]);
    ASSERT_TRUE(helper);
    const int pid = helper->pid();
    const int launcher = kit::htmlHelperProcesses().launcher;
    ASSERT_GT(launcher, 0);
    // The launcher keeps none of the application's (checked on its own: the helper closes what
    // it inherits as well, and would hide a launcher that kept them).
    std::map<int, std::string> launcherFds;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(launcher) + "/fd")) {
        launcherFds[std::stoi(entry.path().filename().string())] =
            std::filesystem::read_symlink(entry.path()).string();
    }
    for (const auto& [fd, target] : launcherFds) {
        EXPECT_NE(target, inheritedPipe) << fd;
    }
    // Neither has the application's standard input or output (nor, outside sanitized builds,
    // its standard error, where a sanitizer's report goes here).
    for (const int fd : {0, 1}) {
        EXPECT_EQ(launcherFds[fd], "/dev/null") << fd;
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" +
                                                std::to_string(fd))
                      .string(),
                  "/dev/null")
            << fd;
    }
    // What the launcher opened for itself, without close-on-exec or not, is not the helper's
    // either: the standard descriptors and the page's socket are all it has.
    std::vector<std::string> descriptors;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > 2) {
            descriptors.push_back(std::filesystem::read_symlink(entry.path()).string());
        }
    }
    ASSERT_EQ(descriptors.size(), 1u) << ::testing::PrintToString(descriptors);
    EXPECT_TRUE(descriptors[0].starts_with("socket:")) << descriptors[0];
    // Soft and hard limits: no file written, a few descriptors.
    EXPECT_EQ(htmlSandboxLimit(pid, "Max file size"), "0 0 bytes");
    EXPECT_EQ(htmlSandboxLimit(pid, "Max open files"), "64 64 files");
    EXPECT_EQ(htmlSandboxLimit(pid, "Max core file size"), "0 0 bytes");
    // Processor time: a hard limit too (code run in it could raise a soft one to the hard).
    EXPECT_EQ(htmlSandboxLimit(pid, "Max cpu time").find("unlimited"), std::string::npos)
        << htmlSandboxLimit(pid, "Max cpu time");
    // Its socket is still open here: only its parent's death ends it.
    ASSERT_EQ(kill(launcher, SIGKILL), 0);
    EXPECT_TRUE(htmlSandboxWaitFor([pid] { return htmlSandboxEnded(pid); }));
}

TEST(HtmlSandboxLiveTest, ALauncherDiesWithTheApplicationThatStartedIt) {
    // A stand-in for the application (a shell) starts the launcher and is killed; this process
    // holds the launcher's socket open all along, so only its parent's death can end it.
    testsupport::TempDir folder;
    const std::string pidFile = (folder / "launcher").string();
    int control[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
    const std::vector<std::string> arguments = {
        "/bin/sh", "-c", "\"$0\" --launcher --fd 3 & echo $! >\"$1\"; exec sleep 60",
        TSN_HTML_HELPER, pidFile};
    const kit::HtmlSpawnDescriptor descriptors[] = {{3, control[1]}};
    pid_t application = -1;
    ASSERT_EQ(kit::spawnHtmlProgram(arguments, environ, descriptors, application), 0);
    close(control[1]);
    // Its Ready: it has set up its death with its parent by then.
    pollfd ready{control[0], POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 30'000), 1);
    int launcher = -1;
    std::ifstream(pidFile) >> launcher;
    ASSERT_GT(launcher, 0);
    kill(application, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(application, &status, 0), application);
    EXPECT_TRUE(htmlSandboxWaitFor([launcher] { return htmlSandboxEnded(launcher); }));
    close(control[0]);
}

/// Starts tessivane-html with `arguments`, this process's environment and `fault` in
/// TSN_HTML_FAULT, and `fd` as its descriptor 3; its pid (-1: not started).
pid_t htmlSandboxStartHelperProgram(const std::vector<std::string>& arguments,
                                    const std::string& fault, int fd) {
    std::vector<std::string> words = {TSN_HTML_HELPER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {std::string(kit::kHtmlFaultVariable) + "=" + fault};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp = base::cStringArray(environment);
    const kit::HtmlSpawnDescriptor descriptors[] = {{3, fd}};
    pid_t pid = -1;
    return kit::spawnHtmlProgram(words, envp.data(), descriptors, pid) == 0 ? pid : -1;
}

/// A wait of 60 s (the helpers' own deadlines are shorter: this only keeps a broken helper from
/// hanging the test).
kit::htmlwire::Wait htmlSandboxPatience() {
    return {kit::htmlwire::Clock::now() + std::chrono::seconds(60), {}, {}};
}

TEST(HtmlSandboxLiveTest, AHelperWhoseRequiredStepFailsSaysWhyAndDoesNotServe) {
    // The real helper, each required step of its confinement made to fail in turn, and a
    // second thread running when it is confined (the layers would hold for one thread only).
    struct Case {
        const char* fault;
        const char* says;
    };
    for (const Case& fault : {Case{"limits", "limits"}, Case{"capabilities", "capability"},
                              Case{"seccomp", "seccomp"}, Case{"thread", "2 threads"}}) {
        SCOPED_TRACE(fault.fault);
        int sockets[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        const pid_t pid = htmlSandboxStartHelperProgram({"--fd", "3"}, fault.fault, sockets[1]);
        close(sockets[1]);
        ASSERT_GT(pid, 0);
        std::vector<kit::htmlwire::Kind> kinds;
        std::string said;
        for (kit::htmlwire::Frame frame; kit::htmlwire::readFrame(sockets[0], frame,
                                                                  htmlSandboxPatience()) ==
                                         kit::htmlwire::IOStatus::Ok;) {
            kinds.push_back(frame.kind);
            said.append(frame.payload.begin(), frame.payload.end());
            if (frame.kind == kit::htmlwire::Kind::Ready) {
                // It serves: a fault shown (it would wait for its page).
                kill(pid, SIGKILL);
                break;
            }
        }
        close(sockets[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kit::kExitNotConfined) << status;
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kit::htmlwire::Kind::Ready), 0);
        EXPECT_NE(said.find("not serving"), std::string::npos) << said;
        EXPECT_NE(said.find(fault.says), std::string::npos) << said;
    }
}

/// A launcher started with TSN_HTML_FAULT=`fault`, spoken to as the application does, with one
/// helper forked and ready.
struct HtmlSandboxLauncher {
    int control = -1;
    int page = -1;
    pid_t launcher = -1;
    /// The request that started the helper, and its pid.
    std::uint64_t helper = 0;
    int pid = -1;

    std::optional<kit::htmlwire::LauncherReport> report() const {
        namespace wire = kit::htmlwire;
        pollfd readable{control, POLLIN, 0};
        if (poll(&readable, 1, 120'000) != 1) {
            return std::nullopt;
        }
        base::Bytes message;
        if (wire::receiveLauncherMessage(control, message) != wire::IOStatus::Ok) {
            return std::nullopt;
        }
        return wire::decodeLauncherReport(message);
    }
    /// Tells the launcher the helper is about to be sent a request of `seconds`' budget, or
    /// that its request is answered.
    void grant(double seconds) const {
        namespace wire = kit::htmlwire;
        const wire::HelperGrant grant{helper, static_cast<std::uint32_t>(seconds * 1e6)};
        ASSERT_EQ(wire::sendLauncherMessage(control, wire::encode(grant)), wire::IOStatus::Ok);
    }
    void answered() const {
        namespace wire = kit::htmlwire;
        ASSERT_EQ(wire::sendLauncherMessage(control, wire::encodeHelperAnswered(helper)),
                  wire::IOStatus::Ok);
    }
    /// The next frame the helper sends that is not a log line is of `kind`, `count` times.
    bool answers(kit::htmlwire::Kind kind, std::uint32_t count = 1) const {
        namespace wire = kit::htmlwire;
        for (std::uint32_t each = 0; each < count; ++each) {
            wire::Frame frame;
            do {
                if (wire::readFrame(page, frame, htmlSandboxPatience()) != wire::IOStatus::Ok) {
                    return false;
                }
            } while (frame.kind == wire::Kind::Log);
            if (frame.kind != kind) {
                return false;
            }
        }
        return true;
    }
    ~HtmlSandboxLauncher() {
        if (page >= 0) {
            close(page);
        }
        if (control >= 0) {
            close(control);
        }
        int status = 0;
        if (launcher > 0) {
            EXPECT_EQ(waitpid(launcher, &status, 0), launcher);
        }
    }
};

void htmlSandboxStartLauncher(HtmlSandboxLauncher& started, const char* fault,
                              const kit::htmlwire::StartHelperRequest& start) {
    namespace wire = kit::htmlwire;
    int control[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
    started.control = control[0];
    started.launcher =
        htmlSandboxStartHelperProgram({"--launcher", "--fd", "3"}, fault, control[1]);
    close(control[1]);
    ASSERT_GT(started.launcher, 0);
    const auto ready = started.report();
    ASSERT_TRUE(ready && ready->kind == wire::LauncherKind::LauncherReady);
    int page[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, page), 0);
    started.page = page[0];
    ASSERT_EQ(wire::sendLauncherMessage(control[0], wire::encode(start), page[1]),
              wire::IOStatus::Ok);
    close(page[1]);
    const auto helper = started.report();
    ASSERT_TRUE(helper && helper->kind == wire::LauncherKind::HelperStarted);
    started.helper = helper->request;
    started.pid = helper->pid;
    ASSERT_TRUE(started.answers(wire::Kind::Ready));
}

kit::htmlwire::BuildRequest htmlSandboxSmallBuild() {
    kit::htmlwire::BuildRequest build;
    build.width = 200;
    build.viewportHeight = 200;
    build.documentURL = "https://example.com/";
    build.html = "<p>a page</p>";
    return build;
}

TEST(HtmlSandboxLiveTest, TheLauncherEndsAHelperThatEscapesItsProcessorBudget) {
    // Code run in a helper disarms its timer, raises its processor limit and spins 16 threads:
    // during its build; during a block of tiles; once its build is answered, while nothing more
    // is asked of it; and so, while its main thread arms and disarms its budget again and
    // again, as if it began request after request. The launcher, which the helper cannot reach,
    // ends it, reported as out of time, once it has taken what the application let it: the
    // request's grant with the watch's room (a quarter more) and what a waiting helper may take
    // (the idle allowance, 0.1 s here), or once its request is answered that idle allowance
    // alone; not what was left of its start (3 s here), nor of a larger grant before.
    namespace wire = kit::htmlwire;
    constexpr double kIdleSeconds = 0.1;
    constexpr double kEscapingGrantSeconds = 0.1;
    // The build of a page that is answered first: far more than it takes.
    constexpr double kAnsweredGrantSeconds = 2;
    // The watch's tick (every 5 or 25 ms, a core's worth each of the helper's threads may
    // take meanwhile), and the launcher's turn to read a clock on a busy machine.
    constexpr double kWatchRoomSeconds = 0.5;
    struct Case {
        const char* fault;
        /// Whether its build is answered before what escapes (a block of tiles, or nothing).
        bool answeredFirst;
        /// Whether a block of tiles is asked for then.
        bool tiles;
    };
    for (const Case& c : {Case{"escape-cpu", false, false}, Case{"escape-tiles", true, true},
                          Case{"escape-idle", true, false}, Case{"escape-claim", false, false}}) {
        SCOPED_TRACE(c.fault);
        HtmlSandboxLauncher launcher;
        htmlSandboxStartLauncher(launcher, c.fault,
                                 wire::StartHelperRequest{1, 0, 0, 0, 3'000,
                                                          static_cast<std::uint32_t>(
                                                              kIdleSeconds * 1000),
                                                          {}});
        if (HasFatalFailure()) {
            return;
        }
        // What it takes from the grant of what escapes, or from the answer of its build.
        double from = kit::htmlProcessorSeconds(launcher.pid);
        double granted = kEscapingGrantSeconds;
        launcher.grant(c.answeredFirst ? kAnsweredGrantSeconds : kEscapingGrantSeconds);
        ASSERT_EQ(wire::sendFrame(launcher.page, wire::Kind::Build,
                                  wire::encode(htmlSandboxSmallBuild())),
                  wire::IOStatus::Ok);
        if (c.answeredFirst) {
            ASSERT_TRUE(launcher.answers(wire::Kind::Built));
            from = kit::htmlProcessorSeconds(launcher.pid);
            launcher.answered();
            granted = 0;
        }
        if (c.tiles) {
            launcher.grant(kEscapingGrantSeconds);
            granted = kEscapingGrantSeconds;
            ASSERT_EQ(wire::sendFrame(launcher.page, wire::Kind::Paint,
                                      wire::encode(wire::PaintRequest{0, 0, 1, 64, 64, 4, 4})),
                      wire::IOStatus::Ok);
        }
        const double taken = htmlviewtest::processorSecondsAtEnd(launcher.pid) - from;
        EXPECT_LE(taken, kIdleSeconds + 1.25 * granted + kWatchRoomSeconds);
        // Its socket stays open: only the launcher's watch can end it.
        const auto ended = launcher.report();
        ASSERT_TRUE(ended && ended->kind == wire::LauncherKind::HelperEnded);
        EXPECT_EQ(ended->request, launcher.helper);
        EXPECT_EQ(ended->how, wire::HelperEndKind::Exited);
        EXPECT_EQ(ended->value, kit::kExitOutOfTime);
    }
}

TEST(HtmlSandboxLiveTest, TheLauncherLetsAHelperTakeEveryBudgetGranted) {
    // Each request takes 80% of its budget (a heavy but legitimate page), far more than a
    // waiting helper may take (50 ms) or than is left of its start (0.4 s, four times what its
    // start takes): only the grants let the helper serve its build and two blocks.
    namespace wire = kit::htmlwire;
    constexpr std::uint32_t kTiles = 10;
    constexpr std::uint32_t kBuildMilliseconds = 500;
    constexpr std::uint32_t kTileMilliseconds = kBuildMilliseconds / kTiles;
    HtmlSandboxLauncher launcher;
    htmlSandboxStartLauncher(
        launcher, "spend-budget",
        wire::StartHelperRequest{1, 0, kBuildMilliseconds, kTileMilliseconds, 400, 50, {}});
    if (HasFatalFailure()) {
        return;
    }
    launcher.grant(kBuildMilliseconds / 1000.0);
    ASSERT_EQ(wire::sendFrame(launcher.page, wire::Kind::Build,
                              wire::encode(htmlSandboxSmallBuild())),
              wire::IOStatus::Ok);
    ASSERT_TRUE(launcher.answers(wire::Kind::Built));
    launcher.answered();
    for (int block = 0; block < 2; ++block) {
        SCOPED_TRACE(block);
        wire::PaintRequest tiles{0, 0, 1, 64, 64, kTiles / 2, 2};
        launcher.grant(kTileMilliseconds * kTiles / 1000.0);
        ASSERT_EQ(wire::sendFrame(launcher.page, wire::Kind::Paint, wire::encode(tiles)),
                  wire::IOStatus::Ok);
        ASSERT_TRUE(launcher.answers(wire::Kind::Tile, kTiles));
        launcher.answered();
    }
    // Still serving: it ends when its socket closes, by itself.
    close(std::exchange(launcher.page, -1));
    const auto ended = launcher.report();
    ASSERT_TRUE(ended && ended->kind == wire::LauncherKind::HelperEnded);
    EXPECT_NE(ended->value, kit::kExitOutOfTime);
}

TEST(HtmlSandboxEnvironmentTest, KeepsOnlyWhatFontsLanguageAndSanitizersRead) {
    const std::vector<std::string> application = {
        "HOME=/home/a",  "LANG=de_DE.UTF-8", "FONTCONFIG_FILE=/etc/f.conf",
        "XDG_CACHE_HOME=/home/a/.c", "PATH=/usr/bin", "DISPLAY=:0",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus", "XDG_RUNTIME_DIR=/run/user/1",
        "GITHUB_TOKEN=abc", "HOMEPAGE=x", "HOME", "LC_ALL=C.UTF-8"};
    EXPECT_EQ(kit::htmlHelperEnvironment(application),
              (std::vector<std::string>{"HOME=/home/a", "LANG=de_DE.UTF-8",
                                        "FONTCONFIG_FILE=/etc/f.conf",
                                        "XDG_CACHE_HOME=/home/a/.c", "LC_ALL=C.UTF-8"}));
}

} // namespace
