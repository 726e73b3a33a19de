#pragma once

// The conversation between an HtmlView (the parent, in the application) and its page helper
// (the program tessivane-html, which parses, styles, lays out and paints one document), over a
// stream socket of a socketpair.
//
// Every message is a frame: its kind (u8), the length of its payload (u32), the payload.
// Numbers are in host order (both ends run on the same machine): u8, u32, u64, f64; a string
// is a u32 length and its bytes.
//
//   helper -> parent, once, when it has started and warmed its fonts:
//     Ready        { u32 version }
//   parent -> helper, once (a helper serves one page), to build the document (the helper
//   answers with Built, and when the document was built and `firstScreen` names tiles, with
//   those tiles right after it):
//     Build        { f64 width, f64 viewportHeight, f64 scale, str documentURL, str html,
//                    u64 maxTableBytes, tiles firstScreen }
//                    (maxTableBytes: what the Built's anchors and links may take in the view,
//                    counted by tableBytes(); the helper leaves out the rest)
//   helper -> parent, at most once a build, before the document is styled: the resources
//   its markup names (the style sheets it links and the pictures it shows), to be read at once
//   instead of one round trip each:
//     NeedResources { u32 n (1 to kMaxBatchResources), n x { str url } }
//   parent -> helper, the answer: n Resource frames, in the order asked; once the bytes found
//   reach kMaxBatchBytes the rest are answered Later (the helper asks for them when it needs
//   them, with NeedResource)
//   helper -> parent, while it builds, for every resource it reads that no batch brought:
//     NeedResource { str url }
//   parent -> helper, the answer (from the view's resource resolver):
//     Resource     { u8 status (ResourceStatus), str bytes }
//   helper -> parent, at any time before the answer it belongs to (one line of its log):
//     Log          { u8 level, str message }
//   helper -> parent, the end of a build:
//     Built        { u8 result (wireLoadResult), f64 width, f64 height, str baseURL,
//                    u32 background (opaque ARGB: what the page shows where no box is),
//                    u64 selectorWork, u64 layoutWork, u64 fittedPixels,
//                    u32 n, n x { str name, f64 y }                       anchors
//                    u32 n, n x { str url }                               refused resources
//                    u32 n, n x { u8 kind (TapKind), str url,             links
//                                 u32 m (1 to kMaxLinkRects),
//                                 m x { f64 x, f64 y, f64 w, f64 h } } }
//                    (the link table, one entry a link or submit button with its boxes, in
//                    paint order: a later entry lies over an earlier one; a link's URL is at
//                    most kMaxLinkURLBytes, the anchors and links together within
//                    kMaxTableBytes)
//   parent -> helper, to paint a block of tiles of the built document (the helper paints the
//   block in one pass and answers with one Tile per tile, row by row, left to right):
//     Paint        { tiles }
//   where
//     tiles        { f64 x, f64 y, f64 scale, u32 pixelWidth, u32 pixelHeight, u32 columns,
//                    u32 rows }
//                    (x, y: the first tile's top left in document points; each tile covers
//                    pixelWidth / scale by pixelHeight / scale points, the next column starts
//                    where the previous ends; a block holds at most kMaxPaintTiles tiles and
//                    kMaxPaintPixels pixels; a Paint names at least one tile, a Build's first
//                    screen may name none)
//     Tile         { u32 pixelWidth, u32 pixelHeight, pixelWidth x pixelHeight x 4 bytes of
//                    opaque premultiplied ARGB in host order (Cairo's ARGB32), rows unpadded }
//   The first screen a Build names is cut to the built document first (firstScreenTiles():
//   trailing columns and rows that start at or past its end are left out; both ends compute
//   it from the Built they exchanged); a refused document sends no tiles.
//
// The parent treats whatever comes from the helper as hostile: a frame longer than the kind
// allows, a count over its cap, a number that is not finite or out of range, a string over its
// cap, a tile of another size than asked, a payload with bytes left over or missing, or a kind
// that is not expected now ends the conversation and the helper.
//
// Blocking calls on blocking descriptors (the helper), or waiting as a Wait says on non-blocking
// ones (the parent: while the helper makes progress). Any thread; nothing is shared.

