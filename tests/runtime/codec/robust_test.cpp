// Bad input through Demuxer and Decoder: malformed types, damaged packets,
// unreadable files. Nothing may crash; failures come back as HRESULTs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "runtime/codec/decoder.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/status.h"
#include "tests/runtime/codec/test_media.h"

namespace rk::codec {
namespace {

using test::TempDir;

// Only the fourcc ties the type to a codec, and it goes in twice: as the subtype and as
// biCompression. Width and height are not checked, so that cases can pass zero, negative or huge
// ones; extra holds the codec bytes handed over after the header.
MediaType Video(DWORD fourcc, LONG width, LONG height, std::vector<BYTE> extra = {}) {
    MediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MediaSubtypeFromFourCC(fourcc);
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih{};
    // In 100-ns units: 400000 is 40 ms, or 25 pictures a second.
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biCompression = fourcc;
    mt.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih}, extra);
    return mt;
}

// The 16-bit tag can go through the fourcc helper because audio subtypes carry the format tag
// where video ones carry the fourcc. cbSize is taken from extra, so a case that wants a block at
// odds with itself has to patch the bytes afterwards.
MediaType Audio(WORD tag, WORD channels, DWORD rate, WORD blockAlign, std::vector<BYTE> extra = {}) {
    MediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MediaSubtypeFromFourCC(tag);
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.nAvgBytesPerSec = 8000;
    wfx.nBlockAlign = blockAlign;
    wfx.wBitsPerSample = 16;
    wfx.cbSize = static_cast<WORD>(extra.size());
    mt.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    return mt;
}

// The first letter sits in the lowest byte, so this is 0x32564D57.
const DWORD kWMV2 = MAKEFOURCC('W', 'M', 'V', '2');
// The 10 codec bytes of a WMA2 stream as ffmpeg's wmav2 encoder writes them.
const std::vector<BYTE> kWma2Extra = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// make is a function, not a finished type, so that a case can build a good type and then spoil it,
// and so that this happens inside the trace that names the case.
struct TypeCase {
    const char* name;
    std::function<MediaType()> make;
    HRESULT expected;
};

// E_INVALID_DATA is for a codec that is known but described by impossible or missing values;
// E_UNSUPPORTED is for a type no decoder is offered for. The short blocks end inside the header:
// 60 of the 88 bytes of VIDEOINFOHEADER still reach past biHeight but not to biCompression, and 12
// of the 18 of WAVEFORMATEX stop before nBlockAlign. Byte 14 is the low byte of wBitsPerSample, so
// writing 12 there turns 16 bits into 12.
TEST(DecoderCreate, RefusesMalformedTypesWithTheRightCode) {
    const TypeCase cases[] = {
        {"zero width", [] { return Video(kWMV2, 0, 120); }, E_INVALID_DATA},
        {"huge height", [] { return Video(kWMV2, 160, 100000); }, E_INVALID_DATA},
        {"negative width", [] { return Video(kWMV2, -160, 120); }, E_INVALID_DATA},
        {"short video block", [] { MediaType m = Video(kWMV2, 160, 120); m.format.resize(60); return m; }, E_INVALID_DATA},
        {"no format block", [] { MediaType m = Video(kWMV2, 160, 120); m.format.clear(); return m; }, E_INVALID_DATA},
        {"unknown fourcc", [] { return Video(MAKEFOURCC('Z', 'Z', 'Z', 'Z'), 160, 120); }, E_UNSUPPORTED},
        {"uncompressed rgb", [] { return RgbType(16, 16, 32, 0); }, E_UNSUPPORTED},
        {"stream major type", [] { MediaType m = Video(kWMV2, 16, 16); m.majortype = MEDIATYPE_Stream; return m; }, E_UNSUPPORTED},
        {"zero channels", [] { return Audio(WAVE_FORMAT_WMAUDIO2, 0, 44100, 2048, kWma2Extra); }, E_INVALID_DATA},
        {"zero rate", [] { return Audio(WAVE_FORMAT_WMAUDIO2, 2, 0, 2048, kWma2Extra); }, E_INVALID_DATA},
        {"absurd channels", [] { return Audio(WAVE_FORMAT_WMAUDIO2, 300, 44100, 2048, kWma2Extra); }, E_INVALID_DATA},
        {"short audio block", [] { MediaType m = Audio(WAVE_FORMAT_PCM, 2, 8000, 4); m.format.resize(12); return m; }, E_INVALID_DATA},
        {"pcm 12 bits", [] { MediaType m = Audio(WAVE_FORMAT_PCM, 1, 8000, 2); m.format[14] = 12; return m; }, E_UNSUPPORTED},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Decoder> d;
        // Fresh for each case, so any text found in it afterwards was put there by this call.
        std::string error;
        HRESULT hr = Decoder::Create(c.make(), d, &error);
        EXPECT_EQ(hr, c.expected);
        EXPECT_FALSE(d);
        EXPECT_FALSE(error.empty());
    }
}

