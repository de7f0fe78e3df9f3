// The tool's recompression road from end to end: messages, exit status and
// the output as ffprobe and ffmpeg see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "asf_builder.h"
#include "tests/recompress/recompress_fixture.h"
#include "tests/support/expect_parts.h"
#include "tests/support/shell.h"

namespace {

using rk::testsupport::ProbeDuration;
using rk::testsupport::ProbeStreams;
using rk::testsupport::RunResult;

// Runs the built tool on small media files and checks its messages, its exit status and the file
// it leaves, measuring the output with ffprobe and ffmpeg rather than with the tool's own code.
// The helpers turn file names into paths, lengths and event times; the tests add up input lengths
// to know where each part of the output should begin. Inputs are shared between tests, while
// outputs go into the same directory under names of their own, so a new test needs an output name
// not yet in use. The last two tests cover runs that must fail and leave an existing target alone.
const char* kLastProfile = "Audio WMA2 128 kbit/s stereo 44.1 kHz + Video WMV2 640x480 30 fps 1500 kbit/s";

// The options stand unquoted, so the shell may split them into several words, while each path is
// wrapped in single quotes and stays one argument. The inputs go in the order of the names, which
// is the order of the parts.
RunResult Join(const std::string& options, const std::string& out, const std::vector<std::string>& names) {
    auto& in = rk::testsupport::SharedInputs();
    std::string command = rk::testsupport::ToolPath() + " " + options + " '" + out + "'";
    for (const auto& n : names) command += " '" + in.path[n] + "'";
    return rk::testsupport::RunCaptured(command, out);
}

// The sum over the names before a part is also that part's start in the output, which is how the
// mixed test finds its interval. A name given twice counts twice.
double SumOfLengths(const std::vector<std::string>& names) {
    double sum = 0;
    for (const auto& n : names) sum += ProbeDuration(rk::testsupport::SharedInputs().path[n]);
    return sum;
}

// Times of white flashes and of beeps (sound after silence) in a file.
struct Marks {
    // Seconds from the start of the file, in ascending order; each entry is a start, not a
    // duration.
    std::vector<double> flashes, beeps;
};

// Turns levels into starts by looking for rising edges. Pictures are taken at 100 a second, so
// index 50 is 0.5 s; a flash of 0.1 s covers about ten of them yet gives one mark, as the later
// ones follow a bright picture. A file that begins bright counts as a flash at 0.
Marks Events(const std::string& path) {
    Marks m;
    auto luma = rk::testsupport::DecodeLuma(path, 100);
    auto sound = rk::testsupport::DecodeSound(path, 8000);
    for (size_t f = 0; f < luma.size(); ++f)
        if (luma[f] > 128 && (f == 0 || luma[f - 1] <= 128)) m.flashes.push_back(static_cast<double>(f) / 100.0);
    // Windows of 80 samples at 8000 Hz are 10 ms each, so a beep's start is known to that step. A
    // last window that isn't full is left out.
    for (size_t s = 0; s + 80 <= sound.size(); s += 80) {
        bool loud = rk::testsupport::Rms(sound, s, s + 80) > 1000;
        // The test for s >= 80 comes first because the window before the first one would wrap
        // below zero; sound in the first window thus counts as a start.
        bool before = s >= 80 && rk::testsupport::Rms(sound, s - 80, s) > 1000;
        if (loud && !before) m.beeps.push_back(static_cast<double>(s) / 8000.0);
    }
    return m;
}

std::vector<std::string> Paths(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(rk::testsupport::SharedInputs().path[n]);
    return paths;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(JoinTest, MixedInputsAreRecompressedWithTheLastProfile) {
    auto& in = rk::testsupport::SharedInputs();
    const std::vector<std::string> names = {"a.wmv", "b.wmv", "c.wma", "d.wmv"};
    std::string out = in.dir / "mixed.wmv";
    RunResult r = Join("", out, names);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Direct concatenation failed\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Attempting recompression...\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, std::string("Using encoding profile '") + kLastProfile + "'")) << r.err;

    // The streams are compared in order as well: sound first, then video, at the profile's rate
    // and size although the inputs differ from these.
    EXPECT_EQ(ProbeStreams(out), (std::vector<std::string>{"wmav2,audio,44100,2", "wmv2,video,640,480"}));
    // Decoding to the null muxer reads the whole file and writes nothing. With the log level at
    // error, empty standard error means that ffmpeg found nothing to complain of.
    RunResult decode = rk::testsupport::RunCaptured("ffmpeg -v error -i '" + out + "' -f null -", out + ".decode");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
    EXPECT_NEAR(ProbeDuration(out), SumOfLengths(names), 0.25);
    rk::testsupport::ExpectPartsMatchInputs(out, Paths(names));

