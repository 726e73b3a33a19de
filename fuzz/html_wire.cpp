// The page helper's protocols as the application reads them (kit::htmlwire): whatever a helper
// or the launcher sends is hostile. The first byte picks what the rest is: a stream of frames as
// they come from the helper's socket, or the payload of one Built, Build, Paint or NeedResources
// frame (a Paint names a block of tiles within its caps, a NeedResources a batch of URLs within
// theirs), or one record of the launcher's socket, as the application reads the launcher's or
// the launcher the application's.
//
// Checked: a frame read is of a known kind and within the payload cap of its kind, and reading
// never allocates more than that cap (the header is read first); a payload that decodes holds
// only values within the protocol's caps and ranges, and encodes back to exactly its bytes (the
// encoding is canonical: nothing is dropped, defaulted or reinterpreted).

#include "fuzz/FuzzSupport.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace wire = kit::htmlwire;

/// Bytes a frame's reading may allocate besides its payload.
constexpr std::size_t kWireSlack = 4096;

bool wireInRange(double value) {
    return std::isfinite(value) && std::abs(value) <= wire::kMaxCoordinate;
}

void wireCheckBuilt(std::span<const std::uint8_t> payload) {
    const auto page = wire::decodeBuiltPage(payload);
    if (!page) {
        return;
    }
    FUZZ_CHECK(wireInRange(page->width) && wireInRange(page->height));
    FUZZ_CHECK(page->baseURL.size() <= wire::kMaxURLBytes);
    FUZZ_CHECK(page->background >> 24 == 0xff);
    FUZZ_CHECK(page->anchors.size() <= wire::kMaxAnchors);
    for (const auto& [name, y] : page->anchors) {
        FUZZ_CHECK(name.size() <= wire::kMaxAnchorNameBytes && wireInRange(y));
    }
    FUZZ_CHECK(page->refused.size() <= wire::kMaxRefused);
    for (const auto& url : page->refused) {
        FUZZ_CHECK(url.size() <= wire::kMaxRefusedURLBytes);
    }
    FUZZ_CHECK(page->links.size() <= wire::kMaxLinks);
    for (const auto& link : page->links) {
        FUZZ_CHECK(!link.rects.empty() && link.rects.size() <= wire::kMaxLinkRects);
        for (const auto& rect : link.rects) {
            FUZZ_CHECK(wireInRange(rect.x) && wireInRange(rect.y) && wireInRange(rect.width) &&
                       wireInRange(rect.height));
        }
        FUZZ_CHECK(link.kind == wire::TapKind::Link || link.kind == wire::TapKind::Form);
        FUZZ_CHECK(link.url.size() <= wire::kMaxLinkURLBytes);
    }
    const base::Bytes again = wire::encode(*page);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), payload.begin(), payload.end()));
}

void wireCheckBuild(std::span<const std::uint8_t> payload) {
    if (const auto request = wire::decodeBuildRequest(payload)) {
        const base::Bytes again = wire::encode(*request);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), payload.begin(), payload.end()));
    }
}

void wireCheckPaint(std::span<const std::uint8_t> payload) {
    if (const auto request = wire::decodePaintRequest(payload)) {
        FUZZ_CHECK(request->pixelWidth <= wire::kMaxTileSide &&
                   request->pixelHeight <= wire::kMaxTileSide);
        FUZZ_CHECK(request->tileCount() >= 1 && request->tileCount() <= wire::kMaxPaintTiles);
        FUZZ_CHECK(std::uint64_t{request->columns} * request->pixelWidth * request->rows *
                       request->pixelHeight <=
                   wire::kMaxPaintPixels);
        const base::Bytes again = wire::encode(*request);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), payload.begin(), payload.end()));
    }
}

void wireCheckBatch(std::span<const std::uint8_t> payload) {
    if (const auto urls = wire::decodeResourceBatch(payload)) {
        FUZZ_CHECK(!urls->empty() && urls->size() <= wire::kMaxBatchResources);
        for (const auto& url : *urls) {
            FUZZ_CHECK(url.size() <= wire::kMaxURLBytes);
        }
        const base::Bytes again = wire::encodeResourceBatch(*urls);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), payload.begin(), payload.end()));
    }
}

