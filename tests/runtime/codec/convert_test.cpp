/*
 * Runs pictures and sound through the video and audio converters and measures what comes back
 * against values computed here. The picture tests build DIBs from known colours, convert them and
 * read single pixels back with the row order and padding that the output type implies. The sound
 * tests generate sines, feed them in pieces, flush, and then check the sample count, pitch, level
 * or error against the ideal signal. Convert and Flush append to the caller's buffer, so a
 * stream's whole output is judged in one vector after the final Flush. The last test covers how a
 * media type is read into the PCM layout that the audio converter takes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/status.h"
#include "runtime/codec/video_converter.h"

namespace rk::codec {
namespace {

// Fields stand in the order the bytes have in an RGB DIB, so Bgr{0, 0, 255} is red. They are ints
// so that differences between two colours can go negative without wrapping.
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
    // A positive biHeight means the bottom row comes first in memory: in a picture 4 high, y = 0
    // is row 3. A negative height means top-down, and y is the row itself.
    const size_t row = bih.biHeight > 0 ? static_cast<size_t>(h - 1 - y) : static_cast<size_t>(y);
    const BYTE* p = data.data() + row * stride + static_cast<size_t>(x) * bpp;
    return {p[0], p[1], p[2]};
}

// Builds the source picture, 64 bytes with the bottom row first. Pixel (0, 0), the top-left one,
// lands at byte (3 * 4 + 0) * 4 = 48. The fourth byte of each pixel stays 0, and PixelAt does not
// read it.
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

// Works on its own copy of the type and negates the height, which marks the rows as top-down. Only
// the header at the front of the format block is overwritten; the image size stays as it was,
// since the order of rows does not change it.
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
    // The source is bottom-up, so the top-down cases need the rows reversed, while the bottom-up
    // case has to leave them in place.
    const std::vector<BYTE> src = QuadrantsRgb32BottomUp();
    for (const LayoutCase& c : direct) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoConverter> conv;
        ASSERT_EQ(VideoConverter::Create(in, c.out, conv), S_OK);
        std::vector<BYTE> out;
        ASSERT_EQ(conv->Convert(src.data(), src.size(), out), S_OK);
        // The output has to fill the size the type declares, row padding included: 4 rows of 12
        // bytes make 48 for RGB24, and 4 rows of 16 make 64 for RGB32.
        ASSERT_EQ(out.size(), c.out.VideoInfo()->bmiHeader.biSizeImage);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                Bgr want = Quadrant(x, y), got = PixelAt(c.out, out, x, y);
                // RGB to RGB at the same size only moves bytes, so the colours have to match
                // exactly.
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
        // One luma byte for each of the 16 pixels, then two chroma planes of 2x2.
        ASSERT_EQ(mid.size(), 16u + 4u + 4u);
        ASSERT_EQ(back->Convert(mid.data(), mid.size(), out), S_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                Bgr want = Quadrant(x, y), got = PixelAt(in, out, x, y);
                // The margin of 24 absorbs rounding in two colour conversions, yet is far below
                // what a wrong plane does: red read with U and V exchanged comes back close to
                // blue, some 200 steps off.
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
    // The height is positive, so the first 64 bytes of the DIB are the bottom row. In the YUV
    // output rows run from the top, which puts the white row second, at yuv[16].
    for (size_t i = 0; i < 16 * 4; ++i) rgb[i] = 255;  // bottom row white
    ASSERT_EQ(conv->Convert(rgb.data(), rgb.size(), yuv), S_OK);
    ASSERT_EQ(yuv.size(), 16u * 2 + 2 * 8);
    EXPECT_NEAR(yuv[0], 16, 1);        // top row: black
    EXPECT_NEAR(yuv[16], 235, 1);      // bottom row: white
    // The luma plane takes 16 * 2 = 32 bytes and each chroma plane 8 * 1, so the planes after it
    // start at 32 and 40. Each chroma sample covers both rows, and black and white are equally
    // neutral.
    EXPECT_NEAR(yuv[32], 128, 1);      // U
    EXPECT_NEAR(yuv[40], 128, 1);      // V
}

TEST(VideoConverter, ScalesAndHonoursRowPadding) {
    // 37x21 RGB24 has 111 bytes of pixels in 112-byte rows; the padding byte
    // is set to a colour that would show if it were read as a pixel.
    const LONG w = 37, h = 21;
    const MediaType in = RgbType(w, h, 24, 0);
    const size_t stride = DibStride(w, 24);
    // Every byte starts as 0xEE and the loop overwrites the pixels alone, so byte 111 of each
    // 112-byte row keeps the marker.
    std::vector<BYTE> src(in.VideoInfo()->bmiHeader.biSizeImage, 0xEE);
    for (LONG row = 0; row < h; ++row)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &src[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
            p[0] = 10;
            p[1] = 100;
            p[2] = 200;
        }
    // The same size checks the change of row layout without scaling; the others enlarge and
    // shrink. The 18-pixel RGB24 output has padding of its own, 54 bytes of pixels in 56-byte
    // rows.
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
                // A flat picture has to stay flat at any size, so 3 steps of rounding are enough.
                // Padding mixed into an edge would lift blue from 10 towards 238. Bad pixels are
                // counted so that a failure gives one message, not thousands.
                bad += std::abs(got.b - 10) > 3 || std::abs(got.g - 100) > 3 || std::abs(got.r - 200) > 3;
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(VideoConverter, RefusesShortPicturesAndForeignTypes) {
    std::unique_ptr<VideoConverter> conv;
    // Only the subtype differs from a type that is accepted, so the refusal hangs on it alone. It
    // is tried as input and as output.
    MediaType wmv = RgbType(4, 4, 32, 0);
    wmv.subtype = MEDIASUBTYPE_WMV2;
    EXPECT_EQ(VideoConverter::Create(wmv, RgbType(4, 4, 32, 0), conv), E_UNSUPPORTED);
    EXPECT_EQ(VideoConverter::Create(RgbType(4, 4, 32, 0), wmv, conv), E_UNSUPPORTED);
    EXPECT_EQ(VideoConverter::Create(PcmType(8000, 1), RgbType(4, 4, 32, 0), conv), E_UNSUPPORTED);
    ASSERT_EQ(VideoConverter::Create(RgbType(4, 4, 32, 0), RgbType(8, 8, 32, 0), conv), S_OK);
    // A 4x4 RGB32 picture needs 64 bytes, so 63 is one short. The null pointer below comes with
    // the right size, which leaves the pointer as the only reason to refuse.
    std::vector<BYTE> small(63), out;
    EXPECT_EQ(conv->Convert(small.data(), small.size(), out), E_INVALIDARG);
    EXPECT_EQ(conv->Convert(nullptr, 64, out), E_INVALIDARG);
}

// Makes count sample frames of a 1 kHz tone, the same value in every channel. The phase comes from
// first + i, so a piece starting at 1000 continues the one that ended at 999; a restart at each
// piece would add clicks and spoil the crossing count.
std::vector<BYTE> Sine(DWORD rate, WORD channels, long long first, long long count, double amp = 10000) {
    std::vector<BYTE> pcm(static_cast<size_t>(count) * channels * 2);
    for (long long i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * 1000.0 * double(first + i) / rate)));
        for (int c = 0; c < channels; ++c) std::memcpy(&pcm[(static_cast<size_t>(i) * channels + c) * 2], &v, 2);
    }
    return pcm;
}

// Here i counts sample frames and c picks the channel within one. Copying the two bytes avoids
// reading an int16_t through a byte pointer.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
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
        // (some 64 samples at the lower rate).
        const long long due = (at + n) * c.outRate / c.inRate;
        // The allowance is in output samples and grows with the ratio of the rates: 8 + 139 = 147
        // for 48000 to 44100, but 8 + 128 * 6 = 776 for 8000 to 48000. It bounds output that runs
        // ahead as well as output that lags.
        ASSERT_LE(std::llabs(conv->OutputSamples() - due), 8 + 128LL * std::max(c.outRate, c.inRate) / std::min(c.outRate, c.inRate))
            << "after " << at + n;
    }
    // Brings out the tail that the filter still holds. Only after it can the count be exact: 2.5 s
    // at 48000 is 120000 samples in and 110250 out.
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
            // The first sample of the window has no neighbour inside it, so it is skipped.
            if (i > from && ((SampleAt(out, c.outChannels, i - 1, ch) < 0) != (v < 0))) ++crossings;
            sum += double(v) * v;
        }
        const double secs = double(to - from) / c.outRate;
        // A 1 kHz sine changes sign twice a cycle, 2000 times a second; 20 either way is 1 % of
        // pitch.
        EXPECT_NEAR(crossings / secs, 2000, 20) << "channel " << ch;
        // A sine of peak 10000 has an RMS of about 7071. Mixing two equal channels into one, or
        // copying one to two, has to keep that: a plain sum would double it, far outside the 350
        // allowed.
        EXPECT_NEAR(std::sqrt(sum / double(to - from)), 10000 / std::sqrt(2.0), 350) << "channel " << ch;
    }
}

// The piece sizes matter as much as the rates: 1000 leaves a short last piece of 100, and 33 is
// less than the filter's delay. In the long case each 4096 samples give 3763.2, so losing the
// fraction at every call would leave the result some 140 samples short after a minute.
const ResampleCase kResampleCases[] = {
    {"down_stereo_to_mono", 44100, 2, 22050, 1, 1.0, 1000},
    {"up_mono_to_stereo", 22050, 1, 44100, 2, 1.0, 441},
    {"48k_to_44k", 48000, 2, 44100, 2, 2.5, 1024},
    {"channels_only", 32000, 2, 32000, 1, 0.5, 777},
    {"8k_to_48k_small_pieces", 8000, 1, 48000, 2, 1.0, 33},
    {"long_join_48k_to_44k", 48000, 2, 44100, 2, 60.0, 4096},
};

// The case names become part of the test names, so they have to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rates, Resample, ::testing::ValuesIn(kResampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tones across the band both rates share, up to 90 % of the lower Nyquist
// frequency (where short filters already cut), resampled: what comes out is
// the same tones at the same times, within little more than 16-bit
// rounding.
struct BandCase {
    const char* name;
    DWORD inRate, outRate;
    std::vector<double> tones;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class ResampledBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(ResampledBand, KeepsEveryToneInPlace) {
    const BandCase& c = GetParam();
    // The signal is a function of time in seconds, so the same formula gives the input at one rate
    // and the ideal output at the other. Five tones of 4000 peak at 20000 at most and cannot clip.
    const auto signal = [&](double t) {
        double v = 0;
        for (double f : c.tones) v += 4000 * std::sin(2 * M_PI * f * t);
        return v;
    };
    std::vector<BYTE> in(size_t{2} * c.inRate), out;
    for (size_t i = 0; i < c.inRate; ++i) {
        const auto v = static_cast<int16_t>(std::lround(signal(double(i) / c.inRate)));
        std::memcpy(&in[2 * i], &v, 2);
    }
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(c.inRate, 1, c.outRate, 1, conv), S_OK);
    // Feeds 1000 samples of 2 bytes per call; the last piece may be shorter, 50 samples at 22050.
    for (size_t at = 0; at < in.size(); at += 2 * 1000)
        ASSERT_EQ(conv->Convert(in.data() + at, std::min<size_t>(2 * 1000, in.size() - at), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    ASSERT_EQ(out.size(), size_t{2} * c.outRate);
    double power = 0, noise = 0;
    for (size_t i = c.outRate / 10; i < c.outRate - c.outRate / 10; ++i) {
        const double want = signal(double(i) / c.outRate);
        // Compares sample by sample at the same instant, so a delay or a change of level counts as
        // noise, not just distortion.
        const double error = SampleAt(out, 1, i, 0) - want;
        power += want * want;
        noise += error * error;
    }
    const double snr = 10 * std::log10(power / noise);
    std::cout << c.name << ": SNR " << snr << " dB\n";
    // The five tones have an RMS of about 6325. 70 dB is a factor of about 3162 in amplitude, so
    // the RMS error has to stay below 2 steps of the 16-bit scale.
    EXPECT_GT(snr, 70);
}

// The highest tone sits just under the limit in each case: 9900 of 11025 Hz, 19800 of 22050 Hz and
// 14400 of 16000 Hz.
const BandCase kBandCases[] = {
    {"22k_to_44k", 22050, 44100, {440, 3000, 7500, 9500, 9900}},
    {"48k_to_44k", 48000, 44100, {440, 5000, 12000, 18000, 19800}},
    {"32k_to_44k", 32000, 44100, {440, 5000, 11000, 14000, 14400}},
};

INSTANTIATE_TEST_SUITE_P(Rates, ResampledBand, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioConverter, SameFormatPassesSamplesThroughUnchanged) {
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(44100, 2, 44100, 2, conv), S_OK);
    std::vector<BYTE> in = Sine(44100, 2, 0, 5000), out;
    ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    // Equality of the bytes covers length and content together, so no filter, delay or dither may
    // touch samples that need no conversion.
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
    // Two seconds of input in two flushed runs give 2 * 44100 samples of 2 bytes. The second run
    // has to be as long as the first, with nothing carried over or missing.
    EXPECT_EQ(out.size(), 2u * 44100 * 2);
    // A trailing half sample frame is not a sample.
    ASSERT_EQ(conv->Convert(in.data(), 1, out), S_OK);
    // The odd byte adds nothing to the count, and the total still holds both earlier runs: Flush
    // does not reset it.
    EXPECT_EQ(conv->InputSamples(), 2 * 22050);

    // Each pair breaks one limit, and each is tried on the input side and on the output side.
    // Eight channels are accepted as input further down, so nine is the first count refused.
    const std::pair<DWORD, WORD> bad[] = {{0, 2}, {44100, 0}, {44100, 9}, {10000000, 2}};
    for (auto [rate, ch] : bad) {
        EXPECT_EQ(AudioConverter::Create(rate, ch, 44100, 2, conv), E_INVALIDARG);
        EXPECT_EQ(AudioConverter::Create(44100, 2, rate, ch, conv), E_INVALIDARG);
    }
}

// One sample value v (-1..1) written in a layout's own encoding.
void PutSample(std::vector<BYTE>& out, const PcmLayout& l, double v) {
    if (l.isFloat && l.bits == 32) {
        const float f = static_cast<float>(v);
        const BYTE* p = reinterpret_cast<const BYTE*>(&f);
        out.insert(out.end(), p, p + 4);
    } else if (l.isFloat) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&v);
        out.insert(out.end(), p, p + 8);
    } else if (l.bits == 8) {
        // 8-bit PCM is unsigned with silence at 128: 0 gives 128, 0.5 gives 192 and -1 gives 1.
        out.push_back(static_cast<BYTE>(std::lround(128 + 127 * v)));
    } else {
        // The shift is done in 64 bits because 1 << 31 would not fit an int for 32-bit samples. At
        // 24 bits the scale is 8388607.
        const long long scale = (1LL << (l.bits - 1)) - 1;
        const long long s = std::llround(v * static_cast<double>(scale));
        // Lowest byte first, and just as many bytes as the sample has: 0.5 at 24 bits is 0x400000,
        // written as 00 00 40.
        for (int b = 0; b < l.bits / 8; ++b) out.push_back(static_cast<BYTE>(s >> (8 * b)));
    }
}

struct PcmCase {
    const char* name;
    PcmLayout in;
    WORD outChannels;
    double level;  // expected peak on every output channel, as a fraction of full scale
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class PcmLayouts : public ::testing::TestWithParam<PcmCase> {};

TEST_P(PcmLayouts, BecomeSixteenBitAtTheSameLevelAndPitch) {
    // 1 kHz at half scale on the front channels of the input, silence on
    // the others; out as 16-bit at 44.1 kHz.
    const PcmCase& c = GetParam();
    std::unique_ptr<AudioConverter> conv;
    ASSERT_EQ(AudioConverter::Create(c.in, 44100, c.outChannels, conv), S_OK);
    std::vector<BYTE> in, out;
    // Half a second at any input rate, which is why every case has to end at 22050 samples.
    const int n = static_cast<int>(c.in.rate) / 2;
    for (int i = 0; i < n; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * i / c.in.rate);
        for (int ch = 0; ch < c.in.channels; ++ch) PutSample(in, c.in, ch < 2 ? v : 0.0);
    }
    ASSERT_EQ(conv->Convert(in.data(), in.size(), out), S_OK);
    ASSERT_EQ(conv->Flush(out), S_OK);
    const size_t samples = out.size() / (2u * c.outChannels);
    ASSERT_EQ(samples, 22050u);
    for (int ch = 0; ch < c.outChannels; ++ch) {
        int peak = 0;
        long long crossings = 0;
        for (size_t i = samples / 10; i < samples - samples / 10; ++i) {
            const int v = SampleAt(out, c.outChannels, i, ch);
            peak = std::max(peak, std::abs(v));
            // The window starts at a tenth of the output, so i - 1 is a valid index even for its
            // first sample.
            if ((SampleAt(out, c.outChannels, i - 1, ch) < 0) != (v < 0)) ++crossings;
        }
        // The margin is 3 % of full scale, about 983 steps. In the 5.1 case the fronts are scaled
        // by 1 / (1 + 2 * 0.7071) = 0.414, so half scale arrives as 0.207, a peak near 6786; in
        // the 7.1 case it is 0.160, near 5249.
        EXPECT_NEAR(peak, c.level * 32767, 32767 * 0.03) << "channel " << ch;
        // The window is the middle 80 % of half a second, 0.4 s, so about 800 sign changes are
        // expected.
        EXPECT_NEAR(static_cast<double>(crossings) / (0.8 * samples / 44100.0), 2000, 20) << "channel " << ch;
    }
}

// Builds a layout directly, without a media type. A mask of 0 names no speaker positions, as in
// the 7.1 case, which gives just the channel count.
PcmLayout Layout(DWORD rate, WORD channels, WORD bits, bool isFloat = false, DWORD mask = 0) {
    PcmLayout l;
    l.rate = rate;
    l.channels = channels;
    l.bits = bits;
    l.isFloat = isFloat;
    l.channelMask = mask;
    return l;
}

// Front channels at half scale keep their level through every layout; a
// 5.1 mixdown puts the fronts on the two sides, scaled so that all six
// channels at full level could not clip.
const PcmCase kPcmCases[] = {
    {"u8_mono", Layout(22050, 1, 8), 2, 0.5},
    {"s16_stereo", Layout(44100, 2, 16), 2, 0.5},
    {"s24_stereo", Layout(48000, 2, 24), 2, 0.5},
    {"s32_stereo", Layout(48000, 2, 32), 2, 0.5},
    {"f32_stereo", Layout(44100, 2, 32, true), 2, 0.5},
    {"f64_mono", Layout(32000, 1, 64, true), 1, 0.5},
    {"s16_5_1_to_stereo", Layout(48000, 6, 16, false, 0x3F), 2, 0.5 / (1 + 2 * M_SQRT1_2)},
    {"f32_7_1_to_stereo", Layout(48000, 8, 32, true), 2, 0.5 / (1 + 3 * M_SQRT1_2)},
};

INSTANTIATE_TEST_SUITE_P(Layouts, PcmLayouts, ::testing::ValuesIn(kPcmCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcmLayoutOf, ReadsPlainFloatAndExtensibleFormatsAndRefusesTheRest) {
    PcmLayout l;
    ASSERT_TRUE(PcmLayoutOf(PcmType(48000, 2, 24), l));
    EXPECT_EQ(l.bits, 24);
    EXPECT_FALSE(l.isFloat);
    MediaType f = PcmType(44100, 2, 32);
    // The format is named twice, by the subtype and by the tag in the wave header, so both are
    // changed to float.
    f.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    WAVEFORMATEX wfx = *f.Wave();
    wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx});
    ASSERT_TRUE(PcmLayoutOf(f, l));
    EXPECT_TRUE(l.isFloat);

    // Extensible: valid bits, channel mask, then the sub-format GUID.
    MediaType x = PcmType(48000, 6, 16);
    wfx = *x.Wave();
    wfx.wFormatTag = 0xFFFE;
    // The 22 extra bytes are 2 for the valid bits, 4 for the mask and 16 for the GUID, which gives
    // the offsets 0, 2 and 6 used below.
    wfx.cbSize = 22;
    std::vector<BYTE> extra(22);
    const WORD valid = 16;
    const DWORD mask = 0x3F;
    std::memcpy(&extra[0], &valid, 2);
    std::memcpy(&extra[2], &mask, 4);
    std::memcpy(&extra[6], &MEDIASUBTYPE_IEEE_FLOAT, 16);
    x.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    EXPECT_FALSE(PcmLayoutOf(x, l));  // 16-bit float does not exist
    wfx.wBitsPerSample = 32;
    // The block has to follow the sample size: 6 channels of 4 bytes are 24. The media subtype is
    // left as PcmType set it, so it is the GUID in the extra bytes that makes this type float.
    wfx.nBlockAlign = 24;
    x.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    ASSERT_TRUE(PcmLayoutOf(x, l));
    EXPECT_TRUE(l.isFloat);
    EXPECT_EQ(l.channelMask, 0x3Fu);
    EXPECT_FALSE(IsPcm16(x));
    EXPECT_TRUE(IsPcm16(PcmType(8000, 8)));

    // Each entry has one thing wrong with it, so that no other check can be the one that refuses
    // it.
    const struct {
        const char* name;
        MediaType type;
    } refused[] = {
        {"12-bit", PcmType(8000, 1, 12)},
        {"nine channels", PcmType(8000, 9)},
        {"no rate", PcmType(0, 2)},
        {"video", RgbType(4, 4, 32, 0)},
    };
    for (const auto& r : refused) EXPECT_FALSE(PcmLayoutOf(r.type, l)) << r.name;
    MediaType block = PcmType(8000, 2);
    wfx = *block.Wave();
    // Two channels of 16 bits take 4 bytes a frame; a block of 3 contradicts the other fields.
    wfx.nBlockAlign = 3;
    block.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx});
    EXPECT_FALSE(PcmLayoutOf(block, l)) << "block alignment";
}

}  // namespace
}  // namespace rk::codec
