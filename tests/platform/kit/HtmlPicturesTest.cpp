// The pictures of an HTML page: decoded when a paint draws them, at the size they are drawn,
// within the page's budget of pixels, and decoded again from their files when they are drawn
// again after they were let go; those left out each say so once. Through kit::HtmlView and its
// live helper at the phone's size, and through the helper's store of pictures.

#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/HtmlPictures.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"
#include "tests/platform/kit/HtmlViewTestLog.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using kit::HtmlPictures;
using kit::HtmlView;
using LoadResult = kit::HtmlView::LoadResult;
using kittest::Rgba;

constexpr const char* kPicturesPageURL = "https://content.example/wall/cards.html";
constexpr double kPicturesWaitSeconds = 180;

/// A picture of four quadrants in colours `seed` picks (no two seeds alike): the quadrants
/// tell whether it is drawn whole, upright and in its place.
struct QuadrantPicture {
    std::array<Rgba, 4> colours;
    base::Bytes jpeg;
};

QuadrantPicture quadrantJpeg(int width, int height, int seed) {
    QuadrantPicture picture;
    for (std::size_t i = 0; i < 4; ++i) {
        const double hue = std::fmod(seed * 0.618034 + static_cast<double>(i) * 0.25, 1.0);
        picture.colours[i] = gfx::Color::fromHSB(hue, 0.5 + 0.2 * (seed % 3), 0.9).toRGBA8();
    }
    picture.jpeg = gfx::encodeJpeg(testsupport::quadrantPicture(width, height, picture.colours[0],
                                                                picture.colours[1],
                                                                picture.colours[2],
                                                                picture.colours[3]),
                                   0.95)
                       .valueOr(base::Bytes{});
    return picture;
}

base::Bytes solidPng(int width, int height, const Rgba& colour) {
    return gfx::encodePng(testsupport::solidPicture(width, height, colour))
        .valueOr(base::Bytes{});
}

class HtmlPicturesTest : public kittest::KitTest {
protected:
    HtmlPicturesTest() {
        m_view = std::make_shared<HtmlView>();
        m_view->setFrame(gfx::Rect(0, 0, 375, 667));
        m_view->setResourceResolver(
            [this](const std::string& url, const std::string&, std::size_t maxBytes) {
                return m_page.read(url, maxBytes);
            });
        m_view->setDelegate(m_delegate);
    }
    ~HtmlPicturesTest() override {
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kPicturesWaitSeconds));
        HtmlView::setHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
    }

    LoadResult load(std::string html) {
        std::optional<LoadResult> result;
        m_view->loadHTML(std::move(html), kPicturesPageURL,
                         [&result](LoadResult r) { result = r; });
        EXPECT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); },
                                                   kPicturesWaitSeconds));
        return result.value_or(LoadResult::Cancelled);
    }

    /// Scrolls the view to `top`, waits for the tiles of the screen and gives what the view
    /// draws of it, at the screen's scale.
    gfx::Image screenAt(double top) {
        m_view->setContentOffset({0, top});
        m_view->paintArea(m_view->bounds(), m_scale);
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); },
                                                   kPicturesWaitSeconds));
        const gfx::Rect visible = m_view->bounds();
        gfx::BitmapContext context(static_cast<int>(visible.size.width * m_scale),
                                   static_cast<int>(visible.size.height * m_scale),
                                   gfx::Opacity::Translucent, m_scale);
        context.canvas().translate(-visible.origin.x, -visible.origin.y);
        m_view->drawDocument(context.canvas(), visible);
        return context.makeImage();
    }

    /// The colour `screen` shows at `point` (points from the screen's top left).
    Rgba at(const gfx::Image& screen, double x, double y) const {
        return kittest::pixel(screen, static_cast<int>(x * m_scale),
                              static_cast<int>(y * m_scale));
    }

    class PaintFailures : public kit::HtmlViewDelegate {
    public:
        void htmlViewDidFailToPaint(HtmlView&) override { ++count; }
        int count = 0;
    };

    const double m_scale = kit::Screen::main().scale();
    std::shared_ptr<HtmlView> m_view;
    std::shared_ptr<PaintFailures> m_delegate = std::make_shared<PaintFailures>();
    htmlviewtest::HelpPage m_page;
    htmlviewtest::ViewLog m_log;
};

