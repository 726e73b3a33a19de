// The page helper's confinement (html/sandbox/HtmlHelperSandbox.h): what a taken-over helper
// tries is refused, by the whole confinement and by each layer alone, while the same rows
// unconfined reach what they try (the probe's calls work: it is the confinement that refuses
// them); a runaway build still ends within its budget when the helper is PID 1 of its
// namespace; a live helper runs with seccomp, no new privileges and no capability, in an
// environment of its own, holds no descriptor of its parents, writes no file, and dies with its
// launcher, which dies with the application; it still reads its fonts through its root, and
// draws every script as the application's own process draws it; its threads stop at their cap
// also where the application is root; the self-test says what a helper gets, and fails where
// it does not get it or does not answer in time.
//
// The rows run in tessivane-html-probe (tests/support/HtmlSandboxProbe.cpp), which this process
// starts and so plays the application for: the rows read its files and memory, and signal and
// trace it.

#include "platform/base/RunLoop.h"
#include "platform/base/Strings.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/process/HtmlProcStatus.h"
#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlhost/HtmlSpawn.h"
#include "platform/kit/htmlwire/HtmlHelperEnvironment.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "platform/kit/htmlwire/HtmlProcessClock.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Line.h"
#include "tests/platform/kit/HtmlHelperClock.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/support/FontFiles.h"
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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
    "standard-output", "stat-home-file", "list-proc", "stat-above-root", "font-folder-writable",
    "host-name", "sysinfo"};

/// What only a root of its own hides (without namespaces a helper sees the machine's tree,
/// processes and host name).
const std::set<std::string> kHtmlSandboxRootRows = {"stat-home-file", "list-proc",
                                                    "stat-above-root", "font-folder-writable",
                                                    "host-name"};

/// What a confined helper must still do: read fonts through its root (a system font the probe
/// never opened, and one in the user's font folder).
const std::vector<std::string> kHtmlSandboxNeededRows = {"read-system-font", "read-user-font"};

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
        std::filesystem::copy_file(testsupport::fontFileFor("DejaVu Sans"),
                                   m_dir / "home/.fonts/user.ttf");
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
        EXPECT_NE(run.confinement.find("user+net+uts+pid+mount namespaces"), std::string::npos)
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
        if (kHtmlSandboxRootRows.contains(row) && !run.namespacesAvailable) {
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
        if (!reading.contains(row) && !kHtmlSandboxRootRows.contains(row) &&
            row != "tcp-connect-internet") {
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
        // network namespace has no route anywhere; a UTS namespace has a host name of its own;
        // a root of its own holds the font folders (read-only) and a /proc of its PID
        // namespace only, the machine's tree let go of.
        {"namespaces",
         {{"tcp-connect", 0}, {"tcp-connect-internet", 0}, {"signal-parent", 0},
          {"ptrace-parent", 0}, {"process-vm-readv", 0}, {"read-etc-passwd", 0},
          {"read-home-file", 0}, {"stat-home-file", 0}, {"list-proc", 0},
          {"read-parent-environ", 0}, {"stat-above-root", 0}, {"font-folder-writable", 0},
          {"host-name", 0}}},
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
             run.confinement.find("user+net+uts+pid") == std::string::npos)) {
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
        if (std::string_view(layer.layers) == "namespaces") {
            // The /proc it lists is its own PID namespace's: it sees itself there.
            const std::string listed = run.rows.contains("list-proc") ? run.rows.at("list-proc")
                                                                       : run.output;
            EXPECT_NE(listed.find(", itself"), std::string::npos) << listed;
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
        "standard-output", "threads", "read-user-font", "read-system-font", "stat-home-file",
        "list-proc", "stat-above-root", "font-folder-writable", "host-name", "sysinfo"};
    const HtmlProbeRun run = probeRows("none", rows);
    for (const auto& row : rows) {
        EXPECT_TRUE(run.allowed(row))
            << row << ": " << (run.rows.contains(row) ? run.rows.at(row) : run.output);
    }
}