// Declared ahead because ExpectRefusedOrSafe needs it before its definition.
long long Feed(Decoder& d, const std::vector<Packet>& packets);

// A type is either refused, with no decoder and a message (FFmpeg's reason
// when it would not open the codec), or gives a decoder that takes junk as
// damage: every failure says "skip this sample", and it drains to its end.
void ExpectRefusedOrSafe(const MediaType& type, const std::vector<BYTE>& junk) {
    std::unique_ptr<Decoder> d;
    std::string error;
    const HRESULT hr = Decoder::Create(type, d, &error);
    if (FAILED(hr)) {
        EXPECT_FALSE(d);
        EXPECT_FALSE(error.empty());
        return;
    }
    // FAILED lets every success code through, S_FALSE included; a type that is accepted must give
    // exactly S_OK.
    ASSERT_EQ(hr, S_OK);
    // A fatal assertion leaves only this helper, so the caller's loop goes on with its next type.
    // It also has to come before the dereference below.
    ASSERT_TRUE(d);
    Packet p;
    p.data = junk;
    p.keyFrame = true;
    // No frames at all is a good result for junk; only the -1 of a decoder that never reports its
    // end fails here.
    EXPECT_GE(Feed(*d, {p}), 0) << "the decoder never drained";
}

TEST(DecoderCreate, OddButHarmlessTypesAreRefusedOrDecodeJunkSafely) {
    // Whether FFmpeg accepts these is its business; what comes back is ours.
    const std::pair<const char*, MediaType> cases[] = {
        {"WMV3 without a sequence header", Video(MAKEFOURCC('W', 'M', 'V', '3'), 160, 120)},
        {"WMV3 with a bad sequence header", Video(MAKEFOURCC('W', 'M', 'V', '3'), 160, 120, std::vector<BYTE>(4, 0xFF))},
        {"WVC1 with a zero header", Video(MAKEFOURCC('W', 'V', 'C', '1'), 160, 120, std::vector<BYTE>(7, 0x00))},
        {"WMA2 without block size or codec bytes", Audio(WAVE_FORMAT_WMAUDIO2, 2, 44100, 0)},
        {"WMA2 with all flags set", [] {
             // Bytes 16 and 17 are cbSize, which becomes 65535 while kWma2Extra supplies only 10
             // bytes. The lambda is called on the spot because the table stores finished types.
             MediaType m = Audio(WAVE_FORMAT_WMAUDIO2, 2, 44100, 2048, kWma2Extra);
             m.format[16] = 0xFF;
             m.format[17] = 0xFF;
             return m;
         }()},
        {"WMA Pro with zero codec bytes", Audio(WAVE_FORMAT_WMAUDIO3, 2, 44100, 4096, std::vector<BYTE>(18, 0))},
    };
    // The vector starts zeroed, so the sample is three set bytes followed by 61 zeros.
    std::vector<BYTE> junk(64);
    junk[0] = 0x12, junk[1] = 0x34, junk[2] = 0x56;
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        ExpectRefusedOrSafe(type, junk);
    }
}

