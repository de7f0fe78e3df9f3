#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/status.h"
#include "runtime/codec/video_converter.h"

namespace codec {
namespace {

struct Bgr {
    int b, g, r;
};

// A 4x4 picture in quadrants (2x2 each, so 4:2:0 chroma stays inside one):
// top-left red, top-right green, bottom-left blue, bottom-right white.
Bgr Quadrant(int x, int y) {
    const bool right = x >= 2, bottom = y >= 2;
    if (!bottom) return right ? Bgr{0, 255, 0} : Bgr{0, 0, 255};
    return right ? Bgr{255, 255, 255} : Bgr{255, 0, 0};
}

// Pixel (x, y), y from the top, of an RGB picture of the given type.
Bgr PixelAt(const MediaType& type, const std::vector<BYTE>& data, int x, int y) {
    const BITMAPINFOHEADER bih = type.VideoInfo()->bmiHeader;
    const int bpp = bih.biBitCount / 8;
    const size_t stride = DibStride(bih.biWidth, bih.biBitCount);
    const int h = std::abs(bih.biHeight);
    const size_t row = bih.biHeight > 0 ? static_cast<size_t>(h - 1 - y) : static_cast<size_t>(y);
    const BYTE* p = data.data() + row * stride + static_cast<size_t>(x) * bpp;
    return {p[0], p[1], p[2]};
}

std::vector<BYTE> QuadrantsRgb32BottomUp() {
    std::vector<BYTE> dib(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            Bgr c = Quadrant(x, y);
            BYTE* p = &dib[(static_cast<size_t>(3 - y) * 4 + x) * 4];
            p[0] = static_cast<BYTE>(c.b);
            p[1] = static_cast<BYTE>(c.g);
            p[2] = static_cast<BYTE>(c.r);
        }
    return dib;
}

MediaType TopDown(MediaType t) {
    VIDEOINFOHEADER vih = *t.VideoInfo();
    vih.bmiHeader.biHeight = -vih.bmiHeader.biHeight;
    std::memcpy(t.format.data(), &vih, sizeof vih);
    return t;
}

struct LayoutCase {
    const char* name;
    MediaType out;
    int tolerance;  // through 4:2:0 the colours come back only approximately
};

TEST(VideoConverter, KeepsPicturesUprightInEveryLayout) {
    const MediaType in = RgbType(4, 4, 32, 0);
    const LayoutCase direct[] = {
        {"rgb24 bottom-up", RgbType(4, 4, 24, 0), 0},
        {"rgb24 top-down", TopDown(RgbType(4, 4, 24, 0)), 0},
        {"rgb32 top-down", TopDown(RgbType(4, 4, 32, 0)), 0},
    };
    const std::vector<BYTE> src = QuadrantsRgb32BottomUp();
    for (const LayoutCase& c : direct) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoConverter> conv;
        ASSERT_EQ(VideoConverter::Create(in, c.out, conv), S_OK);
        std::vector<BYTE> out;
        ASSERT_EQ(conv->Convert(src.data(), src.size(), out), S_OK);
        ASSERT_EQ(out.size(), c.out.VideoInfo()->bmiHeader.biSizeImage);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                Bgr want = Quadrant(x, y), got = PixelAt(c.out, out, x, y);
                EXPECT_EQ(got.b, want.b) << x << "," << y;
                EXPECT_EQ(got.g, want.g) << x << "," << y;
                EXPECT_EQ(got.r, want.r) << x << "," << y;
            }
    }
    // Through I420 and YV12 and back: a swapped U/V or a flip shows as a
    // wrong colour in some quadrant.
    for (bool yv12 : {false, true}) {
        SCOPED_TRACE(yv12 ? "yv12" : "i420");
        const MediaType yuv = Yuv420Type(4, 4, 0, yv12);
        std::unique_ptr<VideoConverter> to, back;
        ASSERT_EQ(VideoConverter::Create(in, yuv, to), S_OK);
        ASSERT_EQ(VideoConverter::Create(yuv, in, back), S_OK);
        std::vector<BYTE> mid, out;
        ASSERT_EQ(to->Convert(src.data(), src.size(), mid), S_OK);
        ASSERT_EQ(mid.size(), 16u + 4u + 4u);
        ASSERT_EQ(back->Convert(mid.data(), mid.size(), out), S_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                Bgr want = Quadrant(x, y), got = PixelAt(in, out, x, y);
                EXPECT_NEAR(got.b, want.b, 24) << x << "," << y;
                EXPECT_NEAR(got.g, want.g, 24) << x << "," << y;
                EXPECT_NEAR(got.r, want.r, 24) << x << "," << y;
            }
    }
}

