/*
 * Exercises the image codec end to end on fixtures built in code: EXIF segments spliced after the
 * JPEG start marker, PNGs written directly with libpng, and CMYK or subsampled JPEGs made with
 * TurboJPEG. These feed probeImage, decodeImage, decodeImageFitted and the file functions. The
 * checks cover orientation handling and scaled, reduced and fitted decodes, compared against
 * TurboJPEG or against means computed here. They also cover the pixel, file-size and
 * progressive-scan caps, which must refuse a file from its header before any pixel memory is
 * taken. Empty, unknown, cut or damaged data must come back as an error value with the expected
 * code.
 */
#include "platform/gfx/ImageCodec.h"

#include "platform/base/Log.h"
#include "platform/gfx/JpegHeader.h"

#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/ProgressiveJpeg.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace gfx {
namespace {

using gfxtest::Rgba;

// --- Fixtures made in code -------------------------------------------------------------------

/// An APP1 segment holding only IFD0 with an orientation tag, in either byte order.
base::Bytes exifSegment(int orientation, bool bigEndian) {
    // The APP1 payload starts with the EXIF identifier and two zero bytes, and the TIFF block
    // follows directly, so its offsets count from the byte-order mark.
    base::Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const auto v = static_cast<std::uint8_t>(orientation);
    // Both byte orders hold the same 26 bytes: byte-order mark, the value 42, IFD0 at offset 8,
    // one 12-byte entry for tag 0x0112 of type 3 with count 1, and a zero next-IFD offset. The
    // orientation sits in the first two bytes of the value field, low byte last for MM and first
    // for II.
    const base::Bytes tiff =
        bigEndian ? base::Bytes{'M',  'M',  0, 42, 0, 0, 0, 8,             // header, IFD0 at 8
                                0,    1,                                   // one entry
                                0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, v, 0, 0, // orientation, SHORT
                                0,    0,    0, 0}                          // no next IFD
                  : base::Bytes{'I',  'I',  42, 0, 8, 0, 0, 0,             //
                                1,    0,                                   //
                                0x12, 0x01, 3,  0, 1, 0, 0, 0, v, 0, 0, 0, //
                                0,    0,    0,  0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes and the payload but not the marker: 6 + 26 = 32
    // payload bytes give 34, written as 0x00 0x22.
    base::Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                           static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

/// The JPEG with an EXIF segment inserted right after the start-of-image marker.
base::Bytes withExif(const base::Bytes& jpeg, int orientation, bool bigEndian = false) {
    // Only the two start-of-image bytes are copied first, so the EXIF segment is the first segment
    // the decoder meets.
    base::Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const base::Bytes segment = exifSegment(orientation, bigEndian);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A failed encode is recorded as a test failure but returns empty bytes, so the test goes on and
// its later checks on that data fail too.
base::Bytes encodeJpegOrDie(const Image& image, double quality = 0.95) {
    auto jpeg = encodeJpeg(image, quality);
    EXPECT_TRUE(jpeg.hasValue());
    return jpeg.hasValue() ? *jpeg : base::Bytes();
}

// Bitwise CRC-32 in the form PNG chunks carry, used to rewrite a chunk's checksum after its bytes
// are patched. The expression 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is XORed in only for set bits.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Writes value most significant byte first at `at`, the byte order of PNG lengths, sizes and
// checksums; the four bytes must already exist there.
void putBigEndian32(base::Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Tests fill the first four fields positionally as {width, height, colour type, bit depth}. The
// pointers stay null unless a PLTE or tRNS chunk is wanted.
struct PngLayout {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    const png_color* palette = nullptr;
    int paletteSize = 0;
    const png_byte* paletteAlpha = nullptr;
    int paletteAlphaSize = 0;
    const png_color_16* transparentGrey = nullptr;
};

// libpng write callback: the I/O pointer is the Bytes passed to png_set_write_fn, and each block
// libpng emits is appended in order.
void appendToBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<base::Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng reports an error by jumping back to the setjmp here, which then returns false instead of
// finishing the write. The rows must already match the layout's width, bit depth and colour type.
bool writePngRows(png_structp png, png_infop info, const PngLayout* layout, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout->width),
                 static_cast<png_uint_32>(layout->height), layout->bitDepth, layout->colorType,
                 layout->interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout->palette != nullptr) {
        png_set_PLTE(png, info, layout->palette, layout->paletteSize);
    }
    // Palette alpha and a grey transparent key both go into tRNS; the tests set only one of them
    // per layout.
    if (layout->paletteAlpha != nullptr) {
        png_set_tRNS(png, info, layout->paletteAlpha, layout->paletteAlphaSize, nullptr);
    }
    if (layout->transparentGrey != nullptr) {
        png_set_tRNS(png, info, nullptr, 0, layout->transparentGrey);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

/// A PNG of any colour type written with libpng; `packedRows` holds the raw row bytes.
base::Bytes writePng(const PngLayout& layout, std::vector<std::vector<std::uint8_t>> packedRows) {
    base::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToBytes, nullptr);
    // The row pointers point into packedRows, which was taken by value, so they stay valid for the
    // whole write.
    std::vector<png_bytep> rows;
    for (auto& row : packedRows) {
        rows.push_back(row.data());
    }
    const bool ok = writePngRows(png, info, &layout, rows.data());
    // The write structs are freed whether the write finished or jumped out with an error.
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

/// The upright test picture: red, green / blue, white quadrants.
const Rgba kUpright[4] = {gfxtest::kRed, gfxtest::kGreen, gfxtest::kBlue, gfxtest::kWhite};

// --- JPEG and EXIF ---------------------------------------------------------------------------

TEST(ImageCodecTest, JpegComesOutUprightForEveryExifOrientation) {
    // For each orientation, the stored quadrants (TL, TR, BL, BR as indices into kUpright) that
    // look like kUpright once turned as the tag says.
    struct Case {
        int orientation;
        int stored[4];
    };
    // Example for tag 6: stored top-left green, top-right white, bottom-left red, bottom-right
    // blue. A quarter turn clockwise brings red to the top left, green to the top right, blue to
    // the bottom left and white to the bottom right, which is kUpright.
    const Case cases[] = {
        {1, {0, 1, 2, 3}}, {2, {1, 0, 3, 2}}, {3, {3, 2, 1, 0}}, {4, {2, 3, 0, 1}},
        {5, {0, 2, 1, 3}}, {6, {1, 3, 0, 2}}, {7, {3, 1, 2, 0}}, {8, {2, 0, 3, 1}},
    };
    const int uprightW = 48, uprightH = 32;
    for (const auto& c : cases) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "orientation " << c.orientation << (bigEndian ? " MM" : " II"));
            // Orientations 5 to 8 swap the axes, so the stored picture is 32 x 48 for an upright
            // 48 x 32.
            const bool swapped = c.orientation >= 5;
            const int w = swapped ? uprightH : uprightW;
            const int h = swapped ? uprightW : uprightH;
            const Image stored =
                gfxtest::quadrantImage(w, h, kUpright[c.stored[0]], kUpright[c.stored[1]],
                                       kUpright[c.stored[2]], kUpright[c.stored[3]]);
            const base::Bytes jpeg = withExif(encodeJpegOrDie(stored), c.orientation, bigEndian);

            const auto info = probeImage(jpeg);
            ASSERT_TRUE(info.hasValue()) << info.error().describe();
            EXPECT_EQ(info->format, ImageFormat::Jpeg);
            // The probe reports the stored width and the tag as found, while uprightWidth gives
            // the width after turning.
            EXPECT_EQ(exifValue(info->orientation), c.orientation);
            EXPECT_EQ(info->pixelWidth, w);
            EXPECT_EQ(info->uprightWidth(), uprightW);

            const auto decoded = decodeImage(jpeg);
            ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
            EXPECT_EQ(decoded->orientation(), Orientation::Up);
            ASSERT_EQ(decoded->pixelWidth(), uprightW);
            ASSERT_EQ(decoded->pixelHeight(), uprightH);
            EXPECT_TRUE(decoded->isOpaque());
            // Samples sit at the centre of each quadrant: 12 and 36 across, 8 and 24 down. The
            // tolerance of 12 leaves room for JPEG loss.
            const int qx[2] = {uprightW / 4, uprightW * 3 / 4};
            const int qy[2] = {uprightH / 4, uprightH * 3 / 4};
            // q walks kUpright's order, top-left, top-right, bottom-left, bottom-right: column q %
            // 2, row q / 2.
            for (int q = 0; q < 4; ++q) {
                EXPECT_TRUE(
                    gfxtest::near(decoded->pixelRGBA8(qx[q % 2], qy[q / 2]), kUpright[q], 12))
                    << "quadrant " << q;
            }
        }
    }
}

TEST(ImageCodecTest, InvalidExifLeavesTheImageAsStored) {
    const Image stored = gfxtest::quadrantImage(16, 8, gfxtest::kRed, gfxtest::kGreen,
                                                gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes jpeg = encodeJpegOrDie(stored);
    // None of these is a valid tag. 300 does not fit the byte it is written into, so the file
    // carries 44, which is also out of range.
    for (const int bad : {0, 9, 300}) {
        const auto decoded = decodeImage(withExif(jpeg, bad));
        ASSERT_TRUE(decoded.hasValue());
        // A width of 16 shows nothing was turned; a quarter turn would have given 8.
        EXPECT_EQ(decoded->pixelWidth(), 16);
    }
    // A damaged TIFF header inside the segment.
    base::Bytes damaged = withExif(jpeg, 6);
    // 2 + 4 + 6 skips the start-of-image marker, the APP1 marker with its length, and the six
    // identifier bytes, landing on the first byte of the TIFF byte-order mark.
    damaged[2 + 4 + 6] = 'X';
    const auto decoded = decodeImage(damaged);
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->pixelWidth(), 16);
}

// The decode takes the smallest scale in eighths whose result reaches both minimums. For example,
// a width of 101 is more than 1/8 of 800 gives, so 2/8 is taken and the result is 200 x 150.
TEST(ImageCodecTest, ScaledJpegDecodePicksTheSmallestFactorThatIsLargeEnough) {
    const Image big = gfxtest::quadrantImage(800, 600, gfxtest::kRed, gfxtest::kGreen,
                                             gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes jpeg = encodeJpegOrDie(big, 0.8);
    struct Case {
        int minWidth;
        int minHeight;
        int width;
        int height;
    };
    // A minimum of 0 makes no demand on that side. 790 needs more than 7/8 gives (700), so the
    // full 800 is kept. Minimums beyond the picture also give full size, since nothing is
    // enlarged.
    const Case cases[] = {
        {100, 75, 100, 75},     // 1/8 exactly
        {101, 0, 200, 150},     // 1/4
        {0, 76, 200, 150},      //
        {300, 0, 300, 225},     // 3/8
        {790, 10, 800, 600},    // 1
        {2000, 2000, 800, 600}, // never enlarged
        {0, 0, 800, 600},       // full size
    };
    for (const auto& c : cases) {
        DecodeOptions options;
        options.minimumWidth = c.minWidth;
        options.minimumHeight = c.minHeight;
        // scale is carried to the decoded image unchanged, whatever pixel reduction is chosen.
        options.scale = 2;
        const auto decoded = decodeImage(jpeg, options);
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(decoded->pixelWidth(), c.width) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoded->pixelHeight(), c.height) << c.minWidth << " x " << c.minHeight;
        // Known from the header before the decode (room is made for it first).
        EXPECT_EQ(decodedPixelSize(*probeImage(jpeg), options), (PixelSize{c.width, c.height}))
            << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoded->scale(), 2);
        // Five pixels in from the right on the top rows falls inside the green quadrant at every
        // size here.
        EXPECT_TRUE(
            gfxtest::near(decoded->pixelRGBA8(decoded->pixelWidth() - 5, 5), gfxtest::kGreen, 12));
    }
    // The wanted size is upright: a picture turned by the tag swaps the sides it compares.
    DecodeOptions options;
    // The stored 800 x 600 is 600 x 800 upright under tag 6, and 1/8 gives 75 x 100, which meets
    // the minimums. Comparing against the stored sides would have demanded 2/8.
    options.minimumWidth = 75;
    options.minimumHeight = 100;
    const auto turned = decodeImage(withExif(jpeg, 6), options);
    ASSERT_TRUE(turned.hasValue());
    EXPECT_EQ(turned->pixelWidth(), 75);
    EXPECT_EQ(turned->pixelHeight(), 100);
    EXPECT_EQ(decodedPixelSize(*probeImage(withExif(jpeg, 6)), options), (PixelSize{75, 100}));
}

TEST(ImageCodecTest, JpegQualityAndAlpha) {
    std::vector<Rgba> noise;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 64 * 64; ++i) {
        // LCG noise in every channel makes the file size follow quality closely, so quality 1.0 is
        // expected to give more than twice the bytes of 0.1.
        seed = seed * 1664525u + 1013904223u;
        noise.push_back({static_cast<std::uint8_t>(seed >> 24),
                         static_cast<std::uint8_t>(seed >> 16),
                         static_cast<std::uint8_t>(seed >> 8), 255});
    }
    const Image image = gfxtest::imageFromRows(64, 64, noise);
    const auto low = encodeJpeg(image, 0.1);
    const auto high = encodeJpeg(image, 1.0);
    ASSERT_TRUE(low.hasValue());
    ASSERT_TRUE(high.hasValue());
    EXPECT_LT(low->size() * 2, high->size());
    // A quality outside 0..1, even negative or NaN, still produces a file.
    EXPECT_TRUE(encodeJpeg(image, -3).hasValue());
    EXPECT_TRUE(encodeJpeg(image, std::numeric_limits<double>::quiet_NaN()).hasValue());

