#include "platform/kit/HtmlPageClient.h"

#include "platform/base/Log.h"
#include "platform/kit/html/HtmlHelperSandbox.h"
#include "platform/kit/htmlwire/HtmlURL.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace kit {

namespace {

namespace wire = htmlwire;
constexpr std::string_view kHtmlClientLog = "HtmlView";
constexpr int kHelperFd = 3;
constexpr int kHtmlSocketBufferBytes = 2 * 1024 * 1024;
/// A tile's pixels are read this much at a time.
constexpr std::size_t kTileReadBytes = 64 * 1024;
/// Resource requests one build may make: every picture and style sheet the caps allow, twice.
constexpr std::size_t kMaxResourceRequests =
    2 * (HtmlView::kMaxImages + HtmlView::kMaxStyleSheets);

struct HtmlSpawned {
    int pid = -1;
    int fd = -1;
};

/// Waits for a helper that ended (or ends it after a grace period) and says how it ended.
std::string htmlReap(int pid, bool* outOfMemory, bool* outOfTime) {
    int status = 0;
    pid_t done = 0;
    // A helper that closed its socket is ending: give it a moment to say why.
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    if (done < 0) {
        return "it could not be waited for";
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == wire::kExitOutOfMemory && outOfMemory != nullptr) {
            *outOfMemory = true;
        }
        if (WEXITSTATUS(status) == wire::kExitOutOfTime && outOfTime != nullptr) {
            *outOfTime = true;
        }
        if (WEXITSTATUS(status) == wire::kExitNotConfined) {
            return "it could not confine itself and serves nothing (its own line says why)";
        }
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if ((signal == SIGPROF || signal == SIGXCPU) && outOfTime != nullptr) {
            *outOfTime = true;
        }
        return std::string("it was ended by signal ") + std::to_string(signal) + " (" +
               strsignal(signal) + ")";
    }
    return "it ended";
}