// CanDecode is asked without a decoder being created. The WMA types come without codec bytes, so
// the answer has to be yes even when those are absent.
TEST(DecoderCreate, KnowsEveryAsfCodec) {
    const std::pair<const char*, MediaType> known[] = {
        {"WMV1", Video(MAKEFOURCC('W', 'M', 'V', '1'), 160, 120)},
        {"WMV2", Video(kWMV2, 160, 120)},
        {"WMV3", Video(MAKEFOURCC('W', 'M', 'V', '3'), 160, 120)},
        {"WVC1", Video(MAKEFOURCC('W', 'V', 'C', '1'), 160, 120)},
        {"MP43", Video(MAKEFOURCC('M', 'P', '4', '3'), 160, 120)},
        {"MP42", Video(MAKEFOURCC('M', 'P', '4', '2'), 160, 120)},
        {"MPG4", Video(MAKEFOURCC('M', 'P', 'G', '4'), 160, 120)},
        {"wma1", Audio(WAVE_FORMAT_MSAUDIO1, 2, 44100, 2048)},
        {"wma2", Audio(WAVE_FORMAT_WMAUDIO2, 2, 44100, 2048)},
        {"wma pro", Audio(WAVE_FORMAT_WMAUDIO3, 2, 44100, 2048)},
        {"wma lossless", Audio(WAVE_FORMAT_WMAUDIO_LOSSLESS, 2, 44100, 2048)},
        {"pcm", PcmType(44100, 2)},
    };
    for (const auto& [name, type] : known) {
        SCOPED_TRACE(name);
        // A borrowed view: pbFormat points into the vector owned by type, so it must not be freed
        // through am and is good only as long as type lives.
        AM_MEDIA_TYPE am{};
        am.majortype = type.majortype;
        am.subtype = type.subtype;
        am.formattype = type.formattype;
        am.cbFormat = static_cast<ULONG>(type.format.size());
        am.pbFormat = const_cast<BYTE*>(type.format.data());
        EXPECT_TRUE(Decoder::CanDecode(am));
    }
}

// Packets of one stream of a clip, and its type.
struct StreamPackets {
    MediaType type;
    std::vector<Packet> packets;
};

// Takes the first stream whose kind matches; with video false that is the first one that is not
// video. Reading stops at any status but S_OK, so a read error looks like the end, and callers
// must check that packets came back.
StreamPackets ReadStream(const std::string& path, bool video) {
    StreamPackets out;
    std::unique_ptr<Demuxer> demux;
    // EXPECT and not ASSERT, because fatal assertions need a function that returns void; the null
    // check after it does the bailing out.
    EXPECT_EQ(Demuxer::Open(path, demux), S_OK);
    if (!demux) return out;
    int wanted = -1;
    for (size_t i = 0; i < demux->Streams().size(); ++i) {
        if (demux->Streams()[i].type.IsVideo() == video) {
            wanted = static_cast<int>(i);
            out.type = demux->Streams()[i].type;
            break;
        }
    }
    Packet p;
    while (demux->ReadPacket(p) == S_OK)
        if (p.stream == wanted) out.packets.push_back(p);
    return out;
}

// Feeds packets and drains; returns the number of frames, or -1 if the
// decoder never drained. Every failure must say "skip this sample".
long long Feed(Decoder& d, const std::vector<Packet>& packets) {
    long long frames = 0;
    Frame f;
    // S_OK and S_FALSE both pass. E_INVALID_DATA is the one failure allowed, and the decoder's own
    // message is printed with any other.
    auto expectSkippable = [&](HRESULT hr) {
        if (FAILED(hr)) {
            EXPECT_EQ(hr, E_INVALID_DATA) << d.LastError();
        }
    };
    for (const Packet& p : packets) {
        // A refused packet does not end the run: Receive is still called, and the next packet
        // follows, as a player skipping a damaged sample would do.
        expectSkippable(d.Send(p.data.data(), p.data.size(), p.start, p.keyFrame));
        // Empties the decoder before the next packet. A failed Receive is checked and the loop
        // goes on; only S_FALSE, nothing more for now, leaves it early. Running into the bound
        // here just moves on to the next packet.
        for (int guard = 0; guard < 1000; ++guard) {
            HRESULT hr = d.Receive(f);
            if (hr == S_FALSE) break;
            if (hr == S_OK) ++frames;
            expectSkippable(hr);
        }
    }
    expectSkippable(d.SendEndOfStream());
    // Has no condition of its own: it ends on S_FALSE, or with -1 after 1000 calls of Receive, far
    // more than the frames of the one-second clips used here.
    for (int guard = 0;; ++guard) {
        if (guard == 1000) return -1;
        HRESULT hr = d.Receive(f);
        if (hr == S_FALSE) break;
        if (hr == S_OK) ++frames;
        expectSkippable(hr);
    }
    return frames;
}

