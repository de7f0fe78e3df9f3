// Encoder output judged twice: by our Decoder and, wrapped in a tiny AVI by
// test code, by ffmpeg itself.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/codec/decoder.h"
#include "runtime/codec/encoder.h"
#include "runtime/codec/status.h"
#include "runtime/codec/video_converter.h"
#include "tests/runtime/codec/avi_file.h"
#include "tests/runtime/codec/test_media.h"

namespace rk::codec {
namespace {

using test::TempDir;

// Both sides are even, which 4:2:0 input and the encoder need: an odd width is refused further
// down. They also leave room for the square to travel without leaving the picture.
constexpr LONG kW = 160, kH = 120;
// Times are in units of 100 ns, so 10000000 / 15 is cut to 666666. Tests multiply this value
// instead of dividing again, so expected times match exactly.
constexpr REFERENCE_TIME kFrame = 666666;  // 15 fps
constexpr int kFrames = 15;

// Picture `t` as a bottom-up RGB32 DIB: gradients plus a moving square, so
// a flipped, shifted or frozen picture scores badly.
std::vector<BYTE> Picture(int t) {
    // 160 * 120 * 4 = 76800 bytes. An RGB32 row is a multiple of four bytes already, so no row
    // padding is needed.
    std::vector<BYTE> dib(static_cast<size_t>(kW) * kH * 4);
    for (LONG y = 0; y < kH; ++y) {
        // Picture row 0 lands in the last memory row, at byte 119 * 640 = 76160, which is what a
        // DIB of positive height means.
        BYTE* row = dib.data() + static_cast<size_t>(kH - 1 - y) * kW * 4;  // y counts from the top
        for (LONG x = 0; x < kW; ++x) {
            // The square is 30 pixels wide and moves 4 to the right per picture: columns 20 to 49
            // at t = 0 and 76 to 105 at t = 14, still inside the 160 columns.
            const bool square = x >= 20 + 4 * t && x < 50 + 4 * t && y >= 30 && y < 60;
            row[4 * x + 0] = square ? 240 : 40;               // B
            // The product is taken before the division, so the gradient keeps its steps. The
            // largest value is 119 * 255 / 120 = 252, which fits a byte.
            row[4 * x + 1] = static_cast<BYTE>(y * 255 / kH);  // G
            row[4 * x + 2] = static_cast<BYTE>(x * 255 / kW);  // R
            row[4 * x + 3] = 0;
        }
    }
    return dib;
}

// PSNR over B, G and R of two RGB32 pictures of equal size.
double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // Pictures of different or no size score 0, below the threshold the tests use, so a wrong size
    // fails the comparison instead of reading past the shorter buffer.
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The fourth byte carries no colour. Picture writes 0 there while ffmpeg's bgra output
        // puts alpha in it, so counting it would lower the score of a good picture.
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    // Equal pictures would divide by zero, so they get a fixed high score. Otherwise a mean
    // squared error of 103 gives 10 * log10(65025 / 103), about 28 dB, which is the limit used
    // below.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// Top-down rows (as ffmpeg's rawvideo writes them) to a bottom-up DIB.
std::vector<BYTE> FlipRows(const std::vector<BYTE>& top, size_t stride) {
    // The stride must not be zero and should divide the size: bytes after the last whole row are
    // not copied and stay zero in the result.
    std::vector<BYTE> out(top.size());
    const size_t rows = top.size() / stride;
    for (size_t r = 0; r < rows; ++r)
        std::copy_n(top.begin() + static_cast<std::ptrdiff_t>(r * stride), stride,
                    out.begin() + static_cast<std::ptrdiff_t>((rows - 1 - r) * stride));
    return out;
}

// Takes out whatever packets are ready. It is called after each Send and again after
// SendEndOfStream, because the encoder may hold packets back until then.
std::vector<Packet> Drain(Encoder& e) {
    std::vector<Packet> out;
    Packet p;
    // Declared outside the loop so that the code that ended it can be checked: S_FALSE means
    // nothing more for now, while anything else is a failure that would otherwise look like a
    // short stream.
    HRESULT hr;
    while ((hr = e.Receive(p)) == S_OK) out.push_back(p);
    EXPECT_EQ(hr, S_FALSE) << e.LastError();
    return out;
}

// One combination of codec and input layout. The name becomes part of the test name.
struct VideoCase {
    const char* name;
    GUID subtype;
    MediaType input;  // layout handed to Send
    // Codec bytes expected after the VIDEOINFOHEADER in the compressed type.
    size_t extraBytes;
};
// GoogleTest finds this by argument lookup and prints the name in failures; without it the struct
// would be shown as raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class EncodeVideo : public ::testing::TestWithParam<VideoCase> {};

// Sends the moving pictures through the encoder, checks the type and the packet times, then
// decodes the same packets by two independent routes. A fault shared by our encoder and decoder
// would still show up in ffmpeg's result.
TEST_P(EncodeVideo, PlayersAndOurDecoderSeeTheSamePictures) {
    const VideoCase& c = GetParam();
    VideoEncoderSettings s;
    s.subtype = c.subtype;
    s.width = kW;
    s.height = kH;
    s.avgTimePerFrame = kFrame;
    s.bitrate = 1500000;
    // The spacing is a time, not a count: 5 * 666666 = 3333330 units puts key frames at pictures
    // 0, 5 and 10.
    s.keyFrameSpacing = 5 * kFrame;
    s.input = c.input;
    std::unique_ptr<Encoder> enc;
    ASSERT_EQ(Encoder::CreateVideo(s, enc), S_OK);

    const MediaType& type = enc->CompressedType();
    auto vih = type.VideoInfo();
    // Checked fatally because the header is read through vih in the next lines; it is empty when
    // the block is too short or has the wrong format type.
    ASSERT_TRUE(vih);
    EXPECT_EQ(type.subtype, c.subtype);
    // The first field of a FourCC subtype GUID is the FourCC itself, so the header and the subtype
    // must name the same codec.
    EXPECT_EQ(vih->bmiHeader.biCompression, c.subtype.Data1);
    EXPECT_EQ(vih->bmiHeader.biWidth, kW);
    EXPECT_EQ(vih->bmiHeader.biHeight, kH);
    EXPECT_EQ(vih->AvgTimePerFrame, kFrame);
    EXPECT_EQ(type.Extra().size(), c.extraBytes);

    // Pictures in the input layout, made from the RGB32 originals.
    std::unique_ptr<VideoConverter> toInput;
    // For the scaled-down case this also enlarges the picture to 320x240, so the encoder has to
    // bring it back to 160x120 before the result can match the original.
    ASSERT_EQ(VideoConverter::Create(RgbType(kW, kH, 32, kFrame), c.input, toInput), S_OK);
    std::vector<Packet> packets;
    const REFERENCE_TIME origin = 12345678;  // the clock follows the first picture
    for (int t = 0; t < kFrames; ++t) {
        std::vector<BYTE> rgb = Picture(t), in;
        ASSERT_EQ(toInput->Convert(rgb.data(), rgb.size(), in), S_OK);
        // The third argument is the picture's start time. Starting from a value other than zero
        // shows that the encoder keeps the caller's clock and does not count from zero itself.
        ASSERT_EQ(enc->Send(in.data(), in.size(), origin + t * kFrame), S_OK) << enc->LastError();
        for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));
    }
    ASSERT_EQ(enc->SendEndOfStream(), S_OK);
    // The end of the stream releases packets still held back; without this second drain a codec
    // with delay would come up short in the count below.
    for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));

    // One packet per picture, none merged or dropped. The check is fatal because the loop below
    // indexes by picture number.
    ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
    int keys = 0;
    for (int t = 0; t < kFrames; ++t) {
        // Times must be exact, not merely close: packet 1 starts at 12345678 + 666666 = 13012344.
        EXPECT_EQ(packets[t].start, origin + t * kFrame);
        EXPECT_EQ(packets[t].duration, kFrame);
        keys += packets[t].keyFrame;
    }
    // Decoding begins at packet 0, which has no earlier picture to build on.
    EXPECT_TRUE(packets[0].keyFrame);
    EXPECT_EQ(keys, 3);  // every fifth frame

    // Our decoder.
    std::unique_ptr<Decoder> dec;
    // The decoder is given nothing but the encoder's own type, so this also proves that the format
    // block is enough to decode from.
    ASSERT_EQ(Decoder::Create(type, dec), S_OK);
    // RGB32 with a positive height comes out bottom-up, the same layout as Picture, so the frames
    // compare without flipping.
    ASSERT_EQ(dec->SetOutputType(RgbType(kW, kH, 32, kFrame)), S_OK);
    std::vector<std::vector<BYTE>> ours;
    Frame f;
    for (const Packet& p : packets) {
        ASSERT_EQ(dec->Send(p.data.data(), p.data.size(), p.start, p.keyFrame), S_OK);
        while (dec->Receive(f) == S_OK) ours.push_back(f.data);
    }
    // Lets the decoder give up frames it still holds. The count below would reveal a missing one.
    dec->SendEndOfStream();
    while (dec->Receive(f) == S_OK) ours.push_back(f.data);
    ASSERT_EQ(ours.size(), static_cast<size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) EXPECT_GT(Psnr(ours[t], Picture(t)), 28) << "frame " << t;

    // ffmpeg, from an AVI made of the same packets and format block.
    TempDir dir;
    const std::string avi = dir.File("v.avi"), raw = dir.File("v.rgb");
    ASSERT_TRUE(test::WriteAvi(avi, type, packets));
    EXPECT_EQ(test::DecodeErrors(avi), "");
    EXPECT_EQ(test::ProbeVideoFrames(avi), kFrames);
    // bgra has the byte order of RGB32, but ffmpeg writes the top row first, hence the FlipRows
    // below.
    ASSERT_TRUE(test::Ffmpeg("-i '" + avi + "' -f rawvideo -pix_fmt bgra '" + raw + "'"));
    std::vector<BYTE> all = test::ReadAll(raw);
    const size_t size = static_cast<size_t>(kW) * kH * 4;
    // The raw file has no headers or padding, so it must hold exactly 15 * 76800 = 1152000 bytes;
    // the slicing below relies on it.
    ASSERT_EQ(all.size(), size * kFrames);
    for (int t = 0; t < kFrames; ++t) {
        std::vector<BYTE> top(all.begin() + static_cast<std::ptrdiff_t>(t * size),
                              all.begin() + static_cast<std::ptrdiff_t>((t + 1) * size));
        EXPECT_GT(Psnr(FlipRows(top, kW * 4), Picture(t)), 28) << "frame " << t;
    }
}