    // Transparent parts are written as over black.
    const Image halfRed = gfxtest::imageFromRows(8, 8, std::vector<Rgba>(64, {255, 0, 0, 128}));
    const auto decoded = decodeImage(encodeJpegOrDie(halfRed));
    ASSERT_TRUE(decoded.hasValue());
    // Straight red 255 at alpha 128 premultiplies to 128, which is what the JPEG holds once alpha
    // is dropped.
    EXPECT_TRUE(gfxtest::near(decoded->pixelRGBA8(4, 4), {128, 0, 0, 255}, 6));

    // An empty Image has nothing to encode and reports EncodeFailed.
    const auto null = encodeJpeg(Image(), 0.5);
    ASSERT_FALSE(null.hasValue());
    EXPECT_EQ(null.error().code, ImageError::EncodeFailed);
}

TEST(ImageCodecTest, CmykJpegIsConvertedToRgb) {
    // CMYK files store inverted ink values (Adobe convention): red is C=255 M=0 Y=0 K=255 and
    // blue is C=0 M=0 Y=255 K=255.
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < 16 * 16; ++i) {
        const bool left = (i % 16) < 8;
        // Each row is 8 red pixels followed by 8 blue ones at four bytes a pixel, so the pitch
        // below is 16 x 4 = 64.
        cmyk.insert(cmyk.end(), left ? std::initializer_list<std::uint8_t>{255, 0, 0, 255}
                                     : std::initializer_list<std::uint8_t>{0, 0, 255, 255});
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(
        tjCompress2(encoder, cmyk.data(), 16, 64, 16, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0),
        0);
    const base::Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    const auto decoded = decodeImage(bytes);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
    // Samples at x 2 and x 13 stay away from the colour edge at x 8.
    EXPECT_TRUE(gfxtest::near(decoded->pixelRGBA8(2, 8), gfxtest::kRed, 8));
    EXPECT_TRUE(gfxtest::near(decoded->pixelRGBA8(13, 8), gfxtest::kBlue, 8));
}