enum class Damage { kFlipBytes, kTruncate, kGarbage, kShuffle };

// Works on its own copy, so the caller can still feed the undamaged packets afterwards. The seed
// fixes the damage, which lets a failure be repeated.
std::vector<Packet> Damaged(std::vector<Packet> packets, Damage how, unsigned seed) {
    std::mt19937 rng(seed);
    for (Packet& p : packets) {
        // Without this, the remainder by a size of zero below would be undefined, and truncating
        // would make an empty packet longer.
        if (p.data.empty()) continue;
        switch (how) {
            case Damage::kFlipBytes:
                // The mask is 1 to 255, never 0, so each hit alters the byte it lands on. Two hits
                // may fall on the same byte.
                for (int i = 0; i < 4; ++i) p.data[rng() % p.data.size()] ^= static_cast<BYTE>(1 + rng() % 255);
                break;
            case Damage::kTruncate:
                // Never leaves a packet empty: 100 bytes become 51, 3 become 2, and packets of 1
                // or 2 bytes keep their size.
                p.data.resize(p.data.size() / 2 + 1);
                break;
            case Damage::kGarbage:
                // Size, time and key flag stay as they were; only the content is replaced.
                for (BYTE& b : p.data) b = static_cast<BYTE>(rng());
                break;
            case Damage::kShuffle:
                break;
        }
    }
    // Done after the loop because it concerns the whole list. Packets move with their times and
    // flags, so times run backwards too.
    if (how == Damage::kShuffle) std::shuffle(packets.begin(), packets.end(), rng);
    return packets;
}

TEST(DecoderDamage, DamagedPacketsNeitherCrashNorHang) {
    TempDir dir;
    const std::string wmv = dir.File("a.wmv"), mp4 = dir.File("b.mp4");
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i sine=sample_rate=22050:duration=1 "
                             "-c:v wmv2 -c:a wmav2 '" + wmv + "'"));
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i sine=sample_rate=22050:duration=1 "
                             "-c:v libx264 -pix_fmt yuv420p -c:a aac '" + mp4 + "'"));
    const StreamPackets streams[] = {ReadStream(wmv, true), ReadStream(wmv, false), ReadStream(mp4, true),
                                     ReadStream(mp4, false)};
    for (const StreamPackets& s : streams) {
        // With no packets the check for zero or more frames would pass without testing anything.
        ASSERT_FALSE(s.packets.empty());
        for (Damage how : {Damage::kFlipBytes, Damage::kTruncate, Damage::kGarbage, Damage::kShuffle}) {
            // The trace shows a number: 0 flipped bytes, 1 truncated, 2 garbage, 3 shuffled.
            SCOPED_TRACE(static_cast<int>(how));
            std::unique_ptr<Decoder> d;
            ASSERT_EQ(Decoder::Create(s.type, d), S_OK);
            EXPECT_GE(Feed(*d, Damaged(s.packets, how, 7)), 0);
            // Usable again after Flush: the undamaged stream decodes whole.
            d->Flush();
            // Feed has ended the stream, after which samples are refused with E_UNEXPECTED until a
            // Flush. The check asks for at least one frame.
            EXPECT_GT(Feed(*d, s.packets), 0);
        }
    }
}

TEST(DecoderDamage, EmptyAndTinySamplesAreHarmless) {
    std::unique_ptr<Decoder> d;
    ASSERT_EQ(Decoder::Create(Video(kWMV2, 32, 32, {0, 0, 0, 0}), d), S_OK);
    const BYTE one = 0;
    EXPECT_EQ(d->Send(nullptr, 0, 0, true), S_OK);
    // The status is left unchecked: a one-byte sample may be taken or refused.
    d->Send(&one, 1, 0, true);
    Frame f;
    for (int i = 0; i < 4 && d->Receive(f) != S_FALSE; ++i) {}
    EXPECT_EQ(d->SendEndOfStream(), S_OK);
    for (int i = 0; i < 4 && d->Receive(f) != S_FALSE; ++i) {}
    // Once drained, the decoder must keep answering S_FALSE.
    EXPECT_EQ(d->Receive(f), S_FALSE);
    EXPECT_EQ(d->Send(&one, 1, 0, true), E_UNEXPECTED);  // after the end, until Flush
}