// Covers the three codecs and RGB32, RGB24, I420 and YV12 input, plus input twice the coded size
// in each direction. Only the WMV2 entries expect four codec bytes.
const VideoCase kVideoCases[] = {
    {"wmv2_rgb32", MEDIASUBTYPE_WMV2, RgbType(kW, kH, 32, kFrame), 4},
    {"wmv1_rgb24", MEDIASUBTYPE_WMV1, RgbType(kW, kH, 24, kFrame), 0},
    {"mp43_i420", MEDIASUBTYPE_MP43, Yuv420Type(kW, kH, kFrame), 0},
    {"wmv2_yv12", MEDIASUBTYPE_WMV2, Yuv420Type(kW, kH, kFrame, true), 4},
    {"wmv2_rgb24_scaled_down", MEDIASUBTYPE_WMV2, RgbType(2 * kW, 2 * kH, 24, kFrame), 4},
};

// The lambda turns each case name into a test name suffix, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, EncodeVideo, ::testing::ValuesIn(kVideoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three kinds of refusal: a bitrate far too low, which must be named in the error text, a codec
// without an encoder, and a channel count that is not accepted. The last two calls leave out the
// error string, which is optional.
TEST(EncodeAudioSettings, RefusalCarriesFfmpegsReason) {
    std::unique_ptr<Encoder> enc;
    std::string error;
    EXPECT_TRUE(FAILED(Encoder::CreateAudio(AudioEncoderSettings{MEDIASUBTYPE_WMAUDIO2, 44100, 2, 1000}, enc, &error)));
    EXPECT_NE(error.find("bitrate"), std::string::npos) << error;
    EXPECT_EQ(Encoder::CreateAudio(AudioEncoderSettings{MEDIASUBTYPE_WMAUDIO3, 44100, 2, 128000}, enc), E_UNSUPPORTED);
    EXPECT_EQ(Encoder::CreateAudio(AudioEncoderSettings{MEDIASUBTYPE_WMAUDIO2, 44100, 3, 128000}, enc), E_INVALIDARG);
}