bool wireSameBytes(const base::Bytes& again, std::span<const std::uint8_t> record) {
    return std::equal(again.begin(), again.end(), record.begin(), record.end());
}

/// A record of the launcher's, as the application reads it.
void wireCheckLauncherReport(std::span<const std::uint8_t> record) {
    const auto report = wire::decodeLauncherReport(record);
    if (!report) {
        return;
    }
    base::Bytes again;
    switch (report->kind) {
    case wire::LauncherKind::LauncherReady: {
        wire::Writer w;
        w.u8(static_cast<std::uint8_t>(report->kind));
        w.u32(report->version);
        again = w.take();
        break;
    }
    case wire::LauncherKind::HelperStarted:
        FUZZ_CHECK(report->pid > 0);
        again = wire::encodeHelperStarted(report->request, report->pid);
        break;
    case wire::LauncherKind::HelperNotStarted:
        FUZZ_CHECK(report->error >= 0 && report->error <= 4095);
        again = wire::encodeHelperNotStarted(report->request, report->error);
        break;
    case wire::LauncherKind::HelperEnded:
        // An exit code, or a signal's number: as waitpid says them.
        FUZZ_CHECK(report->how == wire::HelperEndKind::Exited
                       ? report->value >= 0 && report->value <= 255
                       : report->value >= 1 && report->value <= 64);
        again = wire::encodeHelperEnded(report->request, report->how == wire::HelperEndKind::Exited
                                                             ? W_EXITCODE(report->value, 0)
                                                             : report->value);
        break;
    default:
        // The application's kinds are none of the launcher's.
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(wireSameBytes(again, record));
}

/// A record of the application's, as the launcher reads it.
void wireCheckLauncherRequest(std::span<const std::uint8_t> record) {
    const auto request = wire::decodeLauncherRequest(record);
    if (!request) {
        return;
    }
    base::Bytes again;
    switch (request->kind) {
    case wire::LauncherKind::StartHelper:
        FUZZ_CHECK(request->start.pageProgram.size() <= wire::kMaxURLBytes);
        again = wire::encode(request->start);
        break;
    case wire::LauncherKind::GrantHelper:
        again = wire::encode(wire::HelperGrant{request->helper, request->microseconds});
        break;
    case wire::LauncherKind::HelperAnswered:
        again = wire::encodeHelperAnswered(request->helper);
        break;
    case wire::LauncherKind::EndHelper:
        again = wire::encodeEndHelper(request->helper);
        break;
    default:
        // The launcher's kinds are none of the application's.
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(wireSameBytes(again, record));
}

/// Reads frames from `bytes` as from the helper's socket until the stream ends or breaks.
void wireReadStream(std::span<const std::uint8_t> bytes) {
    const int fd = memfd_create("html-wire", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    for (;;) {
        wire::Frame frame;
        const fuzzsupport::AllocationWatch watch;
        const wire::IOStatus status = wire::readFrame(fd, frame);
        if (status != wire::IOStatus::Ok) {
            break;
        }
        const std::size_t cap = wire::maxPayload(frame.kind);
        FUZZ_CHECK(frame.payload.size() <= cap);
        FUZZ_CHECK(watch.largest() <= cap + kWireSlack);
        if (frame.kind == wire::Kind::Built) {
            wireCheckBuilt(frame.payload);
        } else if (frame.kind == wire::Kind::NeedResources) {
            wireCheckBatch(frame.payload);
        }
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    const std::uint8_t mode = input.byte();
    const auto rest = input.rest();
    switch (mode % 7) {
    case 0:
        wireReadStream(rest);
        break;
    case 1:
        wireCheckBuilt(rest);
        break;
    case 2:
        wireCheckBuild(rest);
        break;
    case 3:
        wireCheckPaint(rest);
        break;
    case 4:
        wireCheckBatch(rest);
        break;
    case 5:
        wireCheckLauncherReport(rest);
        break;
    default:
        wireCheckLauncherRequest(rest);
        break;
    }
    return 0;
}