    // c.wma's interval: black pictures, its tone throughout.
    const double c0 = SumOfLengths({"a.wmv", "b.wmv"}), c1 = c0 + ProbeDuration(in.path["c.wma"]);
    auto luma = rk::testsupport::DecodeLuma(out, 20);
    auto sound = rk::testsupport::DecodeSound(out, 8000);
    ASSERT_FALSE(luma.empty());
    ASSERT_FALSE(sound.empty());
    // The margin of 0.15 s at both ends keeps the samples off the joins, where rounding to whole
    // pictures could catch a neighbour. The step of 0.05 s is one picture at 20 a second.
    for (double t = c0 + 0.15; t < c1 - 0.15; t += 0.05) {
        size_t f = static_cast<size_t>(t * 20);
        ASSERT_LT(f, luma.size());
        // Black has luma 16 in the limited range of video, so 20 leaves a little room for coding
        // noise.
        EXPECT_LT(luma[f], 20) << "picture at " << t << " s";
        size_t s = static_cast<size_t>(t * 8000);
        // 400 samples are 50 ms, the same span as the step of the loop, so the windows leave no
        // gap in the tone.
        EXPECT_GT(rk::testsupport::Rms(sound, s, s + 400), 1000) << "sound at " << t << " s";
    }
    // Picture content must be there around the black stretch, including half a second before and
    // after it; 1.5 s, for example, is picture 30.
    for (double t : {0.5, 1.5, c0 - 0.5, c1 + 0.5}) {
        size_t f = static_cast<size_t>(t * 20);
        ASSERT_LT(f, luma.size());
        EXPECT_GT(luma[f], 40) << "picture at " << t << " s";
    }
}

TEST(JoinTest, EachInputsSoundStartsWithItsPicture) {
    // A white flash and a beep at 0.5 s of each input, black and silence
    // elsewhere; in the output each flash and its beep stay together.
    auto& in = rk::testsupport::SharedInputs();
    // A printf format, filled in this order: size, frame rate, video length, sample rate, sound
    // length, codec. The lengths are given twice and must agree. The escaped double quotes keep
    // the shell from reading the parentheses of the filter expressions.
    const char* flash =
        "-f lavfi -i \"color=c=black:size=%s:rate=%d:duration=%s,drawbox=w=iw:h=ih:color=white:t=fill:"
        "enable='between(t,0.5,0.6)'\" -f lavfi -i \"sine=frequency=1000:sample_rate=%d:duration=%s,"
        "volume=volume=0:enable='not(between(t,0.5,0.6))'\" -c:v %s -c:a wmav2";
    char args[2][512];
    std::snprintf(args[0], sizeof args[0], flash, "160x120", 25, "1.5", 44100, "1.5", "wmv2");
    std::snprintf(args[1], sizeof args[1], flash, "176x144", 15, "1.2", 22050, "1.2", "msmpeg4");
    std::string s1 = in.dir / "s1.wmv", s2 = in.dir / "s2.wmv", out = in.dir / "sync.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia(args[0], s1));
    ASSERT_TRUE(rk::testsupport::MakeMedia(args[1], s2));
    RunResult r = rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " '" + out + "' '" + s1 + "' '" + s2 + "'", out);
    ASSERT_EQ(r.status, 0) << r.err;

    // The inputs themselves are measured the same way: ffmpeg's encoders
    // leave the sound a little ahead of the picture, and the join must keep
    // each input's own offset.
    auto in1 = Events(s1), in2 = Events(s2), joined = Events(out);
    ASSERT_EQ(in1.flashes.size(), 1u);
    ASSERT_EQ(in2.flashes.size(), 1u);
    ASSERT_EQ(joined.flashes.size(), 2u);
    ASSERT_EQ(joined.beeps.size(), 2u);
    // A positive offset means that the beep comes before the flash. The beep is read with at(),
    // which throws if an input gave none, since the checks above cover the inputs' flashes alone.
    const double offsets[2] = {in1.flashes[0] - in1.beeps.at(0), in2.flashes[0] - in2.beeps.at(0)};
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(joined.flashes[i] - joined.beeps[i], offsets[i], 0.08) << "input " << i;  // two frames at most
    // Both flashes lie at 0.5 s of their own input, so their distance is the first input's length:
    // 1.5 + 0.5 - 0.5 = 1.5 s.
    EXPECT_NEAR(joined.flashes[1] - joined.flashes[0], ProbeDuration(s1), 0.1);
    rk::testsupport::ExpectPartsMatchInputs(out, {s1, s2});
}