TEST(EncodeVideoSettings, RefusesWhatTheCodecsCannotDo) {
    // Each entry alters freshly made settings. The lambdas capture nothing, which is what lets
    // them convert to plain function pointers.
    const std::pair<const char*, void (*)(VideoEncoderSettings&)> cases[] = {
        {"odd width", [](VideoEncoderSettings& s) { s.width = 161; }},
        {"zero height", [](VideoEncoderSettings& s) { s.height = 0; }},
        {"no frame time", [](VideoEncoderSettings& s) { s.avgTimePerFrame = 0; }},
        {"wmv3 (no encoder)", [](VideoEncoderSettings& s) { s.subtype = MEDIASUBTYPE_WMV3; }},
        {"compressed input", [](VideoEncoderSettings& s) { s.input = RgbType(16, 16, 32, 0); s.input.subtype = MEDIASUBTYPE_WMV2; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        VideoEncoderSettings s;
        change(s);
        std::unique_ptr<Encoder> enc;
        std::string error;
        EXPECT_TRUE(FAILED(Encoder::CreateVideo(s, enc, &error)));
        // A refusal must leave the caller's pointer empty and still give a reason in words.
        EXPECT_FALSE(enc);
        EXPECT_FALSE(error.empty());
    }
}

// Times are rounded to whole frames: 0, 222222, 666666 and 1999998 become frames 0, 0, 1 and 3.
// The second is dropped since frame 0 is taken, and the gap at frame 2 is not filled, so three
// packets come out.
TEST(EncodeVideoTiming, PicturesCloserThanAFrameAreDropped) {
    VideoEncoderSettings s;
    s.width = 32;
    s.height = 32;
    s.avgTimePerFrame = kFrame;
    std::unique_ptr<Encoder> enc;
    ASSERT_EQ(Encoder::CreateVideo(s, enc), S_OK);
    std::vector<BYTE> pic(32 * 32 * 4, 128);
    const REFERENCE_TIME times[] = {0, kFrame / 3, kFrame, 3 * kFrame};  // the second rounds onto the first
    std::vector<Packet> packets;
    for (REFERENCE_TIME t : times) {
        // A dropped picture is still answered with S_OK, so a caller cannot tell from Send that no
        // packet will follow.
        ASSERT_EQ(enc->Send(pic.data(), pic.size(), t), S_OK);
        for (Packet& p : Drain(*enc)) packets.push_back(p);
    }
    enc->SendEndOfStream();
    for (Packet& p : Drain(*enc)) packets.push_back(p);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1].start, kFrame);
    EXPECT_EQ(packets[2].start, 3 * kFrame);
    // The picture is also one byte short, yet the answer is E_UNEXPECTED and not a complaint about
    // its size, so the ended state takes precedence.
    EXPECT_EQ(enc->Send(pic.data(), pic.size() - 1, 4 * kFrame), E_UNEXPECTED);  // ended
}

