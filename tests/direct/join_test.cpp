// Direct joins of ffmpeg-made clips through the real media-format runtime,
// judged by ffmpeg: every packet of every input, byte for byte and in order,
// each later input shifted by whole seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>

#include "asf_builder.h"
#include "direct/direct_concatenator.h"
#include "errors/exception.h"
#include "media_helpers.h"
#include "platform/dshow.h"
#include "protected_file.h"
#include "runtime_join.h"
#include "runtime/base/io/file_stamp.h"

namespace wmf_test {
namespace {

std::string FirstLine(const Exception& e) { return e.m_sMessage.substr(0, e.m_sMessage.find('\n')); }

using StreamPackets = std::map<int, std::vector<Packet>>;

StreamPackets ByStream(const std::vector<Packet>& packets) {
    StreamPackets m;
    for (const auto& p : packets) m[p.stream].push_back(p);
    return m;
}

// The offset the join gives the input after this one: whole seconds, at
// least the second that the reader's clock had reached when the input ended
// (at least 1 s) and at least the end of its last audio packet. Audio is
// where the file says how long a packet lasts (its byte rate).
long long NextOffsetMs(const std::vector<Packet>& packets, const std::vector<std::string>& types) {
    long long last = 0;
    for (const auto& p : packets) {
        last = std::max(last, p.pts);
        if (types.at(static_cast<size_t>(p.stream)) == "audio") last = std::max(last, p.pts + p.duration);
    }
    return std::max(1LL, (last + 999) / 1000) * 1000;
}

// Checks that out holds the packets of the inputs in order, input k shifted
// by its offset; streamOf[k] maps the output's stream index to input k's.
void ExpectJoined(const std::string& out, const std::vector<std::string>& inputs,
                  const std::vector<std::map<int, int>>& streamOf = {}) {
    StreamPackets actual = ByStream(FramePackets(out));
    ASSERT_FALSE(actual.empty());
    StreamPackets expected;
    long long offset = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
        auto packets = FramePackets(inputs[k]);
        ASSERT_FALSE(packets.empty()) << inputs[k];
        StreamPackets in = ByStream(packets);
        for (auto& [outStream, list] : actual) {
            int inStream = streamOf.empty() ? outStream : streamOf[k].at(outStream);
            for (auto p : in[inStream]) {
                p.stream = outStream;
                p.pts += offset;
                expected[outStream].push_back(p);
            }
        }
        offset += NextOffsetMs(packets, StreamTypes(inputs[k]));
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (auto& [stream, list] : expected) {
        const auto& got = actual[stream];
        ASSERT_EQ(got.size(), list.size()) << "stream " << stream;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(got[i].hash, list[i].hash) << "stream " << stream << " packet " << i;
            EXPECT_EQ(got[i].size, list[i].size) << "stream " << stream << " packet " << i;
            EXPECT_EQ(got[i].pts, list[i].pts) << "stream " << stream << " packet " << i;
        }
    }
}

class Join3 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(MakeClip(dir.File(std::string(n) + ".wmv")));
    }
    std::string F(const char* name) const { return dir.File(name); }
    TempDir dir;
};

TEST_F(Join3, ThreeClipsOfOneEncodingJoinLosslessly) {
    auto e = Join({F("a.wmv"), F("b.wmv"), F("c.wmv")}, F("out.wmv"));
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    ExpectJoined(F("out.wmv"), {F("a.wmv"), F("b.wmv"), F("c.wmv")});
    EXPECT_EQ(wmf_test::DecodeErrors(F("out.wmv")), "");
    // Seeking into the third clip lands on a key frame shortly before the
    // point (the index has one entry a second).
    const double third = static_cast<double>(NextOffsetMs(FramePackets(F("a.wmv")), StreamTypes(F("a.wmv"))) +
                                             NextOffsetMs(FramePackets(F("b.wmv")), StreamTypes(F("b.wmv")))) / 1000;
    std::string first = wmf_test::Run("ffprobe -v error -read_intervals " + std::to_string(third + 1.2) +
                                      "%+0.3 -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 " +
                                      Quote(F("out.wmv")) + " | head -n 1");
    double t = std::stod(first);
    EXPECT_GE(t, third - 0.5);
    EXPECT_LE(t, third + 1.3);
    EXPECT_NE(first.find('K'), std::string::npos) << first;
}