// --- PNG -------------------------------------------------------------------------------------

TEST(ImageCodecTest, PngRoundTripIsExact) {
    // Either compression, below and above the size where the fast one keeps smaller tables.
    for (const auto compression : {PngCompression::Small, PngCompression::Fast}) {
        // The two sizes sit on either side of the size the comment above refers to, and each is
        // run with both compressions.
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{160, 110}}) {
            SCOPED_TRACE(std::to_string(width) +
                         (compression == PngCompression::Fast ? " fast" : ""));
            std::vector<Rgba> pixels;
            std::uint32_t seed = 99;
            for (int i = 0; i < width * height; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Runs of equal pixels as well as noise.
                const std::uint32_t value = (i / 7) % 3 == 0 ? 0x40A0C0FFu : seed;
                pixels.push_back(
                    {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
            }
            // One fully transparent and one opaque pixel make sure the picture has alpha whatever
            // the noise gives.
            pixels[0][3] = 0;
            pixels[1][3] = 255;
            const Image translucent = gfxtest::imageFromRows(width, height, pixels);
            const auto png = encodePng(translucent, compression);
            ASSERT_TRUE(png.hasValue());
            const auto decoded = decodeImage(*png);
            ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
            EXPECT_FALSE(decoded->isOpaque());
            // Compared premultiplied because colour under zero alpha cannot survive premultiplied
            // storage; everything else must match exactly.
            EXPECT_EQ(decoded->toRGBA8(AlphaMode::Premultiplied),
                      translucent.toRGBA8(AlphaMode::Premultiplied));

            for (auto& p : pixels) {
                p[3] = 255;
            }
            const Image opaque = gfxtest::imageFromRows(width, height, pixels);
            const auto opaqueDecoded = decodeImage(*encodePng(opaque, compression));
            ASSERT_TRUE(opaqueDecoded.hasValue());
            EXPECT_TRUE(opaqueDecoded->isOpaque());
            // With alpha at 255 everywhere, straight values must round-trip byte for byte.
            EXPECT_EQ(opaqueDecoded->toRGBA8(AlphaMode::Straight),
                      opaque.toRGBA8(AlphaMode::Straight));

            // The orientation is baked in.
            const auto turned =
                decodeImage(*encodePng(opaque.withOrientation(Orientation::Left), compression));
            ASSERT_TRUE(turned.hasValue());
            // Orientation Left is written into the pixels: the decoded width becomes the old
            // height, and stored (0, 0) appears at (0, width - 1).
            EXPECT_EQ(turned->pixelWidth(), height);
            EXPECT_EQ(turned->pixelRGBA8(0, width - 1), opaque.pixelRGBA8(0, 0));
        }
    }
}