TEST(VideoConverter, WritesLimitedRangeYuv) {
    // White and black RGB become Y 235 and 16, grey chroma 128: what WMV
    // decoders expect.
    std::unique_ptr<VideoConverter> conv;
    ASSERT_EQ(VideoConverter::Create(RgbType(16, 2, 32, 0), Yuv420Type(16, 2, 0), conv), S_OK);
    std::vector<BYTE> rgb(16 * 2 * 4, 0), yuv;
    for (size_t i = 0; i < 16 * 4; ++i) rgb[i] = 255;  // bottom row white
    ASSERT_EQ(conv->Convert(rgb.data(), rgb.size(), yuv), S_OK);
    ASSERT_EQ(yuv.size(), 16u * 2 + 2 * 8);
    EXPECT_NEAR(yuv[0], 16, 1);        // top row: black
    EXPECT_NEAR(yuv[16], 235, 1);      // bottom row: white
    EXPECT_NEAR(yuv[32], 128, 1);      // U
    EXPECT_NEAR(yuv[40], 128, 1);      // V
}

TEST(VideoConverter, ScalesAndHonoursRowPadding) {
    // 37x21 RGB24 has 111 bytes of pixels in 112-byte rows; the padding byte
    // is set to a colour that would show if it were read as a pixel.
    const LONG w = 37, h = 21;
    const MediaType in = RgbType(w, h, 24, 0);
    const size_t stride = DibStride(w, 24);
    std::vector<BYTE> src(in.VideoInfo()->bmiHeader.biSizeImage, 0xEE);
    for (LONG row = 0; row < h; ++row)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &src[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
            p[0] = 10;
            p[1] = 100;
            p[2] = 200;
        }
    const MediaType outs[] = {RgbType(w, h, 32, 0), RgbType(64, 36, 32, 0), RgbType(18, 10, 24, 0)};
    for (const MediaType& out : outs) {
        const BITMAPINFOHEADER bih = out.VideoInfo()->bmiHeader;
        SCOPED_TRACE(std::to_string(bih.biWidth) + "x" + std::to_string(bih.biHeight));
        std::unique_ptr<VideoConverter> conv;
        ASSERT_EQ(VideoConverter::Create(in, out, conv), S_OK);
        std::vector<BYTE> dst;
        ASSERT_EQ(conv->Convert(src.data(), src.size(), dst), S_OK);
        int bad = 0;
        for (int y = 0; y < bih.biHeight; ++y)
            for (int x = 0; x < bih.biWidth; ++x) {
                Bgr got = PixelAt(out, dst, x, y);
                bad += std::abs(got.b - 10) > 3 || std::abs(got.g - 100) > 3 || std::abs(got.r - 200) > 3;
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(VideoConverter, RefusesShortPicturesAndForeignTypes) {
    std::unique_ptr<VideoConverter> conv;
    MediaType wmv = RgbType(4, 4, 32, 0);
    wmv.subtype = MEDIASUBTYPE_WMV2;
    EXPECT_EQ(VideoConverter::Create(wmv, RgbType(4, 4, 32, 0), conv), E_UNSUPPORTED);
    EXPECT_EQ(VideoConverter::Create(RgbType(4, 4, 32, 0), wmv, conv), E_UNSUPPORTED);
    EXPECT_EQ(VideoConverter::Create(PcmType(8000, 1), RgbType(4, 4, 32, 0), conv), E_UNSUPPORTED);
    ASSERT_EQ(VideoConverter::Create(RgbType(4, 4, 32, 0), RgbType(8, 8, 32, 0), conv), S_OK);
    std::vector<BYTE> small(63), out;
    EXPECT_EQ(conv->Convert(small.data(), small.size(), out), E_INVALIDARG);
    EXPECT_EQ(conv->Convert(nullptr, 64, out), E_INVALIDARG);
}

std::vector<BYTE> Sine(DWORD rate, WORD channels, long long first, long long count, double amp = 10000) {
    std::vector<BYTE> pcm(static_cast<size_t>(count) * channels * 2);
    for (long long i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * 1000.0 * double(first + i) / rate)));
        for (int c = 0; c < channels; ++c) std::memcpy(&pcm[(static_cast<size_t>(i) * channels + c) * 2], &v, 2);
    }
    return pcm;
}

