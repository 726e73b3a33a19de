/*
 * Frames of the parent–helper conversation are built, checked and moved over a socket here. Writer
 * appends host-order fields and Reader takes them back; a Reader's failure sticks, so each decode
 * reads every field, checks once, and ends with finished() so that bytes left over refuse the
 * payload. Sending puts a 5-byte header before each payload and passes all parts to one sendmsg
 * loop. Reading takes the header first, checks its kind and maxPayload, then reads the payload.
 * Every blocking step waits in waitForDescriptor, which honours a Wait's deadline and its stop and
 * stalled callbacks.
 */
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kit::htmlwire {

namespace {

// A header is the kind (one byte) followed by the payload length (a u32): 1 + 4 bytes.
constexpr std::size_t kHeaderBytes = 5;
/// A block of tiles: three f64 and four u32.
constexpr std::size_t kPaintBytes = 3 * 8 + 4 * 4;
/// How often a wait asks whether to give up, and whether the other end still makes progress.
constexpr int kLookMilliseconds = 25;

/// After a read or write that failed with errno: nothing when it is to be tried again (it was
/// interrupted, or the socket is ready again), else how the exchange ends.
std::optional<IOStatus> afterFailedCall(int fd, short events, const Wait& wait) {
    // errno is copied first because the poll in waitForDescriptor may overwrite it.
    const int error = errno;
    if (error == EINTR) {
        return std::nullopt;
    }
    // A non-blocking socket that is not ready waits here. Ok means the caller retries the call;
    // any other status (TimedOut, Stopped, Failed) ends the exchange with that status.
    if (error == EAGAIN || error == EWOULDBLOCK) {
        const auto status = waitForDescriptor(fd, events, wait);
        return status == IOStatus::Ok ? std::nullopt : std::optional(status);
    }
    // Any other error ends the exchange: a peer that has gone is Closed, everything else is
    // Failed.
    return error == EPIPE || error == ECONNRESET ? IOStatus::Closed : IOStatus::Failed;
}

/// Reads exactly `size` bytes.
IOStatus readAll(int fd, std::uint8_t* out, std::size_t size, const Wait& wait) {
    // recv may return fewer bytes than asked, so the loop keeps reading until `done` reaches
    // `size`.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // An orderly shutdown, even in the middle of a frame, reports Closed; the bytes already
        // read are not kept.
        if (n == 0) {
            return IOStatus::Closed;
        }
        if (const auto status = afterFailedCall(fd, POLLIN, wait)) {
            return *status;
        }
    }
    return IOStatus::Ok;
}

// `parts` is taken by value because the loop advances its entries in place as bytes go out.
IOStatus writeAll(int fd, std::vector<iovec> parts, const Wait& wait) {
    // `first` is the index of the first iovec not yet fully sent; entries before it are done.
    std::size_t first = 0;
    while (first < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = parts.size() - first;
        // With MSG_NOSIGNAL, writing to a closed peer fails with EPIPE (mapped to Closed) instead
        // of raising SIGPIPE.
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (const auto status = afterFailedCall(fd, POLLOUT, wait)) {
                return *status;
            }
            continue;
        }
        // Fully sent parts are skipped. Example: parts of 5 and 40 bytes with n = 12 drop the
        // first part (n becomes 7), and the second then starts 7 bytes in with 33 left.
        while (first < parts.size() && static_cast<std::size_t>(n) >= parts[first].iov_len) {
            n -= static_cast<ssize_t>(parts[first].iov_len);
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<std::size_t>(n);
        }
    }
    return IOStatus::Ok;
}

} // namespace