#include "platform/base/Bytes.h"
#include "platform/kit/htmlwire/HtmlLoad.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit::htmlwire {

inline constexpr std::uint32_t kVersion = 6;

/// The exit status of a helper that ran out of its memory budget.
inline constexpr int kExitOutOfMemory = 86;
/// The exit status of a helper whose confinement or limits could not be applied (it serves
/// nothing; its own log line says why).
inline constexpr int kExitNotConfined = 87;
/// The exit status of a helper that ran out of processor time (SIGPROF or SIGXCPU: a helper
/// that is PID 1 of its namespace would ignore them left to their default action).
inline constexpr int kExitOutOfTime = 88;

enum class Kind : std::uint8_t {
    Ready = 1,
    Build = 2,
    NeedResource = 3,
    Resource = 4,
    Log = 5,
    Built = 6,
    Paint = 7,
    Tile = 8,
    NeedResources = 9,
};

/// Later: an answer in a batch past kMaxBatchBytes, not read (asked again when needed).
enum class ResourceStatus : std::uint8_t { Missing = 0, Found = 1, OverCap = 2, Later = 3 };
enum class TapKind : std::uint8_t { Link = 1, Form = 2 };

// Caps of what the helper may send (it keeps within them; the parent refuses anything over).
/// A resource's URL, and the document's base.
inline constexpr std::size_t kMaxURLBytes = 4 * 1024;
/// A link's URL: pages link to addresses of several kilobytes (tracking and search queries, data
/// in the query); the links of a page together are bounded by kMaxTableBytes.
inline constexpr std::size_t kMaxLinkURLBytes = kHtmlMaxLinkURLBytes;
/// What the anchors and links of one Built may take, counted by anchorTableBytes() and
/// linkTableBytes(): every view's tables together are kept within as much (the view's
/// HtmlView::kMaxTableBytes), so a Built over it is refused.
inline constexpr std::size_t kMaxTableBytes = kHtmlMaxTableBytes;
/// A document's URL as the view sends it.
inline constexpr std::size_t kMaxDocumentURLBytes = 64 * 1024;
/// Links in the table: every element of a document within the caps may be one, so every link
/// of a document the helper shows is in it.
inline constexpr std::size_t kMaxLinks = HtmlCaps::kMaxElements;
/// Boxes of one link: a link over more lines than this has them merged into this many.
inline constexpr std::size_t kMaxLinkRects = 16;
/// Every element of a document may name an anchor.
inline constexpr std::size_t kMaxAnchors = HtmlCaps::kMaxElements;
inline constexpr std::size_t kMaxAnchorNameBytes = 512;
inline constexpr std::size_t kMaxRefused = 512;
inline constexpr std::size_t kMaxRefusedURLBytes = 1024;
inline constexpr std::size_t kMaxLogBytes = 1024;
/// Log lines one request may send; later ones are dropped by the helper.
inline constexpr std::size_t kMaxLogLines = 16;
/// The resources one NeedResources may name (every picture and style sheet the view's caps
/// allow a document), and the bytes its answers may bring in all (the rest come when asked).
inline constexpr std::size_t kMaxBatchResources = HtmlCaps::kMaxImages + HtmlCaps::kMaxStyleSheets;
inline constexpr std::size_t kMaxBatchBytes = std::size_t{8} << 20;
inline constexpr std::uint32_t kMaxTileSide = 512;
/// The tiles one block (a Paint, or a Build's first screen) may name, and their pixels: the
/// helper paints the block into one surface of that size.
inline constexpr std::uint32_t kMaxPaintTiles = 128;
inline constexpr std::uint64_t kMaxPaintPixels = 8u << 20;
/// Coordinates and sizes of a built document, in points.
inline constexpr double kMaxCoordinate = 1e8;
/// An anchor or a link is written in fewer bytes than it takes in a table (see
/// anchorTableBytes()), so its anchors and links take at most kMaxTableBytes of a Built.
inline constexpr std::size_t kMaxBuiltBytes =
    64 + kMaxURLBytes + kMaxRefused * (4 + kMaxRefusedURLBytes) + kMaxTableBytes;
inline constexpr std::size_t kMaxTileBytes = 8 + std::size_t{kMaxTileSide} * kMaxTileSide * 4;