TEST(ImageCodecTest, PngVariantsConvertTo8BitRgba) {
    // Grey, 1 bit: 0 1 1 0 0 0 0 1.
    const auto grey1 = decodeImage(writePng({8, 1, PNG_COLOR_TYPE_GRAY, 1}, {{0b01100001}}));
    ASSERT_TRUE(grey1.hasValue()) << grey1.error().describe();
    EXPECT_TRUE(grey1->isOpaque());
    // Bits fill pixels from the most significant end, so bit 7, a zero, is pixel 0.
    EXPECT_EQ(grey1->pixelRGBA8(0, 0), gfxtest::kBlack);
    EXPECT_EQ(grey1->pixelRGBA8(1, 0), gfxtest::kWhite);
    EXPECT_EQ(grey1->pixelRGBA8(7, 0), gfxtest::kWhite);

    // Grey with alpha.
    const auto greyAlpha =
        decodeImage(writePng({2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {{200, 255, 200, 128}}));
    ASSERT_TRUE(greyAlpha.hasValue());
    // pixelRGBA8 gives stored premultiplied values: grey 200 at alpha 128 becomes 200 x 128 / 255,
    // about 100.
    EXPECT_EQ(greyAlpha->pixelRGBA8(0, 0), (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(greyAlpha->pixelRGBA8(1, 0), (Rgba{100, 100, 100, 128}));

    // Grey with a transparent value.
    const png_color_16 transparent{0, 0, 0, 0, 7};
    // png_color_16 holds index, red, green, blue, grey in that order, so the transparent grey
    // above is 7.
    PngLayout keyed{2, 1, PNG_COLOR_TYPE_GRAY, 8};
    keyed.transparentGrey = &transparent;
    const auto greyKeyed = decodeImage(writePng(keyed, {{7, 8}}));
    ASSERT_TRUE(greyKeyed.hasValue());
    EXPECT_FALSE(greyKeyed->isOpaque());
    // The keyed value 7 becomes fully transparent, while 8 stays opaque.
    EXPECT_EQ(greyKeyed->pixelRGBA8(0, 0), gfxtest::kClear);
    EXPECT_EQ(greyKeyed->pixelRGBA8(1, 0), (Rgba{8, 8, 8, 255}));

    // Palette of 4 bits with partial transparency.
    const png_color palette[3] = {{255, 0, 0}, {0, 0, 255}, {10, 20, 30}};
    const png_byte paletteAlpha[2] = {255, 0};
    PngLayout indexed{4, 1, PNG_COLOR_TYPE_PALETTE, 4};
    indexed.palette = palette;
    indexed.paletteSize = 3;
    indexed.paletteAlpha = paletteAlpha;
    indexed.paletteAlphaSize = 2;
    // At 4 bits the bytes 0x01 0x20 hold the indices 0, 1, 2, 0. The alpha table covers only
    // entries 0 and 1, so entry 1 is transparent and entry 2 is opaque.
    const auto paletted = decodeImage(writePng(indexed, {{0x01, 0x20}}));
    ASSERT_TRUE(paletted.hasValue()) << paletted.error().describe();
    EXPECT_EQ(paletted->pixelRGBA8(0, 0), gfxtest::kRed);
    EXPECT_EQ(paletted->pixelRGBA8(1, 0), gfxtest::kClear);
    EXPECT_EQ(paletted->pixelRGBA8(2, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(paletted->pixelRGBA8(3, 0), gfxtest::kRed);

    // 16 bits per channel, reduced with rounding.
    const auto deep = decodeImage(writePng({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16},
                                           {{0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF}}));
    ASSERT_TRUE(deep.hasValue());
    // Each channel is two bytes, high byte first. 0x8080 is 128 x 257, so it reduces to exactly
    // 128.
    EXPECT_EQ(deep->pixelRGBA8(0, 0), (Rgba{255, 128, 0, 255}));

    // Interlaced RGB.
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < 9; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 11; ++x) {
            // Pixel (x, y) is (20x, 25y, 7), so any spot checks that the Adam7 passes were put
            // back in place: (10, 8) gives (200, 200) and (3, 5) gives (60, 125).
            row.insert(row.end(),
                       {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 25), 7});
        }
        rows.push_back(row);
    }
    PngLayout interlaced{11, 9, PNG_COLOR_TYPE_RGB, 8};
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    const auto adam7 = decodeImage(writePng(interlaced, rows));
    ASSERT_TRUE(adam7.hasValue());
    EXPECT_EQ(adam7->pixelRGBA8(10, 8), (Rgba{200, 200, 7, 255}));
    EXPECT_EQ(adam7->pixelRGBA8(3, 5), (Rgba{60, 125, 7, 255}));
}

// --- Caps and bad input ----------------------------------------------------------------------

TEST(ImageCodecTest, PixelCapIsCheckedFromTheHeader) {
    // 16 x 16 is 256 pixels. A cap of 255 refuses and a cap of 256 accepts, so the cap is
    // inclusive, for JPEG and PNG alike.
    const Image small = gfxtest::quadrantImage(16, 16, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes jpeg = encodeJpegOrDie(small);
    const base::Bytes png = *encodePng(small);
    for (const auto* data : {&jpeg, &png}) {
        DecodeOptions options;
        options.maxPixels = 255;
        const auto refused = decodeImage(*data, options);
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().code, ImageError::TooLarge);
        options.maxPixels = 256;
        EXPECT_TRUE(decodeImage(*data, options).hasValue());
    }

    // Headers claiming 60000 x 60000 pixels in a tiny file: refused as too large (not as
    // damaged data), so nothing was decoded or allocated first.
    base::Bytes hugeJpeg = jpeg;
    // After FF C0 come the segment length (2 bytes) and precision (1), then height and width at
    // two bytes each; 0xEA60 is 60000.
    for (std::size_t i = 2; i + 9 < hugeJpeg.size(); ++i) {
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = 0xEA, hugeJpeg[i + 6] = 0x60; // height 60000
            hugeJpeg[i + 7] = 0xEA, hugeJpeg[i + 8] = 0x60; // width 60000
            break;
        }
    }
    base::Bytes hugePng = png;
    // IHDR data starts at 16, past the 8-byte signature and the chunk's length and type. Width and
    // height are its first eight bytes. The CRC at 29 covers the type and 13 data bytes, 17 bytes
    // from offset 12.
    putBigEndian32(hugePng, 16, 60000);
    putBigEndian32(hugePng, 20, 60000);
    putBigEndian32(hugePng, 29, crc32(hugePng.data() + 12, 17)); // IHDR type + data
    for (const auto* data : {&hugeJpeg, &hugePng}) {
        const auto info = probeImage(*data);
        ASSERT_TRUE(info.hasValue());
        EXPECT_EQ(info->pixelWidth, 60000);
        const auto refused = decodeImage(*data);
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().code, ImageError::TooLarge) << refused.error().describe();
        // The message names the declared size, which only the header can supply.
        EXPECT_NE(refused.error().message.find("60000 x 60000"), std::string::npos);
    }
}

// Each scan of a progressive file passes over every block of its components: a few kilobytes of
// many tiny scans used to take seconds to decode. Files of up to kMaxJpegScans scans (cameras
// and encoders write about 10) decode; one more scan is refused.
TEST(ImageCodecTest, ProgressiveJpegScansAreCapped) {
    EXPECT_LE(kMaxJpegScans, 100) << "the cap keeps an 8-megapixel picture near 100 ms";
    // 10 is a typical count and the cap itself must pass; one past the cap and a count far over it
    // must both fail.
    for (const int scans : {10, kMaxJpegScans, kMaxJpegScans + 1, 496}) {
        const std::string file = testsupport::progressiveJpeg(64, 48, scans);
        const auto decoded = decodeImage(base::bytesFromString(file));
        if (scans <= kMaxJpegScans) {
            ASSERT_TRUE(decoded.hasValue()) << scans << " scans: " << decoded.error().describe();
            EXPECT_EQ(decoded->pixelWidth(), 64);
            EXPECT_TRUE(gfxtest::near(decoded->pixelRGBA8(63, 0), Rgba{251, 0, 160, 255}, 12))
                << scans << " scans";
        } else {
            ASSERT_FALSE(decoded.hasValue()) << scans << " scans";
            EXPECT_NE(decoded.error().message.find("more than " + std::to_string(kMaxJpegScans) +
                                                   " scans"),
                      std::string::npos)
                << decoded.error().describe();
        }
    }
}

/// Where the start-of-scan markers of a file made by the encoder sit (its tables hold no 0xFF
/// and its entropy-coded data stuffs every 0xFF, so the pattern is only ever a marker).
std::vector<std::size_t> scanMarkerOffsets(const std::string& jpeg) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos;
         at = jpeg.find("\xFF\xDA", at + 2)) {
        offsets.push_back(at);
    }
    return offsets;
}