void htmlKillAndReap(int pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string htmlHelperProgram(const HtmlHelperSettings& settings) {
    if (!settings.program.empty()) {
        return settings.program;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("tessivane-html")
                 : (executable.parent_path() / "tessivane-html").string();
}

/// Starts helpers from a thread of its own and keeps one started ahead.
class HtmlHelperPool {
public:
    static HtmlHelperPool& shared() {
        // Never destroyed: its thread waits on it for the life of the process.
        static HtmlHelperPool& pool = *new HtmlHelperPool();
        return pool;
    }

    void setSettings(HtmlHelperSettings settings) {
        HtmlSpawned stale;
        {
            std::lock_guard lock(m_mutex);
            m_settings = std::move(settings);
            ++m_version;
            stale = std::exchange(m_spare, {});
            m_error.clear();
            m_errorVersion = 0;
        }
        m_wake.notify_all();
        if (stale.fd >= 0) {
            close(stale.fd);
        }
        htmlKillAndReap(stale.pid);
    }

    HtmlHelperSettings settings() {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }

    /// Takes the environment helpers start with (main thread: the environment is changed only
    /// there, and reading it on another thread while it changes is undefined): what fonts and
    /// language need of the application's, nothing else. Starts the spare if there is none yet.
    void prepare() {
        std::vector<std::string> environment;
        for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        environment = htmlHelperEnvironment(environment);
        {
            std::lock_guard lock(m_mutex);
            m_environment = std::move(environment);
            startThreadLocked();
            if (m_spare.pid > 0 || m_errorVersion == m_version) {
                return;
            }
            m_wanted = true;
        }
        m_wake.notify_all();
    }

    /// The spare (started now when there is none); an error text when it could not be started.
    std::optional<HtmlSpawned> take(std::string& error, double deadlineSeconds) {
        std::unique_lock lock(m_mutex);
        startThreadLocked();
        if (m_spare.pid <= 0) {
            // None started ahead: one is started now, for this load. With one ready, the next
            // waits for startNext(), so that its start does not take the processor from this
            // load's build and first screen.
            m_wanted = true;
            m_wake.notify_all();
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
        ++m_waiting;
        const bool ready = m_wake.wait_until(lock, deadline, [this] {
            return m_spare.pid > 0 || m_errorVersion == m_version;
        });
        --m_waiting;
        if (!ready) {
            error = "no page helper was started in time";
            return std::nullopt;
        }
        if (m_spare.pid <= 0) {
            error = m_error;
            // The next load tries again.
            m_errorVersion = 0;
            return std::nullopt;
        }
        // The next one is started once this one has shown its first screen (startNext): its
        // start-up would take the processor from this one's build meanwhile (the wish that
        // started this one is spent).
        m_wanted = false;
        return std::exchange(m_spare, {});
    }

    /// Starts the next helper ahead unless one is started already.
    void startNext() {
        {
            std::lock_guard lock(m_mutex);
            startThreadLocked();
            if (m_spare.pid > 0 || m_errorVersion == m_version) {
                return;
            }
            m_wanted = true;
        }
        m_wake.notify_all();
    }

private:
    HtmlHelperPool() = default;

    void startThreadLocked() {
        if (m_started) {
            return;
        }
        m_started = true;
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_spare.pid > 0) {
                // A helper started ahead that ended by itself is reaped (a new one is started
                // when one is asked for, not in a loop).
                int status = 0;
                if (waitpid(m_spare.pid, &status, WNOHANG) == m_spare.pid) {
                    close(m_spare.fd);
                    m_spare = {};
                    if (m_waiting > 0) {
                        // One ended before a load waiting for it could take it: that load is
                        // refused (the next tries again). Left unsaid, the load waited out its
                        // whole deadline for a helper nobody was starting.
                        m_error = "the page helper ended before its first page";
                        m_errorVersion = m_version;
                        m_wake.notify_all();
                    }
                }
            }
            const auto wanted = [this] {
                return m_wanted && m_spare.pid <= 0 && m_errorVersion != m_version;
            };
            if (!wanted()) {
                if (m_spare.pid > 0) {
                    m_wake.wait_for(lock, std::chrono::milliseconds(100));
                } else {
                    m_wake.wait(lock);
                }
                continue;
            }
            const HtmlHelperSettings settings = m_settings;
            std::vector<std::string> environment = m_environment;
            const std::uint64_t version = m_version;
            lock.unlock();
            std::string error;
            const auto spawned = spawn(settings, environment, error);
            lock.lock();
            if (version != m_version) {
                // The settings changed meanwhile: this one is stale.
                if (spawned) {
                    close(spawned->fd);
                    htmlKillAndReap(spawned->pid);
                }
                continue;
            }
            m_wanted = false;
            if (spawned) {
                m_spare = *spawned;
            } else {
                m_error = error;
                m_errorVersion = version;
            }
            m_wake.notify_all();
        }
    }

    static std::optional<HtmlSpawned> spawn(const HtmlHelperSettings& settings,
                                            std::vector<std::string>& environment,
                                            std::string& error) {
        const std::string program = htmlHelperProgram(settings);
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            error = std::string("no socket for the page helper: ") + std::strerror(errno);
            return std::nullopt;
        }
        // Room for a few tiles in flight, so that a block of them streams without waiting on
        // each other's turns (the kernel caps it at its own maximum).
        for (const int end : sockets) {
            const int bytes = kHtmlSocketBufferBytes;
            setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        int child = sockets[1];
        if (child == kHelperFd) {
            // dup2 onto itself would keep close-on-exec.
            child = fcntl(sockets[1], F_DUPFD_CLOEXEC, kHelperFd + 1);
            close(sockets[1]);
        }
        std::vector<std::string> arguments = {program, "--fd", std::to_string(kHelperFd)};
        const auto option = [&arguments](const char* name, int value) {
            if (value > 0) {
                arguments.push_back(name);
                arguments.push_back(std::to_string(value));
            }
        };
        option("--memory-mb", settings.memoryMegabytes);
        option("--build-ms", settings.buildMilliseconds);
        option("--tile-ms", settings.tileMilliseconds);
        // What confines helpers is logged once, by the first.
        static std::atomic<bool> confinementLogged{false};
        if (!confinementLogged.exchange(true)) {
            arguments.emplace_back("--log-confinement");
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, child, kHelperFd);
        pid_t pid = -1;
        const int failed =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(child);
        if (failed != 0) {
            close(sockets[0]);
            error = "the page helper " + program + " cannot be started: " + std::strerror(failed);
            return std::nullopt;
        }
        fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
        return HtmlSpawned{pid, sockets[0]};
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    HtmlHelperSettings m_settings;
    std::uint64_t m_version = 1;
    HtmlSpawned m_spare;
    /// What helpers start with: the environment when the last view was made.
    std::vector<std::string> m_environment;
    bool m_wanted = false;
    /// Loads waiting in take().
    int m_waiting = 0;
    bool m_started = false;
    std::string m_error;
    /// The settings version the error belongs to (0: none).
    std::uint64_t m_errorVersion = 0;
};

/// The payload of a Resource frame answering `url`: read through `resolver`, unless it is a
/// file or data URL (the helper refuses these itself; the view never hands a file to anyone
/// either). `batchBudget`: the bytes a batch may still bring (0: not in a batch); a resource
/// found past it is answered Later, and so is everything after it.
base::Bytes htmlResourceAnswer(const std::string& url, const std::string& documentURL,
                               const HtmlResourceResolver& resolver, std::size_t& batchBudget) {
    wire::Writer w;
    // 1: a batch whose budget is spent.
    if (batchBudget == 1) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Later));
        w.u32(0);
        return w.take();
    }
    const auto scheme = htmlURLScheme(url);
    std::optional<base::Bytes> bytes;
    if (resolver && scheme && *scheme != "file" && *scheme != "data") {
        bytes = resolver(url, documentURL);
    }
    if (!bytes) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Missing));
        w.u32(0);
    } else if (bytes->size() > HtmlView::kMaxResourceBytes) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::OverCap));
        w.u32(0);
    } else if (batchBudget > 0 && bytes->size() >= batchBudget) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Later));
        w.u32(0);
        batchBudget = 1;
    } else {
        batchBudget -= batchBudget > 0 ? bytes->size() : 0;
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Found));
        w.u32(static_cast<std::uint32_t>(bytes->size()));
        w.raw(bytes->data(), bytes->size());
    }
    return w.take();
}

