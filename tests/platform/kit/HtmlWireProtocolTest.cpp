// The wire protocols of the page helpers, on their own: what a Built page may carry
// (HtmlPageProtocol.h) and the records the launcher's socket takes (HtmlLauncherProtocol.h).
// The processes that speak them: HtmlViewHelperTest.

#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlwire/HtmlLimits.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "tests/platform/kit/HtmlPlayedFrames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// What a Built may carry: a result a helper reports (fixed values on the wire, whatever the
// order of LoadResult), at most kMaxLinks links, each with 1 to kMaxLinkRects boxes.
TEST(HtmlPageProtocolTest, ABuiltPageIsCheckedAgainstItsCaps) {
    namespace wire = kit::htmlwire;
    using LoadResult = kit::HtmlView::LoadResult;
    const auto& built = htmlviewtest::builtPayload;
    for (const auto result : {LoadResult::Loaded, LoadResult::Empty, LoadResult::TooLarge,
                              LoadResult::TooDeep, LoadResult::TooComplex}) {
        const auto page =
            wire::decodeBuiltPage(built([result](wire::BuiltPage& p) { p.result = result; }));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->result, result);
    }
    // The page's background comes through as sent.
    const auto blue =
        wire::decodeBuiltPage(built([](wire::BuiltPage& p) { p.background = 0xff0000ffu; }));
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->background, 0xff0000ffu);
    const wire::BuiltPage::Link link{wire::TapKind::Link, "https://x.example/", {{0, 0, 10, 10}}};
    const auto resultByte = [](std::uint8_t value) {
        auto bytes = built([](wire::BuiltPage&) {});
        bytes[0] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        base::Bytes payload;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"every link the caps allow, each with every box it may have",
         built([&link](wire::BuiltPage& page) {
             page.links.assign(wire::kMaxLinks, link);
             for (auto& each : page.links) {
                 each.rects.assign(wire::kMaxLinkRects, link.rects[0]);
             }
         }),
         true},
        {"a link too many",
         built([&link](wire::BuiltPage& page) { page.links.assign(wire::kMaxLinks + 1, link); }),
         false},
        {"a box too many", built([&link](wire::BuiltPage& page) {
             page.links.push_back(link);
             page.links[0].rects.assign(wire::kMaxLinkRects + 1, link.rects[0]);
         }),
         false},
        {"a link without a box", built([&link](wire::BuiltPage& page) {
             page.links.push_back(link);
             page.links[0].rects.clear();
         }),
         false},
        {"a translucent background, which would show the view through the page",
         built([](wire::BuiltPage& page) { page.background = 0x800000ffu; }), false},
        {"no result", resultByte(0), false},
        {"a result past the last", resultByte(6), false},
        {"a cancelled load, which no helper reports",
         built([](wire::BuiltPage& page) { page.result = LoadResult::Cancelled; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wire::decodeBuiltPage(c.payload).has_value(), c.valid);
    }
}

