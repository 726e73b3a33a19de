// Outside input: external references, entities, garbage.

#include "platform/svg/Document.h"

#include "tests/platform/svg/SvgTestSupport.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <cairo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using svgtest::LogCapture;
using svgtest::render;
using svgtest::svgText;

/// True when no pixel of the image has any alpha.
bool isBlank(const gfx::Image& image) {
    // Checks every pixel, where index 3 is alpha; an image with no pixels counts as blank.
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixelRGBA8(x, y)[3] != 0) {
                return false;
            }
        }
    }
    return true;
}

// An 8 x 8 opaque red PNG; ASSERT_EQ stops the test if cairo cannot write it.
void writeRedPng(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_paint(context);
    cairo_destroy(context);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

/// A document whose whole 20 x 20 area would be red if `body` managed to load its resource.
std::string probeDocument(const std::string& body, const std::string& extraAttributes = "") {
    // extraAttributes follow the size, so a test can add namespace declarations to the root
    // element.
    return svgText("width='20' height='20' " + extraAttributes, body);
}

class DocumentExternalReferences : public testing::Test {
protected:
    // Writes three red targets beside the probe: a PNG, an SVG with element r and gradient g, and
    // a sheet forcing rectangles red with !important. Any reference that reached one would paint
    // the 20 x 20 probe.
    void SetUp() override {
        writeRedPng(m_folder / "red.png");
        m_folder.write("red.svg", svgText("width='20' height='20'",
                                          "<rect id='r' width='20' height='20' fill='red'/>"
                                          "<linearGradient id='g'><stop stop-color='red'/>"
                                          "</linearGradient>"));
        m_folder.write("red.css", "rect { fill: red !important }");
    }

    /// Loads from a file in the folder (so that relative references have something to find),
    /// renders, and expects a blank image and a log line about the removal.
    void expectNothingLoaded(const std::string& text) {
        // Labels any failure below with the document text.
        SCOPED_TRACE(text);
        LogCapture log;
        // write returns the file's path; loading from inside m_folder gives relative hrefs a base
        // that would find the red files.
        auto document = svg::Document::fromFile(m_folder.write("probe.svg", text));
        ASSERT_TRUE(document.hasValue()) << document.error().message;
        // Blank shows nothing was loaded; the log line shows a reference was taken out.
        EXPECT_TRUE(isBlank(render(*document)));
        EXPECT_TRUE(log.contains("removed")) << "no log line";
    }

    testsupport::TempDir m_folder;
};

// Each body reaches out another way: relative and file: hrefs on image and use, data: SVG in an
// image, paint and style urls, @import by url and by string, feImage, and xml:base on a group.
TEST_F(DocumentExternalReferences, FilesAreNeverLoaded) {
    // Base path without extension; each case appends .png or .svg.
    const std::string file = "file://" + (m_folder / "red").string();
    for (const std::string& body : std::vector<std::string>{
             "<image width='20' height='20' xlink:href='red.png'/>",
             "<image width='20' height='20' href='" + file + ".png'/>",
             "<image width='20' height='20' href='data:image/svg+xml;utf8,&lt;svg/&gt;'/>",
             "<use xlink:href='red.svg#r'/>",
             "<use href='" + file + ".svg#r'/>",
             "<rect width='20' height='20' fill='url(red.svg#g)'/>",
             "<rect width='20' height='20' style='fill:url(" + file + ".svg#g)'/>",
             "<style>@import url(red.css);</style><rect width='20' height='20' fill='none'/>",
             "<style>@import 'red.css';</style><rect width='20' height='20' fill='none'/>",
             "<filter id='f'><feImage href='red.png'/></filter>"
             "<rect width='20' height='20' fill='none' filter='url(#f)'/>",
             "<g xml:base='" + file + ".svg'><use href='#r'/></g>",
         }) {
        // The stylesheet processing instruction must come before the root element, so it is
        // prepended to the whole probe rather than placed in a body.
        expectNothingLoaded(probeDocument(body));
    }
    expectNothingLoaded("<?xml-stylesheet type='text/css' href='red.css'?>" +
                        probeDocument("<rect width='20' height='20' fill='none'/>"));
}

// secret.svg would fill the probe red if the include were followed; the XInclude namespace comes
// in through extraAttributes.
TEST_F(DocumentExternalReferences, XIncludeIsNeverFollowed) {
    m_folder.write("secret.svg", "<rect xmlns='http://www.w3.org/2000/svg' width='20' "
                                 "height='20' fill='red'/>");
    expectNothingLoaded(probeDocument("<xi:include href='secret.svg' parse='xml'/>",
                                      "xmlns:xi='http://www.w3.org/2001/XInclude'"));
}

TEST_F(DocumentExternalReferences, NetworkIsNeverContacted) {
    // A listening loopback socket: any attempt to fetch from it would queue a connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // length is passed in to bind and updated by getsockname.
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Connections wait in the backlog without accept, which is what poll detects below.
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    expectNothingLoaded(
        probeDocument("<image width='20' height='20' href='" + base + "/red.png'/>"));
    expectNothingLoaded(probeDocument("<use href='" + base + "/red.svg#r'/>"));
    expectNothingLoaded(probeDocument("<style>@import url(" + base +
                                      "/red.css);</style><rect width='20' height='20' "
                                      "fill='none'/>"));
    // The DTD and entities are never fetched either (these documents are refused or not).
    (void)svg::Document::fromString("<!DOCTYPE svg SYSTEM '" + base + "/svg.dtd'>" +
                                    probeDocument(""));
    (void)svg::Document::fromString("<!DOCTYPE svg [<!ENTITY e SYSTEM '" + base + "/e'>]>" +
                                    probeDocument("<text>&e;</text>"));

    // A timeout of 0 makes poll return at once; 0 ready descriptors means no connection is queued.
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "something connected to the loopback server";
    ::close(listener);
}

// The left half comes from a use of the local r, which is 10 wide, and the right half from a data
// URI image at x 10. Pixels at x 5 and x 15 test each half.
TEST_F(DocumentExternalReferences, EmbeddedPicturesAndFragmentsStillWork) {
    // Same-document references and raster data are not external.
    auto document = svg::Document::fromString(probeDocument(
        "<defs><rect id='r' width='10' height='20' fill='red'/></defs><use href='#r'/>"
        "<image x='10' width='10' height='20' preserveAspectRatio='none' href='" +
        svgtest::redPngDataUri() + "'/>"));
    ASSERT_TRUE(document.hasValue());
    const gfx::Image image = render(*document);
    EXPECT_EQ(image.pixelRGBA8(5, 10), (svgtest::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(image.pixelRGBA8(15, 10), (svgtest::Pixel{255, 0, 0, 255}));
}

// --- Entities and DTDs -------------------------------------------------------------------------

TEST(DocumentEntities, ExternalParameterAndExpandingEntitiesAreRefused) {
    // Every text in the list must be refused with a message mentioning entities and a log line.
    testsupport::TempDir folder;
    const std::string secret = folder.write("secret.txt", "top secret").string();
    folder.write("evil.dtd", "<!ENTITY x \"<rect width='20' height='20' fill='red'/>\">");
    const std::string svgOpen = std::string(svgtest::kSvgOpen) + "width='20' height='20'>";
    // l0 is "lol" and each l(i) holds ten references to l(i-1), so l9 would expand to 10^9 copies
    // of "lol", 3 × 10^9 characters.
    std::string laughs = "<!DOCTYPE svg [<!ENTITY l0 'lol'>";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "'>";
    }
    laughs += "]>" + svgOpen + "<text>&l9;</text></svg>";
    // One 1000-character entity used 2000 times: about 32,000 characters of references would
    // expand to 2,000,000.
    std::string wide = "<!DOCTYPE svg [<!ENTITY w '" + std::string(1000, 'w') + "'>]>" + svgOpen;
    for (int i = 0; i < 2000; ++i) {
        wide += "<desc>&w;</desc>";
    }
    wide += "</svg>";

    // Covers external entities by file URL and by bare path, an external parameter entity, an
    // internal parameter entity, an unparsed NDATA entity, an entity holding markup and the two
    // expansions above.
    for (const std::string& text : std::vector<std::string>{
             "<!DOCTYPE svg [<!ENTITY s SYSTEM 'file://" + secret + "'>]>" + svgOpen +
                 "<text>&s;</text></svg>",
             "<!DOCTYPE svg [<!ENTITY s SYSTEM '" + secret + "'>]>" + svgOpen +
                 "<text>&s;</text></svg>",
             "<!DOCTYPE svg [<!ENTITY % p SYSTEM 'file://" + secret + "'> %p;]>" + svgOpen +
                 "</svg>",
             "<!DOCTYPE svg [<!ENTITY % p '<!ENTITY q \"x\">'> %p;]>" + svgOpen + "</svg>",
             "<!DOCTYPE svg [<!ENTITY u SYSTEM 'x.png' NDATA png>]>" + svgOpen + "</svg>",
             "<!DOCTYPE svg [<!ENTITY m \"<rect/>\">]>" + svgOpen + "&m;</svg>",
             laughs,
             wide,
         }) {
        SCOPED_TRACE(text.substr(0, 120));
        LogCapture log;
        auto document = svg::Document::fromString(text);
        ASSERT_FALSE(document.hasValue());
        EXPECT_NE(document.error().message.find("entit"), std::string::npos)
            << document.error().message;
        EXPECT_TRUE(log.contains("svg: cannot read SVG document"));
    }

    // An external DTD is not read: its entity stays undeclared.
    auto withDtd =
        svg::Document::fromString("<!DOCTYPE svg SYSTEM 'file://" + (folder / "evil.dtd").string() +
                                  "'>" + svgOpen + "&x;</svg>");
    // Either outcome is allowed, but if the document is accepted &x; must stay undefined and draw
    // nothing.
    if (withDtd) {
        EXPECT_TRUE(isBlank(render(*withDtd)));
    }
}

// Plain-text internal entities are expanded in namespace and attribute values, and the external
// system id in the DOCTYPE does not stop the document loading; a red centre pixel proves &colour;
// was used.
TEST(DocumentEntities, ShortInternalEntitiesAreExpanded) {
    // As older illustration programs write them.
    auto document = svg::Document::fromString(
        "<?xml version='1.0'?>\n"
        "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
        "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [\n"
        "  <!ENTITY ns_svg 'http://www.w3.org/2000/svg'>\n"
        "  <!ENTITY ns_extend 'http://ns.adobe.com/Extensibility/1.0/'>\n"
        "  <!ENTITY colour 'red'>\n"
        "]>\n"
        "<svg xmlns='&ns_svg;' xmlns:x='&ns_extend;' width='20' height='20'>"
        "<rect width='20' height='20' fill='&colour;'/></svg>");
    ASSERT_TRUE(document.hasValue()) << document.error().message;
    EXPECT_EQ(render(*document).pixelRGBA8(10, 10), (svgtest::Pixel{255, 0, 0, 255}));
}

// a1 holds ten rectangles and each a(i) ten uses of a(i-1), so the final use of a9 would draw 10^9
// rectangles.
TEST(DocumentEntities, UseReferencesThatMultiplyAreRefused) {
    // Ten levels of ten uses each: ten billion rectangles.
    std::string bomb = "<defs><rect id='a0' width='1' height='1'/>";
    for (int i = 1; i < 10; ++i) {
        bomb += "<g id='a" + std::to_string(i) + "'>";
        for (int j = 0; j < 10; ++j) {
            bomb += "<use href='#a" + std::to_string(i - 1) + "'/>";
        }
        bomb += "</g>";
    }
    bomb += "</defs><use href='#a9'/>";
    // A chain of uses, each referring to the next.
    std::string chain;
    // 3000 uses nested one inside the next; the last refers to c3000, which does not exist.
    for (int i = 0; i < 3000; ++i) {
        chain += "<use id='c" + std::to_string(i) + "' href='#c" + std::to_string(i + 1) + "'/>";
    }
    for (const std::string& body : {bomb, chain}) {
        LogCapture log;
        const auto document = svg::Document::fromString(probeDocument(body));
        ASSERT_FALSE(document.hasValue());
        // The error must be TooLarge, not a generic parse failure.
        EXPECT_EQ(document.error().code, base::DataError::TooLarge);
        EXPECT_TRUE(log.contains("svg: cannot read SVG document"));
    }

    // Cycles are refused, however they close: use to use, through a group, through a paint,
    // a filter image or a mask.
    for (const std::string& body : {
             // Each body closes its loop through a different kind of reference; all must fail with
             // TooLarge.
             std::string("<g id='x'><use href='#y'/></g><g id='y'><use href='#x'/></g>"),
             std::string("<g id='x'><use href='#x'/></g>"),
             std::string("<pattern id='p' width='4' height='4'><rect width='2' height='2' "
                         "fill='url(#p)'/></pattern><rect width='9' height='9' fill='url(#p)'/>"),
             std::string("<filter id='f'><feImage href='#r'/></filter>"
                         "<rect id='r' width='9' height='9' filter='url(#f)'/>"),
             std::string("<mask id='m'><rect width='9' height='9' style='mask:url(#m)'/></mask>"
                         "<rect width='9' height='9' mask='url(#m)'/>"),
         }) {
        const auto cycle = svg::Document::fromString(probeDocument(body));
        ASSERT_FALSE(cycle.hasValue()) << body;
        EXPECT_EQ(cycle.error().code, base::DataError::TooLarge) << body;
    }

    // A cycle used to count as nothing on its way round: these 1.5 KB made librsvg build about
    // a million elements. Every element on a cycle is now refused, the rest counted exactly.
    std::string ring;
    // Twenty groups, each with four uses of the next, and r19 leads back to r0. If each pass round
    // the ring counted as nothing, the number of instances would grow fourfold at every step.
    for (int i = 0; i < 20; ++i) {
        ring += "<g id='r" + std::to_string(i) + "'>";
        for (int j = 0; j < 4; ++j) {
            ring += "<use href='#r" + std::to_string((i + 1) % 20) + "'/>";
        }
        ring += "</g>";
    }
    EXPECT_FALSE(svg::Document::fromString(probeDocument(ring)).hasValue());
}

// Without any cycle, many filtered instances are cheap to write and slow to draw: they are
// weighed against a render budget, at parse time for the smallest drawing and when drawn for
// the actual size.
TEST(DocumentEntities, CostlyFiltersAreRefused) {
    // One blurred rectangle is the unit cost.
    const std::string filter = "<filter id='f'><feGaussianBlur stdDeviation='5'/></filter>";
    // 10,000 filtered instances in 1.6 KB: four levels of ten uses over one blurred rectangle.
    std::string body = filter + "<defs><rect id='a0' width='9' height='9' filter='url(#f)'/>";
    // Four levels of ten uses: a4 holds 10^4 = 10,000 filtered rectangles. The size assertion
    // keeps the text small, so the refusal comes from cost, not from input size.
    for (int i = 1; i <= 4; ++i) {
        body += "<g id='a" + std::to_string(i) + "'>";
        for (int j = 0; j < 10; ++j) {
            body += "<use href='#a" + std::to_string(i - 1) + "'/>";
        }
        body += "</g>";
    }
    body += "</defs><use href='#a4'/>";
    ASSERT_LT(body.size(), 2000U);
    const auto many = svg::Document::fromString(probeDocument(body));
    ASSERT_FALSE(many.hasValue());
    EXPECT_EQ(many.error().code, base::DataError::TooLarge);

    // Without any filter, elements cost too: 50,000 rectangles written as uses of uses.
    std::string plain = "<defs><g id='p0'>";
    for (int i = 0; i < 100; ++i) {
        plain += "<rect width='1' height='1'/>";
    }
    plain += "</g><g id='p1'>";
    for (int i = 0; i < 100; ++i) {
        plain += "<use href='#p0'/>";
    }
    plain += "</g></defs><use href='#p1'/><use href='#p1'/><use href='#p1'/><use href='#p1'/>"
             "<use href='#p1'/>";
    EXPECT_FALSE(svg::Document::fromString(probeDocument(plain)).hasValue());

    // Huge morphology radii and convolution orders weigh by the work they ask for.
    for (const std::string primitive :
         {"<feMorphology radius='3000'/>", "<feConvolveMatrix order='3000' kernelMatrix='1'/>",
          "<feTurbulence numOctaves='100000'/>"}) {
        const auto heavy = svg::Document::fromString(
            probeDocument("<filter id='h'>" + primitive +
                          "</filter><rect width='9' height='9' filter='url(#h)'/>"));
        EXPECT_FALSE(heavy.hasValue()) << primitive;
    }
    // A style sheet may put a filter on every element it selects: each is charged for it, and
    // the filter's own content is not taken for a cycle.
    std::string sheet = "<style>rect{filter:url(#f)}</style>" + filter;
    for (int i = 0; i < 10000; ++i) {
        sheet += "<rect width='1' height='1'/>";
    }
    EXPECT_FALSE(svg::Document::fromString(probeDocument(sheet)).hasValue());
    // A class-selected filter next to a gradient fill must be accepted: the rules reaching the
    // filter's and gradient's own content must not be counted as a cycle.
    auto styled = svg::Document::fromString(
        probeDocument("<style>.s{filter:url(#f)} rect{fill:url(#g)}</style>" + filter +
                      "<linearGradient id='g'><stop stop-color='red'/></linearGradient>"
                      "<rect class='s' width='20' height='20'/><circle r='3'/>"));
    ASSERT_TRUE(styled.hasValue()) << styled.error().message;
    EXPECT_FALSE(isBlank(render(*styled)));

    // A blurred shape is fine at an artwork's size, but not on a drawing of six megapixels.
    std::string few = filter;
    for (int i = 0; i < 1; ++i) {
        few += "<rect width='20' height='20' fill='red' filter='url(#f)'/>";
    }
    auto document = svg::Document::fromString(probeDocument(few));
    ASSERT_TRUE(document.hasValue()) << document.error().message;
    EXPECT_FALSE(isBlank(render(*document)));
    // 2500 × 2500 is 6.25 million pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2500, 2500);
    cairo_t* context = cairo_create(surface);
    // The same document fails at this size with a "too costly" log line, then renders at 64 × 64
    // on the same context.
    document->setSize({2500, 2500});
    LogCapture log;
    EXPECT_FALSE(document->render(context));
    EXPECT_TRUE(log.contains("too costly")) << (log.lines().empty() ? "" : log.lines().back());
    document->setSize({64, 64});
    EXPECT_TRUE(document->render(context));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// --- Garbage -----------------------------------------------------------------------------------

TEST(DocumentInput, GarbageIsRejectedWithALogLine) {
    // 5000 nested groups, none of them closed.
    std::string deep = svgtest::kSvgOpen + std::string(">");
    for (int i = 0; i < 5000; ++i) {
        deep += "<g>";
    }
    std::string binary;
    // 7919 is odd, so each run of 256 consecutive values of i gives every byte value once, zero
    // included.
    for (int i = 0; i < 4096; ++i) {
        binary += static_cast<char>((i * 7919) % 256);
    }
    // An open comment padded with x to one byte past kMaxDataBytes.
    std::string huge = svgText("width='1' height='1'", "<!--");
    huge.resize(svg::Document::kMaxDataBytes + 1, 'x');

    // Empty text, non-XML, HTML, an unclosed tag, a lone UTF-8 byte order mark, binary bytes, deep
    // nesting and oversize text: each must fail with a log line.
    for (const std::string& text : std::vector<std::string>{
             std::string(),
             std::string("not xml at all"),
             std::string("<html><body>hello</body></html>"),
             svgText("width='10' height='10'", "<rect width='10'"),
             std::string("\xef\xbb\xbf"),
             binary,
             deep,
             huge,
         }) {
        SCOPED_TRACE(text.substr(0, 60));
        LogCapture log;
        const auto document = svg::Document::fromString(text);
        EXPECT_FALSE(document.hasValue());
        EXPECT_TRUE(log.contains("svg: cannot read SVG document")) << "no log line";
    }
}

// A directory, a missing file and a file one byte over the limit each fail and log once, hence
// three lines; the oversize file must give TooLarge.
TEST(DocumentInput, OnlyRegularFilesAreRead) {
    testsupport::TempDir folder;
    LogCapture log;
    EXPECT_FALSE(svg::Document::fromFile(folder.path()).hasValue());
    EXPECT_FALSE(svg::Document::fromFile(folder / "missing.svg").hasValue());
    const auto large =
        folder.write("large.svg", std::string(svg::Document::kMaxDataBytes + 1, ' '));
    const auto tooLarge = svg::Document::fromFile(large);
    ASSERT_FALSE(tooLarge.hasValue());
    EXPECT_EQ(tooLarge.error().code, base::DataError::TooLarge);
    EXPECT_EQ(log.lines().size(), 3u);

    // An empty body with width 3 and height 4 loads, and size reports those numbers.
    const auto good = folder.write("good.svg", svgText("width='3' height='4'", ""));
    const auto document = svg::Document::fromFile(good);
    ASSERT_TRUE(document.hasValue());
    EXPECT_EQ(document->size(), gfx::Size(3, 4));
}

} // namespace