/// The pixels of tiles no longer shown, kept for the next ones: a tile in fresh memory costs a
/// page fault every 4 KB (64 a tile, more than reading its pixels), and a page's first screen
/// is a few dozen tiles. At most kMaxKept of them, of the view's tile size only.
class HtmlTilePool {
public:
    static HtmlTilePool& shared() {
        // Never destroyed: views give tiles back until the process ends.
        static HtmlTilePool& pool = *new HtmlTilePool();
        return pool;
    }

    /// Opaque pixels of that size whose values are undefined.
    std::optional<gfx::PixelBuffer> take(int width, int height) {
        if (width == HtmlView::kTilePixels && height == HtmlView::kTilePixels) {
            std::lock_guard lock(m_mutex);
            if (!m_kept.empty()) {
                auto pixels = std::move(m_kept.back());
                m_kept.pop_back();
                return pixels;
            }
        }
        return gfx::PixelBuffer::create(width, height, gfx::Opacity::Opaque,
                                        gfx::PixelBuffer::Fill::Uninitialized);
    }

    void give(gfx::PixelBuffer pixels) {
        if (pixels.width() != HtmlView::kTilePixels || pixels.height() != HtmlView::kTilePixels ||
            pixels.opacity() != gfx::Opacity::Opaque) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < kMaxKept) {
            m_kept.push_back(std::move(pixels));
        }
    }

private:
    /// 8 MB: a phone's first screen (18 tiles) and some.
    static constexpr std::size_t kMaxKept = 32;

    HtmlTilePool() = default;

    std::mutex m_mutex;
    std::vector<gfx::PixelBuffer> m_kept;
};

/// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong form,
/// surrogate or value past U+10FFFF), and its code point; 0 when there is none.
std::size_t htmlUtf8Sequence(std::string_view text, char32_t& codePoint) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