// Shared pictures, which the encoder may refer to instead of copying, give
// the very packets that copied ones give, stay as they were, and are let go
// of once the encoder is done with them. A repeated picture is the same
// bytes at two times.
TEST(EncodeVideoShared, HeldPicturesEncodeAsCopiedOnes) {
    struct Case {
        const char* name;
        GUID subtype;
        MediaType input;
    };
    // The entries mix 4:2:0 input at the coded size with layouts and sizes that need converting or
    // scaling, so sharing is tried both where the encoder could use the caller's bytes and where
    // it has to make its own.
    const Case cases[] = {
        {"wmv2_i420", MEDIASUBTYPE_WMV2, Yuv420Type(kW, kH, kFrame)},
        {"wmv1_i420", MEDIASUBTYPE_WMV1, Yuv420Type(kW, kH, kFrame)},
        {"mp43_i420", MEDIASUBTYPE_MP43, Yuv420Type(kW, kH, kFrame)},
        {"wmv2_yv12", MEDIASUBTYPE_WMV2, Yuv420Type(kW, kH, kFrame, true)},
        {"wmv2_rgb32", MEDIASUBTYPE_WMV2, RgbType(kW, kH, 32, kFrame)},
        {"wmv2_i420_scaled_down", MEDIASUBTYPE_WMV2, Yuv420Type(2 * kW, 2 * kH, kFrame)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoEncoderSettings s;
        s.subtype = c.subtype;
        s.width = kW;
        s.height = kH;
        s.avgTimePerFrame = kFrame;
        s.bitrate = 800000;
        s.keyFrameSpacing = 5 * kFrame;
        s.input = c.input;
        std::unique_ptr<VideoConverter> toInput;
        ASSERT_EQ(VideoConverter::Create(RgbType(kW, kH, 32, kFrame), c.input, toInput), S_OK);
        // This vector is the sole owner of each picture outside an encode run, which makes the
        // reference count a usable test for leftovers.
        std::vector<std::shared_ptr<const std::vector<BYTE>>> pictures;
        for (int t = 0; t < kFrames; ++t) {
            std::vector<BYTE> rgb = Picture(t), in;
            ASSERT_EQ(toInput->Convert(rgb.data(), rgb.size(), in), S_OK);
            pictures.push_back(std::make_shared<const std::vector<BYTE>>(std::move(in)));
        }
        // Deep copies taken before any encoding, to compare with afterwards.
        const std::vector<std::vector<BYTE>> originals = [&] {
            std::vector<std::vector<BYTE>> o;
            for (const auto& p : pictures) o.push_back(*p);
            return o;
        }();
        // Slot n shows picture n, but slots 3 and 4 both show picture 3.
        auto encode = [&](bool shared) {
            std::unique_ptr<Encoder> enc;
            EXPECT_EQ(Encoder::CreateVideo(s, enc), S_OK);
            std::vector<Packet> packets;
            // The lambda returns a value, and fatal GoogleTest assertions work only in functions
            // returning void. It returns an empty list instead, which the size check after the
            // calls turns into a failure.
            if (!enc) return packets;
            for (int n = 0; n < kFrames; ++n) {
                // Sending one object twice means the encoder may hold two references to the same
                // bytes at once. Picture 4 itself is never sent.
                const auto& picture = pictures[n == 4 ? 3 : n];
                const HRESULT hr = shared ? enc->Send(picture, n * kFrame)
                                          : enc->Send(picture->data(), picture->size(), n * kFrame);
                EXPECT_EQ(hr, S_OK) << enc->LastError();
                for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));
            }
            EXPECT_EQ(enc->SendEndOfStream(), S_OK);
            for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));
            // The encoder is destroyed on return, so by the time the counts are read it must have
            // given up every reference.
            return packets;
        };
        const std::vector<Packet> copied = encode(false);
        const std::vector<Packet> held = encode(true);
        ASSERT_EQ(copied.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(held.size(), copied.size());
        for (size_t i = 0; i < held.size(); ++i) {
            // Compared byte for byte, not by quality: both runs use the same settings and
            // pictures, so sharing must not change the coding at all.
            EXPECT_EQ(held[i].data, copied[i].data) << "packet " << i;
            EXPECT_EQ(held[i].start, copied[i].start) << "packet " << i;
            EXPECT_EQ(held[i].keyFrame, copied[i].keyFrame) << "packet " << i;
        }
        for (size_t t = 0; t < pictures.size(); ++t) {
            // One reference is the vector's own; a higher count means something still holds the
            // picture.
            EXPECT_EQ(pictures[t].use_count(), 1) << "picture " << t << " is still referred to";
            EXPECT_EQ(*pictures[t], originals[t]) << "picture " << t << " changed";
        }
    }
}