TEST_F(HtmlPicturesTest, EveryPictureOfALongWallPageShowsWhereItIsWhenScrolledToAndBack) {
    // The wall's page of 30 cards, each a 640 x 360 picture over its whole width: more pixels
    // together than the page's budget, so that the pictures scrolled away are let go, and
    // decoded again from their files when scrolled back to (the view has let go of their
    // tiles by then: the page's tiles are more than it keeps).
    constexpr int kCards = 30;
    ASSERT_GT(std::uint64_t{kCards} * 640 * 360, HtmlView::kMaxImagePixels);
    std::vector<QuadrantPicture> pictures;
    std::string html = "<style>body{margin:0;background:#e8eaee}.card{margin:12px;"
                       "background:#fff;padding:0 0 10px 0}.card img{display:block;width:100%}"
                       "h2{font-size:18px;margin:8px 12px}p{margin:0 12px;font-size:14px}"
                       "</style>";
    for (int i = 0; i < kCards; ++i) {
        const std::string name = std::to_string(i);
        pictures.push_back(quadrantJpeg(640, 360, i));
        m_page.resources["https://content.example/wall/cards/" + name + ".jpg"] =
            pictures.back().jpeg;
        html += "<div class=card><img id=p" + name + " src=\"cards/" + name + ".jpg\"><h2>Card " +
                name + "</h2><p>What the card says, in a few words over two lines of text, as "
                       "the wall's cards have them.</p></div>";
    }
    // The helper holds the pictures within the budget: its memory is the budget's pixels and
    // 8 MB for the rest of the page, less than the 30 pictures take decoded (27.6 MB).
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.memoryMegabytes =
        static_cast<int>((HtmlView::kMaxImagePixels * 4 + (std::uint64_t{8} << 20)) >> 20);
    ASSERT_LT(static_cast<std::uint64_t>(settings.memoryMegabytes) << 20,
              std::uint64_t{kCards} * 640 * 360 * 4);
    HtmlView::setHelperSettings(settings);
    ASSERT_EQ(load(html), LoadResult::Loaded);
    EXPECT_TRUE(m_view->refusedResources().empty()) << m_view->refusedResources().front();

    // Each picture's box: its top from the page, the card's width, the picture's proportions.
    std::vector<gfx::Rect> boxes;
    for (int i = 0; i < kCards; ++i) {
        const auto top = m_view->anchorPosition("p" + std::to_string(i));
        ASSERT_TRUE(top) << i;
        boxes.emplace_back(12, *top, 351, std::floor(351.0 * 360 / 640));
    }
    const double bottom = m_view->documentSize().height - 667;
    std::vector<double> tops;
    for (double top = 0; top < bottom; top += 600) {
        tops.push_back(top);
    }
    tops.push_back(bottom);
    const std::vector<double> down = tops;
    tops.insert(tops.end(), down.rbegin() + 1, down.rend());
    std::set<int> seenDown;
    std::set<int> seenUp;
    for (std::size_t step = 0; step < tops.size(); ++step) {
        const double top = tops[step];
        const gfx::Image screen = screenAt(top);
        for (int i = 0; i < kCards; ++i) {
            const gfx::Rect& box = boxes[static_cast<std::size_t>(i)];
            // The middle of each quadrant the screen shows.
            for (std::size_t q = 0; q < 4; ++q) {
                const double x = box.minX() + box.size.width * (q % 2 == 0 ? 0.25 : 0.75);
                const double y = box.minY() + box.size.height * (q < 2 ? 0.25 : 0.75) - top;
                if (y < 1 || y > 666) {
                    continue;
                }
                EXPECT_TRUE(kittest::near(at(screen, x, y),
                                          pictures[static_cast<std::size_t>(i)].colours[q], 12))
                    << "card " << i << ", quadrant " << q << ", screen at " << top;
                (step < down.size() ? seenDown : seenUp).insert(i);
            }
        }
    }
    EXPECT_EQ(seenDown.size(), static_cast<std::size_t>(kCards));
    EXPECT_EQ(seenUp.size(), static_cast<std::size_t>(kCards));
    EXPECT_EQ(m_delegate->count, 0);
    EXPECT_TRUE(m_log.empty()) << m_log.front();
}