/// A helper's log line as the application logs it, marked as the helper's: control characters
/// (C0, DEL, C1), backslashes and bytes that are not UTF-8 are written as escapes. Relayed as
/// they came, a line could forge lines of the application's log or drive the terminal that
/// shows it.
std::string htmlHelperLogLine(std::string_view message) {
    std::string line = "helper: ";
    line.reserve(line.size() + message.size());
    char escape[12];
    while (!message.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = htmlUtf8Sequence(message, codePoint);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(message[0]));
            line += escape;
            message.remove_prefix(1);
            continue;
        }
        if (codePoint == '\\') {
            line += "\\\\";
        } else if (codePoint == '\n') {
            line += "\\n";
        } else if (codePoint == '\r') {
            line += "\\r";
        } else if (codePoint == '\t') {
            line += "\\t";
        } else if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
            line += escape;
        } else {
            line.append(message.substr(0, length));
        }
        message.remove_prefix(length);
    }
    return line;
}

double htmlDeadline(const HtmlHelperSettings& settings) {
    return settings.deadlineSeconds > 0 ? settings.deadlineSeconds : kHtmlHelperDeadlineSeconds;
}

} // namespace

void setHtmlHelperSettings(HtmlHelperSettings settings) {
    HtmlHelperPool::shared().setSettings(std::move(settings));
}

HtmlHelperSettings htmlHelperSettings() {
    return HtmlHelperPool::shared().settings();
}

void recycleHtmlTile(gfx::Image& tile) {
    if (auto pixels = gfx::Image::reclaimPixels(tile)) {
        HtmlTilePool::shared().give(std::move(*pixels));
    }
}

void prepareHtmlHelper() {
    HtmlHelperPool::shared().prepare();
}

void HtmlPageHelper::startNext() {
    HtmlHelperPool::shared().startNext();
}

std::unique_ptr<HtmlPageHelper> HtmlPageHelper::take() {
    auto& pool = HtmlHelperPool::shared();
    const double deadline = htmlDeadline(pool.settings());
    std::string error;
    const auto spawned = pool.take(error, deadline);
    if (!spawned) {
        base::Log::warning(kHtmlClientLog, error + "; showing an empty page");
        return nullptr;
    }
    std::unique_ptr<HtmlPageHelper> helper(new HtmlPageHelper(spawned->pid, spawned->fd, deadline));
    wire::Frame frame;
    auto status = wire::readFrame(helper->m_fd, frame, helper->waitFor(deadline, nullptr));
    if (status == wire::IOStatus::Ok) {
        wire::Reader r(frame.payload);
        const std::uint32_t version = r.u32();
        if (frame.kind != wire::Kind::Ready || !r.finished() || version != wire::kVersion) {
            status = wire::IOStatus::Malformed;
        }
    }
    if (status != wire::IOStatus::Ok) {
        helper->fail(status, "starting");
        return nullptr;
    }
    return helper;
}

HtmlPageHelper::HtmlPageHelper(int pid, int fd, double deadlineSeconds)
    : m_pid(pid), m_fd(fd), m_deadlineSeconds(deadlineSeconds) {}

HtmlPageHelper::~HtmlPageHelper() {
    kill();
}

void HtmlPageHelper::kill() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    htmlKillAndReap(m_pid);
    m_pid = -1;
}

wire::Wait HtmlPageHelper::waitFor(double seconds, const std::atomic<bool>* cancelled) const {
    wire::Wait wait;
    wait.deadline = wire::Clock::now() + std::chrono::duration_cast<wire::Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    if (cancelled != nullptr) {
        wait.stop = [cancelled] { return cancelled->load(std::memory_order_relaxed); };
    }
    return wait;
}

HtmlView::LoadResult HtmlPageHelper::fail(wire::IOStatus status, const std::string& what) {
    using LoadResult = HtmlView::LoadResult;
    if (m_pid <= 0) {
        return LoadResult::TooComplex;
    }
    if (status == wire::IOStatus::Stopped) {
        kill();
        return LoadResult::Cancelled;
    }
    close(m_fd);
    m_fd = -1;
    const int pid = std::exchange(m_pid, -1);
    bool outOfMemory = false;
    bool outOfTime = false;
    std::string how;
    switch (status) {
    case wire::IOStatus::TimedOut:
        htmlKillAndReap(pid);
        how = "the page helper did not answer in time while " + what;
        break;
    case wire::IOStatus::Malformed:
        htmlKillAndReap(pid);
        how = "the page helper sent a malformed message while " + what;
        break;
    default: {
        const std::string end = htmlReap(pid, &outOfMemory, &outOfTime);
        how = "the page helper ended while " + what + ": " + end;
        break;
    }
    }
    if (outOfMemory) {
        base::Log::warning(kHtmlClientLog,
                           "the document needs more memory than the view allows (" + how +
                               "); showing an empty page");
        return LoadResult::TooLarge;
    }
    if (outOfTime) {
        base::Log::warning(kHtmlClientLog,
                           "the document needs more processor time than the view allows (" +
                               how + "); showing an empty page");
        return LoadResult::TooComplex;
    }
    base::Log::warning(kHtmlClientLog, how + "; showing an empty page");
    return LoadResult::TooComplex;
}