TEST_F(Join3, StreamsNumberedTheOtherWayRoundJoin) {
    ASSERT_TRUE(MakeClip(F("rev.wmv"), 2.0, "160x120", "-map 1 -map 0"));
    auto e = Join({F("a.wmv"), F("rev.wmv")}, F("out.wmv"));
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    // a: video 0, audio 1; rev: audio 0, video 1.
    ExpectJoined(F("out.wmv"), {F("a.wmv"), F("rev.wmv")}, {{{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}});
}

// The readers hold their files: the writer cannot replace one of them.
TEST_F(Join3, OutputThatIsOneOfTheInputsIsRefused) {
    auto before = ReadAll(F("b.wmv"));
    auto e = Join({F("a.wmv"), F("b.wmv")}, F("b.wmv"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->m_hr, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << e->m_sMessage;
    EXPECT_EQ(ReadAll(F("b.wmv")), before);
}

// WMA clips whose last block ends just before, on or just after a whole
// second, each joined with itself three times: every input begins only
// after the last packet of the one before has ended.
class JoinAudio : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
};

TEST_P(JoinAudio, InputsDoNotOverlap) {
    const std::string in = dir.File("in.wma"), out = dir.File("out.wma");
    ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=") + GetParam() +
                       " -c:a wmav2 -b:a 128k " + Quote(in) + " 2>&1"));
    auto e = Join({in, in, in}, out);
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    ExpectJoined(out, {in, in, in});
    const auto one = FramePackets(in);
    const auto all = FramePackets(out);
    ASSERT_EQ(all.size(), 3 * one.size());
    for (size_t k = 1; k < 3; ++k) {
        long long prevEnd = 0;
        for (size_t i = (k - 1) * one.size(); i < k * one.size(); ++i) prevEnd = std::max(prevEnd, all[i].pts + all[i].duration);
        EXPECT_GE(all[k * one.size()].pts, prevEnd) << "input " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, JoinAudio, ::testing::Values("1.98", "2.00", "2.02"),
                         [](const auto& info) { return std::string(info.param).replace(1, 1, "_"); });

// Pictures that state no duration last a frame: a clip whose last picture
// starts on a whole second puts the next input a second later; one whose
// last picture ends on a whole second does not.
struct PictureCase {
    const char* name;
    int rate;
    const char* seconds;
    long long nextMs;  // where the second copy starts
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class JoinPictures : public ::testing::TestWithParam<PictureCase> {
protected:
    TempDir dir;
};

TEST_P(JoinPictures, TheNextInputStartsAfterTheLastPictureEnds) {
    const std::string in = dir.File("in.wmv"), out = dir.File("out.wmv");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=96x64:rate=" + std::to_string(GetParam().rate) +
                       ":duration=" + GetParam().seconds + " -c:v wmv2 " + Quote(in) + " 2>&1"));
    auto e = Join({in, in}, out);
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    const auto one = FramePackets(in);
    const auto all = FramePackets(out);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(all.size(), 2 * one.size());
    EXPECT_GE(all[one.size()].pts, one.back().pts + 1000 / GetParam().rate);
    EXPECT_EQ(all[one.size()].pts, GetParam().nextMs);
}