// The remaining time is recomputed on each pass, so repeated EINTR or short polls never extend the
// deadline.
IOStatus waitForDescriptor(int fd, short events, const Wait& wait) {
    for (;;) {
        int timeout = -1;
        if (wait.deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *wait.deadline - Clock::now());
            if (left.count() <= 0) {
                return IOStatus::TimedOut;
            }
            // duration_cast truncates, so 1 ms is added to keep poll from waking just before the
            // deadline; 10.7 ms left becomes 11. The 60 s cap keeps the value within int, and the
            // loop goes on after it.
            timeout = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        }
        // stop is asked before stalled, so when both would end the wait the result is Stopped.
        if (wait.stop && wait.stop()) {
            return IOStatus::Stopped;
        }
        if (wait.stalled && wait.stalled()) {
            return IOStatus::TimedOut;
        }
        if (wait.stop || wait.stalled) {
            // With callbacks present, poll wakes at least every 25 ms to ask them again; with no
            // deadline the timeout is exactly 25.
            timeout = timeout < 0 ? kLookMilliseconds : std::min(timeout, kLookMilliseconds);
        }
        pollfd p{fd, events, 0};
        // A poll that times out (n == 0) loops back, where the deadline check or a callback ends
        // the wait.
        const int n = ::poll(&p, 1, timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IOStatus::Failed;
        }
        // Any readiness counts, including error or hangup; the recv or sendmsg that follows
        // reports those.
        if (n > 0) {
            return IOStatus::Ok;
        }
    }
}

// A string is written as its length followed by its bytes, with no terminator.
void Writer::str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
}

void Writer::raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

// The remaining size is computed as size minus offset, which cannot wrap because the offset never
// passes the end. Once failed, the reader stays failed and zero-fills `out`.
bool Reader::take(void* out, std::size_t size) {
    if (!m_ok || m_bytes.size() - m_offset < size) {
        m_ok = false;
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_offset, size);
    m_offset += size;
    return true;
}

// The typed reads copy host-order bytes; a failed read yields 0.
std::uint8_t Reader::u8() {
    std::uint8_t v = 0;
    take(&v, sizeof v);
    return v;
}

std::uint32_t Reader::u32() {
    std::uint32_t v = 0;
    take(&v, sizeof v);
    return v;
}

std::uint64_t Reader::u64() {
    std::uint64_t v = 0;
    take(&v, sizeof v);
    return v;
}

double Reader::f64() {
    double v = 0;
    take(&v, sizeof v);
    return v;
}

// NaN and infinities fail isfinite. The eight bytes are consumed anyway, but the reader is marked
// failed and 0 is returned.
double Reader::f64In(double minimum, double maximum) {
    const double v = f64();
    if (!std::isfinite(v) || v < minimum || v > maximum) {
        m_ok = false;
        return 0;
    }
    return v;
}

// The length is checked against `cap` and the bytes left before anything is allocated, so a huge
// length allocates nothing.
std::string Reader::str(std::size_t cap) {
    const std::uint32_t size = u32();
    if (!m_ok || size > cap || m_bytes.size() - m_offset < size) {
        m_ok = false;
        return {};
    }
    std::string out(reinterpret_cast<const char*>(m_bytes.data() + m_offset), size);
    m_offset += size;
    return out;
}

// The returned span points into the reader's bytes and stays valid only as long as the payload
// does.
std::span<const std::uint8_t> Reader::raw(std::size_t size) {
    if (!m_ok || m_bytes.size() - m_offset < size) {
        m_ok = false;
        return {};
    }
    const auto out = m_bytes.subspan(m_offset, size);
    m_offset += size;
    return out;
}