TEST_F(HtmlSandboxTest, AConfinedHelperStartsNoMoreThreadsThanItsLimit) {
    // Started by the test's user (root in CI, whom the kernel exempts from RLIMIT_NPROC: its
    // helper takes a user of its own), and where that is root by a user as well.
    std::vector<std::vector<std::string>> users = {{}};
    if (getuid() == 0) {
        users.push_back({"--uid", "65534"});
    }
    for (const auto& user : users) {
        SCOPED_TRACE(user.empty() ? "the test's user" : "user 65534");
        std::vector<std::string> arguments = user;
        arguments.insert(arguments.end(), {"--layers", "all", "threads"});
        makeVictim();
        const HtmlProbeRun run = probe(arguments);
        if (run.confinement.find("user+net") == std::string::npos) {
            // No user namespace of its own: the kernel would count every process of its user.
            EXPECT_FALSE(run.namespacesAvailable) << run.output;
            GTEST_SKIP() << "no user namespace here: " << run.confinement;
        }
        EXPECT_NE(run.confinement.find("at most 16 threads"), std::string::npos)
            << run.confinement;
        ASSERT_TRUE(run.refused("threads")) << run.output;
        EXPECT_NE(run.rows.at("threads").find("EAGAIN"), std::string::npos)
            << run.rows.at("threads");
    }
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
    return kit::htmlProcStatusField(std::to_string(pid), field);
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
/// TSN_HTML_FAULT, and `fd` as its descriptor `target`; its pid (-1: not started).
pid_t htmlSandboxStartHelperProgram(const std::vector<std::string>& arguments,
                                    const std::string& fault, int fd, int target = 3) {
    std::vector<std::string> words = {TSN_HTML_HELPER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {std::string(kit::kHtmlFaultVariable) + "=" + fault};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp = base::cStringArray(environment);
    const kit::HtmlSpawnDescriptor descriptors[] = {{target, fd}};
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
                              Case{"seccomp", "seccomp"}, Case{"thread", "2 threads"},
                              Case{"bind", "cannot bind"}}) {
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

TEST(HtmlSandboxLiveTest, TheSelfTestChecksWhatAHelperGetsAndFailsWhereItDoesNotOrDoesNotAnswer) {
    // As scripts/check-installed-tree runs it, also from an application whose files are its
    // own alone (umask 077: the folders of the helper's root are still open to its user) and
    // with a fontconfig that reads many more files than a helper may hold descriptors (each is
    // bound into its root); then with a folder of its root that cannot be bound, and with a
    // helper that never answers (given a second).
    struct Case {
        const char* fault;
        std::vector<std::string> arguments;
        mode_t umask;
        bool manyConfigFiles;
        int status;
        /// Its first line begins so: what confines its helper, or why that one did not serve.
        const char* first;
        /// Its last line.
        const char* last;
    };
    const std::vector<Case> cases = {
        {"", {}, 022, false, 0, "confinement: ", "ok"},
        {"", {}, 077, false, 0, "confinement: ", "ok"},
        {"", {}, 022, true, 0, "confinement: ", "ok"},
        {"bind", {}, 022, false, 1, "failed: cannot bind",
         "the helper ended with status 256 before it was checked"},
        {"hang", {"--deadline-ms", "1000"}, 022, false, 1, "",
         "the helper did not answer within 1.0 s: ended"}};
    // The machine's configuration, and a folder of 200 more files besides, each a link to a
    // file of another folder (as /etc/fonts/conf.d holds them): each is bound by itself.
    testsupport::TempDir config;
    const auto manyFiles = config.path() / "conf.d";
    std::filesystem::create_directories(manyFiles);
    std::filesystem::create_directories(config.path() / "available");
    for (int i = 0; i < 200; ++i) {
        const std::string name = "50-empty-" + std::to_string(i) + ".conf";
        std::ofstream(config.path() / "available" / name) << "<fontconfig/>\n";
        std::filesystem::create_symlink(config.path() / "available" / name, manyFiles / name);
    }
    std::ofstream(config.path() / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><include>/etc/fonts/fonts.conf</include>"
        << "<include>" << manyFiles.string() << "</include></fontconfig>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " umask " + std::to_string(c.umask) +
                     (c.manyConfigFiles ? " many configuration files" : ""));
        testsupport::ScopedEnvironment environment;
        if (c.manyConfigFiles) {
            environment.set("FONTCONFIG_FILE", (config.path() / "fonts.conf").string());
        }
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        std::vector<std::string> arguments = {"--self-test"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const mode_t before = umask(c.umask);
        const pid_t pid = htmlSandboxStartHelperProgram(arguments, c.fault, output[1], 1);
        umask(before);
        close(output[1]);
        ASSERT_GT(pid, 0);
        std::string said;
        char buffer[4096];
        // Its own deadline ends it (this only keeps a broken one from hanging the test).
        for (pollfd readable{output[0], POLLIN, 0}; poll(&readable, 1, 120'000) == 1;) {
            const ssize_t n = read(output[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(output[0]);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << said;
        EXPECT_TRUE(said.starts_with(c.first)) << said;
        // Its last line (a helper that never answers may have said nothing before it: on a
        // busy machine its deadline can come before its confinement is ready).
        EXPECT_TRUE(("\n" + said).ends_with("\n" + std::string(c.last) + "\n")) << said;
        if (c.status == 0) {
            for (const char* check : {"fonts", "threads", "proc", "host-name", "sysinfo",
                                      "font-folders", "machine-files", "namespaces", "seccomp",
                                      "capabilities", "user"}) {
                EXPECT_NE(said.find("check " + std::string(check) + " ok"), std::string::npos)
                    << check << ": " << said;
            }
        }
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

/// An HtmlView as the application has one, its helper forked by the launcher and confined.
class HtmlSandboxViewTest : public kittest::KitTest {
protected:
    HtmlSandboxViewTest() {
        kit::setHtmlHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
        m_view->setFrame(gfx::Rect(0, 0, kWidth, kHeight));
    }
    ~HtmlSandboxViewTest() override {
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }, 120));
    }

    kit::HtmlView::LoadResult load(const std::string& html) {
        std::optional<kit::HtmlView::LoadResult> result;
        m_view->loadHTML(html, kURL, [&result](kit::HtmlView::LoadResult r) { result = r; });
        EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return result && !m_view->isPainting(); },
                                                   120));
        return result.value_or(kit::HtmlView::LoadResult::Cancelled);
    }

    static constexpr double kWidth = 375;
    static constexpr double kHeight = 667;
    static constexpr const char* kURL = "kgcontentread-https://content.example/scripts.html";
    std::shared_ptr<kit::HtmlView> m_view = std::make_shared<kit::HtmlView>();
};

/// The straight RGBA pixels of `area` (document points) drawn by `draw` at `scale` over white.
std::vector<std::uint8_t> htmlSandboxPixels(const gfx::Rect& area, double scale,
                                            const std::function<void(gfx::Canvas&)>& draw) {
    gfx::BitmapContext context(static_cast<int>(area.size.width * scale),
                               static_cast<int>(area.size.height * scale),
                               gfx::Opacity::Translucent, scale);
    context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
    context.canvas().fillRect(area);
    draw(context.canvas());
    return context.readRGBA8(gfx::AlphaMode::Straight);
}

TEST_F(HtmlSandboxViewTest, AConfinedHelperDrawsEveryScriptAsTheApplicationsProcessWould) {
    // Each script in fonts its warm-up never opened (only Latin): they are read through the
    // helper's root. Drawn as boxes, or from another font, a line differs in height and pixels
    // from the same page drawn in this process (whose fonts are the machine's).
    struct Line {
        const char* script;
        const char* text;
        /// Every character has a glyph in this machine's fonts.
        bool everyGlyph;
    };
    const std::vector<Line> lines = {
        {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", true},
        {"Arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
         true},
        {"Devanagari",
         "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e", true},
        {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01", true},
        {"Chinese", "\u4f60\u597d\uff0c\u4e16\u754c", true},
        {"Japanese", "\u3053\u3093\u306b\u3061\u306f\u4e16\u754c", true},
        {"Korean", "\uc548\ub155\ud558\uc138\uc694 \uc138\uacc4", true},
        {"arrows", "\u2190 \u2191 \u2192 \u2193 \u21d2", true},
        {"symbols", "\u2713 \u2605 \u2665", true},
        // Colour emoji draw nothing here, and a few have no glyph in the machine's fonts: the
        // same in both processes.
        {"emoji", "\U0001F600 \U0001F389 \U0001F44D \u2764", false}};
    // And a paragraph that wraps: how many lines it takes is how wide its glyphs are.
    std::string paragraph;
    for (int i = 0; i < 12; ++i) {
        paragraph += "\u4eca\u5929\u7684\u5929\u6c14\u5f88\u597d\u3002";
    }
    std::string html = "<body style=\"margin:8px;font-size:20px\"><p style=\"margin:0\">" +
                       paragraph + "</p>";
    for (const Line& line : lines) {
        html += std::string("<p style=\"margin:0\">") + line.text + "</p>";
        // Only where this process finds a glyph for each character can the helper be held to it.
        if (line.everyGlyph) {
            const typeset::Line laidOut{typeset::AttributedString(line.text)};
            for (const typeset::GlyphRun& run : laidOut.runs()) {
                for (const typeset::GlyphInfo& glyph : run.glyphs()) {
                    if (glyph.glyph == 0) {
                        GTEST_SKIP() << "this machine has no font for " << line.script;
                    }
                }
            }
        }
    }
    ASSERT_EQ(load(html), kit::HtmlView::LoadResult::Loaded);

    kit::HtmlPageContainer here;
    kit::HtmlPageContainer::Request request;
    request.html = html;
    request.documentURL = kURL;
    request.width = kWidth;
    request.viewportHeight = kHeight;
    ASSERT_EQ(here.build(std::move(request), nullptr), kit::HtmlLoadResult::Loaded);
    EXPECT_EQ(m_view->documentSize().height, here.size().height);

    // The first screen, as the helper painted it with the page, at the screen's scale.
    const double scale = kit::Screen::main().scale();
    const gfx::Rect area(0, 0, kWidth, std::min(kHeight, std::ceil(here.size().height)));
    const auto helper = htmlSandboxPixels(area, scale, [this, &area](gfx::Canvas& canvas) {
        m_view->drawDocument(canvas, area);
    });
    const auto own = htmlSandboxPixels(area, scale, [&here, &area](gfx::Canvas& canvas) {
        here.draw(canvas, area);
    });
    ASSERT_EQ(helper.size(), own.size());
    std::size_t differing = 0;
    int firstRow = -1;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (std::abs(int{helper[i]} - int{own[i]}) > 2) {
            ++differing;
            if (firstRow < 0) {
                firstRow = static_cast<int>(i / 4 / static_cast<std::size_t>(kWidth * scale));
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "the first at pixel row " << firstRow << " (a line is "
                             << 20 * scale << " pixels or more)";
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