TEST(JoinTest, PicturesCodedWithBPicturesShowOnceEachInOrder) {
    // ffmpeg's ASF muxer, like Windows encoders, stamps each picture in the
    // order the pictures are coded: a B picture arrives after the picture
    // it precedes, with a later stamp. At the profile's 25 fps every
    // picture of both 25 fps inputs shows once.
    auto& in = rk::testsupport::SharedInputs();
    const std::string coded = in.dir / "bpictures.wmv", out = in.dir / "bpictures.out.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                                           "sine=frequency=440:sample_rate=44100:duration=2 -c:v mpeg4 -bf 2 -c:a wmav2 -f asf",
                                           coded));
    RunResult r =
        rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " -12 '" + out + "' '" + coded + "' '" + in.path["a.wmv"] + "'", out);
    ASSERT_EQ(r.status, 0) << r.err;
    rk::testsupport::ExpectEveryPictureOnce(out, {coded, in.path["a.wmv"]});
}

// The length the file's header states: play duration less preroll, read
// from the File Properties Object by the test-side walker.
double HeaderLength(const std::string& path) {
    // Play duration includes the preroll, hence the subtraction: 51000000 units are 5.1 s, and
    // with a preroll of 3100 ms the length is 2.0 s.
    const auto bytes = rk::testsupport::ReadAll(path);
    for (const wmf_test::HeaderObject& o : wmf_test::WalkHeader(wmf_test::Bytes(bytes.begin(), bytes.end()))) {
        // The last field read is eight bytes at offset 56, so a body under 64 bytes is passed
        // over.
        if (o.id != wmf_test::guids::fileProperties || o.body.size() < 64) continue;
        // Reads eight little-endian bytes, from the highest down: the bytes 10 27 followed by
        // zeros give 0x2710, or 10000.
        const auto u64 = [&](std::size_t at) {
            std::uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | o.body[at + static_cast<std::size_t>(i)];
            return v;
        };
        // File ID, file size, creation date, packet count, then play
        // duration (100 ns), send duration, preroll (ms).
        return static_cast<double>(u64(40)) / 1e7 - static_cast<double>(u64(56)) / 1e3;
    }
    // No usable object was found. A negative length can't pass the callers' lower bounds, so the
    // test stops there.
    return -1;
}

TEST(JoinTest, SoundThatStatesNoLengthsKeepsEveryPartInPlace) {
    // A clip with a beep at 0.5 s, then three copies of a 1.019 s sound with
    // a beep at 0.2 s whose objects state no duration and whose nominal byte
    // rate is four times what they hold (as variable-rate and lossless
    // encoders write it). Each beep lands where the lengths before it put it.
    auto& in = rk::testsupport::SharedInputs();
    const std::string v = in.dir / "beep.wmv", made = in.dir / "made.wma", l = in.dir / "unstated.wma",
                      out = in.dir / "unstated.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia(
        "-f lavfi -i color=c=black:size=160x120:rate=25:duration=2 -f lavfi -i \"sine=frequency=1000:sample_rate=44100:"
        "duration=2,volume=volume=0:enable='not(between(t,0.5,0.6))'\" -c:v wmv2 -c:a wmav2",
        v));
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration=1.019,"
                                           "volume=volume=0:enable='not(between(t,0.2,0.4))'\" -c:a wmav2 -b:a 128k",
                                           made));
    auto bytes = rk::testsupport::ReadAll(made);
    wmf_test::Bytes file(bytes.begin(), bytes.end());
    // At 128 kbit/s the sound holds 16000 bytes a second; the header is made to say 64000. A
    // length worked out from that rate would be a quarter of the true one and pull the later beeps
    // forward.
    ASSERT_TRUE(wmf_test::SetNominalByteRate(file, 1, 4 * 128000 / 8));
    rk::testsupport::WriteAll(l, std::vector<unsigned char>(file.begin(), file.end()));

    RunResult r = rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " '" + out + "' '" + v + "' '" + l + "' '" + l + "' '" + l + "'", out);
    ASSERT_EQ(r.status, 0) << r.err;
    auto first = Events(v), copy = Events(l), joined = Events(out);
    ASSERT_EQ(first.beeps.size(), 1u);
    ASSERT_EQ(copy.beeps.size(), 1u);
    // One beep from the clip and one from each of the three copies.
    ASSERT_EQ(joined.beeps.size(), 4u);
    // Measured from the first beep, so that the encoders' delays cancel.
    double start = HeaderLength(v);
    // Stops the test if the header gave no length, before the bad value is used as a position.
    ASSERT_GT(start, 1.9);
    const double length = HeaderLength(l);
    ASSERT_GT(length, 1.0);
    // With the nominal times, the first copy's beep is due 2.0 + 0.2 - 0.5 = 1.7 s after the
    // clip's, and the next two 1.019 s later each. The tolerance is one picture at 30 fps, and as
    // each distance is taken from the first beep, an error that grows from part to part shows up.
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_NEAR(joined.beeps[k] - joined.beeps[0], start + copy.beeps[0] - first.beeps[0], 1.0 / 30) << "part " << k;
        start += length;
    }
}