/// A frame's payload, written field by field.
class Writer {
public:
    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void str(std::string_view s);
    void raw(const void* data, std::size_t size);
    const base::Bytes& bytes() const { return m_bytes; }
    base::Bytes take() { return std::move(m_bytes); }

private:
    base::Bytes m_bytes;
};

/// A frame's payload, read field by field. A read past the end, a string over its cap or a
/// number out of its range marks the reader failed (and gives zero or empty values).
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    double f64();
    /// A finite number within [minimum, maximum].
    double f64In(double minimum, double maximum);
    std::string str(std::size_t cap);
    std::span<const std::uint8_t> raw(std::size_t size);
    /// Whether every read succeeded and nothing is left over.
    bool finished() const { return m_ok && m_offset == m_bytes.size(); }
    bool ok() const { return m_ok; }

private:
    bool take(void* out, std::size_t size);

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

/// A block of tiles to paint (see `tiles` in the header).
struct PaintRequest {
    double x = 0;
    double y = 0;
    double scale = 1;
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;

    std::size_t tileCount() const { return std::size_t{columns} * rows; }
};

/// What a Build asks for.
struct BuildRequest {
    double width = 0;
    double viewportHeight = 0;
    double scale = 1;
    std::string documentURL;
    std::string html;
    /// What the anchors and links of the Built may take (see tableBytes()).
    std::uint64_t maxTableBytes = std::numeric_limits<std::uint64_t>::max();
    /// The tiles painted right after a document is built (none: columns or rows 0).
    PaintRequest firstScreen{0, 0, 1, 0, 0, 0, 0};
};

/// A load's result as a Built carries it: fixed values, whatever the order of HtmlLoadResult
/// (Cancelled, which no helper reports, has none: 0, which the parent refuses).
std::uint8_t wireLoadResult(HtmlLoadResult result);
/// Nothing for a value that is no result a helper reports.
std::optional<HtmlLoadResult> loadResultFromWire(std::uint8_t value);

/// What a Built reports.
struct BuiltPage {
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;

        bool contains(double px, double py) const {
            return px >= x && px < x + width && py >= y && py < y + height;
        }
    };
    struct Link {
        TapKind kind = TapKind::Link;
        std::string url;
        /// 1 to kMaxLinkRects boxes (document coordinates).
        std::vector<Rect> rects;
    };
    HtmlLoadResult result = HtmlLoadResult::Empty;
    double width = 0;
    double height = 0;
    std::string baseURL;
    /// What the page shows where no box is (its canvas), as opaque ARGB (alpha 0xff; Cairo's
    /// ARGB32): the view shows it where it has no tile of the page.
    std::uint32_t background = 0xffffffff;
    std::uint64_t selectorWork = 0;
    std::uint64_t layoutWork = 0;
    std::uint64_t fittedPixels = 0;
    std::vector<std::pair<std::string, double>> anchors;
    std::vector<std::string> refused;
    std::vector<Link> links;
};

/// What one anchor named `name`, and one link, take in a view's table, their heap included:
/// the helper sends no more than a Build allows, and the view keeps no more than the views have
/// left, by this count.
std::size_t anchorTableBytes(std::string_view name);
std::size_t linkTableBytes(const BuiltPage::Link& link);

/// How many anchors and links a table keeps within a budget.
struct TableKept {
    std::size_t anchors = 0;
    std::size_t links = 0;
};
/// How many of `anchors` (in their order; anything whose elements' `first` is the name) and
/// then of `links` (in paint order) fit in `budget` bytes: no link is kept once an anchor is
/// left out.
template <typename Anchors>
TableKept tableKeptWithin(const Anchors& anchors, const std::vector<BuiltPage::Link>& links,
                          std::uint64_t budget) {
    TableKept kept;
    std::uint64_t bytes = 0;
    for (const auto& anchor : anchors) {
        bytes += anchorTableBytes(anchor.first);
        if (bytes > budget) {
            return kept;
        }
        ++kept.anchors;
    }
    for (const auto& link : links) {
        bytes += linkTableBytes(link);
        if (bytes > budget) {
            break;
        }
        ++kept.links;
    }
    return kept;
}
/// Keeps the anchors and links of `page` within `budget` bytes (as `tableKeptWithin`); the rest
/// are left out. How many were left out.
std::size_t keepTableWithin(BuiltPage& page, std::uint64_t budget);