// Too many scans are found by counting the scan markers before any scan is decoded: the
// decoder's own cap stops a file only once it has read that many scans (0.7 s for 101 scans of
// a banner picture). The file here has its second scan's header damaged, which the decoder
// meets long before its cap: at the cap the decoder reports that damage, one scan over it the
// count refuses the file first, on every road to the decoder.
TEST(ImageCodecTest, ScansOverTheCapAreRefusedBeforeAnyIsDecoded) {
    const auto damagedSecondScan = [](int scans) {
        std::string file = testsupport::progressiveJpeg(64, 48, scans);
        const auto offsets = scanMarkerOffsets(file);
        EXPECT_EQ(offsets.size(), static_cast<std::size_t>(scans));
        // FF DA, length, component count n, n selector pairs, then Ss: 64 is out of range.
        const std::size_t at = offsets.at(1);
        // The component count is the byte after FF DA and the two length bytes.
        const auto components = static_cast<std::size_t>(file[at + 4]);
        file[at + 5 + 2 * components] = 64;
        return base::bytesFromString(file);
    };
    // At the cap the count lets the file through, so the decoder meets the damage and its message
    // says nothing of scans.
    const auto atCap = decodeImage(damagedSecondScan(kMaxJpegScans));
    ASSERT_FALSE(atCap.hasValue());
    EXPECT_EQ(atCap.error().message.find("scans"), std::string::npos)
        << "the decoder stops at the damaged scan: " << atCap.error().describe();

    const base::Bytes over = damagedSecondScan(kMaxJpegScans + 1);
    testsupport::TempDir dir;
    const auto path = dir.write("banner.jpg", base::stringFromBytes(over));
    DecodeOptions thumbnail;
    thumbnail.minimumWidth = 8;
    // Every entry point must count scans before decoding. Each one therefore reports Corrupt with
    // the count message rather than the damage.
    const std::pair<const char*, std::function<base::Expected<Image>()>> roads[] = {
        {"whole", [&] { return decodeImage(over); }},
        {"reduced", [&] { return decodeImage(over, thumbnail); }},
        {"fitted", [&] { return decodeImageFitted(over, {}, {16, 16}); }},
        {"file", [&] { return decodeImageFile(path); }},
    };
    for (const auto& [road, decode] : roads) {
        const auto refused = decode();
        ASSERT_FALSE(refused.hasValue()) << road;
        EXPECT_EQ(refused.error().code, ImageError::Corrupt) << road;
        EXPECT_TRUE(
            refused.error().message.starts_with("JPEG data: Progressive JPEG image has more than " +
                                                std::to_string(kMaxJpegScans) + " scans"))
            << road << ": " << refused.error().describe();
    }
}

// The count walks the file as the decoder reads it: segments are skipped by their length (a
// comment full of scan-marker bytes is no scan), entropy-coded data up to the first marker that
// is neither stuffing nor a restart marker, and it stops one past the limit.
TEST(ImageCodecTest, ScanCountFollowsTheFilesStructure) {
    // The file must really contain restart markers and stuffed 0xFF bytes, or its case below would
    // test nothing.
    const std::string withRestarts = testsupport::progressiveJpeg(320, 240, 12, 100, 2);
    ASSERT_NE(withRestarts.find("\xFF\xD0"), std::string::npos);
    ASSERT_NE(withRestarts.find(std::string("\xFF\x00", 2)), std::string::npos);
    // A comment segment right after the start of the image, its text all start-of-scan markers.
    const std::string atCap = testsupport::progressiveJpeg(64, 48, kMaxJpegScans);
    std::string comment = "\xFF\xFE";
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "\xFF\xDA";
    }
    // The length counts its own bytes: 200 markers are 400 bytes, plus 2 gives 402, written high
    // byte first.
    comment += static_cast<char>((text.size() + 2) >> 8);
    comment += static_cast<char>((text.size() + 2) & 0xFF);
    // The comment goes right after the start-of-image marker, before any real segment.
    const std::string commented = atCap.substr(0, 2) + comment + text + atCap.substr(2);
    const std::string fiveHundred = testsupport::progressiveJpeg(64, 48, 496);
    const auto offsets = scanMarkerOffsets(fiveHundred);
    struct Case {
        const char* name;
        std::string file;
        int limit;
        int scans;
    };
    // With the cap as limit, 496 scans count as cap + 1 because counting stops there. A cut 20
    // bytes after the 201st marker still counts that scan.
    const Case cases[] = {
        {"baseline",
         base::stringFromBytes(encodeJpegOrDie(gfxtest::quadrantImage(
             16, 16, gfxtest::kRed, gfxtest::kGreen, gfxtest::kBlue, gfxtest::kWhite))),
         kMaxJpegScans, 1},
        {"ten scans", testsupport::progressiveJpeg(64, 48, 10), kMaxJpegScans, 10},
        {"restart markers and stuffing", withRestarts, kMaxJpegScans, 12},
        {"at the cap", atCap, kMaxJpegScans, kMaxJpegScans},
        {"comment of scan markers", commented, kMaxJpegScans, kMaxJpegScans},
        {"stops one past the limit", fiveHundred, kMaxJpegScans, kMaxJpegScans + 1},
        {"all counted under a larger limit", fiveHundred, 1000, 496},
        {"cut inside the 201st scan", fiveHundred.substr(0, offsets.at(200) + 20), 1000, 201},
        {"not a JPEG", "\x89PNG\r\n\x1A\n", kMaxJpegScans, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = base::bytesFromString(c.file);
        // countJpegScans returns at most limit + 1, and 0 for data that is not a JPEG.
        EXPECT_EQ(detail::countJpegScans(bytes, c.limit), c.scans) << c.name;
    }
    // Both the file with the marker-filled comment and the file with restarts must also decode.
    const auto decoded = decodeImage(base::bytesFromString(commented));
    EXPECT_TRUE(decoded.hasValue()) << decoded.error().describe();
    const auto restarted = decodeImage(base::bytesFromString(withRestarts));
    EXPECT_TRUE(restarted.hasValue()) << restarted.error().describe();
}

// A small file declaring a picture its length cannot hold is refused before any pixel memory is
// taken: a 69-byte PNG or a few hundred bytes of JPEG used to ask for 400 MB.
TEST(ImageCodecTest, SizesTheDataCannotHoldAreRefusedBeforeAllocating) {
    const Image small = gfxtest::quadrantImage(16, 16, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    base::Bytes jpeg = encodeJpegOrDie(small);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 0x2710 is 10000, for both height and width.
            jpeg[i + 5] = 0x27, jpeg[i + 6] = 0x10; // height 10000
            jpeg[i + 7] = 0x27, jpeg[i + 8] = 0x10; // width 10000
            break;
        }
    }
    // A PNG of 57 bytes: signature, IHDR of 10000 x 10000 RGBA, an empty IDAT, IEND.
    base::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0,
                       13,   'I', 'H', 'D', 'R',  0,    0,    0,    0, 0, 0,
                       0,    0,   8,   6,   0,    0,    0,    0,    0, 0, 0};
    // The header leaves width and height zero for these patches. It then gives bit depth 8 and
    // colour type 6, three zero method bytes, and a CRC that the third call fills in.
    putBigEndian32(png, 16, 10000);
    putBigEndian32(png, 20, 10000);
    putBigEndian32(png, 29, crc32(png.data() + 12, 17));
    // Each added chunk has length 0, its type, and a CRC over the type alone.
    for (const char* chunk : {"IDAT", "IEND"}) {
        const std::size_t at = png.size();
        png.insert(png.end(), {0, 0, 0, 0});
        png.insert(png.end(), chunk, chunk + 4);
        png.insert(png.end(), {0, 0, 0, 0});
        putBigEndian32(png, at + 8, crc32(png.data() + at + 4, 4));
    }
    DecodeOptions thumbnail;
    thumbnail.minimumWidth = 200;
    for (const auto* data : {&jpeg, &png}) {
        // A full decode and a reduced one must both be refused as Truncated.
        for (const DecodeOptions& options : {DecodeOptions{}, thumbnail}) {
            const auto refused = decodeImage(*data, options);
            ASSERT_FALSE(refused.hasValue());
            EXPECT_EQ(refused.error().code, ImageError::Truncated) << refused.error().describe();
            EXPECT_NE(refused.error().message.find("more than its"), std::string::npos)
                << refused.error().describe();
        }
    }
    // A real picture as plain as it gets still decodes: 4000 x 4000 of one colour.
    std::vector<std::vector<std::uint8_t>> rows(4000, std::vector<std::uint8_t>(4000 / 8, 0));
    // 4000 rows of 500 zero bytes are one-bit black. The assert keeps the file under 16000 bytes,
    // and a file compressed that far must still decode.
    const base::Bytes plain = writePng({4000, 4000, PNG_COLOR_TYPE_GRAY, 1}, rows);
    ASSERT_LT(plain.size(), 4000U * 4000 / 1000);
    const auto decoded = decodeImage(plain, thumbnail);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
}