namespace {

// The field order must match readTiles exactly.
void writeTiles(Writer& w, const PaintRequest& request) {
    w.f64(request.x);
    w.f64(request.y);
    w.f64(request.scale);
    w.u32(request.pixelWidth);
    w.u32(request.pixelHeight);
    w.u32(request.columns);
    w.u32(request.rows);
}

/// A block of tiles; `allowNone`: columns or rows may be 0 (then nothing else is checked).
std::optional<PaintRequest> readTiles(Reader& r, bool allowNone) {
    // All seven fields are read before one ok() check; since a failed read yields 0, the checks
    // below never see a half-read block.
    PaintRequest request;
    request.x = r.f64In(-kMaxCoordinate, kMaxCoordinate);
    request.y = r.f64In(-kMaxCoordinate, kMaxCoordinate);
    request.scale = r.f64In(0.1, 16);
    request.pixelWidth = r.u32();
    request.pixelHeight = r.u32();
    request.columns = r.u32();
    request.rows = r.u32();
    if (!r.ok()) {
        return std::nullopt;
    }
    // A block with no columns or no rows skips every size check; only a Build's first screen
    // accepts it.
    if (request.columns == 0 || request.rows == 0) {
        return allowNone ? std::optional(request) : std::nullopt;
    }
    // The pixel product is computed in u64. With kMaxPaintPixels = 8,388,608, 32 tiles of 512×512
    // fit exactly, while a 33rd tile is refused.
    if (request.pixelWidth == 0 || request.pixelHeight == 0 ||
        request.pixelWidth > kMaxTileSide || request.pixelHeight > kMaxTileSide ||
        request.columns > kMaxPaintTiles || request.rows > kMaxPaintTiles ||
        request.tileCount() > kMaxPaintTiles ||
        std::uint64_t{request.columns} * request.pixelWidth * request.rows *
                request.pixelHeight >
            kMaxPaintPixels) {
        return std::nullopt;
    }
    return request;
}

/// How many of `count` steps of `side` from `origin` start before `end`.
std::uint32_t tilesBefore(double origin, double side, std::uint32_t count, double end) {
    // Trailing steps that start at or past `end` are dropped. Example: origin 0, side 256, count
    // 4, end 600 gives starts 0, 256, 512 and 768; only 768 is dropped, so the result is 3.
    while (count > 0 && origin + (count - 1) * side >= end) {
        --count;
    }
    return count;
}

} // namespace

// This is an estimate from fixed sizes, not a measurement: with a 32-byte std::string, a 10-byte
// name counts 32 + 10 + 8 + 32 = 82.
std::size_t anchorTableBytes(std::string_view name) {
    // A node of the view's map: its pointers, hash and value besides the name.
    return sizeof(std::string) + name.size() + sizeof(double) + 32;
}

// The struct, the URL's bytes and the rect array (four doubles each) are counted.
std::size_t linkTableBytes(const BuiltPage::Link& link) {
    return sizeof(link) + link.url.size() + link.rects.size() * sizeof(link.rects[0]);
}

// Anchors are kept first and both vectors are cut at their tails, so the entries kept are a prefix
// of each.
std::size_t keepTableWithin(BuiltPage& page, std::uint64_t budget) {
    const TableKept kept = tableKeptWithin(page.anchors, page.links, budget);
    const std::size_t leftOut =
        page.anchors.size() - kept.anchors + page.links.size() - kept.links;
    page.anchors.resize(kept.anchors);
    page.links.resize(kept.links);
    return leftOut;
}

// The width limit is the larger of the page's width and the layout width, so a page narrower than
// its layout still gets tiles across the laid-out width; rows are cut only by the page height.
PaintRequest firstScreenTiles(const PaintRequest& firstScreen, double layoutWidth,
                              const BuiltPage& page) {
    PaintRequest tiles = firstScreen;
    // This guard comes before the divisions by scale below.
    if (tiles.columns == 0 || tiles.rows == 0 || tiles.scale <= 0) {
        tiles.columns = 0;
        tiles.rows = 0;
        return tiles;
    }
    tiles.columns = tilesBefore(tiles.x, tiles.pixelWidth / tiles.scale, tiles.columns,
                                std::max(page.width, layoutWidth));
    tiles.rows = tilesBefore(tiles.y, tiles.pixelHeight / tiles.scale, tiles.rows, page.height);
    // If either dimension collapses, both are zeroed, so "no tiles" always has the same form.
    if (tiles.columns == 0 || tiles.rows == 0) {
        tiles.columns = 0;
        tiles.rows = 0;
    }
    return tiles;
}

// The field order must match decodeBuildRequest.
base::Bytes encode(const BuildRequest& request) {
    Writer w;
    w.f64(request.width);
    w.f64(request.viewportHeight);
    w.f64(request.scale);
    w.str(request.documentURL);
    w.str(request.html);
    w.u64(request.maxTableBytes);
    writeTiles(w, request.firstScreen);
    return w.take();
}