int16_t SampleAt(const std::vector<BYTE>& pcm, WORD channels, size_t i, int c) {
    int16_t v;
    std::memcpy(&v, &pcm[(i * channels + static_cast<size_t>(c)) * 2], 2);
    return v;
}

struct ResampleCase {
    const char* name;
    DWORD inRate;
    WORD inChannels;
    DWORD outRate;
    WORD outChannels;
    double seconds;
    int chunk;  // input samples per Convert call
};

void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }

class Resample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, SampleCountFollowsTheInputDuration) {
    const ResampleCase& c = GetParam();
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(c.inRate, c.inChannels, c.outRate, c.outChannels, conv), S_OK);
    const long long total = std::llround(c.seconds * c.inRate);
    std::vector<BYTE> out;
    for (long long at = 0; at < total; at += c.chunk) {
        const long long n = std::min<long long>(c.chunk, total - at);
        std::vector<BYTE> in = Sine(c.inRate, c.inChannels, at, n);
        ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
        // Mid-stream the output lags by no more than the filter's delay
        // (some 16 input samples).
        const long long due = (at + n) * c.outRate / c.inRate;
        ASSERT_LE(std::llabs(conv->OutputSamples() - due), 8 + 32LL * c.outRate / c.inRate) << "after " << at + n;
    }
    ASSERT_EQ(conv->Flush(out), S_OK);
    const long long want = std::llround(double(total) * c.outRate / c.inRate);
    EXPECT_EQ(conv->OutputSamples(), want);
    ASSERT_EQ(out.size(), static_cast<size_t>(want) * c.outChannels * 2);

    // Same tone, same level, every output channel carrying it. Measured away
    // from the ends, where the filter settles.
    const size_t n = static_cast<size_t>(want);
    for (int ch = 0; ch < c.outChannels; ++ch) {
        long long crossings = 0;
        double sum = 0;
        const size_t from = n / 10, to = n - n / 10;
        for (size_t i = from; i < to; ++i) {
            const int16_t v = SampleAt(out, c.outChannels, i, ch);
            if (i > from && ((SampleAt(out, c.outChannels, i - 1, ch) < 0) != (v < 0))) ++crossings;
            sum += double(v) * v;
        }
        const double secs = double(to - from) / c.outRate;
        EXPECT_NEAR(crossings / secs, 2000, 20) << "channel " << ch;
        EXPECT_NEAR(std::sqrt(sum / double(to - from)), 10000 / std::sqrt(2.0), 350) << "channel " << ch;
    }
}

const ResampleCase kResampleCases[] = {
    {"down_stereo_to_mono", 44100, 2, 22050, 1, 1.0, 1000},
    {"up_mono_to_stereo", 22050, 1, 44100, 2, 1.0, 441},
    {"48k_to_44k", 48000, 2, 44100, 2, 2.5, 1024},
    {"channels_only", 32000, 2, 32000, 1, 0.5, 777},
    {"8k_to_48k_small_pieces", 8000, 1, 48000, 2, 1.0, 33},
    {"long_join_48k_to_44k", 48000, 2, 44100, 2, 60.0, 4096},
};

INSTANTIATE_TEST_SUITE_P(Rates, Resample, ::testing::ValuesIn(kResampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioConverter, SameFormatPassesSamplesThroughUnchanged) {
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(44100, 2, 44100, 2, conv), S_OK);
    std::vector<BYTE> in = Sine(44100, 2, 0, 5000), out;
    ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    EXPECT_EQ(out, in);
}

TEST(AudioConverter, ReusableAfterFlushAndRefusesBadFormats) {
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(22050, 1, 44100, 1, conv), S_OK);
    std::vector<BYTE> in = Sine(22050, 1, 0, 22050), out;
    ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    EXPECT_EQ(out.size(), 2u * 44100 * 2);
    // A trailing half sample frame is not a sample.
    ASSERT_EQ(conv->Convert(in.data(), 1, out), S_OK);
    EXPECT_EQ(conv->InputSamples(), 2 * 22050);

    const std::pair<DWORD, WORD> bad[] = {{0, 2}, {44100, 0}, {44100, 9}, {10000000, 2}};
    for (auto [rate, ch] : bad) {
        EXPECT_EQ(AudioConverter::Create(rate, ch, 44100, 2, conv), E_INVALIDARG);
        EXPECT_EQ(AudioConverter::Create(44100, 2, rate, ch, conv), E_INVALIDARG);
    }
}

}  // namespace
}  // namespace codec