// A PNG thumbnail or fitted picture is averaged down while its rows are read.
TEST(ImageCodecTest, PngIsReducedWhileItIsRead) {
    // 37 x 23 pixels (so the last cells are partial) of a pattern with alpha.
    const int width = 37, height = 23;
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            row.insert(row.end(),
                       {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                        static_cast<std::uint8_t>((x * y) % 256),
                        static_cast<std::uint8_t>(x % 3 == 0 ? 255 : 90 + y)});
        }
        rows.push_back(row);
    }
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8};
        layout.interlace = interlace;
        const base::Bytes png = writePng(layout, rows);
        const auto full = decodeImage(png);
        ASSERT_TRUE(full.hasValue());
        struct Case {
            int minWidth, minHeight, width, height;
        };
        // Case{12, 5}: blocks of 4 give ceil(37 / 4) = 10 < 12, so blocks of 3 are used and give
        // 13 x 8. Case{80, 80} keeps 37 x 23 because nothing is enlarged.
        for (const Case c : {Case{9, 0, 10, 6}, Case{0, 6, 10, 6}, Case{12, 5, 13, 8},
                             Case{1, 1, 1, 1}, Case{37, 23, 37, 23}, Case{80, 80, 37, 23}}) {
            DecodeOptions options;
            options.minimumWidth = c.minWidth;
            options.minimumHeight = c.minHeight;
            const auto reduced = decodeImage(png, options);
            ASSERT_TRUE(reduced.hasValue()) << reduced.error().describe();
            ASSERT_EQ(reduced->pixelWidth(), c.width) << c.minWidth << " x " << c.minHeight;
            ASSERT_EQ(reduced->pixelHeight(), c.height) << c.minWidth << " x " << c.minHeight;
            EXPECT_EQ(decodedPixelSize(*probeImage(png), options), (PixelSize{c.width, c.height}))
                << c.minWidth << " x " << c.minHeight;
            // f is the block side: 37 wide into 10 gives f = 4, and the last column of blocks is
            // 37 - 36 = 1 pixel wide.
            const int f = (width + c.width - 1) / c.width;
            // Each pixel is the premultiplied mean of its block of the full picture.
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    std::array<int, 4> sum{};
                    int n = 0;
                    // Blocks at the right and bottom edges are cut to the picture, so n counts
                    // only the pixels present.
                    for (int v = y * f; v < std::min(height, (y + 1) * f); ++v) {
                        for (int u = x * f; u < std::min(width, (x + 1) * f); ++u) {
                            const auto p = pixel::unpack(full->pixels()->row(v)[u]);
                            for (int k = 0; k < 4; ++k) {
                                sum[static_cast<std::size_t>(k)] += p[static_cast<std::size_t>(k)];
                            }
                            ++n;
                        }
                    }
                    const auto got = pixel::unpack(reduced->pixels()->row(y)[x]);
                    for (std::size_t k = 0; k < 4; ++k) {
                        // The expected channel is the rounded mean of premultiplied values: (sum +
                        // n / 2) / n.
                        ASSERT_EQ(got[k], (sum[k] + n / 2) / n)
                            << "interlace " << interlace << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(ImageCodecTest, EachUseHasItsCaps) {
    const auto photo = decodeOptionsFor(ImageUse::LibraryPhoto);
    const auto artwork = decodeOptionsFor(ImageUse::DownloadedArtwork);
    const auto banner = decodeOptionsFor(ImageUse::BannerPicture);
    // Caps shrink from library photos to downloaded artwork to banners, in pixels and in file
    // bytes.
    EXPECT_EQ(photo.maxPixels, kDefaultMaxPixels);
    EXPECT_LT(artwork.maxPixels, photo.maxPixels);
    EXPECT_LT(banner.maxPixels, artwork.maxPixels);
    EXPECT_LT(banner.maxFileBytes, artwork.maxFileBytes);
    // A 5000 x 4000 picture is a photo, not a banner.
    std::vector<std::vector<std::uint8_t>> rows(4000, std::vector<std::uint8_t>(5000 / 8, 0xAA));
    // 5000 x 4000 is 20 million pixels, and 0xAA alternates black and white bits.
    const base::Bytes png = writePng({5000, 4000, PNG_COLOR_TYPE_GRAY, 1}, rows);
    EXPECT_EQ(decodeImage(png, banner).error().code, ImageError::TooLarge);
    EXPECT_EQ(decodeImage(png, artwork).error().code, ImageError::TooLarge);
    auto thumbnail = photo;
    thumbnail.minimumWidth = 100;
    // The photo cap admits the picture, and a minimum width of 100 reduces it to exactly 100 wide.
    const auto decoded = decodeImage(png, thumbnail);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
    EXPECT_EQ(decoded->pixelWidth(), 100);
}

constexpr std::uint8_t kJpegStartOfScan[] = {0xFF, 0xDA};

TEST(ImageCodecTest, BadDataIsAnErrorValue) {
    const Image small = gfxtest::quadrantImage(24, 16, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes jpeg = encodeJpegOrDie(small);
    const base::Bytes png = *encodePng(small);
    // 4096 LCG bytes, expected to match no known signature.
    base::Bytes random(4096);
    std::uint32_t seed = 7;
    for (auto& b : random) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    // prefixed puts a given header in front of the random bytes.
    auto prefixed = [&random](base::Bytes head) {
        head.insert(head.end(), random.begin(), random.end());
        return head;
    };
    base::Bytes damagedHeader = jpeg;
    damagedHeader[3] = 0x01; // the first segment marker becomes a marker without a length
    base::Bytes pngBadCrc = png;
    // Flipping a byte in the middle breaks a chunk checksum, which must be reported as Corrupt.
    pngBadCrc[pngBadCrc.size() / 2] ^= 0x5A;
    // A stray marker in the scan (a warning the decoder survives), then the data cut off: the
    // cut must still count, though it is not the first warning.
    base::Bytes strayThenCut = encodeJpegOrDie(gfxtest::quadrantImage(
        240, 160, gfxtest::kRed, gfxtest::kGreen, gfxtest::kBlue, gfxtest::kWhite));
    // The stray restart marker goes a quarter of the way into the bytes from the first start of
    // scan. The last quarter is then cut away, so the truncation comes after the first warning.
    const auto scan = std::search(strayThenCut.begin(), strayThenCut.end(),
                                  std::begin(kJpegStartOfScan), std::end(kJpegStartOfScan));
    ASSERT_NE(scan, strayThenCut.end());
    const auto scanBytes = strayThenCut.end() - scan;
    scan[scanBytes / 4] = 0xFF;
    scan[scanBytes / 4 + 1] = 0xD3; // a restart marker where none belongs
    strayThenCut.resize(strayThenCut.size() - static_cast<std::size_t>(scanBytes / 4));
    struct Case {
        const char* name;
        base::Bytes data;
        ImageError error;
    };
    // In the JPEG-magic case, APP0 with length 4 holds two bytes, so the zero byte after it sits
    // where the next marker must begin.
    const Case cases[] = {
        {"empty", {}, ImageError::Empty},
        {"random", random, ImageError::UnknownFormat},
        {"text named like a picture", base::bytesFromString("<html>not a jpeg</html>"),
         ImageError::UnknownFormat},
        // A complete segment, then bytes where the next marker should be.
        {"JPEG magic then noise", prefixed({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0x00}),
         ImageError::Corrupt},
        {"PNG signature then noise", prefixed({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}),
         ImageError::Corrupt},
        {"JPEG cut in the pixel data",
         base::Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() - 30)),
         ImageError::Truncated},
        {"JPEG cut in the header", base::Bytes(jpeg.begin(), jpeg.begin() + 40),
         ImageError::Truncated},
        {"JPEG with a stray marker, then cut", strayThenCut, ImageError::Truncated},
        {"JPEG with a damaged header", damagedHeader, ImageError::Corrupt},
        {"PNG cut in the pixel data",
         base::Bytes(png.begin(), png.begin() + static_cast<long>(png.size() - 20)),
         ImageError::Truncated},
        {"PNG with a damaged chunk", pngBadCrc, ImageError::Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decodeImage(c.data);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().code, c.error) << result.error().describe();
        EXPECT_FALSE(result.error().message.empty());
    }
    EXPECT_EQ(probeImage(base::Bytes()).error().code, ImageError::Empty);
    EXPECT_EQ(probeImage(random).error().code, ImageError::UnknownFormat);
}

TEST(ImageCodecTest, EveryTruncationAndByteDamageIsSurvived) {
    // The sink discards the log lines produced by many failing decodes.
    const base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    const Image small = gfxtest::quadrantImage(20, 12, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    // One JPEG with an EXIF segment and one PNG. Every third prefix length is tried, and every
    // fifth byte is set to 0x00, 0xFF and 0x7F.
    for (const base::Bytes& good : {withExif(encodeJpegOrDie(small, 0.5), 6), *encodePng(small)}) {
        for (std::size_t length = 0; length < good.size(); length += 3) {
            const base::Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
            (void)decodeImage(cut);
            (void)probeImage(cut);
        }
        for (std::size_t at = 0; at < good.size(); at += 5) {
            for (const std::uint8_t value : {0x00, 0xFF, 0x7F}) {
                base::Bytes damaged = good;
                damaged[at] = value;
                const auto result = decodeImage(damaged);
                if (result.hasValue()) {
                    // Whatever the damage, a picture that does decode stays at most 32767 pixels
                    // wide.
                    EXPECT_LE(result->pixelWidth(), 32767);
                }
                (void)probeImage(damaged);
            }
        }
    }
}

// --- Decoding by rows and fitting while decoding ----------------------------------------------

/// A photo-like test picture: smooth gradients with noise, so every band of rows differs.
Image codecNoisyPicture(int width, int height, std::uint32_t seed) {
    std::vector<Rgba> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits of the seed, 0..31, add noise on top of each gradient.
            const int noise = static_cast<int>(seed >> 27);
            pixels.push_back({static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF),
                              static_cast<std::uint8_t>((y * 255 / height + 2 * noise) & 0xFF),
                              static_cast<std::uint8_t>(((x + y) * 3 + noise) & 0xFF), 255});
        }
    }
    return gfxtest::imageFromRows(width, height, pixels);
}

