// Demuxer + Decoder on clips made by ffmpeg, checked against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "runtime/codec/decoder.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/status.h"
#include "tests/runtime/codec/test_media.h"

namespace rk::codec {
namespace {

using test::TempDir;

// One second at 15 frames a second gives the 15 pictures later tests count on. The trailing space
// lets further options be appended directly.
const std::string kPicture = "-f lavfi -i testsrc=size=176x144:rate=15:duration=1 ";
// The -ac option stands after this input, so Sound has to follow kPicture in a command; before
// another -i, ffmpeg would apply it to that input instead.
std::string Sound(int rate, int channels) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=1 -ac " +
           std::to_string(channels) + " ";
}

struct Clip {
    const char* name;
    std::string args;  // ffmpeg output options; inputs are kPicture and/or Sound
    const char* file;
    bool video;
    // Zero means the clip has no sound: no audio input is given to ffmpeg and the audio checks are
    // skipped.
    int rate;
    int channels;
    GUID videoSubtype;  // GUID_NULL: not checked
    GUID audioSubtype;
};
// googletest finds this by argument-dependent lookup and prints the clip's name in failures
// instead of the struct's raw bytes.
void PrintTo(const Clip& c, std::ostream* os) { *os << c.name; }

// These two must stay above kClips: objects in one source file are initialised in order, and the
// table copies their values.
const GUID kMP42 = MediaSubtypeFromFourCC(MAKEFOURCC('M', 'P', '4', '2'));
const GUID kH264 = MediaSubtypeFromFourCC(MAKEFOURCC('H', '2', '6', '4'));

const Clip kClips[] = {
    {"wmv1+wma1", "-c:v wmv1 -c:a wmav1", "a.wmv", true, 22050, 1, MEDIASUBTYPE_WMV1, MEDIASUBTYPE_MSAUDIO1},
    {"wmv2+wma2", "-c:v wmv2 -c:a wmav2", "b.wmv", true, 44100, 2, MEDIASUBTYPE_WMV2, MEDIASUBTYPE_WMAUDIO2},
    {"msmpeg4v3+wma2", "-c:v msmpeg4 -c:a wmav2", "c.wmv", true, 32000, 2, MEDIASUBTYPE_MP43, MEDIASUBTYPE_WMAUDIO2},
    {"msmpeg4v2", "-c:v msmpeg4v2", "d.wmv", true, 0, 0, kMP42, GUID_NULL},
    {"wma2 only", "-c:a wmav2", "e.wma", false, 16000, 1, GUID_NULL, MEDIASUBTYPE_WMAUDIO2},
    {"h264+aac mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", "f.mp4", true, 44100, 2, kH264, GUID_NULL},
    {"mpeg4+pcm avi", "-c:v mpeg4 -c:a pcm_s16le", "g.avi", true, 22050, 2, GUID_NULL, MEDIASUBTYPE_PCM},
    {"vp8+vorbis mkv", "-c:v libvpx -c:a libvorbis", "h.mkv", true, 44100, 2, GUID_NULL, GUID_NULL},
    {"pcm u8 wav", "-c:a pcm_u8", "i.wav", false, 11025, 1, GUID_NULL, MEDIASUBTYPE_PCM},
    {"pcm s16be mov", "-c:a pcm_s16be", "j.mov", false, 8000, 2, GUID_NULL, GUID_NULL},
};

// Marks "no frame seen yet". Zero would not do, because a stream may really start at 0.
constexpr REFERENCE_TIME kUnset = INT64_MIN;

struct Counts {
    long long frames = 0;
    long long samples = 0;
    bool timesIncrease = true;
    size_t wrongSizes = 0;
    REFERENCE_TIME firstVideo = kUnset;
    REFERENCE_TIME firstAudio = kUnset;
};

// Decodes every stream of `path`, video as RGB32, audio as PCM.
Counts DecodeAll(const std::string& path, const Clip& clip) {
    Counts c;
    std::unique_ptr<Demuxer> demux;
    EXPECT_EQ(Demuxer::Open(path, demux), S_OK);
    // EXPECT records a failed Open but carries on, so the null pointer has to be caught here.
    if (!demux) return c;
    // Indexed by stream number, as Packet::stream is used to look decoders up.
    std::vector<std::unique_ptr<Decoder>> decoders;
    // Holds the stop time of the latest frame of each stream, not its start, so overlaps can be
    // detected.
    std::map<int, REFERENCE_TIME> last;
    for (const StreamInfo& s : demux->Streams()) {
        if (s.type.IsVideo() && clip.videoSubtype != GUID_NULL) {
            EXPECT_EQ(s.type.subtype, clip.videoSubtype);
        }
        if (s.type.IsAudio() && clip.audioSubtype != GUID_NULL) {
            EXPECT_EQ(s.type.subtype, clip.audioSubtype);
        }
        std::unique_ptr<Decoder> d;
        EXPECT_EQ(Decoder::Create(s.type, d), S_OK) << (d ? "" : "no decoder");
        // A null decoder is stored too. Skipping it would shift later entries and send packets to
        // the wrong stream's decoder.
        decoders.push_back(std::move(d));
    }
    // Pulls frames until the decoder stops returning S_OK. S_FALSE is the normal way out, meaning
    // it needs input or is drained; another result fails the test.
    auto drain = [&](int stream) {
        Decoder* d = decoders[stream].get();
        Frame f;
        HRESULT hr;
        while ((hr = d->Receive(f)) == S_OK) {
            // A reference, so the assignment below sets the field in c for this kind of stream,
            // and only on its first frame.
            REFERENCE_TIME& first = d->InputType().IsVideo() ? c.firstVideo : c.firstAudio;
            if (first == kUnset) first = f.start;
            if (d->InputType().IsVideo()) {
                ++c.frames;
                if (f.data.size() != d->OutputType().VideoInfo()->bmiHeader.biSizeImage) ++c.wrongSizes;
            } else {
                c.samples += static_cast<long long>(f.samples);
                // nBlockAlign spans the channels, so f.samples counts instants, not single channel
                // values: 16-bit stereo takes 4 bytes for each one.
                if (f.data.size() != f.samples * d->OutputType().Wave()->nBlockAlign) ++c.wrongSizes;
            }
            // An audio frame must not begin before the previous one stopped: a start of 900 after
            // a stop of 1000 clears the flag, while a gap passes. Video is exempt.
            if (last.count(stream) && f.start < last[stream] && d->InputType().IsAudio()) c.timesIncrease = false;
            last[stream] = f.stop;
        }
        EXPECT_EQ(hr, S_FALSE) << d->LastError();
    };
    Packet p;
    HRESULT hr;
    while ((hr = demux->ReadPacket(p)) == S_OK) {
        Decoder* d = decoders.at(static_cast<size_t>(p.stream)).get();
        // Decoder::Create has already failed the test for this stream, so its packets are passed
        // over and the other streams are still examined.
        if (!d) continue;
        EXPECT_EQ(d->Send(p), S_OK) << d->LastError();
        // Drained after every packet, since one packet may yield no frame or several.
        drain(p.stream);
    }
    // Tells the regular end of the file from a read error, which would also have ended the loop.
    EXPECT_EQ(hr, S_FALSE) << demux->LastError();
    // Decoders may hold frames back until they learn that the stream is over. Without this pass
    // those frames would be absent from the counts compared with ffprobe.
    for (size_t i = 0; i < decoders.size(); ++i) {
        if (!decoders[i]) continue;
        EXPECT_EQ(decoders[i]->SendEndOfStream(), S_OK);
        drain(static_cast<int>(i));
    }
    return c;
}

class DecodeClip : public ::testing::TestWithParam<Clip> {};

TEST_P(DecodeClip, MatchesFfprobe) {
    const Clip& clip = GetParam();
    TempDir dir;
    const std::string path = dir.File(clip.file);
    // A clip without video or without sound leaves that input out altogether, so ffmpeg makes a
    // file with just the other stream.
    std::string inputs = (clip.video ? kPicture : "") + (clip.rate ? Sound(clip.rate, clip.channels) : "");
    ASSERT_TRUE(test::Ffmpeg(inputs + clip.args + " '" + path + "'")) << clip.args;

    Counts c = DecodeAll(path, clip);
    EXPECT_EQ(c.wrongSizes, 0u);
    EXPECT_TRUE(c.timesIncrease);
    if (clip.video) {
        EXPECT_EQ(c.frames, test::ProbeVideoFrames(path));
    }
    // Streams must start where ffprobe says, or joins lose sync.
    if (clip.video) {
        // Times are in units of 100 ns, so 10000 allows a difference of 1 ms.
        EXPECT_NEAR(c.firstVideo, test::ProbeFirstFrameTime(path, 'v'), 10000);
    }
    if (clip.rate) {
        EXPECT_NEAR(c.firstAudio, test::ProbeFirstFrameTime(path, 'a'), 10000);
        EXPECT_EQ(c.samples, test::ProbeAudioSamples(path));
        // One second of sound should give about clip.rate samples, whatever the channel count. The
        // slack is a fixed 2048 plus a twentieth of the rate: 2048 + 2205 = 4253 at 44100. This
        // catches an error that the decoder and ffprobe might share.
        EXPECT_NEAR(c.samples, clip.rate, 2048 + clip.rate / 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, DecodeClip, ::testing::ValuesIn(kClips), [](const auto& info) {
    std::string n = info.param.name;
    // Test names may hold only letters, digits and underscores, so "wmv1+wma1" becomes
    // "wmv1_wma1". Clip names must still differ after this replacement.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
}  // namespace rk::codec

namespace rk::codec {
namespace {

// Decodes the first stream of the given kind; returns frames (video) or
// samples (audio) and the first start time.
std::pair<long long, REFERENCE_TIME> DecodeKind(Demuxer& demux, bool video, const MediaType* output) {
    // If no stream matches, -1 turns into the largest size_t and at() throws below, instead of an
    // element outside the vector being read.
    int index = -1;
    for (size_t i = 0; i < demux.Streams().size(); ++i)
        if (demux.Streams()[i].type.IsVideo() == video) index = static_cast<int>(i);
    std::unique_ptr<Decoder> d;
    EXPECT_EQ(Decoder::Create(demux.Streams().at(static_cast<size_t>(index)).type, d), S_OK);
    if (!d) return {};
    // The type is set before the first packet is sent, so the whole count is in one format. A null
    // output keeps the decoder's own default.
    if (output) {
        EXPECT_EQ(d->SetOutputType(*output), S_OK) << d->LastError();
    }
    long long count = 0;
    REFERENCE_TIME first = INT64_MIN;
    Packet p;
    Frame f;
    // Shared by the packet loop and the end of the stream, so frames released late are counted and
    // size-checked in the same way.
    auto take = [&] {
        while (d->Receive(f) == S_OK) {
            if (first == INT64_MIN) first = f.start;
            count += video ? 1 : static_cast<long long>(f.samples);
            EXPECT_EQ(f.data.size(), video ? d->OutputType().VideoInfo()->bmiHeader.biSizeImage
                                           : f.samples * d->OutputType().Wave()->nBlockAlign);
        }
    };
    // Reading begins wherever the demuxer stands, so after a Seek only the rest of the file is
    // counted. It is left at the end; a caller must reopen or seek before using it again.
    while (demux.ReadPacket(p) == S_OK) {
        // Packets of the file's streams arrive mixed, and this decoder understands only its own.
        if (p.stream != index) continue;
        d->Send(p);
        take();
    }
    d->SendEndOfStream();
    take();
    return {count, first};
}

TEST(DecoderOutput, ResamplesAndScalesToTheTypeAsked) {
    TempDir dir;
    const std::string path = dir.File("a.wmv");
    ASSERT_TRUE(test::Ffmpeg(kPicture + Sound(22050, 1) + "-c:v wmv2 -c:a wmav2 '" + path + "'"));
    const long long probed = test::ProbeAudioSamples(path);
    std::unique_ptr<Demuxer> demux;
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    const MediaType pcm = PcmType(44100, 2);
    auto [samples, first] = DecodeKind(*demux, false, &pcm);
    // Going from 22050 to 44100 doubles the samples, and the second channel adds none because they
    // are counted per channel. The 2 allows for rounding in the resampler.
    EXPECT_NEAR(samples, 2 * probed, 2);
    EXPECT_NEAR(first, test::ProbeFirstFrameTime(path, 'a'), 10000);

    // The audio pass read the file to its end, so it is opened afresh for the video.
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    MediaType topDown = RgbType(320, 240, 24, 666666);
    // The header is changed in a copy and then written back over the start of the format bytes. A
    // negative biHeight asks for the top row first; the picture still takes 320 * 240 * 3 = 230400
    // bytes.
    VIDEOINFOHEADER vih = *topDown.VideoInfo();
    vih.bmiHeader.biHeight = -240;
    std::memcpy(topDown.format.data(), &vih, sizeof vih);
    // Scaling must neither drop nor repeat pictures: one second at 15 a second stays 15.
    EXPECT_EQ(DecodeKind(*demux, true, &topDown).first, 15);

    std::unique_ptr<Decoder> d;
    ASSERT_EQ(Decoder::Create(demux->Streams()[0].type, d), S_OK);
    EXPECT_EQ(d->SetOutputType(PcmType(44100, 2)), E_UNSUPPORTED);  // audio for a video stream
}

TEST(DemuxerSeek, LandsOnAKeyFrameAtOrBeforeTheTime) {
    TempDir dir;
    const std::string path = dir.File("a.mp4");
    // Two seconds with a key frame every 5 frames.
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -c:v libx264 -g 5 -keyint_min 5 "
                             "-sc_threshold 0 -pix_fmt yuv420p '" + path + "'"));
    std::unique_ptr<Demuxer> demux;
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    EXPECT_NEAR(demux->Duration(), 20000000, 1000000);
    ASSERT_EQ(demux->Seek(12000000), S_OK);  // 1.2 s: the key frame at 1.0 s
    Packet p;
    ASSERT_EQ(demux->ReadPacket(p), S_OK);
    EXPECT_TRUE(p.keyFrame);
    EXPECT_NEAR(p.start, 10000000, 10000);
    // The read above consumed the key frame's packet. Without a second seek the decoder would
    // start on a picture that depends on it.
    ASSERT_EQ(demux->Seek(12000000), S_OK);
    auto [frames, first] = DecodeKind(*demux, true, nullptr);
    // At 10 pictures a second, a 2 s clip has 10 left from 1.0 s on.
    EXPECT_EQ(frames, 10);  // 1.0 s .. 1.9 s
    EXPECT_NEAR(first, 10000000, 10000);
}

}  // namespace
}  // namespace rk::codec

namespace rk::codec {
namespace {

// Packets and type of the only audio stream of `path`.
std::pair<MediaType, std::vector<Packet>> AudioPackets(const std::string& path) {
    std::unique_ptr<Demuxer> demux;
    EXPECT_EQ(Demuxer::Open(path, demux), S_OK);
    std::vector<Packet> packets;
    if (!demux) return {};
    Packet p;
    while (demux->ReadPacket(p) == S_OK) packets.push_back(p);
    // Stream 0 is taken without looking at its kind, so the file must hold nothing but the one
    // audio stream. The packets own their bytes and outlive the demuxer.
    return {demux->Streams().at(0).type, packets};
}

// Decodes the samples, returning every frame's start and sample count.
std::vector<std::pair<REFERENCE_TIME, size_t>> DecodeAudio(const MediaType& type, const std::vector<Packet>& packets) {
    std::unique_ptr<Decoder> d;
    EXPECT_EQ(Decoder::Create(type, d), S_OK);
    std::vector<std::pair<REFERENCE_TIME, size_t>> out;
    if (!d) return out;
    Frame f;
    for (const Packet& p : packets) {
        // Only bytes and start time are handed over, which lets the tests below alter stamps or
        // join packets before decoding.
        EXPECT_EQ(d->Send(p.data.data(), p.data.size(), p.start, true), S_OK) << d->LastError();
        while (d->Receive(f) == S_OK) out.emplace_back(f.start, f.samples);
    }
    d->SendEndOfStream();
    while (d->Receive(f) == S_OK) out.emplace_back(f.start, f.samples);
    return out;
}

// Compares decodes by their amount of sound, however it is split into frames.
long long Total(const std::vector<std::pair<REFERENCE_TIME, size_t>>& frames) {
    long long n = 0;
    for (const auto& f : frames) n += static_cast<long long>(f.second);
    return n;
}

TEST(AudioTiming, SeveralBlocksInOneSampleDecodeWhole) {
    // ASF often carries several WMA blocks in one media object.
    TempDir dir;
    const std::string path = dir.File("a.wma");
    ASSERT_TRUE(test::Ffmpeg(Sound(44100, 2) + "-c:a wmav2 -b:a 64k '" + path + "'"));
    auto [type, packets] = AudioPackets(path);
    // At least seven packets make three groups or more: seven give groups of 3, 3 and 1.
    ASSERT_GT(packets.size(), 6u);
    std::vector<Packet> grouped;
    for (size_t i = 0; i < packets.size(); i += 3) {
        // The group keeps the first packet's start and loses the others, so the decoder must work
        // out the later blocks' times itself.
        Packet g = packets[i];
        for (size_t j = i + 1; j < std::min(i + 3, packets.size()); ++j)
            g.data.insert(g.data.end(), packets[j].data.begin(), packets[j].data.end());
        grouped.push_back(g);
    }
    const auto single = DecodeAudio(type, packets);
    const auto multi = DecodeAudio(type, grouped);
    EXPECT_EQ(Total(multi), Total(single));
    // Times run on sample by sample inside a group.
    ASSERT_FALSE(multi.empty());
    // Expected starts are computed from the running total, so rounding cannot build up. After 2048
    // samples the offset is 2048 * 10000000 / 44100 = 464399. Multiplying first keeps the
    // division's loss below one unit.
    long long done = 0;
    for (const auto& [start, n] : multi) {
        EXPECT_NEAR(start, multi[0].first + done * 10000000 / 44100, 1);
        done += static_cast<long long>(n);
    }
}

TEST(AudioTiming, AGapInTheSamplesRestartsTheClock) {
    TempDir dir;
    const std::string path = dir.File("a.wma");
    ASSERT_TRUE(test::Ffmpeg(Sound(22050, 1) + "-c:a wmav2 '" + path + "'"));
    auto [type, packets] = AudioPackets(path);
    ASSERT_GT(packets.size(), 10u);
    const size_t half = packets.size() / 2;
    const REFERENCE_TIME gap = 5 * 10000000LL;
    // Only the stamps move; the coded data stays continuous, so the stamps alone can reveal the
    // gap.
    for (size_t i = half; i < packets.size(); ++i) packets[i].start += gap;
    const auto frames = DecodeAudio(type, packets);
    // A small jitter (ASF's millisecond times) does not move the clock...
    auto jittered = packets;
    // Every second packet is shifted, starting at 1 so that the first, which sets the clock, is
    // unchanged. The copy already contains the gap.
    for (size_t i = 1; i < half; i += 2) jittered[i].start += 10000;  // 1 ms
    const auto smooth = DecodeAudio(type, jittered);
    // Must hold before the loop below indexes both lists with one counter.
    ASSERT_EQ(smooth.size(), frames.size());
    // Only early frames, well before the gap, are compared, and they must match exactly. With 20
    // packets half is 10, so frames 0 to 3 are checked.
    for (size_t i = 0; i + 1 < half / 2; ++i) EXPECT_EQ(smooth[i].first, frames[i].first);
    // ...but the gap does: the second half starts five seconds later.
    REFERENCE_TIME before = 0, after = 0;
    // The clip lasts one second, so a start below five seconds belongs to the first half. This
    // finds the last start before the gap and the first one after it.
    for (const auto& f : frames) {
        if (f.first < gap) before = std::max(before, f.first);
        else if (!after) after = f.first;
    }
    ASSERT_GT(after, 0);
    // The difference is the gap plus the length of the last frame before it, hence the margin of
    // 0.1 s.
    EXPECT_GT(after - before, gap - 1000000);
    EXPECT_LT(after - before, gap + 1000000);
}

}  // namespace
}  // namespace rk::codec

namespace rk::codec {
namespace {

// The first picture of the file's first stream, decoded into `type` (the
// decoder drained when the file ends before it gives one).
// Pictures coded with B pictures come out of the decoder in presentation
// order, with the packets' stamps in increasing order, whether the
// container stamps each packet with its own presentation time (Matroska)
// or stamps the packets in the order they are coded (ASF, as Windows and
// ffmpeg write it). A packet the decoder rejects takes its stamp with it,
// and so do the pictures lost with it: the pictures after them keep theirs.
TEST(PictureTiming, BPicturesTakeTheStampsInOrderWhicheverWayTheyAreStamped) {
    TempDir dir;
    const std::string path = dir.File("b.mkv");
    ASSERT_TRUE(test::Ffmpeg(kPicture + "-c:v mpeg4 -bf 2 '" + path + "'"));
    std::unique_ptr<Demuxer> demux;
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    const MediaType type = demux->Streams().at(0).type;
    std::vector<Packet> packets;
    for (Packet p; demux->ReadPacket(p) == S_OK;) packets.push_back(p);
    ASSERT_EQ(packets.size(), 15u);
    std::vector<REFERENCE_TIME> sorted;
    // Sorted stamps serve twice: as the expected output order and as the stamps for the
    // coded-order cases.
    for (const Packet& p : packets) sorted.push_back(p.start);
    std::sort(sorted.begin(), sorted.end());
    // Guards the test itself. If the packets were already in time order, both ways of stamping
    // would be identical and the cases would prove nothing.
    ASSERT_FALSE(std::is_sorted(packets.begin(), packets.end(),
                                [](const Packet& a, const Packet& b) { return a.start < b.start; }))
        << "ffmpeg coded no B picture";
    // Lies in the middle of the 15 packets, so there are pictures before and after the loss to
    // check.
    constexpr size_t kRejected = 7;
    const struct {
        const char* name;
        bool bCodedOrder;
        bool bReject;  // packet kRejected is replaced by bytes the decoder refuses
    } cases[] = {
        {"stamped with presentation times", false, false},
        {"stamped in coded order", true, false},
        {"stamped in coded order, one packet refused", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh decoder for each case keeps held pictures and stamps from leaking into the next.
        std::unique_ptr<Decoder> d;
        ASSERT_EQ(Decoder::Create(type, d), S_OK);
        std::vector<REFERENCE_TIME> shown, want = sorted;
        Frame f;
        for (size_t k = 0; k < packets.size(); ++k) {
            Packet p = packets[k];
            // Packet k gets the k-th smallest stamp, so stamps rise with coding order although the
            // pictures are shown in another.
            if (c.bCodedOrder) p.start = sorted[k];
            if (c.bReject && k == kRejected) {
                p.data.assign(5, 0);
                // Comes after the restamping above, because the stamp that must vanish is the one
                // actually sent, here sorted[7].
                want.erase(std::find(want.begin(), want.end(), p.start));
                EXPECT_EQ(d->Send(p), E_INVALID_DATA);
            } else {
                ASSERT_EQ(d->Send(p), S_OK) << d->LastError();
            }
            while (d->Receive(f) == S_OK) shown.push_back(f.start);
        }
        ASSERT_EQ(d->SendEndOfStream(), S_OK);
        while (d->Receive(f) == S_OK) shown.push_back(f.start);
        if (!c.bReject) {
            EXPECT_EQ(shown, want);
            continue;
        }
        // The B pictures that lean on the refused one may be lost too.
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        // Every stamp shown must be one of the 14 remaining, and none may appear twice.
        // std::includes needs both ranges sorted, which the check above covers for shown.
        EXPECT_TRUE(std::includes(want.begin(), want.end(), shown.begin(), shown.end()));
        // Up to three further pictures may be lost, so at least 11 of 14 must appear. Adding on
        // the left avoids wrapping below zero in unsigned arithmetic.
        EXPECT_GE(shown.size() + 3, want.size());
        ASSERT_FALSE(shown.empty());
        // Catches stamps that slip by one: had the refused packet's stamp stayed queued, the last
        // picture would come out with an earlier one.
        EXPECT_EQ(shown.back(), want.back());
    }
}

// Returns the picture through f because the ASSERT macros need a void function. They leave only
// this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void DecodeFirstPicture(const std::string& path, const MediaType& type, Frame& f) {
    std::unique_ptr<Demuxer> demux;
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    std::unique_ptr<Decoder> d;
    ASSERT_EQ(Decoder::Create(demux->Streams()[0].type, d), S_OK);
    ASSERT_EQ(d->SetOutputType(type), S_OK);
    Packet p;
    bool got = false;
    // Tests got first, so no packet is read once a picture has arrived.
    while (!got && demux->ReadPacket(p) == S_OK) {
        d->Send(p);
        got = d->Receive(f) == S_OK;
    }
    // A very short file can end while the decoder still holds its only pictures; ending the stream
    // releases them.
    if (!got) {
        d->SendEndOfStream();
        got = d->Receive(f) == S_OK;
    }
    ASSERT_TRUE(got);
}

TEST(DecoderColour, HonoursTheStreamsMatrixAndRange) {
    // One colour encoded under each matrix and range must come back as the
    // same RGB, and as the same BT.601 limited-range YUV (what WMV holds);
    // a decoder that assumed BT.601 limited range everywhere would miss the
    // others by well over the tolerance.
    const struct {
        const char* name;
        const char* args;
    } cases[] = {
        {"bt601", "-vf scale=out_color_matrix=bt601:out_range=tv -colorspace smpte170m -color_range tv"},
        {"bt709", "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_range tv"},
        {"bt709 full", "-vf scale=out_color_matrix=bt709:out_range=pc -colorspace bt709 -color_range pc"},
    };
    // 0x2060E0 in BT.601 limited range: Y 94.5, Cb 193.7, Cr 90.8.
    const double wantY = 94.5, wantU = 193.7, wantV = 90.8;
    for (const auto& c : cases) {
        for (bool rgb : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (rgb ? " to rgb32" : " to i420"));
            TempDir dir;
            const std::string path = dir.File("c.mp4");
            // With -qp 0 x264 codes losslessly, so what is left to differ is colour conversion and
            // rounding.
            ASSERT_TRUE(test::Ffmpeg(std::string("-f lavfi -i color=c=0x2060E0:size=64x64:duration=0.2 ") + c.args +
                                     " -c:v libx264 -qp 0 -pix_fmt yuv420p '" + path + "'"));
            Frame f;
            ASSERT_NO_FATAL_FAILURE(DecodeFirstPicture(path, rgb ? RgbType(64, 64, 32, 0) : Yuv420Type(64, 64, 0), f));
            if (rgb) {
                // Row 32, column 32 at 4 bytes a pixel is offset 8320, in the middle of the
                // picture. The colour is uniform, so row order does not matter.
                const BYTE* px = &f.data[(32 * 64 + 32) * 4];  // B, G, R
                EXPECT_NEAR(px[2], 0x20, 4);
                EXPECT_NEAR(px[1], 0x60, 4);
                EXPECT_NEAR(px[0], 0xE0, 4);
            } else {
                // 4096 bytes of Y, then 1024 of U and 1024 of V make 6144. The offsets below rely
                // on these planes being packed without padding.
                ASSERT_EQ(f.data.size(), 64u * 64 * 3 / 2);
                // Y follows from R 32, G 96, B 224: 0.299 * 32 + 0.587 * 96 + 0.114 * 224 = 91.5,
                // and 91.5 * 219 / 255 + 16 = 94.5.
                EXPECT_NEAR(f.data[32 * 64 + 32], wantY, 1.5);
                // U starts at 4096 and has rows of 32, so its middle is at 4096 + 528 = 4624. V
                // starts 1024 later, giving 5648.
                EXPECT_NEAR(f.data[64 * 64 + 16 * 32 + 16], wantU, 1.5);
                EXPECT_NEAR(f.data[64 * 64 + 32 * 32 + 16 * 32 + 16], wantV, 1.5);
            }
        }
    }
}

// Decoders that give RGB or palette pictures (screen and image codecs), at
// a size of odd width and height, convert like any YUV picture.
TEST(DecoderColour, RgbAndPalettePicturesOfOddSizeConvertLikeYuv) {
    const struct {
        const char* name;
        const char* colour;
        const char* args;
        double wantY, wantU, wantV;
    } cases[] = {
        // 0x2060E0 in BT.601 limited range: Y 94.5, Cb 193.7, Cr 90.8.
        {"png rgb24", "0x2060E0", "-c:v png -pix_fmt rgb24", 94.5, 193.7, 90.8},
        {"zmbv bgr0", "0x2060E0", "-c:v zmbv -pix_fmt bgr24", 94.5, 193.7, 90.8},
        {"zmbv rgb555", "0x2060E0", "-c:v zmbv -pix_fmt rgb555le", 94.5, 193.7, 90.8},
        {"zmbv pal8", "white", "-c:v zmbv -pix_fmt pal8", 235, 128, 128},
    };
    // Must agree with the size written in the ffmpeg command below.
    constexpr LONG kW = 501, kH = 57;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("c.avi");
        ASSERT_TRUE(test::Ffmpeg(std::string("-f lavfi -i color=c=") + c.colour + ":size=501x57:duration=0.2 " + c.args +
                                 " '" + path + "'"));
        Frame f;
        ASSERT_NO_FATAL_FAILURE(DecodeFirstPicture(path, Yuv420Type(kW, kH, 0), f));
        // Chroma sizes round up, so the last odd column and row keep their colour: 251 * 29 = 7279
        // bytes a plane. With 501 * 57 = 28557 of luma the frame is 43115 bytes; rounding down
        // would make it smaller.
        const size_t luma = static_cast<size_t>(kW) * kH, chroma = static_cast<size_t>((kW + 1) / 2) * ((kH + 1) / 2);
        ASSERT_EQ(f.data.size(), luma + 2 * chroma);
        // The tolerance of 3 leaves room for rgb555, which has five bits a channel: green 96 is
        // stored as 12 of 31, or about 98.7 when widened.
        EXPECT_NEAR(f.data[28 * kW + 250], c.wantY, 3);
        // Row 14 of 29 and column 125 of 251 are the middle of the chroma plane. Its rows are 251
        // bytes, not half of 501 rounded down; a wrong stride would misplace this sample.
        EXPECT_NEAR(f.data[luma + 14 * ((kW + 1) / 2) + 125], c.wantU, 3);
        EXPECT_NEAR(f.data[luma + chroma + 14 * ((kW + 1) / 2) + 125], c.wantV, 3);
    }
}

}  // namespace
}  // namespace rk::codec