TEST(EncodeVideoShared, NoPictureIsRefused) {
    VideoEncoderSettings s;
    s.width = kW;
    s.height = kH;
    s.avgTimePerFrame = kFrame;
    s.input = Yuv420Type(kW, kH, kFrame);
    std::unique_ptr<Encoder> enc;
    ASSERT_EQ(Encoder::CreateVideo(s, enc), S_OK);
    EXPECT_EQ(enc->Send(std::shared_ptr<const std::vector<BYTE>>(), 0), E_POINTER);
    // Too small for its type: refused like a copied one, nothing kept.
    auto small = std::make_shared<const std::vector<BYTE>>(static_cast<size_t>(kW) * kH, BYTE{16});
    // I420 at this size needs 19200 + 2 * 4800 = 28800 bytes, and only the 19200 of the luma plane
    // are given.
    EXPECT_EQ(enc->Send(small, 0), E_INVALIDARG);
    // The encoder is still alive here, so a count of one shows that the refused picture was not
    // stored before its size was checked.
    EXPECT_EQ(small.use_count(), 1);
}

// One audio format to encode to. The bitrate is in bits per second, whereas the wave format states
// bytes.
struct AudioCase {
    const char* name;
    GUID subtype;
    DWORD rate;
    WORD channels;
    DWORD bitrate;
};
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