base::Bytes encodeJpegWithSubsampling(const Image& image, int subsampling) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The image's pixel bytes are handed over as BGRX with pitch 0, which TurboJPEG takes as width
    // x 4, at quality 90.
    const int status =
        tjCompress2(encoder, image.pixels()->bytes(), image.pixelWidth(), 0, image.pixelHeight(),
                    TJPF_BGRX, &jpeg, &size, subsampling, 90, 0);
    EXPECT_EQ(status, 0) << tjGetErrorStr2(encoder);
    base::Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

bool codecSamePixels(const Image& a, const Image& b) {
    // Sizes first, then the whole pixel buffers byte for byte.
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           std::memcmp(a.pixels()->bytes(), b.pixels()->bytes(), a.pixels()->byteCount()) == 0;
}

TEST(ImageCodecTest, DecodingByRowsGivesTurboJpegsWholePicture) {
    // TurboJPEG's one-call decode, at the same scale, is the reference for every pixel.
    struct Case {
        int width, height, subsampling, minimumWidth;
    };
    for (const Case c : {Case{333, 217, TJSAMP_420, 0}, Case{333, 217, TJSAMP_420, 125},
                         Case{641, 479, TJSAMP_422, 241}, Case{97, 301, TJSAMP_444, 13},
                         Case{250, 131, TJSAMP_GRAY, 0}, Case{801, 601, TJSAMP_420, 301}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " subsampling "
                                          << c.subsampling << " at least " << c.minimumWidth);
        const base::Bytes jpeg =
            encodeJpegWithSubsampling(codecNoisyPicture(c.width, c.height, 11), c.subsampling);
        DecodeOptions options;
        options.minimumWidth = c.minimumWidth;
        // minimumWidth may make the codec reduce the picture. TurboJPEG is then asked for that
        // same width and height, so it decodes at the same scale.
        const auto decoded = decodeImage(jpeg, options);
        ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
        const int w = decoded->pixelWidth();
        const int h = decoded->pixelHeight();
        std::vector<std::uint8_t> reference(static_cast<std::size_t>(w) * h * 4);
        tjhandle decoder = tjInitDecompress();
        ASSERT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), reference.data(), w, 0, h,
                                TJPF_BGRA, 0),
                  0);
        tjDestroy(decoder);
        // Every byte must match, so decoding by rows may not change a single pixel.
        ASSERT_EQ(std::memcmp(decoded->pixels()->bytes(), reference.data(), reference.size()), 0);
    }
}