/// The tiles of `firstScreen` a document built at `layoutWidth` whose size the Built gave
/// (`page`) gets: the trailing columns and rows that start at or past its end are left out.
PaintRequest firstScreenTiles(const PaintRequest& firstScreen, double layoutWidth,
                              const BuiltPage& page);

base::Bytes encode(const BuildRequest& request);
/// A NeedResources payload.
base::Bytes encodeResourceBatch(const std::vector<std::string>& urls);
base::Bytes encode(const BuiltPage& page);
base::Bytes encode(const PaintRequest& request);
/// Nothing when the payload is malformed or any value is out of its range (see the header).
std::optional<BuildRequest> decodeBuildRequest(std::span<const std::uint8_t> payload);
std::optional<BuiltPage> decodeBuiltPage(std::span<const std::uint8_t> payload);
std::optional<PaintRequest> decodePaintRequest(std::span<const std::uint8_t> payload);
/// Nothing unless 1 to kMaxBatchResources URLs of at most kMaxURLBytes, nothing left over.
std::optional<std::vector<std::string>> decodeResourceBatch(std::span<const std::uint8_t> payload);

struct Frame {
    Kind kind = Kind::Ready;
    base::Bytes payload;
};

enum class IOStatus {
    Ok,
    /// The other end closed the connection (or died).
    Closed,
    /// A frame longer than allowed, or of an unknown kind.
    Malformed,
    /// The deadline passed.
    TimedOut,
    /// The wait was given up because `stop` said so.
    Stopped,
    Failed,
};

using Clock = std::chrono::steady_clock;

/// How long a call may wait: until `deadline` (none: forever); while it waits, every few dozen
/// milliseconds, `stop` (may be empty) is asked whether to give up (Stopped), and `stalled` (may
/// be empty) whether the other end has stopped making progress (TimedOut).
struct Wait {
    std::optional<Clock::time_point> deadline;
    std::function<bool()> stop;
    std::function<bool()> stalled;
};

/// Waits until `fd` is ready for `events` (poll's), within `wait`: Ok, TimedOut, Stopped or
/// Failed. Both protocols' calls wait here.
IOStatus waitForDescriptor(int fd, short events, const Wait& wait);

/// Writes one frame whose payload is `parts` one after the other.
IOStatus sendFrame(int fd, Kind kind, std::initializer_list<std::span<const std::uint8_t>> parts,
                   const Wait& wait = {});
inline IOStatus sendFrame(int fd, Kind kind, const base::Bytes& payload, const Wait& wait = {}) {
    return sendFrame(fd, kind, {std::span<const std::uint8_t>(payload)}, wait);
}
/// Writes one frame whose payload is `parts` one after the other (at most 1,000 parts).
IOStatus sendFrameParts(int fd, Kind kind, std::span<const std::span<const std::uint8_t>> parts,
                        const Wait& wait = {});
/// Writes `frames` one after the other, in as few writes as the socket takes (at most 400
/// frames).
IOStatus sendFrames(int fd, std::span<const Frame> frames, const Wait& wait = {});
/// The longest payload a frame of `kind` may have, per direction (requests the helper reads:
/// Build, Resource, Paint; answers the parent reads: the rest).
std::size_t maxPayload(Kind kind);
/// Reads one frame of a kind this protocol knows whose payload is within maxPayload() of its
/// kind (the header is read first: nothing over the cap is ever allocated).
IOStatus readFrame(int fd, Frame& frame, const Wait& wait = {});
/// Reads the header of one frame of a known kind whose payload is within maxPayload() of its
/// kind; the caller reads exactly `length` bytes of payload next with readPayload (a reader
/// that knows the size it expects reads it straight where it belongs).
IOStatus readFrameHeader(int fd, Kind& kind, std::uint32_t& length, const Wait& wait = {});
IOStatus readPayload(int fd, std::uint8_t* out, std::size_t size, const Wait& wait = {});

} // namespace kit::htmlwire