INSTANTIATE_TEST_SUITE_P(Lengths, JoinPictures,
                         ::testing::Values(PictureCase{"LastPictureOnASecond", 25, "2.02", 3000},
                                           PictureCase{"LastPictureEndsOnASecond", 25, "2", 2000},
                                           PictureCase{"ThirtyPicturesASecond", 30, "2", 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound whose objects state no duration and whose nominal byte rate is
// four times what they hold, as variable-rate and lossless encoders write
// it: its last object starts before a whole second and its sound runs past
// it. Joined with itself, the second copy starts only after the first
// copy's decoded sound, on a whole second.
TEST(JoinUnstatedLengths, TheSecondCopyStartsAfterTheFirstCopysSound) {
    TempDir dir;
    const std::string made = dir.File("made.wma"), in = dir.File("in.wma"), out = dir.File("out.wma");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.019 -c:a wmav2 -b:a 128k " +
                       Quote(made) + " 2>&1"));
    auto bytes = ReadAll(made);
    ASSERT_TRUE(SetNominalByteRate(bytes, 1, 4 * 128000 / 8));
    const auto objects = WalkObjects(bytes);
    ASSERT_EQ(objects.count(1), 1u);
    for (const WalkedObject& o : objects.at(1)) ASSERT_TRUE(o.extensions.empty()) << "a stated duration";
    WriteAll(in, bytes);
    // The rate changes nothing for ffmpeg's decoder.
    const std::string pcm = " -f s16le - | md5sum";
    ASSERT_EQ(wmf_test::Run("ffmpeg -v error -i " + Quote(made) + pcm), wmf_test::Run("ffmpeg -v error -i " + Quote(in) + pcm));
    const auto one = DecodedAudioFrames(in);
    ASSERT_FALSE(one.empty());
    ASSERT_LT(one.back().start, 1.0);
    ASSERT_GT(one.back().end, 1.0);

    auto e = Join({in, in}, out);
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    // The copies, as ffmpeg decodes the output: a new one begins where a
    // frame starts well after the one before has ended.
    std::vector<std::vector<DecodedFrame>> parts(1);
    for (const DecodedFrame& f : DecodedAudioFrames(out)) {
        if (!parts.back().empty() && f.start > parts.back().back().end + 0.01) parts.emplace_back();
        parts.back().push_back(f);
    }
    ASSERT_EQ(parts.size(), 2u);
    const auto samples = [](const std::vector<DecodedFrame>& frames) {
        long long n = 0;
        for (const DecodedFrame& f : frames) n += f.samples;
        return n;
    };
    EXPECT_EQ(samples(parts[0]), samples(one));
    EXPECT_GE(samples(parts[1]), samples(one));
    EXPECT_GE(parts[1].front().start, parts[0].back().end);
    EXPECT_NEAR(parts[1].front().start, 2.0, 0.001);
}

// A damaged time stamp in the middle of a file (a first payload's
// presentation time set far ahead): that sample is dropped and the join
// still takes the direct road, with every other sample.
TEST(JoinDamagedStamp, DropsTheSampleAndJoins) {
    TempDir dir;
    const std::string a = dir.File("a.wma"), b = dir.File("b.wma"), out = dir.File("out.wma");
    for (const std::string& f : {a, b})
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=sample_rate=22050:duration=4 -c:a wmav2 " + Quote(f) + " 2>&1"));
    auto bytes = ReadAll(b);
    const auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24; };
    const size_t header = u32(16);
    const size_t packet = header + 50 + 3200 * 4;  // ffmpeg's 3200-byte packets; the fifth
    // ffmpeg's layout: error correction (3), length and property flags, a
    // BYTE of padding, send time, duration, payload flags; then the first
    // payload: stream, BYTE object number, DWORD offset, 8 bytes of
    // replicated data (object size, presentation time).
    ASSERT_EQ(bytes[packet], 0x82);
    ASSERT_EQ(bytes[packet + 3], 0x09);
    ASSERT_EQ(bytes[packet + 4], 0x5D);
    ASSERT_EQ(bytes[packet + 19], 8);
    ASSERT_LT(u32(packet + 24), 10000u);
    for (int i = 0; i < 4; ++i) bytes[packet + 24 + i] = i == 3 ? 0x7F : 0xFF;  // about 25 days
    WriteAll(b, bytes);
    auto e = Join({a, b}, out);
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    EXPECT_EQ(FramePackets(out).size(), FramePackets(a).size() + FramePackets(b).size() - 1);
    EXPECT_EQ(DecodeErrors(out), "");
}