TEST(JoinTest, TheOutputHasTheProfilesFrameRateAndAKeyFrameAtLeastEveryFiveSeconds) {
    // 30 and 25 fps inputs, 7 s in all, with the default profile's 30 fps.
    auto& in = rk::testsupport::SharedInputs();
    const std::vector<std::string> names = {"long1.wmv", "long2.wmv"};
    std::string out = in.dir / "rate.wmv";
    RunResult r = Join("", out, names);
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult frames = rk::testsupport::RunCaptured("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" +
                                         out + "'",
                                     out + ".packets");
    ASSERT_EQ(frames.status, 0);
    std::vector<double> keys;
    double last = 0;
    size_t count = 0;
    std::istringstream lines(frames.out);
    for (std::string line; std::getline(lines, line);) {
        const double t = std::stod(line);
        ++count;
        last = t;
        if (line.find(",K") != std::string::npos) keys.push_back(t);
    }
    const double length = SumOfLengths(names);
    EXPECT_NEAR(static_cast<double>(count), length * 30, 3);
    EXPECT_NEAR(last, length - 1.0 / 30, 0.1);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0.0);
    keys.push_back(length);
    for (size_t k = 1; k < keys.size(); ++k) EXPECT_LE(keys[k] - keys[k - 1], 5.05) << "after the key frame at " << keys[k - 1];
    rk::testsupport::ExpectPartsMatchInputs(out, Paths(names));
    // The 30 fps input keeps every picture; the 25 fps one is converted.
    rk::testsupport::ExpectEveryPictureOnce(out, Paths(names), {.lengths = {}, .skip = {1}});
}

// Mean Y, U and V inside each of the seven top bars of a 640x480 picture
// decoded by ffmpeg (`filter` scales an input to the output's size).
std::vector<double> BarLevels(const std::string& path, const std::string& filter, const std::string& scratch) {
    // Picture 15, counted from 0, is the one at 0.5 s in 30 fps material. The comma in the
    // expression is escaped because a plain one would end the filter; for the same reason `filter`
    // must bring its own leading comma.
    RunResult r = rk::testsupport::RunCaptured("ffmpeg -v error -y -i '" + path + "' -vf 'select=eq(n\\,15)" + filter +
                                                   "' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + scratch + "'",
                                               scratch);
    std::vector<double> levels;
    // Failures here and below return an empty list, which the caller catches by asking for 21
    // values.
    if (r.status != 0) return levels;
    std::ifstream f(scratch, std::ios::binary);
    std::vector<unsigned char> yuv((std::istreambuf_iterator<char>(f)), {});
    const int w = 640, h = 480;
    // In yuv420p the two chroma planes are a quarter of the luma plane each, so a picture is 640 *
    // 480 * 3 / 2 = 460800 bytes. Any other size would put the plane offsets below in the wrong
    // place.
    if (yuv.size() != static_cast<size_t>(w * h * 3 / 2)) return levels;
    for (int bar = 0; bar < 7; ++bar) {
        // 16 columns are left out on each side, since scaling and compression blend neighbouring
        // bars at their edges. Bar 0 is read from column 16 up to 75, bar 1 from 107 up to 166.
        const int x0 = bar * w / 7 + 16, x1 = (bar + 1) * w / 7 - 16;
        double sum[3] = {};
        int luma = 0, chroma = 0;
        for (int y = 40; y < 200; ++y)
            for (int x = x0; x < x1; ++x, ++luma) sum[0] += yuv[static_cast<size_t>(y * w + x)];
        // Chroma has half the rows and columns, so these are the same areas as for luma with all
        // bounds halved.
        for (int y = 20; y < 100; ++y)
            for (int x = x0 / 2; x < x1 / 2; ++x, ++chroma) {
                // U starts after the 307200 luma bytes and V at 384000, a quarter of the luma size
                // further on; a chroma row is 320 bytes.
                sum[1] += yuv[static_cast<size_t>(w * h + y * w / 2 + x)];
                sum[2] += yuv[static_cast<size_t>(w * h * 5 / 4 + y * w / 2 + x)];
            }
        levels.insert(levels.end(), {sum[0] / luma, sum[1] / chroma, sum[2] / chroma});
    }
    return levels;
}