bool HtmlPageHelper::relayLog(const wire::Frame& frame, std::size_t& lines) {
    if (++lines > wire::kMaxLogLines) {
        return false;
    }
    wire::Reader r(frame.payload);
    const std::uint8_t level = r.u8();
    const std::string message = r.str(wire::kMaxLogBytes);
    if (!r.finished() || level > static_cast<std::uint8_t>(base::LogLevel::Error)) {
        return false;
    }
    base::Log::write(static_cast<base::LogLevel>(level), kHtmlClientLog,
                     htmlHelperLogLine(message));
    return true;
}

HtmlPageHelper::BuildOutcome HtmlPageHelper::build(const wire::BuildRequest& request,
                                                   const HtmlResourceResolver& resolver,
                                                   const std::atomic<bool>* cancelled) {
    BuildOutcome outcome;
    if (m_pid <= 0) {
        return outcome;
    }
    auto wait = waitFor(m_deadlineSeconds, cancelled);
    if (const auto status = wire::sendFrame(m_fd, wire::Kind::Build, wire::encode(request), wait);
        status != wire::IOStatus::Ok) {
        outcome.result = fail(status, "building");
        return outcome;
    }
    std::size_t lines = 0;
    std::size_t resources = 0;
    bool batched = false;
    for (;;) {
        wire::Frame frame;
        if (const auto status = wire::readFrame(m_fd, frame, wait); status != wire::IOStatus::Ok) {
            outcome.result = fail(status, "building");
            return outcome;
        }
        switch (frame.kind) {
        case wire::Kind::Log:
            if (!relayLog(frame, lines)) {
                outcome.result = fail(wire::IOStatus::Malformed, "building");
                return outcome;
            }
            continue;
        case wire::Kind::NeedResource: {
            wire::Reader r(frame.payload);
            const std::string url = r.str(wire::kMaxURLBytes);
            if (!r.finished() || ++resources > kMaxResourceRequests) {
                outcome.result = fail(wire::IOStatus::Malformed, "building");
                return outcome;
            }
            const auto started = wire::Clock::now();
            std::size_t noBatch = 0;
            const base::Bytes answer =
                htmlResourceAnswer(url, request.documentURL, resolver, noBatch);
            // The time the resolver took is the view's, not the helper's.
            *wait.deadline += wire::Clock::now() - started;
            if (const auto status = wire::sendFrame(m_fd, wire::Kind::Resource, answer, wait);
                status != wire::IOStatus::Ok) {
                outcome.result = fail(status, "building");
                return outcome;
            }
            continue;
        }
        case wire::Kind::NeedResources: {
            // One batch a build, counted with the single requests.
            auto urls = wire::decodeResourceBatch(frame.payload);
            if (!urls || batched || (resources += urls->size()) > kMaxResourceRequests) {
                outcome.result = fail(wire::IOStatus::Malformed, "building");
                return outcome;
            }
            batched = true;
            const auto started = wire::Clock::now();
            std::size_t budget = wire::kMaxBatchBytes;
            std::vector<wire::Frame> answers;
            answers.reserve(urls->size());
            for (const auto& url : *urls) {
                answers.push_back({wire::Kind::Resource,
                                   htmlResourceAnswer(url, request.documentURL, resolver, budget)});
            }
            *wait.deadline += wire::Clock::now() - started;
            // All the answers in one write.
            if (const auto status = wire::sendFrames(m_fd, answers, wait);
                status != wire::IOStatus::Ok) {
                outcome.result = fail(status, "building");
                return outcome;
            }
            continue;
        }
        case wire::Kind::Built: {
            auto page = wire::decodeBuiltPage(frame.payload);
            if (!page) {
                outcome.result = fail(wire::IOStatus::Malformed, "building");
                return outcome;
            }
            outcome.result = page->result;
            if (outcome.result == HtmlView::LoadResult::Loaded) {
                outcome.firstScreen =
                    wire::firstScreenTiles(request.firstScreen, request.width, *page);
            }
            outcome.page = std::move(page);
            return outcome;
        }
        default:
            outcome.result = fail(wire::IOStatus::Malformed, "building");
            return outcome;
        }
    }
}