TEST_F(HtmlPicturesTest, APictureLeftOutSaysSoOnceAndTheRestShow) {
    // Beside a picture that shows, on the first screen, one that cannot: the page shows
    // without it, one warning says why, and its box keeps the page's background.
    const Rgba kShown{200, 40, 60, 255};
    const Rgba kLeftOut{30, 160, 70, 255};
    const Rgba kBackground{232, 234, 238, 255};
    m_page.resources["https://content.example/wall/shown.png"] = solidPng(100, 60, kShown);
    base::Bytes damaged = solidPng(100, 60, kLeftOut);
    damaged.resize(damaged.size() / 2);
    std::string many;
    for (std::size_t i = 1; i < HtmlView::kMaxImages; ++i) {
        const std::string name = "m" + std::to_string(i) + ".png";
        m_page.resources["https://content.example/wall/" + name] =
            solidPng(1, 1, {static_cast<std::uint8_t>(i), 0, 0, 255});
        many += "<img src=\"" + name + "\" width=1 height=1>";
    }
    struct Case {
        const char* name;
        /// The picture left out, and the markup around it (after the 100 x 60 one that shows).
        base::Bytes bytes;
        std::string html;
        const char* says;
    };
    const std::vector<Case> cases = {
        // Drawn at its own 2,100 x 2,000 pixels at 2 a point: more than the budget alone.
        {"drawn over the budget",
         gfx::encodeJpeg(testsupport::solidPicture(2'100, 2'000, kLeftOut), 0.9)
             .valueOr(base::Bytes{}),
         "<img src=\"left.png\" style=\"display:block;width:1050px;height:1000px\">",
         "more than the"},
        {"cut short", damaged, "<img src=\"left.png\" style=\"display:block\">",
         "cannot be decoded"},
        {"no picture", base::Bytes{'G', 'I', 'F', '8', '9', 'a'},
         "<img src=\"left.png\" style=\"display:block;width:100px;height:60px\">",
         "not a picture"},
        {"past the count of pictures", solidPng(100, 60, kLeftOut),
         many + "<img src=\"left.png\" style=\"display:block\">", "more than 64 pictures"},
    };
    ASSERT_GT(std::uint64_t{2'100} * 2'000, HtmlView::kMaxImagePixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        m_page.resources["https://content.example/wall/left.png"] = c.bytes;
        ASSERT_EQ(load("<body style=\"margin:0;background:#e8eaee\"><img src=\"shown.png\" "
                       "style=\"display:block\">" +
                       c.html + "</body>"),
                  LoadResult::Loaded);
        const gfx::Image screen = screenAt(0);
        EXPECT_TRUE(kittest::near(at(screen, 50, 30), kShown));
        // The box left out starts below the one shown (past the count: below a row of dots).
        EXPECT_TRUE(kittest::near(at(screen, 50, 100), kBackground));
        ASSERT_EQ(m_log.size(), 1u) << m_log.front() << "\n" << m_log[1];
        EXPECT_NE(m_log.front().find(c.says), std::string::npos) << m_log.front();
        EXPECT_NE(m_log.front().find("left.png"), std::string::npos) << m_log.front();
    }
    EXPECT_EQ(m_delegate->count, 0);
}

// --- The helper's store of pictures ---------------------------------------------------------

class HtmlPicturesStoreTest : public ::testing::Test {
protected:
    /// A picture kept as `url`.
    void add(HtmlPictures& pictures, const std::string& url, const base::Bytes& bytes) {
        std::string why;
        ASSERT_TRUE(pictures.add(url, bytes, why)) << why;
    }

    htmlviewtest::ViewLog m_log;
};

TEST_F(HtmlPicturesStoreTest, TheCopiesHoldAtMostTheBudgetLettingGoOfThoseDrawnLongestAgo) {
    // Room for three 40 x 30 copies.
    HtmlPictures pictures(3 * 40 * 30);
    for (const char* name : {"a", "b", "c", "d"}) {
        add(pictures, name, solidPng(40, 30, {static_cast<std::uint8_t>(name[0]), 0, 0, 255}));
    }
    // An 80 x 60 JPEG drawn at 35 x 26: decoded at half its size (40 x 30), then reduced.
    add(pictures, "e", gfx::encodeJpeg(testsupport::solid(80, 60, 0, 0, 200), 0.9)
                           .valueOr(base::Bytes{}));
    struct Step {
        const char* name;
        gfx::PixelSize drawn;
        /// Whether the paint decodes it (it was let go, or never drawn).
        bool decodes;
    };
    const std::vector<Step> steps = {
        {"a", {40, 30}, true},  {"b", {40, 30}, true},  {"c", {40, 30}, true},
        {"a", {40, 30}, false}, // drawn again: b is now the one drawn longest ago
        {"d", {40, 30}, true},  // b goes
        {"a", {40, 30}, false}, {"c", {40, 30}, false}, {"d", {40, 30}, false},
        {"b", {40, 30}, true}, // a goes
        {"a", {40, 30}, true}, // c goes
        // Its decode and its copy need room together: d and b go before it is decoded.
        {"e", {35, 26}, true},  {"a", {40, 30}, false}, {"e", {35, 26}, false},
        {"b", {40, 30}, true}, // a, e and b fit
    };
    std::size_t decodes = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << step.name);
        pictures.startPaint(std::nullopt);
        const gfx::Image image = pictures.drawn(step.name, step.drawn);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelWidth(), step.drawn.width);
        EXPECT_EQ(image.pixelHeight(), step.drawn.height);
        decodes += step.decodes ? 1 : 0;
        EXPECT_EQ(pictures.decodes(), decodes);
        EXPECT_LE(pictures.heldPixels(), 3u * 40 * 30);
        EXPECT_LE(pictures.mostHeldPixels(), 3u * 40 * 30);
    }
    EXPECT_TRUE(m_log.empty()) << m_log.front();
}