class EncodeAudio : public ::testing::TestWithParam<AudioCase> {};

// 16-bit PCM sine at 1 kHz, amplitude 12000.
std::vector<BYTE> Sine(DWORD rate, WORD channels, long long first, int samples) {
    std::vector<BYTE> pcm(static_cast<size_t>(samples) * channels * 2);
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * double(first + i) / rate)));
        // The same value goes into every channel of the sample, interleaved, so measuring the
        // first channel alone is enough later.
        for (int c = 0; c < channels; ++c) std::memcpy(&pcm[(static_cast<size_t>(i) * channels + c) * 2], &v, 2);
    }
    return pcm;
}

// Zero crossings per second and RMS of the first channel.
std::pair<double, double> Measure(const std::vector<BYTE>& pcm, WORD channels, DWORD rate) {
    const size_t n = pcm.size() / 2 / channels;
    long long crossings = 0;
    double sum = 0;
    int16_t prev = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, &pcm[i * channels * 2], 2);
        // The first sample has no predecessor, so it cannot count as a crossing.
        if (i && ((prev < 0) != (v < 0))) ++crossings;
        sum += double(v) * v;
        prev = v;
    }
    // Scales the count to one second: 3000 crossings in 66150 samples at 44100 Hz give 2000, two
    // for each cycle of a 1 kHz tone. Empty input yields zeros instead of a division by zero.
    return {n ? crossings * double(rate) / n : 0, n ? std::sqrt(sum / n) : 0};
}