// A page's table is kept within the bytes a Build allows: its anchors first, then its links in
// paint order (a later one lies over an earlier one), and the Build carries that budget as sent.
TEST(HtmlPageProtocolTest, ATableIsKeptWithinTheBudgetTheBuildCarries) {
    namespace wire = kit::htmlwire;
    wire::BuiltPage full;
    full.anchors = {{"top", 0}, {"end", 90}};
    for (int i = 0; i < 4; ++i) {
        full.links.push_back(
            {wire::TapKind::Link, "https://x.example/" + std::string(100, 'a'), {{0, 0, 1, 1}}});
    }
    const std::size_t anchor = wire::anchorTableBytes("top");
    const std::size_t link = wire::linkTableBytes(full.links[0]);
    struct Case {
        const char* name;
        std::uint64_t budget;
        std::size_t anchors;
        std::size_t links;
    };
    const Case cases[] = {
        {"room for all", 2 * anchor + 4 * link, 2, 4},
        {"no room", 0, 0, 0},
        {"room for one anchor", anchor, 1, 0},
        {"the anchors and two links and a bit", 2 * anchor + 2 * link + link / 2, 2, 2},
        {"unbounded", wire::BuildRequest{}.maxTableBytes, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::BuildRequest request;
        request.documentURL = "https://x.example/";
        request.maxTableBytes = c.budget;
        const auto decoded = wire::decodeBuildRequest(wire::encode(request));
        ASSERT_TRUE(decoded);
        auto page = full;
        EXPECT_EQ(wire::keepTableWithin(page, decoded->maxTableBytes),
                  6 - c.anchors - c.links);
        EXPECT_EQ(page.anchors.size(), c.anchors);
        ASSERT_EQ(page.links.size(), c.links);
        for (std::size_t i = 0; i < c.links; ++i) {
            EXPECT_EQ(page.links[i].url, full.links[i].url);
        }
    }
}

// What the application tells the launcher reads back as sent, each record naming the helper by
// the request that started it; the launcher takes no record cut short or too long, or of a kind
// the application does not send.
TEST(HtmlLauncherProtocol, TheApplicationsRecordsReadBackAsSentAndNothingElseIsOne) {
    namespace wire = kit::htmlwire;
    using Kind = wire::LauncherKind;
    const std::uint64_t helper = 0x0102030405060708;
    struct Case {
        const char* name;
        base::Bytes record;
        Kind kind;
        std::uint32_t microseconds;
    };
    const Case cases[] = {
        {"a grant", wire::encode(wire::HelperGrant{helper, 500'000}), Kind::GrantHelper,
         500'000},
        {"an answer", wire::encodeHelperAnswered(helper), Kind::HelperAnswered, 0},
        {"an end", wire::encodeEndHelper(helper), Kind::EndHelper, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = wire::decodeLauncherRequest(c.record);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->kind, c.kind);
        EXPECT_EQ(read->helper, helper);
        EXPECT_EQ(read->microseconds, c.microseconds);
        base::Bytes longer = c.record;
        longer.push_back(0);
        EXPECT_FALSE(wire::decodeLauncherRequest(longer).has_value());
        EXPECT_FALSE(wire::decodeLauncherRequest(
                         std::span<const std::uint8_t>(c.record.data(), c.record.size() - 1))
                         .has_value());
        // Nor is any of them a report of the launcher's.
        EXPECT_FALSE(wire::decodeLauncherReport(c.record).has_value());
    }
    wire::StartHelperRequest start{7, 64, 500, 200, 3'000, 100, "/bin/true"};
    const auto read = wire::decodeLauncherRequest(wire::encode(start));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->kind, Kind::StartHelper);
    EXPECT_EQ(read->start.request, 7u);
    EXPECT_EQ(read->start.memoryMegabytes, 64u);
    EXPECT_EQ(read->start.buildMilliseconds, 500u);
    EXPECT_EQ(read->start.tileMilliseconds, 200u);
    EXPECT_EQ(read->start.startMilliseconds, 3'000u);
    EXPECT_EQ(read->start.idleMilliseconds, 100u);
    EXPECT_EQ(read->start.pageProgram, "/bin/true");
    EXPECT_FALSE(wire::decodeLauncherRequest(wire::encodeLauncherReady()).has_value());
}

// A block of tiles has its tiles' processor budget, at most a build's: however many tiles a
// view asks for in one request, the request costs no more than a build may (a tile budget set
// larger than that holds for one tile).
TEST(HtmlHelperBudgets, ABlockHasItsTilesBudgetAtMostABuilds) {
    const double tile = kit::kHtmlTileSeconds;
    struct Case {
        std::size_t tiles;
        double tileSeconds;
        double expected;
    };
    for (const Case& c : {Case{1, tile, tile}, Case{2, tile, 2 * tile},
                          Case{kit::htmlwire::kMaxPaintTiles, tile, kit::kHtmlBuildSeconds},
                          Case{3, 2 * kit::kHtmlBuildSeconds, 2 * kit::kHtmlBuildSeconds}}) {
        SCOPED_TRACE(c.tiles);
        EXPECT_DOUBLE_EQ(kit::htmlBlockSeconds(c.tiles, c.tileSeconds), c.expected);
    }
}

TEST(HtmlLauncherSocket, TakesOnlyRecordsWithinTheCapAndTheDescriptorsExpected) {
    namespace wire = kit::htmlwire;
    // A pipe's write end sent along shows whether the received copy was closed: its read end
    // reads the end once no write end is left.
    struct Case {
        const char* name;
        std::size_t bytes;
        bool attach;
        bool expectDescriptor;
        wire::IOStatus status;
    };
    const Case cases[] = {
        {"a record at the cap", wire::kMaxLauncherMessageBytes, false, false, wire::IOStatus::Ok},
        {"a record over the cap", wire::kMaxLauncherMessageBytes + 1, false, false,
         wire::IOStatus::Malformed},
        {"a record far over the cap", 3 * wire::kMaxLauncherMessageBytes, false, false,
         wire::IOStatus::Malformed},
        {"a descriptor where none is expected", 8, true, false, wire::IOStatus::Malformed},
        {"no descriptor where one may come", 8, false, true, wire::IOStatus::Ok},
        {"the descriptor expected", 8, true, true, wire::IOStatus::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int sockets[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
        const base::Bytes record(c.bytes, 1);
        // Sent as the other end would, without the sender's own cap.
        iovec part{const_cast<std::uint8_t*>(record.data()), record.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        if (c.attach) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* attached = CMSG_FIRSTHDR(&header);
            attached->cmsg_level = SOL_SOCKET;
            attached->cmsg_type = SCM_RIGHTS;
            attached->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(attached), &pipeEnds[1], sizeof(int));
        }
        ASSERT_EQ(sendmsg(sockets[0], &header, 0), static_cast<ssize_t>(record.size()));
        close(pipeEnds[1]);
        base::Bytes received;
        int descriptor = -1;
        EXPECT_EQ(wire::receiveLauncherMessage(sockets[1], received,
                                               c.expectDescriptor ? &descriptor : nullptr),
                  c.status);
        EXPECT_EQ(received.size(), c.status == wire::IOStatus::Ok ? record.size() : 0u);
        EXPECT_EQ(descriptor >= 0, c.status == wire::IOStatus::Ok && c.attach);
        if (descriptor >= 0) {
            close(descriptor);
        }
        // Every copy of the write end is closed: received and refused, or received and closed.
        char byte = 0;
        EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0);
        close(pipeEnds[0]);
        close(sockets[0]);
        close(sockets[1]);
    }
}

} // namespace