// readTiles checks r.ok(), which also covers every failed read before it; maxTableBytes is taken
// as sent.
std::optional<BuildRequest> decodeBuildRequest(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    BuildRequest request;
    request.width = r.f64In(0, kMaxCoordinate);
    request.viewportHeight = r.f64In(0, kMaxCoordinate);
    request.scale = r.f64In(0.1, 16);
    request.documentURL = r.str(kMaxDocumentURLBytes);
    request.html = r.str(HtmlCaps::kMaxDocumentBytes);
    request.maxTableBytes = r.u64();
    const auto firstScreen = readTiles(r, true);
    if (!firstScreen) {
        return std::nullopt;
    }
    request.firstScreen = *firstScreen;
    // finished() refuses a payload with bytes left after the last field.
    return r.finished() ? std::optional(std::move(request)) : std::nullopt;
}

base::Bytes encodeResourceBatch(const std::vector<std::string>& urls) {
    Writer w;
    w.u32(static_cast<std::uint32_t>(urls.size()));
    for (const auto& url : urls) {
        w.str(url);
    }
    return w.take();
}

std::optional<std::vector<std::string>>
decodeResourceBatch(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    const std::uint32_t count = r.u32();
    // An empty batch is refused, and the cap is checked before reserve so the allocation stays
    // bounded.
    if (count == 0 || count > kMaxBatchResources) {
        return std::nullopt;
    }
    std::vector<std::string> urls;
    urls.reserve(count);
    // The loop stops at the first failed string; finished() then refuses the payload.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        urls.push_back(r.str(kMaxURLBytes));
    }
    return r.finished() ? std::optional(std::move(urls)) : std::nullopt;
}

// Cancelled falls through to 0, a value loadResultFromWire refuses.
std::uint8_t wireLoadResult(HtmlLoadResult result) {
    switch (result) {
    case HtmlLoadResult::Loaded:
        return 1;
    case HtmlLoadResult::Empty:
        return 2;
    case HtmlLoadResult::TooLarge:
        return 3;
    case HtmlLoadResult::TooDeep:
        return 4;
    case HtmlLoadResult::TooComplex:
        return 5;
    case HtmlLoadResult::Cancelled:
        break;
    }
    return 0;
}

// 0 and 6 to 255 yield nothing, which decodeBuiltPage refuses.
std::optional<HtmlLoadResult> loadResultFromWire(std::uint8_t value) {
    switch (value) {
    case 1:
        return HtmlLoadResult::Loaded;
    case 2:
        return HtmlLoadResult::Empty;
    case 3:
        return HtmlLoadResult::TooLarge;
    case 4:
        return HtmlLoadResult::TooDeep;
    case 5:
        return HtmlLoadResult::TooComplex;
    default:
        return std::nullopt;
    }
}

// The field order must match decodeBuiltPage; each count comes before its entries.
base::Bytes encode(const BuiltPage& page) {
    Writer w;
    w.u8(wireLoadResult(page.result));
    w.f64(page.width);
    w.f64(page.height);
    w.str(page.baseURL);
    w.u32(page.background);
    w.u64(page.selectorWork);
    w.u64(page.layoutWork);
    w.u64(page.fittedPixels);
    w.u32(static_cast<std::uint32_t>(page.anchors.size()));
    for (const auto& [name, y] : page.anchors) {
        w.str(name);
        w.f64(y);
    }
    w.u32(static_cast<std::uint32_t>(page.refused.size()));
    for (const auto& url : page.refused) {
        w.str(url);
    }
    w.u32(static_cast<std::uint32_t>(page.links.size()));
    for (const auto& link : page.links) {
        w.u8(static_cast<std::uint8_t>(link.kind));
        w.str(link.url);
        w.u32(static_cast<std::uint32_t>(link.rects.size()));
        for (const auto& rect : link.rects) {
            w.f64(rect.x);
            w.f64(rect.y);
            w.f64(rect.width);
            w.f64(rect.height);
        }
    }
    return w.take();
}