TEST_F(HtmlPicturesStoreTest, APictureIsDecodedAtTheSizeItIsDrawnAndReducedOnce) {
    // A 400 x 300 JPEG of four quadrants: each copy is upright, whole and at its size.
    const QuadrantPicture picture = quadrantJpeg(400, 300, 3);
    struct Case {
        const char* name;
        gfx::PixelSize drawn;
        gfx::PixelSize copy;
        /// The pixels held while it is made: its decode at the scale the JPEG decoder offers
        /// that is at least the copy's size, and the copy when it is smaller.
        std::uint64_t held;
    };
    const std::vector<Case> cases = {
        {"smaller", {100, 75}, {100, 75}, 100 * 75},
        {"smaller, not in proportion", {90, 200}, {90, 200}, 300 * 225 + 90 * 200},
        {"larger: its own size", {800, 600}, {400, 300}, 400 * 300},
        {"larger one way", {1000, 150}, {400, 150}, 400 * 300 + 400 * 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlPictures pictures;
        add(pictures, "p", picture.jpeg);
        pictures.startPaint(std::nullopt);
        const gfx::Image image = pictures.drawn("p", c.drawn);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelWidth(), c.copy.width);
        EXPECT_EQ(image.pixelHeight(), c.copy.height);
        EXPECT_EQ(pictures.mostHeldPixels(), c.held);
        for (std::size_t q = 0; q < 4; ++q) {
            EXPECT_TRUE(kittest::near(
                kittest::pixel(image, c.copy.width * (q % 2 == 0 ? 1 : 3) / 4,
                               c.copy.height * (q < 2 ? 1 : 3) / 4),
                picture.colours[q], 12))
                << "quadrant " << q;
        }
        // Drawn again, in a later paint: the copy as it was, neither decoded nor reduced again.
        pictures.startPaint(std::nullopt);
        EXPECT_EQ(pictures.drawn("p", c.drawn).pixels(), image.pixels());
        EXPECT_EQ(pictures.decodes(), 1u);
    }

    // A page that shows it at many sizes, the smallest first: layout tells the pictures every
    // size, and one decode, at the largest, serves them all.
    std::string html = "<body style=\"margin:0\">";
    for (int width = 20; width <= 100; width += 5) {
        html += "<img src=\"p.jpg\" style=\"display:block;width:" + std::to_string(width) +
                "px;height:" + std::to_string(width * 3 / 4) + "px\">";
    }
    kit::HtmlPageContainer document;
    kit::HtmlPageContainer::Request request;
    request.html = html + "</body>";
    request.documentURL = kPicturesPageURL;
    request.resolver = [&picture](const std::string& url, const std::string&,
                                  std::size_t) -> std::optional<base::Bytes> {
        return url.ends_with("/p.jpg") ? std::optional(picture.jpeg) : std::nullopt;
    };
    request.width = 375;
    request.viewportHeight = 667;
    request.scale = 2;
    ASSERT_EQ(document.build(std::move(request), nullptr), LoadResult::Loaded);
    gfx::BitmapContext context(750, 2 * static_cast<int>(document.size().height),
                               gfx::Opacity::Opaque, 2);
    document.draw(context.canvas(), gfx::Rect(gfx::Point(), document.size()));
    EXPECT_EQ(document.pictures().decodes(), 1u);
    const gfx::Image drawn = context.makeImage();
    // The last, 100 x 75 points, at 2 pixels a point.
    const double top = document.size().height - 75;
    for (std::size_t q = 0; q < 4; ++q) {
        EXPECT_TRUE(kittest::near(kittest::pixel(drawn, q % 2 == 0 ? 50 : 150,
                                                 static_cast<int>(2 * top) + (q < 2 ? 37 : 112)),
                                  picture.colours[q], 12))
            << "quadrant " << q;
    }
    EXPECT_TRUE(m_log.empty()) << m_log.front();
}