TEST(ImageCodecTest, FittingWhileDecodingEqualsDecodingThenResizing) {
    // The fitted picture is the whole decode resized, shrunk as stored and then turned, pixel
    // for pixel, for odd sizes, turned photos, boxes that need no shrink (never enlarged) and
    // PNG (which is decoded first, then resized).
    struct Case {
        int width, height, exif, boxWidth, boxHeight;
        bool png;
    };
    for (const Case c : {
             Case{1001, 757, 1, 301, 301, false},
             Case{1001, 757, 6, 301, 301, false},
             Case{1001, 757, 3, 517, 517, false},
             Case{1001, 757, 8, 999, 200, false},
             Case{333, 217, 1, 2048, 2048, false}, // already inside: as decoded
             Case{333, 217, 6, 217, 333, false},   // exactly the box once turned
             Case{640, 1200, 1, 100, 1000, false},
             Case{1001, 757, 1, 301, 301, true},
         }) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << " x " << c.height << " exif " << c.exif << " in " << c.boxWidth
                     << " x " << c.boxHeight << (c.png ? " PNG" : " JPEG"));
        const Image picture = codecNoisyPicture(c.width, c.height, 5);
        const base::Bytes data =
            c.png ? *encodePng(picture) : withExif(encodeJpegOrDie(picture, 0.9), c.exif);
        DecodeOptions options;
        // Half the box width as minimum lets the whole decode come out reduced, as the fitted
        // decode may. keepStoredOrientation leaves the turn to resizedUpright.
        options.minimumWidth = c.boxWidth / 2;
        options.keepStoredOrientation = true;
        const auto whole = decodeImage(data, options);
        ASSERT_TRUE(whole.hasValue()) << whole.error().describe();
        const PixelSize fit = fittedPixelSize(
            whole->uprightPixelWidth(), whole->uprightPixelHeight(), {c.boxWidth, c.boxHeight});
        EXPECT_LE(fit.width, whole->uprightPixelWidth());
        EXPECT_LE(fit.height, whole->uprightPixelHeight());
        // This reference is the whole decode resized to the fit, shrunk as stored and then turned.
        const Image expected = whole->resizedUpright(fit.width, fit.height);

        const auto fitted = decodeImageFitted(data, options, {c.boxWidth, c.boxHeight});
        ASSERT_TRUE(fitted.hasValue()) << fitted.error().describe();
        EXPECT_EQ(fitted->orientation(), Orientation::Up);
        EXPECT_EQ(fitted->pixelWidth(), fit.width);
        EXPECT_EQ(fitted->pixelHeight(), fit.height);
        EXPECT_TRUE(codecSamePixels(*fitted, expected));
    }
}

TEST(ImageCodecTest, FittingWhileDecodingFailsAsTheWholeDecodeDoes) {
    // Data that ends or breaks part-way through the rows, while bands are being shrunk: the
    // same error as a plain decode, and no picture.
    const base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    const base::Bytes jpeg = encodeJpegOrDie(codecNoisyPicture(1001, 757, 3), 0.9);
    base::Bytes damaged = jpeg;
    // Sixty-four bytes of 0xFF from the middle onward.
    for (std::size_t at = jpeg.size() / 2; at < jpeg.size() / 2 + 64; ++at) {
        damaged[at] = 0xFF; // markers where entropy-coded data should be
    }
    struct Case {
        const char* name;
        base::Bytes data;
    };
    const Case cases[] = {
        {"cut at a quarter", base::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 4)},
        {"cut near the end", base::Bytes(jpeg.begin(), jpeg.end() - 30)},
        {"cut in the header", base::Bytes(jpeg.begin(), jpeg.begin() + 40)},
        {"damaged in the middle", damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.minimumWidth = 150;
        const auto plain = decodeImage(c.data, options);
        const auto fitted = decodeImageFitted(c.data, options, {301, 301});
        // Both must succeed or both fail, and on failure the code and message must be equal.
        ASSERT_EQ(plain.hasValue(), fitted.hasValue());
        if (!plain.hasValue()) {
            EXPECT_EQ(fitted.error().code, plain.error().code) << fitted.error().describe();
            EXPECT_EQ(fitted.error().message, plain.error().message);
        }
    }
    // With default options, the file cut at a quarter must also come back Truncated.
    const auto cut = decodeImageFitted(cases[0].data, {}, {301, 301});
    ASSERT_FALSE(cut.hasValue());
    EXPECT_EQ(cut.error().code, ImageError::Truncated);
}

// --- Files -----------------------------------------------------------------------------------

TEST(ImageCodecTest, FilesAreSniffedCappedAndMustBeRegular) {
    testsupport::TempDir dir;
    const Image small = gfxtest::quadrantImage(10, 6, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes png = *encodePng(small);
    // PNG data under a .jpg name: the format is taken from the bytes, not the name.
    const auto misnamed = dir.write("photo.jpg", base::stringFromBytes(png));

    const auto decoded = decodeImageFile(misnamed);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().describe();
    EXPECT_EQ(decoded->pixelWidth(), 10);
    const auto info = probeImageFile(misnamed);
    ASSERT_TRUE(info.hasValue());
    EXPECT_EQ(info->format, ImageFormat::Png);
    EXPECT_EQ(info->pixelHeight, 6);

    DecodeOptions tight;
    // A limit one byte below the file size is refused as TooLarge.
    tight.maxFileBytes = png.size() - 1;
    const auto tooBig = decodeImageFile(misnamed, tight);
    ASSERT_FALSE(tooBig.hasValue());
    EXPECT_EQ(tooBig.error().code, ImageError::TooLarge);

    // A directory is refused as not a regular file.
    const auto folder = decodeImageFile(dir.path());
    ASSERT_FALSE(folder.hasValue());
    EXPECT_EQ(folder.error().code, base::DataError::NotRegularFile);

    const auto fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto pipe = decodeImageFile(fifo); // must not wait for a writer
    ASSERT_FALSE(pipe.hasValue());
    EXPECT_EQ(pipe.error().code, base::DataError::NotRegularFile);

    const auto missing = decodeImageFile(dir / "missing.png");
    ASSERT_FALSE(missing.hasValue());
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);

    // Only the first 30 bytes of the PNG are written.
    const auto damaged = dir.write("damaged.png", base::stringFromBytes(png).substr(0, 30));
    const auto broken = decodeImageFile(damaged);
    ASSERT_FALSE(broken.hasValue());
    // The error message names the file.
    EXPECT_NE(broken.error().message.find("damaged.png"), std::string::npos);
}

TEST(ImageCodecTest, ProbeReadsLargeHeadersPastThePrefix) {
    testsupport::TempDir dir;
    const Image small = gfxtest::quadrantImage(10, 6, gfxtest::kRed, gfxtest::kGreen,
                                               gfxtest::kBlue, gfxtest::kWhite);
    const base::Bytes jpeg = withExif(encodeJpegOrDie(small), 8);
    // Five 64 KiB comment segments push the frame header beyond the first 256 KiB.
    base::Bytes padded(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < 5; ++i) {
        padded.insert(padded.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        padded.insert(padded.end(), 0xFFFF - 2, 'c');
    }
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    const auto path = dir.write("padded.jpeg", base::stringFromBytes(padded));
    const auto info = probeImageFile(path);
    ASSERT_TRUE(info.hasValue()) << info.error().describe();
    EXPECT_EQ(info->pixelWidth, 10);
    // Tag 8 maps to Left and swaps 10 x 6 to an upright width of 6.
    EXPECT_EQ(info->orientation, Orientation::Left);
    EXPECT_EQ(info->uprightWidth(), 6);
}

} // namespace
} // namespace gfx