// Damaged packets are skipped by the reader: the join still takes the
// direct road, and holds every packet of the first input and most of the
// second, as ffmpeg reads them, and ffmpeg decodes it.
TEST_F(Join3, DamagedPacketsStillJoinDirectly) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>& bytes);
    };
    const Case cases[] = {
        {"0xFF run", [](std::vector<unsigned char>& b) { std::fill_n(b.begin() + b.size() / 2, 400, 0xFF); }},
        {"3000 garbage bytes", [](std::vector<unsigned char>& b) {
             unsigned x = 1;
             for (size_t i = 0; i < 3000; ++i) b[b.size() / 3 + i] = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
         }},
    };
    const size_t clean = FramePackets(F("b.wmv")).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = ReadAll(F("b.wmv"));
        c.damage(bytes);
        WriteAll(F("bad.wmv"), bytes);
        rk::io::sharing::ForgetFirstStamps();  // bad.wmv is another file in each case
        auto e = Join({F("a.wmv"), F("bad.wmv")}, F("out.wmv"));
        ASSERT_FALSE(e.has_value()) << e->m_sMessage;
        const auto out = FramePackets(F("out.wmv"));
        const auto first = FramePackets(F("a.wmv"));
        EXPECT_GT(out.size(), first.size() + clean / 2);
        EXPECT_LT(out.size(), first.size() + clean);
        StreamPackets outByStream = ByStream(out);
        for (const auto& [stream, list] : ByStream(first)) {
            ASSERT_GE(outByStream[stream].size(), list.size());
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(outByStream[stream][i].hash, list[i].hash) << stream << " " << i;
        }
        int status = -1;
        wmf_test::Run("ffmpeg -nostdin -v quiet -i " + Quote(F("out.wmv")) + " -f null -", &status);
        EXPECT_EQ(status, 0) << "ffmpeg decodes the join";
    }
}

struct FailCase {
    const char* name;
    const char* firstLine;
    HRESULT hr;
    void (*prepare)(const TempDir& dir);  // changes b.wmv
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class JoinFails : public Join3, public ::testing::WithParamInterface<FailCase> {};

TEST_P(JoinFails, WithTheDirectRoadsMessage) {
    GetParam().prepare(dir);
    auto before = ReadAll(F("a.wmv"));
    auto e = Join({F("a.wmv"), F("b.wmv")}, F("out.wmv"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(FirstLine(*e), GetParam().firstLine);
    EXPECT_EQ(e->m_hr, GetParam().hr);
    EXPECT_EQ(ReadAll(F("a.wmv")), before);
    EXPECT_FALSE(std::ifstream(F("out.wmv")).good()) << "no output under the target's name";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinFails,
    ::testing::Values(
        FailCase{"DifferentFrameSize", "Streams did not match between files...", VFW_E_INVALIDMEDIATYPE,
                 [](const TempDir& d) { ASSERT_TRUE(MakeClip(d.File("b.wmv"), 2.0, "176x144")); }},
        FailCase{"MissingInput", "pEditor->Open(wsFileName.c_str())", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                 [](const TempDir& d) { std::remove(d.File("b.wmv").c_str()); }},
        FailCase{"NotAsf", "pEditor->Open(wsFileName.c_str())", HRESULT_FROM_WIN32(ERROR_BAD_FORMAT),
                 [](const TempDir& d) { WriteAll(d.File("b.wmv"), {'h', 'e', 'l', 'l', 'o', '\n'}); }},
        FailCase{"TimeStampsFarAhead", "\"Start reader\"", NS_E_INVALID_DATA,
                 [](const TempDir& d) {
                     // A first sample after 27 hours would keep the clock stepping for ages.
                     ASSERT_TRUE(MakeClip(d.File("b.wmv"), 2.0, "160x120", "-output_ts_offset 100000"));
                 }},
        FailCase{"ContentEncryption", "One or more input files are protected!", E_ACCESSDENIED,
                 [](const TempDir& d) { ASSERT_TRUE(AddEncryptionObject(d.File("b.wmv"), Encryption::Content)); }},
        FailCase{"ExtendedContentEncryption", "One or more input files are protected!", E_ACCESSDENIED,
                 [](const TempDir& d) {
                     ASSERT_TRUE(AddEncryptionObject(d.File("b.wmv"), Encryption::ExtendedContent));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