TEST_F(HtmlPicturesStoreTest, APaintLeavesOutWhatIsStillToBeDecodedOnceItsTimeIsSpent) {
    HtmlPictures pictures;
    add(pictures, "kept", solidPng(20, 20, {10, 20, 30, 255}));
    add(pictures, "new", solidPng(20, 20, {30, 20, 10, 255}));
    add(pictures, "later", solidPng(20, 20, {90, 20, 10, 255}));
    pictures.startPaint(std::nullopt);
    ASSERT_FALSE(pictures.drawn("kept", {20, 20}).isNull());

    // A paint given no time: what it has kept still shows; what is still to be decoded is
    // left out of it, with one line for the paint.
    pictures.startPaint(0.0);
    EXPECT_FALSE(pictures.drawn("kept", {20, 20}).isNull());
    EXPECT_TRUE(pictures.drawn("new", {20, 20}).isNull());
    EXPECT_TRUE(pictures.drawn("later", {20, 20}).isNull());
    EXPECT_TRUE(pictures.drawn("kept", {10, 10}).isNull());
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log.front().find("new"), std::string::npos) << m_log.front();
    EXPECT_EQ(pictures.decodes(), 1u);

    // The next paint, given time, draws them.
    pictures.startPaint(10.0);
    EXPECT_FALSE(pictures.drawn("new", {20, 20}).isNull());
    EXPECT_FALSE(pictures.drawn("later", {20, 20}).isNull());
    EXPECT_FALSE(pictures.drawn("kept", {10, 10}).isNull());
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(HtmlPicturesStoreTest, APictureThatCannotBeShownIsTriedOnceAndSaysSoOnce) {
    const base::Bytes whole = solidPng(60, 40, {10, 200, 30, 255});
    base::Bytes cut = whole;
    cut.resize(cut.size() / 2);
    HtmlPictures pictures(1'000);
    std::string why;
    // Neither a picture, nor one a page's picture may be (the decoder would refuse it).
    EXPECT_FALSE(pictures.add("gif", base::Bytes{'G', 'I', 'F', '8', '9', 'a'}, why));
    EXPECT_NE(why.find("not a picture"), std::string::npos) << why;
    EXPECT_FALSE(pictures.size("gif"));
    // Headers that say more pixels, or a longer side, than the decoder takes.
    for (const gfx::PixelSize size : {gfx::PixelSize{3'000, 3'000}, gfx::PixelSize{1, 65'536}}) {
        base::Bytes png = solidPng(1, 1, {0, 0, 0, 255});
        // The width and height, big-endian, after the signature and the header chunk's start.
        for (int i = 0; i < 4; ++i) {
            png[static_cast<std::size_t>(16 + i)] =
                static_cast<std::uint8_t>(static_cast<unsigned>(size.width) >> (24 - 8 * i));
            png[static_cast<std::size_t>(20 + i)] =
                static_cast<std::uint8_t>(static_cast<unsigned>(size.height) >> (24 - 8 * i));
        }
        EXPECT_FALSE(pictures.add("huge", png, why)) << size.width << " x " << size.height;
        EXPECT_NE(why.find("more than a picture of a page may have"), std::string::npos) << why;
        EXPECT_FALSE(pictures.size("huge"));
    }

    // Its header read, its size known to layout; its data cut short, or its drawn size over
    // the budget alone: left out at every paint, one line each.
    add(pictures, "cut", cut);
    add(pictures, "large", whole);
    EXPECT_EQ(pictures.size("cut"), (gfx::PixelSize{60, 40}));
    for (int paint = 0; paint < 3; ++paint) {
        pictures.startPaint(std::nullopt);
        EXPECT_TRUE(pictures.drawn("cut", {30, 20}).isNull());
        EXPECT_TRUE(pictures.drawn("large", {60, 40}).isNull());
    }
    EXPECT_EQ(pictures.decodes(), 1u);
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_NE(m_log[0].find("cut: it cannot be decoded"), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[1].find("large: drawn at 60 x 40 pixels, more than the 1000"),
              std::string::npos)
        << m_log[1];
    // Smaller, it fits.
    EXPECT_FALSE(pictures.drawn("large", {30, 20}).isNull());
}

} // namespace