std::optional<BuiltPage> decodeBuiltPage(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    BuiltPage page;
    const auto result = loadResultFromWire(r.u8());
    if (!result) {
        return std::nullopt;
    }
    page.result = *result;
    page.width = r.f64In(0, kMaxCoordinate);
    page.height = r.f64In(0, kMaxCoordinate);
    page.baseURL = r.str(kMaxURLBytes);
    page.background = r.u32();
    // The top byte is the alpha channel; only 0xff is accepted.
    if (page.background >> 24 != 0xff) {
        // Tiles are opaque: a translucent background would show the view through the page.
        return std::nullopt;
    }
    page.selectorWork = r.u64();
    page.layoutWork = r.u64();
    page.fittedPixels = r.u64();
    const std::uint32_t anchors = r.u32();
    // Each count is checked against its cap before its loop, so a bogus count cannot drive a long
    // loop.
    if (anchors > kMaxAnchors) {
        return std::nullopt;
    }
    // What the table takes in the view, against the one budget every view's tables share.
    std::size_t tableBytes = 0;
    // The table bytes are summed as the view counts them, with the same functions keepTableWithin
    // uses.
    for (std::uint32_t i = 0; i < anchors && r.ok(); ++i) {
        auto name = r.str(kMaxAnchorNameBytes);
        const double y = r.f64In(-kMaxCoordinate, kMaxCoordinate);
        tableBytes += anchorTableBytes(name);
        page.anchors.emplace_back(std::move(name), y);
    }
    const std::uint32_t refused = r.u32();
    if (refused > kMaxRefused) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < refused && r.ok(); ++i) {
        page.refused.push_back(r.str(kMaxRefusedURLBytes));
    }
    const std::uint32_t links = r.u32();
    if (links > kMaxLinks) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < links && r.ok(); ++i) {
        BuiltPage::Link link;
        // The kind is validated before the cast, so link.kind only ever holds Link or Form.
        const std::uint8_t kind = r.u8();
        if (kind != static_cast<std::uint8_t>(TapKind::Link) &&
            kind != static_cast<std::uint8_t>(TapKind::Form)) {
            return std::nullopt;
        }
        link.kind = static_cast<TapKind>(kind);
        link.url = r.str(kMaxLinkURLBytes);
        const std::uint32_t rects = r.u32();
        // A link needs at least one box to be hit.
        if (rects == 0 || rects > kMaxLinkRects) {
            return std::nullopt;
        }
        link.rects.reserve(rects);
        for (std::uint32_t j = 0; j < rects && r.ok(); ++j) {
            BuiltPage::Rect rect;
            rect.x = r.f64In(-kMaxCoordinate, kMaxCoordinate);
            rect.y = r.f64In(-kMaxCoordinate, kMaxCoordinate);
            rect.width = r.f64In(0, kMaxCoordinate);
            rect.height = r.f64In(0, kMaxCoordinate);
            link.rects.push_back(rect);
        }
        tableBytes += linkTableBytes(link);
        // Checking after each link stops decoding early; the check after the loop also covers a
        // page whose anchors alone exceed the cap.
        if (tableBytes > kMaxTableBytes) {
            return std::nullopt;
        }
        page.links.push_back(std::move(link));
    }
    if (tableBytes > kMaxTableBytes) {
        return std::nullopt;
    }
    return r.finished() ? std::optional(std::move(page)) : std::nullopt;
}

base::Bytes encode(const PaintRequest& request) {
    Writer w;
    writeTiles(w, request);
    return w.take();
}

// With allowNone false, a Paint must name at least one tile.
std::optional<PaintRequest> decodePaintRequest(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    const auto request = readTiles(r, false);
    return request && r.finished() ? request : std::nullopt;
}

// Build is three f64 (24 bytes), two strings with their length prefixes and a tile block; Ready is
// the u32 version; Tile is 8 + 512 × 512 × 4 = 1,048,584 bytes.
std::size_t maxPayload(Kind kind) {
    switch (kind) {
    case Kind::Ready:
        return 4;
    case Kind::Build:
        return 24 + 4 + kMaxDocumentURLBytes + 4 + HtmlCaps::kMaxDocumentBytes + kPaintBytes;
    case Kind::NeedResource:
        return 4 + kMaxURLBytes;
    case Kind::NeedResources:
        return 4 + kMaxBatchResources * (4 + kMaxURLBytes);
    case Kind::Resource:
        return 1 + 4 + HtmlCaps::kMaxResourceBytes;
    case Kind::Log:
        return 1 + 4 + kMaxLogBytes;
    case Kind::Built:
        return kMaxBuiltBytes;
    case Kind::Paint:
        return kPaintBytes;
    case Kind::Tile:
        return kMaxTileBytes;
    }
    // This is reached only for a Kind outside the declared values; the result is 0.
    return 0;
}

