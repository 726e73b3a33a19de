/*
 * Tests how KGBannerImageProvider turns cached PNG bytes into banner images. Pictures are written
 * into a fresh KGCache, then requested by URL through callbacks. The `provide` helper issues every
 * request before waiting, so requests that overlap can share work. The checks cover one decode per
 * picture, scaling down to cover the shown box without enlarging, rounded corners, reuse by a
 * later request, a null image for a missing URL, and a pixel cap that drops the picture asked for
 * least recently.
 */
#include "promotion/wall/KGBannerImageProvider.h"
#include "tests/promotion/wall/WallTestSupport.h"
#include "tests/support/WallService.h"

#include <gtest/gtest.h>

namespace {

class WallBannerPicturesTest : public walltest::WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        // Each test gets its own cache for the "More" page with cache ID 1, created only after the
        // base fixture's setup has run.
        m_cache = std::make_shared<KGCache>("More", 1);
    }

    /// A picture of `width` x `height` pixels in the cache under `url`.
    void store(const std::string& url, int width, int height) {
        const auto png = wallservice::makePicture(width, height, 0x204060, 0x80C0E0);
        // A true return from the add call fails the test. Because this is an ASSERT inside a void
        // helper, it leaves only the helper, so the calling test goes on.
        ASSERT_FALSE(
            m_cache->addResourceToCachedContentWithURL(url, base::Bytes(png.begin(), png.end())));
    }

    /// Asks for each URL at once and waits for every answer.
    std::vector<gfx::Image> provide(KGBannerImageProvider& provider,
                                    const std::vector<std::string>& urls) {
        // Sized up front so that each callback writes its own slot by index and the order of
        // answers does not matter.
        std::vector<gfx::Image> images(urls.size());
        std::size_t answered = 0;
        for (std::size_t index = 0; index < urls.size(); ++index) {
            provider.provideImageWithURL(urls[index], [&images, &answered, index](
                                                          const gfx::Image& image) {
                images[index] = image;
                ++answered;
            });
        }
        // On a timeout the failure is recorded, but the vector is still returned, with any
        // unanswered slots left as default images.
        EXPECT_TRUE(runUntil([&] { return answered == urls.size(); }));
        return images;
    }

    KGCacheRef m_cache;
};

// Covering a 450 by 800 box, a 1000 by 1600 picture scales by max(0.45, 0.5) = 0.5, giving 500 by
// 800.
TEST_F(WallBannerPicturesTest, APictureIsDecodedOnceForEveryRequestAndNoLargerThanItIsShown) {
    store("https://pictures/tall.png", 1000, 1600);
    store("https://pictures/small.png", 100, 160);
    const auto provider = KGBannerImageProvider::make(m_cache, gfx::PixelSize{450, 800});
    const auto first = provide(*provider, {"https://pictures/tall.png", "https://pictures/tall.png"});
    EXPECT_EQ(provider->decodeCount(), 1u) << "two requests at once share one decode";
    ASSERT_FALSE(first[0].isNull());
    EXPECT_TRUE(first[0].sharesPixelsWith(first[1]));
    // Just covering the box on both sides: 800 high, and the width in proportion.
    EXPECT_EQ(first[0].pixelWidth(), 500);
    EXPECT_EQ(first[0].pixelHeight(), 800);
    // The corners are rounded as on the full picture (10 of its pixels, 5 of these).
    EXPECT_LT(first[0].pixelRGBA8(0, 0)[3], 64);
    EXPECT_EQ(first[0].pixelRGBA8(2, 2)[3], 255);

    // A third request for the same URL is answered from the kept image, so the decode count stays
    // at 1.
    const auto again = provide(*provider, {"https://pictures/tall.png"});
    EXPECT_EQ(provider->decodeCount(), 1u) << "a reused carousel view asks again";
    EXPECT_TRUE(again[0].sharesPixelsWith(first[0]));

    // 100 by 160 already fits inside 450 by 800, so the width stays 100.
    const auto small = provide(*provider, {"https://pictures/small.png"});
    EXPECT_EQ(small[0].pixelWidth(), 100) << "never enlarged";
    // A URL with no cached bytes still gets an answer, a null image, so `provide` does not wait
    // forever.
    EXPECT_EQ(provide(*provider, {"https://pictures/missing.png"})[0].isNull(), true);
}

TEST_F(WallBannerPicturesTest, TheKeptPicturesStayUnderTheirPixelCap) {
    std::vector<std::string> urls;
    for (int index = 0; index < 4; ++index) {
        urls.push_back("https://pictures/" + std::to_string(index) + ".png");
        store(urls.back(), 100, 100);
    }
    // Each 100 by 100 picture is 10,000 pixels and is not enlarged, so a cap of 25,000 holds at
    // most two of them at once.
    const std::uint64_t cap = 25'000;
    const auto provider = KGBannerImageProvider::make(m_cache, gfx::PixelSize{450, 800}, cap);
    for (const auto& url : urls) {
        EXPECT_FALSE(provide(*provider, {url})[0].isNull());
        EXPECT_LE(provider->keptPixels(), cap);
    }
    // After 0 through 3 are loaded in order, only 2 and 3 fit under the cap. Asking for 3 costs no
    // decode, while 0 must be decoded a fifth time.
    provide(*provider, {urls[3]});
    EXPECT_EQ(provider->decodeCount(), 4u) << "the latest pictures are kept";
    provide(*provider, {urls[0]});
    EXPECT_EQ(provider->decodeCount(), 5u) << "the least recently asked for went first";
}

} // namespace
