#include "platform/kit/htmlhost/HtmlPageClient.h"

#include "platform/base/Log.h"
#include "platform/kit/htmlhost/HtmlLauncherClient.h"
#include "platform/kit/htmlwire/HtmlURL.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace kit {

namespace {

namespace wire = htmlwire;
constexpr std::string_view kHtmlClientLog = "HtmlView";
/// What a helper says before it is ready is logged as the helper program's own.
constexpr std::string_view kHtmlHelperStartLog = "HtmlHelper";
/// How often the view looks whether a helper whose socket closed has been reported ended.
constexpr double kHtmlHelperEndLookSeconds = 0.05;
/// A tile's pixels are read this much at a time.
constexpr std::size_t kTileReadBytes = 64 * 1024;
/// Resource requests one build may make: every picture and style sheet the caps allow, twice.
constexpr std::size_t kMaxResourceRequests = 2 * (HtmlView::kMaxImages + HtmlView::kMaxStyleSheets);

static_assert(HtmlView::kMaxDocumentBytes <= 512 * 1024, "Build frames carry at most 512 KB");
static_assert(HtmlView::kMaxImages + HtmlView::kMaxStyleSheets <= wire::kMaxBatchResources,
              "a batch may name every resource a document may read");
static_assert(HtmlView::kMaxResourceBytes <= 4 * 1024 * 1024, "Resource frames carry at most 4 MB");

/// How a helper ended, in words; `outOfMemory` and `outOfTime` say whether it ran out of its
/// memory or its processor time.
std::string htmlHelperEndText(const std::optional<HtmlHelperEnd>& end, bool* outOfMemory,
                              bool* outOfTime) {
    if (!end) {
        return "it could not be waited for";
    }
    switch (end->how) {
    case HtmlHelperEnd::How::Exited:
        if (end->value == wire::kExitOutOfMemory && outOfMemory != nullptr) {
            *outOfMemory = true;
        }
        if (end->value == wire::kExitOutOfTime && outOfTime != nullptr) {
            *outOfTime = true;
        }
        if (end->value == wire::kExitNotConfined) {
            return "it could not confine itself and serves nothing (its own line says why)";
        }
        return "it exited with status " + std::to_string(end->value);
    case HtmlHelperEnd::How::Signalled:
        if ((end->value == SIGPROF || end->value == SIGXCPU) && outOfTime != nullptr) {
            *outOfTime = true;
        }
        return std::string("it was ended by signal ") + std::to_string(end->value) + " (" +
               strsignal(end->value) + ")";
    case HtmlHelperEnd::How::WithLauncher:
        break;
    }
    return "it ended with the page helper launcher";
}

/// The payload of a Resource frame answering `url`: read through `resolver`, unless it is a
/// file or data URL (the helper refuses these itself; the view never hands a file to anyone
/// either). `batchBudget`: the bytes a batch may still bring (0: not in a batch); a resource
/// found past it is answered Later, and so is everything after it. `pageBudget`: the bytes the
/// page's resources may still bring; the resolver is told, and reads nothing larger.
base::Bytes htmlResourceAnswer(const std::string& url, const std::string& documentURL,
                               const HtmlResourceResolver& resolver, std::size_t& batchBudget,
                               std::size_t& pageBudget) {
    wire::Writer w;
    // 1: a batch whose budget is spent.
    if (batchBudget == 1) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Later));
        w.u32(0);
        return w.take();
    }
    const auto scheme = htmlURLScheme(url);
    std::optional<base::Bytes> bytes;
    // Checked before anything is read: pictures of the largest size, asked for by the dozen,
    // were read and copied in full only to be refused once the caps were counted.
    const std::size_t limit = std::min(HtmlView::kMaxResourceBytes, pageBudget);
    if (resolver && scheme && *scheme != "file" && *scheme != "data") {
        bytes = resolver(url, documentURL, limit);
    }
    if (!bytes) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Missing));
        w.u32(0);
    } else if (bytes->size() > limit) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::OverCap));
        w.u32(0);
    } else if (batchBudget > 0 && bytes->size() >= batchBudget) {
        w.u8(static_cast<std::uint8_t>(wire::ResourceStatus::Later));
        w.u32(0);
        batchBudget = 1;
    } else {
        batchBudget -= batchBudget > 0 ? bytes->size() : 0;
        pageBudget -= bytes->size();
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

} // namespace

void setHtmlHelperSettings(HtmlHelperSettings settings) {
    HtmlLauncherClient::shared().setSettings(std::move(settings));
}

HtmlHelperSettings htmlHelperSettings() {
    return HtmlLauncherClient::shared().settings();
}

void recycleHtmlTile(gfx::Image& tile) {
    if (auto pixels = gfx::Image::reclaimPixels(tile)) {
        HtmlTilePool::shared().give(std::move(*pixels));
    }
}

void prepareHtmlHelper() {
    HtmlLauncherClient::shared().prepare();
}

HtmlHelperProcesses htmlHelperProcesses() {
    return HtmlLauncherClient::shared().processes();
}