TEST(JoinTest, ColourBarsKeepTheirCodeValues) {
    // Bars at the profile's size, smaller (scaled up), and as full-range
    // JPEG pictures: each bar comes out within one code value of the input.
    auto& in = rk::testsupport::SharedInputs();
    const struct {
        const char* name;
        const char* args;
        // Applied to the input alone, to bring it to the output's size or range before the
        // comparison. It is appended to a filter chain, hence the leading comma.
        const char* scale;
    } cases[] = {
        {"bars640.wmv", "-f lavfi -i smptebars=size=640x480:rate=30:duration=1 -c:v wmv2 -b:v 4000k", ""},
        {"bars320.wmv", "-f lavfi -i smptebars=size=320x240:rate=30:duration=1 -c:v wmv2 -b:v 4000k", ",scale=640:480"},
        {"bars.avi", "-f lavfi -i smptebars=size=640x480:rate=30:duration=1 -c:v mjpeg -q:v 2", ",scale=out_range=tv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = in.dir / c.name, out = in.dir / (std::string(c.name) + ".out.wmv");
        ASSERT_TRUE(rk::testsupport::MakeMedia(c.args, input));
        RunResult r = rk::testsupport::RunCaptured(rk::testsupport::ToolPath() + " '" + out + "' '" + input + "' '" + in.path["a.wmv"] + "'", out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> want = BarLevels(input, c.scale, input + ".yuv");
        // The bars are the first input, so picture 15 of the output still belongs to them.
        const std::vector<double> got = BarLevels(out, "", out + ".yuv");
        ASSERT_EQ(want.size(), 21u);
        ASSERT_EQ(got.size(), 21u);
        // Values come in threes, Y, U and V for each bar: index 10 is bar 3, plane 1.
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1.0) << "bar " << i / 3 << " plane " << i % 3;
        rk::testsupport::ExpectPartsMatchInputs(out, {input, in.path["a.wmv"]});
    }
}

TEST(JoinTest, UncompressedSoundOfEveryLayoutJoinsAsTheFirstInput) {
    auto& in = rk::testsupport::SharedInputs();
    for (const char* first : {"u8.avi", "s24.avi", "f32.avi"}) {
        SCOPED_TRACE(first);
        const std::vector<std::string> names = {first, "a.wmv"};
        std::string out = in.dir / (std::string(first) + ".wmv");
        RunResult r = Join("", out, names);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(ProbeDuration(out), SumOfLengths(names), 0.15);
        // The first input's part is heard, not silence.
        auto sound = rk::testsupport::DecodeSound(out, 8000);
        // Makes sure the range read next exists: samples 1600 to 6400 are 0.2 to 0.8 s, inside the
        // first input's part.
        ASSERT_GT(sound.size(), 8000u);
        EXPECT_GT(rk::testsupport::Rms(sound, 1600, 6400), 1000);
        rk::testsupport::ExpectPartsMatchInputs(out, Paths(names));
    }
}

TEST(JoinTest, ProfilesWithAudioFirstAndVideoFirstBothConnect) {
    auto& in = rk::testsupport::SharedInputs();
    struct Case {
        const char* option;
        std::vector<std::string> streams;
    } cases[] = {
        {"-10", {"wmav2,audio,22050,1", "wmv1,video,176,144"}},
        {"-11", {"wmv2,video,320,240", "wmav2,audio,32000,2"}},
    };
    for (const Case& c : cases) {
        std::string out = in.dir / (std::string("profile") + c.option + ".wmv");
        RunResult r = Join(c.option, out, {"a.wmv", "c.wma", "b.wmv"});
        ASSERT_EQ(r.status, 0) << c.option << "\n" << r.err;
        EXPECT_EQ(ProbeStreams(out), c.streams) << c.option;
        EXPECT_NEAR(ProbeDuration(out), SumOfLengths({"a.wmv", "c.wma", "b.wmv"}), 0.25) << c.option;
        rk::testsupport::ExpectPartsMatchInputs(out, Paths({"a.wmv", "c.wma", "b.wmv"}));
        // b.wmv has both profiles' 15 fps (a.wmv 25, c.wma no pictures).
        rk::testsupport::ExpectEveryPictureOnce(out, Paths({"a.wmv", "c.wma", "b.wmv"}), {.lengths = {}, .skip = {0, 1}});
    }
}

TEST(JoinTest, ContainersOtherThanAsfAreJoinedToo) {
    auto& in = rk::testsupport::SharedInputs();
    std::string out = in.dir / "foreign.wmv";
    RunResult r = Join("-11", out, {"e.mp4", "f.avi", "a.wmv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ProbeStreams(out).size(), 2u);
    EXPECT_NEAR(ProbeDuration(out), SumOfLengths({"e.mp4", "f.avi", "a.wmv"}), 0.25);
    rk::testsupport::ExpectPartsMatchInputs(out, Paths({"e.mp4", "f.avi", "a.wmv"}));
    RunResult decode = rk::testsupport::RunCaptured("ffmpeg -v error -i '" + out + "' -f null -", out + ".decode");
    EXPECT_EQ(decode.err, "");
}

TEST(JoinTest, UnusableProfilesAndInputsEndWithAFatalError) {
    struct Case {
        const char* option;
        std::vector<std::string> inputs;
        const char* assertion;
    } cases[] = {
        {"-0", {"a.wmv", "b.wmv"}, "Assertion : g.GetPinCount(L\"ASF\", PINDIR_INPUT) == 2\n"},
        {"-7", {"a.wmv", "b.wmv"}, "Assertion : g.GetPinCount(L\"ASF\", PINDIR_INPUT) == 2\n"},
        {"", {"c.wma", "g.wma"}, "Assertion : m_bAudio && m_bVideo\n"},
    };
    auto& in = rk::testsupport::SharedInputs();
    std::string existing = in.dir / "kept.wmv";
    for (const Case& c : cases) {
        // Written afresh for each case, so that damage by one run isn't blamed on the next. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // the tool starts.
        std::ofstream(existing) << "left as it was";
        RunResult r = Join(c.option, existing, c.inputs);
        EXPECT_NE(r.status, 0) << c.option;
        // The assertion must follow the heading directly, so a failure for some other reason
        // doesn't pass for the expected one.
        EXPECT_TRUE(Contains(r.err, std::string("Fatal Error!\n") + c.assertion)) << r.err;
        EXPECT_EQ(rk::testsupport::ReadString(existing), "left as it was");
    }
}

// A write failure while the graph runs (here the file-size limit, with its
// signal ignored) aborts the graph: the run ends as a fatal error with the
// writer's HRESULT, never as a success, and the target is left as it was.
TEST(JoinTest, AnAbortedEncodingEndsWithAFatalError) {
    auto& in = rk::testsupport::SharedInputs();
    std::string existing = in.dir / "aborted.wmv";
    std::ofstream(existing) << "left as it was";
    // An ignored signal stays ignored in the programs a shell starts, so a write past the limit
    // returns an error to the tool instead of killing it. Both settings must come before the tool.
    // The limit is 16 blocks, so small that the encoded output can't fit.
    std::string command = "trap '' XFSZ; ulimit -f 16; " + rk::testsupport::ToolPath() + " '" + existing + "'";
    for (const char* n : {"a.wmv", "b.wmv"}) command += " '" + in.path[n] + "'";
    // A shell of its own confines the limit and the trap to this run. The command goes in double
    // quotes because it holds single quotes around the paths.
    RunResult r = rk::testsupport::RunCaptured("sh -c \"" + command + "\"", existing + ".run");
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Fatal Error!\nRecompression aborted (EC_ERRORABORT)\n")) << r.err;
    EXPECT_EQ(rk::testsupport::ReadString(existing), "left as it was");
}

}  // namespace