IOStatus sendFrame(int fd, Kind kind, std::initializer_list<std::span<const std::uint8_t>> parts,
                   const Wait& wait) {
    // The initializer list's storage lives until this call returns, so the spans stay valid
    // through the write.
    return sendFrameParts(fd, kind, std::span<const std::span<const std::uint8_t>>(parts.begin(),
                                                                                  parts.size()),
                          wait);
}

IOStatus sendFrameParts(int fd, Kind kind, std::span<const std::span<const std::uint8_t>> parts,
                        const Wait& wait) {
    std::size_t length = 0;
    for (const auto& part : parts) {
        length += part.size();
    }
    // Both limits return Malformed before anything is written.
    if (length > UINT32_MAX || parts.size() >= 1'000) {
        return IOStatus::Malformed;
    }
    std::uint8_t header[kHeaderBytes];
    header[0] = static_cast<std::uint8_t>(kind);
    const auto size = static_cast<std::uint32_t>(length);
    // memcpy writes the length in host order without any alignment requirement.
    std::memcpy(header + 1, &size, sizeof size);
    std::vector<iovec> vectors;
    vectors.reserve(parts.size() + 1);
    vectors.push_back({header, kHeaderBytes});
    for (const auto& part : parts) {
        // Empty parts are skipped; a frame with no payload sends just its 5-byte header.
        if (!part.empty()) {
            vectors.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
        }
    }
    return writeAll(fd, std::move(vectors), wait);
}

IOStatus sendFrames(int fd, std::span<const Frame> frames, const Wait& wait) {
    if (frames.size() > 400) {
        return IOStatus::Malformed;
    }
    // `headers` is sized once and never resized, so the iovecs that point into it stay valid until
    // writeAll returns.
    std::vector<std::uint8_t> headers(frames.size() * kHeaderBytes);
    std::vector<iovec> vectors;
    vectors.reserve(frames.size() * 2);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        // Every frame is checked while the vectors are built, before anything is sent, so one
        // oversized payload means nothing is written.
        if (frame.payload.size() > UINT32_MAX) {
            return IOStatus::Malformed;
        }
        std::uint8_t* header = headers.data() + i * kHeaderBytes;
        header[0] = static_cast<std::uint8_t>(frame.kind);
        const auto size = static_cast<std::uint32_t>(frame.payload.size());
        std::memcpy(header + 1, &size, sizeof size);
        vectors.push_back({header, kHeaderBytes});
        if (!frame.payload.empty()) {
            vectors.push_back({const_cast<std::uint8_t*>(frame.payload.data()), frame.payload.size()});
        }
    }
    return writeAll(fd, std::move(vectors), wait);
}

IOStatus readFrameHeader(int fd, Kind& kind, std::uint32_t& length, const Wait& wait) {
    std::uint8_t header[kHeaderBytes];
    if (const auto status = readAll(fd, header, kHeaderBytes, wait); status != IOStatus::Ok) {
        return status;
    }
    // The accepted kinds are 1 to 9, a contiguous range whose top is NeedResources.
    if (header[0] < static_cast<std::uint8_t>(Kind::Ready) ||
        header[0] > static_cast<std::uint8_t>(Kind::NeedResources)) {
        return IOStatus::Malformed;
    }
    kind = static_cast<Kind>(header[0]);
    std::memcpy(&length, header + 1, sizeof length);
    // The length is checked against its kind's cap before readFrame allocates anything.
    if (length > maxPayload(kind)) {
        return IOStatus::Malformed;
    }
    return IOStatus::Ok;
}

IOStatus readPayload(int fd, std::uint8_t* out, std::size_t size, const Wait& wait) {
    return readAll(fd, out, size, wait);
}

IOStatus readFrame(int fd, Frame& frame, const Wait& wait) {
    std::uint32_t length = 0;
    if (const auto status = readFrameHeader(fd, frame.kind, length, wait);
        status != IOStatus::Ok) {
        return status;
    }
    // The payload is resized before reading; on failure it holds partly read or zero bytes.
    frame.payload.resize(length);
    return readAll(fd, frame.payload.data(), length, wait);
}

} // namespace kit::htmlwire