void HtmlPageHelper::startNext() {
    HtmlLauncherClient::shared().startNext();
}

std::unique_ptr<HtmlPageHelper> HtmlPageHelper::take() {
    auto& launcher = HtmlLauncherClient::shared();
    const double stall = launcher.settings().stall();
    // A helper started ahead that died waiting (its socket closed before it said it was ready)
    // is replaced once: the load does not pay for it.
    for (int attempt = 0;; ++attempt) {
        std::string error;
        const auto started = launcher.take(error);
        if (!started) {
            base::Log::warning(kHtmlClientLog, error + "; showing an empty page");
            return nullptr;
        }
        std::unique_ptr<HtmlPageHelper> helper(
            new HtmlPageHelper(started->id, started->pid, started->fd, stall));
        const auto wait = helper->waitOnHelper(nullptr);
        wire::Frame frame;
        auto status = wire::readFrame(helper->m_fd, frame, wait);
        // What it says before it is ready (what confines it, or why it does not serve) is its
        // own, not a page's.
        std::size_t lines = 0;
        while (status == wire::IOStatus::Ok && frame.kind == wire::Kind::Log) {
            status = helper->relayLog(frame, lines, kHtmlHelperStartLog)
                         ? wire::readFrame(helper->m_fd, frame, wait)
                         : wire::IOStatus::Malformed;
        }
        if (status == wire::IOStatus::Ok) {
            wire::Reader r(frame.payload);
            const std::uint32_t version = r.u32();
            if (frame.kind != wire::Kind::Ready || !r.finished() || version != wire::kVersion) {
                status = wire::IOStatus::Malformed;
            }
        }
        // A helper that said it was ready and then died waiting (its Ready still in the socket)
        // would take the page down with it: its socket's end past the Ready says so.
        if (char next = 0; status == wire::IOStatus::Ok &&
                           recv(helper->m_fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            status = wire::IOStatus::Closed;
        }
        if (status == wire::IOStatus::Ok) {
            return helper;
        }
        // One that said why it ended (it could not be confined) would say so again.
        if (status == wire::IOStatus::Closed && attempt == 0 && lines == 0) {
            continue;
        }
        helper->fail(status, "starting");
        return nullptr;
    }
}

HtmlPageHelper::HtmlPageHelper(std::uint64_t id, int pid, int fd, double stallSeconds)
    : m_id(id), m_pid(pid), m_fd(fd), m_watch(pid, stallSeconds) {}

HtmlPageHelper::~HtmlPageHelper() {
    kill();
}

void HtmlPageHelper::kill() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_pid > 0) {
        m_pid = -1;
        HtmlLauncherClient::shared().forget(m_id);
    }
}

wire::Wait HtmlPageHelper::waitOnHelper(const std::atomic<bool>* cancelled) {
    wire::Wait wait;
    if (cancelled != nullptr) {
        wait.stop = [cancelled] { return cancelled->load(std::memory_order_relaxed); };
    }
    wait.stalled = [this] { return m_watch.stalled(); };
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
    auto& launcher = HtmlLauncherClient::shared();
    bool outOfMemory = false;
    bool outOfTime = false;
    std::string how;
    switch (status) {
    case wire::IOStatus::TimedOut:
        kill();
        how = "the page helper took " + m_watch.stallText() + " while " + what;
        break;
    case wire::IOStatus::Malformed:
        kill();
        how = "the page helper sent a malformed message while " + what;
        break;
    default: {
        close(m_fd);
        m_fd = -1;
        m_pid = -1;
        // A helper whose socket closed is ending: the launcher says how once it has reaped it.
        // One that still runs is waited for (its processor time is the watch's to bound); one
        // that takes none for the stall is ended, and its end waited for once more.
        std::optional<HtmlHelperEnd> end;
        while (!(end = launcher.waitForEnd(m_id, kHtmlHelperEndLookSeconds)) &&
               !m_watch.stalled()) {
        }
        if (!end) {
            launcher.kill(m_id);
            end = launcher.waitForEnd(m_id, m_watch.stallSeconds());
            if (!end) {
                launcher.forget(m_id);
            }
        }
        if (end && end->how == HtmlHelperEnd::How::WithLauncher && m_building) {
            // Nothing the page did: the caller has another helper build it, which says what
            // it must.
            m_diedWithLauncher = true;
            return LoadResult::TooComplex;
        }
        how = "the page helper ended while " + what + ": " +
              htmlHelperEndText(end, &outOfMemory, &outOfTime);
        break;
    }
    }
    // A build's failure refuses the page; a paint's leaves the page shown without that block.
    const std::string outcome = m_building
                                    ? "; showing an empty page"
                                    : "; that block of tiles is left unpainted and the page stays";
    if (outOfMemory) {
        base::Log::warning(kHtmlClientLog, "the document needs more memory than the view allows (" +
                                               how + ")" + outcome);
        return LoadResult::TooLarge;
    }
    if (outOfTime) {
        base::Log::warning(kHtmlClientLog,
                           "the document needs more processor time than the view allows (" + how +
                               ")" + outcome);
        return LoadResult::TooComplex;
    }
    base::Log::warning(kHtmlClientLog, how + outcome);
    return LoadResult::TooComplex;
}