TEST(DecoderCreate, RandomFormatBlocksAreRefusedOrDecodedSafely) {
    // One generator serves all 400 rounds, so a round depends on every draw before it; adding or
    // removing a draw changes all the later cases.
    std::mt19937 rng(1234);
    const DWORD fourccs[] = {MAKEFOURCC('W', 'M', 'V', '1'), kWMV2, MAKEFOURCC('W', 'M', 'V', '3'),
                             MAKEFOURCC('W', 'V', 'C', '1'), MAKEFOURCC('M', 'P', '4', '3'), MAKEFOURCC('H', '2', '6', '4')};
    const WORD tags[] = {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_MSAUDIO1, WAVE_FORMAT_WMAUDIO2,
                         WAVE_FORMAT_WMAUDIO3, WAVE_FORMAT_WMAUDIO_LOSSLESS, 0xFFFE, 0x0055};
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const bool video = i % 2 == 0;
        MediaType mt = video ? Video(fourccs[rng() % 6], 0, 0) : Audio(tags[rng() % 8], 0, 0, 0);
        // Keep the codec choice, randomise the rest and the length of the block.
        const size_t keep = video ? 0 : 2;
        // From nothing up to 63 bytes past the header: 0 to 151 for video, whose header has 88
        // bytes, and 0 to 81 for audio, whose header has 18. Video can be randomised from byte 0
        // since its subtype names the codec; audio keeps its two tag bytes.
        mt.format.resize(rng() % (mt.format.size() + 64));
        for (size_t b = keep; b < mt.format.size(); ++b) mt.format[b] = static_cast<BYTE>(rng());
        // A shorter block has no complete header to patch and goes in as it is.
        if (video && mt.format.size() >= sizeof(VIDEOINFOHEADER)) {
            // Plausible sizes now and then, so that some get as far as decoding.
            VIDEOINFOHEADER vih;
            // Copied out and back, since a byte buffer promises neither the alignment nor the type
            // of the struct.
            std::memcpy(&vih, mt.format.data(), sizeof vih);
            if (rng() % 2) {
                vih.bmiHeader.biWidth = 1 + static_cast<LONG>(rng() % 300);
                vih.bmiHeader.biHeight = 1 + static_cast<LONG>(rng() % 300);
            }
            std::memcpy(mt.format.data(), &vih, sizeof vih);
        }
        // 1 to 500 bytes, never empty.
        std::vector<BYTE> junk(1 + rng() % 500);
        for (BYTE& b : junk) b = static_cast<BYTE>(rng());
        ExpectRefusedOrSafe(mt, junk);
    }
}

// make gets the temporary folder of its own case and may write a file there first.
struct OpenCase {
    const char* name;
    std::function<std::string(TempDir&)> make;  // returns the path to open
    HRESULT expected;
};

// A path with nothing behind it is E_FILE_NOT_FOUND; something that exists but holds no usable
// media is E_BAD_FORMAT, whatever its extension claims. The subtitle file is well formed, yet has
// neither sound nor picture.
TEST(DemuxerOpen, FailsCleanlyOnFilesItCannotUse) {
    const OpenCase cases[] = {
        {"missing", [](TempDir& d) { return d.File("nothing.mp4"); }, E_FILE_NOT_FOUND},
        {"missing folder", [](TempDir& d) { return d.File("no/such.mp4"); }, E_FILE_NOT_FOUND},
        {"a folder", [](TempDir& d) { return d.File(""); }, E_BAD_FORMAT},
        {"empty", [](TempDir& d) { test::WriteAll(d.File("e.mp4"), {}); return d.File("e.mp4"); }, E_BAD_FORMAT},
        {"text", [](TempDir& d) {
             std::string t = "just some words, not a film\n";
             test::WriteAll(d.File("t.avi"), {t.begin(), t.end()});
             return d.File("t.avi");
         }, E_BAD_FORMAT},
        {"no audio or video", [](TempDir& d) {
             std::string t = "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
             test::WriteAll(d.File("s.srt"), {t.begin(), t.end()});
             return d.File("s.srt");
         }, E_BAD_FORMAT},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the demuxer, so it is destroyed after it.
        TempDir dir;
        std::unique_ptr<Demuxer> demux;
        std::string error;
        EXPECT_EQ(Demuxer::Open(c.make(dir), demux, &error), c.expected);
        EXPECT_FALSE(demux);
        EXPECT_FALSE(error.empty());
    }
}