std::optional<std::vector<gfx::PixelBuffer>>
HtmlPageHelper::paint(const wire::PaintRequest& request) {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    const auto wait = waitFor(m_deadlineSeconds, nullptr);
    if (const auto status = wire::sendFrame(m_fd, wire::Kind::Paint, wire::encode(request), wait);
        status != wire::IOStatus::Ok) {
        fail(status, "painting");
        return std::nullopt;
    }
    return receiveTiles(request);
}

std::optional<std::vector<gfx::PixelBuffer>>
HtmlPageHelper::receiveTiles(const wire::PaintRequest& tiles) {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    // Each tile is an answer of its own: the wait starts again after each.
    auto wait = waitFor(m_deadlineSeconds, nullptr);
    std::vector<gfx::PixelBuffer> received;
    received.reserve(tiles.tileCount());
    std::size_t lines = 0;
    const std::size_t pixelBytes = std::size_t{tiles.pixelWidth} * tiles.pixelHeight * 4;
    while (received.size() < tiles.tileCount()) {
        wire::Kind kind = wire::Kind::Ready;
        std::uint32_t length = 0;
        if (const auto status = wire::readFrameHeader(m_fd, kind, length, wait);
            status != wire::IOStatus::Ok) {
            fail(status, "painting");
            return std::nullopt;
        }
        if (kind == wire::Kind::Log) {
            wire::Frame frame;
            frame.kind = kind;
            frame.payload.resize(length);
            if (const auto status = wire::readPayload(m_fd, frame.payload.data(), length, wait);
                status != wire::IOStatus::Ok) {
                fail(status, "painting");
                return std::nullopt;
            }
            if (!relayLog(frame, lines)) {
                fail(wire::IOStatus::Malformed, "painting");
                return std::nullopt;
            }
            continue;
        }
        // A tile of the size asked, and nothing else, read straight into its pixels.
        if (kind != wire::Kind::Tile || length != 8 + pixelBytes) {
            fail(wire::IOStatus::Malformed, "painting");
            return std::nullopt;
        }
        std::uint8_t size[8];
        if (const auto status = wire::readPayload(m_fd, size, sizeof size, wait);
            status != wire::IOStatus::Ok) {
            fail(status, "painting");
            return std::nullopt;
        }
        wire::Reader r(size);
        const std::uint32_t width = r.u32();
        const std::uint32_t height = r.u32();
        if (width != tiles.pixelWidth || height != tiles.pixelHeight) {
            fail(wire::IOStatus::Malformed, "painting");
            return std::nullopt;
        }
        auto pixels = HtmlTilePool::shared().take(static_cast<int>(width),
                                                  static_cast<int>(height));
        if (!pixels) {
            kill();
            return std::nullopt;
        }
        // Read a piece at a time, and each piece made opaque while it is still in the cache:
        // whatever the helper sent, an opaque tile has opaque pixels.
        for (std::size_t done = 0; done < pixelBytes;) {
            const std::size_t piece = std::min(kTileReadBytes, pixelBytes - done);
            if (const auto status = wire::readPayload(m_fd, pixels->bytes() + done, piece, wait);
                status != wire::IOStatus::Ok) {
                fail(status, "painting");
                return std::nullopt;
            }
            auto* words = reinterpret_cast<std::uint32_t*>(pixels->bytes() + done);
            for (std::size_t i = 0; i < piece / 4; ++i) {
                words[i] |= 0xFF000000u;
            }
            done += piece;
        }
        received.push_back(std::move(*pixels));
        wait = waitFor(m_deadlineSeconds, nullptr);
    }
    return received;
}

} // namespace kit