bool HtmlPageHelper::relayLog(const wire::Frame& frame, std::size_t& lines,
                              std::string_view category) {
    if (++lines > wire::kMaxLogLines) {
        return false;
    }
    wire::Reader r(frame.payload);
    const std::uint8_t level = r.u8();
    const std::string message = r.str(wire::kMaxLogBytes);
    if (!r.finished() || level > static_cast<std::uint8_t>(base::LogLevel::Error)) {
        return false;
    }
    base::Log::write(static_cast<base::LogLevel>(level), category, htmlHelperLogLine(message));
    return true;
}

HtmlPageHelper::BuildOutcome HtmlPageHelper::build(const wire::BuildRequest& request,
                                                   const HtmlResourceResolver& resolver,
                                                   const std::atomic<bool>* cancelled) {
    BuildOutcome outcome;
    if (m_pid <= 0) {
        return outcome;
    }
    m_building = true;
    struct Built {
        bool& building;
        ~Built() { building = false; }
    } built{m_building};
    // Its processor budget decides a refusal; the view waits while it makes progress (it has
    // waited for its page until now).
    const auto wait = waitOnHelper(cancelled);
    m_watch.resume();
    auto& launcher = HtmlLauncherClient::shared();
    launcher.grantBuild(m_id);
    if (const auto status = wire::sendFrame(m_fd, wire::Kind::Build, wire::encode(request), wait);
        status != wire::IOStatus::Ok) {
        outcome.result = fail(status, "building");
        return outcome;
    }
    std::size_t lines = 0;
    ResourceReading reading;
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
        case wire::Kind::NeedResource:
        case wire::Kind::NeedResources:
            if (const auto status =
                    answerResources(frame, request.documentURL, resolver, reading, wait);
                status != wire::IOStatus::Ok) {
                outcome.result = fail(status, "building");
                return outcome;
            }
            continue;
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
            // Answered whole unless its first screen follows (receiveTiles says so then).
            if (outcome.firstScreen.tileCount() == 0) {
                launcher.answered(m_id);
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

wire::IOStatus HtmlPageHelper::answerResources(const wire::Frame& frame,
                                               const std::string& documentURL,
                                               const HtmlResourceResolver& resolver,
                                               ResourceReading& reading, const wire::Wait& wait) {
    std::vector<wire::Frame> answers;
    if (frame.kind == wire::Kind::NeedResource) {
        wire::Reader r(frame.payload);
        const std::string url = r.str(wire::kMaxURLBytes);
        if (!r.finished() || ++reading.requests > kMaxResourceRequests) {
            return wire::IOStatus::Malformed;
        }
        std::size_t noBatch = 0;
        answers.push_back({wire::Kind::Resource, htmlResourceAnswer(url, documentURL, resolver,
                                                                    noBatch, reading.pageBudget)});
    } else {
        // One batch a build, counted with the single requests.
        auto urls = wire::decodeResourceBatch(frame.payload);
        if (!urls || reading.batched || (reading.requests += urls->size()) > kMaxResourceRequests) {
            return wire::IOStatus::Malformed;
        }
        reading.batched = true;
        std::size_t budget = wire::kMaxBatchBytes;
        answers.reserve(urls->size());
        for (const auto& url : *urls) {
            answers.push_back(
                {wire::Kind::Resource,
                 htmlResourceAnswer(url, documentURL, resolver, budget, reading.pageBudget)});
        }
    }
    // All the answers in one write. The helper waited for them: the time the resolver took
    // is the view's, not a stall of the helper's.
    m_watch.resume();
    return wire::sendFrames(m_fd, answers, wait);
}

std::optional<std::vector<gfx::PixelBuffer>>
HtmlPageHelper::paint(const wire::PaintRequest& request, const std::atomic<bool>* cancelled) {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    const auto wait = waitOnHelper(cancelled);
    m_watch.resume();
    HtmlLauncherClient::shared().grantTiles(m_id, request.tileCount());
    if (const auto status = wire::sendFrame(m_fd, wire::Kind::Paint, wire::encode(request), wait);
        status != wire::IOStatus::Ok) {
        fail(status, "painting");
        return std::nullopt;
    }
    return receiveTiles(request, cancelled);
}

std::optional<std::vector<gfx::PixelBuffer>>
HtmlPageHelper::receiveTiles(const wire::PaintRequest& tiles, const std::atomic<bool>* cancelled) {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    // Tiles coming are no progress of the helper's: one that sends a tile now and then while it
    // takes no processor time (another process writing for it) is ended as one that sends none.
    const auto wait = waitOnHelper(cancelled);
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
        auto pixels =
            HtmlTilePool::shared().take(static_cast<int>(width), static_cast<int>(height));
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
    }
    HtmlLauncherClient::shared().answered(m_id);
    return received;
}

} // namespace kit