TEST(DemuxerOpen, UnreadableFileIsAccessDenied) {
    // Permission bits do not hold root back, so the open would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
    TempDir dir;
    const std::string path = dir.File("x.wav");
    // A proper clip, so that the missing permission is the only reason left to refuse it.
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i sine=duration=0.1 '" + path + "'"));
    ::chmod(path.c_str(), 0);
    std::unique_ptr<Demuxer> demux;
    EXPECT_EQ(Demuxer::Open(path, demux), E_ACCESSDENIED);
}

TEST(DemuxerOpen, NameWithAColonIsAFileNotAUrl) {
    TempDir dir;
    const std::string path = dir.File("http:x.wav");
    // The file: prefix keeps ffmpeg from reading the name as a protocol; Demuxer::Open gets the
    // bare path.
    ASSERT_TRUE(test::Ffmpeg("-f lavfi -i sine=duration=0.2 'file:" + path + "'"));
    std::unique_ptr<Demuxer> demux;
    ASSERT_EQ(Demuxer::Open(path, demux), S_OK);
    // 0.2 s is 2000000 units of 100 ns; the tolerance is 10 ms.
    EXPECT_NEAR(demux->Duration(), 2000000, 100000);
}

// Opens, reads and decodes everything; the file may be refused, but nothing
// may crash or run away.
void ReadAndDecodeAll(const std::string& path) {
    std::unique_ptr<Demuxer> demux;
    if (FAILED(Demuxer::Open(path, demux))) return;
    std::vector<std::unique_ptr<Decoder>> decoders;
    for (const StreamInfo& s : demux->Streams()) {
        // Added before Create and kept even when that fails, so that a decoder's index equals its
        // stream's index. A refused stream leaves a null entry, skipped below.
        decoders.emplace_back();
        Decoder::Create(s.type, decoders.back());
    }
    Packet p;
    Frame f;
    HRESULT hr;
    int packets = 0;
    // The read comes first, so hitting the limit leaves hr at S_OK, and the check after the loop
    // then reports a demuxer that does not end.
    while ((hr = demux->ReadPacket(p)) == S_OK && ++packets < 10000) {
        // at() throws on a stream number without an entry, which fails the test instead of reading
        // past the vector.
        Decoder* d = decoders.at(static_cast<size_t>(p.stream)).get();
        if (!d) continue;
        d->Send(p);
        for (int guard = 0; guard < 100 && d->Receive(f) != S_FALSE; ++guard) {}
    }
    EXPECT_TRUE(hr == S_FALSE || FAILED(hr));
    for (auto& d : decoders) {
        if (!d) continue;
        d->SendEndOfStream();
        for (int guard = 0; guard < 100 && d->Receive(f) != S_FALSE; ++guard) {}
    }
}

TEST(DemuxerRead, FilesWithDamagedBytesNeitherCrashNorHang) {
    TempDir dir;
    std::mt19937 rng(99);
    for (const char* name : {"a.mp4", "a.avi", "a.mkv", "a.wmv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 '" + path + "'"));
        const std::vector<unsigned char> good = test::ReadAll(path);
        for (int round = 0; round < 4; ++round) {
            // Each round starts from the good bytes, so damage does not pile up over the four
            // rounds.
            std::vector<unsigned char> bad = good;
            for (int i = 0; i < 20; ++i) bad[rng() % bad.size()] = static_cast<unsigned char>(rng());
            test::WriteAll(path, bad);
            ReadAndDecodeAll(path);
        }
    }
}

TEST(DemuxerRead, TruncatedFilesEndWithoutCrashing) {
    TempDir dir;
    for (const char* name : {"a.mp4", "a.avi", "a.mkv", "a.wmv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 '" + path + "'"));
        std::vector<unsigned char> bytes = test::ReadAll(path);
        // Both lengths come from the full clip in memory, so the second cut is not made from the
        // first: 9000 bytes give files of 3000 and then 6000.
        for (size_t keep : {bytes.size() / 3, bytes.size() * 2 / 3}) {
            test::WriteAll(path, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
            ReadAndDecodeAll(path);
        }
    }
}

}  // namespace
}  // namespace rk::codec