// The audio counterpart of the video test: sends a tone in pieces, checks the type and the block
// times, then judges length and sound with our decoder and length with ffmpeg.
TEST_P(EncodeAudio, PlayersAndOurDecoderHearTheSameSound) {
    const AudioCase& c = GetParam();
    AudioEncoderSettings s;
    s.subtype = c.subtype;
    s.rate = c.rate;
    s.channels = c.channels;
    s.bitrate = c.bitrate;
    std::unique_ptr<Encoder> enc;
    std::string error;
    ASSERT_EQ(Encoder::CreateAudio(s, enc, &error), S_OK) << error;

    const MediaType& type = enc->CompressedType();
    auto wfx = type.Wave();
    ASSERT_TRUE(wfx);
    EXPECT_EQ(wfx->wFormatTag, c.subtype.Data1);
    EXPECT_EQ(wfx->nChannels, c.channels);
    EXPECT_EQ(wfx->nSamplesPerSec, c.rate);
    // 128000 bits per second must be announced as 16000 bytes.
    EXPECT_EQ(wfx->nAvgBytesPerSec, c.bitrate / 8);
    EXPECT_GT(wfx->nBlockAlign, 0);
    EXPECT_EQ(wfx->cbSize, type.Extra().size());
    // The block holds the header and the codec bytes with nothing left over, so readers going by
    // cbSize find its exact end.
    EXPECT_EQ(type.format.size(), sizeof(WAVEFORMATEX) + wfx->cbSize);

    // 1.5 s handed over in pieces that fit no block size.
    const int total = static_cast<int>(c.rate * 3 / 2);
    std::vector<Packet> packets;
    for (int at = 0; at < total; at += 1000) {
        // The last piece is whatever remains: at 44100 Hz the total is 66150 samples, so it has
        // 150.
        const int n = std::min(1000, total - at);
        std::vector<BYTE> pcm = Sine(c.rate, c.channels, at, n);
        // Sample position to 100 ns units: 1000 at 44100 Hz gives 226757. The long long constant
        // keeps the product from overflowing an int.
        ASSERT_EQ(enc->Send(pcm.data(), pcm.size(), 10000000LL * at / c.rate), S_OK) << enc->LastError();
        for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));
    }
    ASSERT_EQ(enc->SendEndOfStream(), S_OK);
    for (Packet& p : Drain(*enc)) packets.push_back(std::move(p));

    ASSERT_FALSE(packets.empty());
    // The total divided by the block length, rounded up. With blocks of 2048 samples, 66150
    // samples need 33; the margin of two allows for priming and flushing.
    EXPECT_NEAR(packets.size(), (total + enc->FrameSamples() - 1) / enc->FrameSamples(), 2);
    for (size_t i = 0; i < packets.size(); ++i) {
        // Every packet has the announced block size, the last one included.
        EXPECT_EQ(packets[i].data.size(), wfx->nBlockAlign);
        // Two blocks ahead of the sound: the codec's priming and our lead-in.
        const double exact = (static_cast<double>(i) - 2) * enc->FrameSamples() * 1e7 / c.rate;
        // With 2048 samples per block at 44100 Hz, packet 0 starts at about -928798, before the
        // sound itself. One unit of tolerance covers rounding, so errors must not add up from
        // block to block.
        EXPECT_NEAR(static_cast<double>(packets[i].start), exact, 1.0) << i;
        EXPECT_TRUE(packets[i].keyFrame);
    }

    // Our decoder.
    std::unique_ptr<Decoder> dec;
    ASSERT_EQ(Decoder::Create(type, dec), S_OK) << dec.get();
    std::vector<BYTE> decoded;
    REFERENCE_TIME first = -1;
    Frame f;
    // Appends all ready frames to one buffer and notes where the sound starts; used after each
    // packet and again after the end of the stream.
    auto take = [&] {
        while (dec->Receive(f) == S_OK) {
            if (first < 0) first = f.start;
            decoded.insert(decoded.end(), f.data.begin(), f.data.end());
        }
    };
    for (const Packet& p : packets) {
        ASSERT_EQ(dec->Send(p.data.data(), p.data.size(), p.start, true), S_OK);
        take();
    }
    dec->SendEndOfStream();
    take();
    // Everything sent comes back, starting where it was sent; the end is
    // padded to whole blocks plus the one that flushed the codec.
    const long long samples = static_cast<long long>(decoded.size() / 2 / c.channels);
    // Counted per channel, two bytes each. Fewer than were sent would mean that the tail was lost.
    EXPECT_GE(samples, total);
    EXPECT_LE(samples, total + 2 * enc->FrameSamples());
    // Cuts off the padding at the end, which would otherwise pull down both the crossing rate and
    // the RMS.
    decoded.resize(static_cast<size_t>(total) * 2 * c.channels);
    // Within 1 ms of zero, the time given to the first piece, although the first packet was
    // stamped earlier.
    EXPECT_NEAR(first, 0, 10000);
    auto [crossings, rms] = Measure(decoded, c.channels, c.rate);
    EXPECT_NEAR(crossings, 2000, 60);
    // The RMS of a sine is its amplitude divided by the square root of two, here about 8485.
    EXPECT_NEAR(rms, 12000 / std::sqrt(2.0), 1500);

    // ffmpeg, from an AVI of the same packets.
    TempDir dir;
    const std::string avi = dir.File("a.avi");
    ASSERT_TRUE(test::WriteAvi(avi, type, packets));
    EXPECT_EQ(test::DecodeErrors(avi), "");
    const long long probed = test::ProbeAudioSamples(avi);
    // ffmpeg must count the same range of samples as our decoder, so the lead-in and the padding
    // are understood alike by both.
    EXPECT_GE(probed, total);
    EXPECT_LE(probed, total + 2 * enc->FrameSamples());
}

// Both WMA versions, mono and stereo, at three sample rates.
const AudioCase kAudioCases[] = {
    {"wma2_44k_stereo", MEDIASUBTYPE_WMAUDIO2, 44100, 2, 128000},
    {"wma2_22k_mono", MEDIASUBTYPE_WMAUDIO2, 22050, 1, 32000},
    {"wma1_32k_stereo", MEDIASUBTYPE_MSAUDIO1, 32000, 2, 64000},
};

INSTANTIATE_TEST_SUITE_P(Codecs, EncodeAudio, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::codec
