// Inputs whose video or sound is in trouble, among ordinary clips, through
// the whole tool's recompression road: a one-picture clip that decodes to
// RGB at an odd size, one without a stated length, damaged samples and
// packets, an unknown FOURCC or format tag. Each part of the output must
// show its own input as ffmpeg decodes it from the start, whatever came
// before it, and each substitution must be named on standard error (only
// then). ffmpeg makes the clips; a small patcher below changes the
// structures ffmpeg writes correctly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "asf_builder.h"
#include "tests/recompress/recompress_fixture.h"
#include "tests/support/expect_parts.h"
#include "tests/support/support.h"

namespace {

using rk::testsupport::ProbeDuration;
using rk::testsupport::Quote;
using rk::testsupport::ReadAll;
using rk::testsupport::RunCaptured;
using rk::testsupport::RunResult;
using Bytes = std::vector<unsigned char>;

// ---- Test-side patcher of ffmpeg's ASF files ----------------------------
// Field layouts from the file format: the Header Object (GUID, size, count,
// two reserved bytes) holds the File Properties and Stream Properties
// Objects; the Data Object (GUID, size, file ID, packet count, reserved
// WORD) holds packets of the File Properties' packet size.

Bytes Guid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d) {
    Bytes g;
    for (int i = 0; i < 4; ++i) g.push_back(static_cast<unsigned char>(a >> (8 * i)));
    for (int i = 0; i < 2; ++i) g.push_back(static_cast<unsigned char>(b >> (8 * i)));
    for (int i = 0; i < 2; ++i) g.push_back(static_cast<unsigned char>(c >> (8 * i)));
    for (int i = 7; i >= 0; --i) g.push_back(static_cast<unsigned char>(d >> (8 * i)));
    return g;
}
const Bytes kFileProperties = Guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
const Bytes kStreamProperties = Guid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365);
const Bytes kVideoMedia = Guid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442B);
const Bytes kAudioMedia = Guid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD00805F5C442B);

std::uint64_t Le(const Bytes& b, size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

bool Is(const Bytes& b, size_t at, const Bytes& guid) { return std::equal(guid.begin(), guid.end(), b.begin() + at); }

struct Layout {
    size_t headerEnd = 0;
    size_t fileProperties = 0;  // body offsets
    std::vector<size_t> streams;
    std::uint32_t packetSize = 0;
};

Layout Walk(const Bytes& f) {
    Layout l;
    l.headerEnd = static_cast<size_t>(Le(f, 16, 8));
    for (size_t at = 30; at + 24 <= l.headerEnd;) {
        const size_t size = static_cast<size_t>(Le(f, at + 16, 8));
        if (size < 24) break;
        if (Is(f, at, kFileProperties)) l.fileProperties = at + 24;
        if (Is(f, at, kStreamProperties)) l.streams.push_back(at + 24);
        at += size;
    }
    if (l.fileProperties) l.packetSize = static_cast<std::uint32_t>(Le(f, l.fileProperties + 68, 4));
    return l;
}

// The type-specific data of a Stream Properties body: after the stream and
// error-correction types, time offset, two lengths, flags and reserved.
size_t TypeSpecific(size_t body) { return body + 16 + 16 + 8 + 4 + 4 + 2 + 4; }

using Patch = std::function<void(Bytes&, const Layout&)>;

// The video stream's compression (BITMAPINFOHEADER after width, height,
// flags and format size) becomes an unknown FOURCC.
void UnknownFourCC(Bytes& f, const Layout& l) {
    for (size_t s : l.streams)
        if (Is(f, s, kVideoMedia)) std::memcpy(&f[TypeSpecific(s) + 11 + 16], "QQQQ", 4);
}

// The audio stream's WAVEFORMATEX format tag becomes an unknown one.
void UnknownTag(Bytes& f, const Layout& l) {
    for (size_t s : l.streams)
        if (Is(f, s, kAudioMedia)) f[TypeSpecific(s)] = 0x77, f[TypeSpecific(s) + 1] = 0x77;
}

// No play or send duration in the File Properties.
void NoDuration(Bytes& f, const Layout& l) {
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(l.fileProperties + 40), 16, 0);
}

// Every `step`-th packet gets an impossible first byte run (error
// correction flags and length types no packet can have).
Patch DamagePackets(size_t step) {
    return [step](Bytes& f, const Layout& l) {
        size_t n = 0;
        for (size_t at = l.headerEnd + 50; l.packetSize && at + l.packetSize <= f.size(); at += l.packetSize, ++n)
            if (n % step == 0) std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), 16, 0xFF);
    };
}

// The file cut 1000 bytes short: its last packets, and with them the end
// of a media object begun before them, are gone, and so is the trust in
// the Data Object's size.
void CutShort(Bytes& f, const Layout&) { f.resize(f.size() - 1000); }

// Bytes in the middle of some packets, past their payload headers, are
// overwritten: samples the decoder rejects or misreads.
void ScrambleSamples(Bytes& f, const Layout& l) {
    size_t n = 0;
    for (size_t at = l.headerEnd + 50; l.packetSize && at + l.packetSize <= f.size(); at += l.packetSize, ++n)
        if (n % 4 == 1)
            for (size_t i = l.packetSize / 2; i < l.packetSize / 2 + 64; ++i) f[at + i] = static_cast<unsigned char>(i * 37);
}

// The file rebuilt by the test-side builder (one sample a packet, in time
// order) from its own streams and objects, which `edit` then changes.
bool Rebuild(const std::string& in, const std::string& out, const std::function<void(wmf_test::FileDef&)>& edit) {
    using namespace wmf_test;
    const Bytes f = ReadAll(in);
    FileDef def;
    def.packetSize = 16384;
    for (const HeaderObject& h : WalkHeader(f)) {
        if (h.id == guids::fileProperties && h.body.size() >= 64) def.prerollMs = static_cast<std::uint32_t>(Le(h.body, 56, 4));
        if (h.id != guids::streamProperties || h.body.size() < 54) continue;
        StreamDef s;
        std::memcpy(&s.type, h.body.data(), sizeof s.type);
        const size_t length = static_cast<size_t>(Le(h.body, 40, 4));
        s.number = static_cast<std::uint16_t>(Le(h.body, 48, 2) & 0x7F);
        s.typeSpecific.assign(h.body.begin() + 54, h.body.begin() + 54 + static_cast<std::ptrdiff_t>(length));
        def.streams.push_back(s);
    }
    for (auto& [stream, objects] : WalkObjects(f))
        for (const WalkedObject& o : objects)
            def.samples.push_back(SampleDef{static_cast<std::uint16_t>(stream), o.timeMs - def.prerollMs, o.data, {}, true});
    if (def.streams.empty() || def.samples.empty()) return false;
    std::stable_sort(def.samples.begin(), def.samples.end(),
                     [](const SampleDef& a, const SampleDef& b) { return a.timeMs < b.timeMs; });
    edit(def);
    rk::testsupport::WriteAll(out, BuildFile(def));
    return true;
}

bool IsVideo(const wmf_test::FileDef& def, std::uint16_t stream) {
    return std::any_of(def.streams.begin(), def.streams.end(), [stream](const wmf_test::StreamDef& s) {
        return s.number == stream && s.type == wmf_test::guids::videoMedia;
    });
}

// Every tenth video sample after the first cut to three zero bytes: a
// picture header the decoder rejects. Only the first video sample is
// flagged a key frame, as the pictures between key frames are unknown here.
void RejectSamples(wmf_test::FileDef& def) {
    size_t n = 0;
    for (wmf_test::SampleDef& sample : def.samples) {
        if (!IsVideo(def, sample.stream)) continue;
        sample.bKey = n == 0;
        if (n % 10 == 5) sample.data.assign(3, 0);
        ++n;
    }
}

// The video stream's Extended Stream Properties give a frame time of one
// second (ffmpeg writes none), so that a lone picture has a length.
void FrameTimeOfASecond(wmf_test::FileDef& def) {
    for (wmf_test::StreamDef& s : def.streams)
        if (s.type == wmf_test::guids::videoMedia) s.frameTime = 10000000;
}

bool PatchFile(const std::string& in, const std::string& out, const Patch& patch) {
    Bytes f = ReadAll(in);
    if (f.size() < 100) return false;
    const Layout l = Walk(f);
    if (!l.fileProperties || l.streams.empty()) return false;
    patch(f, l);
    rk::testsupport::WriteAll(out, f);
    return true;
}

// ---- Fixtures -------------------------------------------------------------

struct Clips {
    rk::testsupport::Inputs& in = rk::testsupport::SharedInputs();
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = in.dir / name;
        if (!in.path.count(name) && rk::testsupport::MakeMedia(args, path)) in.path[name] = path;
        return in.path.count(name) ? path : "";
    }
    std::string Patched(const std::string& name, const std::string& from, const Patch& patch) {
        const std::string path = in.dir / name;
        if (!in.path.count(name) && !from.empty() && PatchFile(from, path, patch)) in.path[name] = path;
        return in.path.count(name) ? path : "";
    }
    std::string Rebuilt(const std::string& name, const std::string& from, const std::function<void(wmf_test::FileDef&)>& edit) {
        const std::string path = in.dir / name;
        if (!in.path.count(name) && !from.empty() && Rebuild(from, path, edit)) in.path[name] = path;
        return in.path.count(name) ? path : "";
    }
    // The length of an input as ffprobe gives it, or for a fixture that
    // states none to ffprobe, the length it was made with.
    double Length(const std::string& name) {
        if (name == "timedStill.wmv") return 1.0;
        return ProbeDuration(Get(name));
    }
    std::string Get(const std::string& name) {
        if (name == "a.wmv" || name == "b.wmv" || name == "c.wma" || name == "d.wmv") return in.path[name];
        // One picture of the test pattern at an odd size, in codecs that
        // decode to RGB (png: rgb24, zmbv: bgr0), with a second of sound
        // that the picture must last through.
        if (name == "png1.wmv")
            return Make(name, "-f lavfi -i testsrc=size=501x57:rate=1:duration=1 -f lavfi -i sine=frequency=500:sample_rate=22050:"
                              "duration=1 -c:v png -c:a wmav2");
        if (name == "zmbv1.wmv")
            return Make(name, "-f lavfi -i testsrc2=size=501x57:rate=1:duration=1 -f lavfi -i sine=frequency=700:sample_rate=22050:"
                              "duration=1 -c:v zmbv -pix_fmt bgr24 -c:a wmav2");
        // One picture, no sound and no length in the header.
        if (name == "still.wmv")
            return Patched(name,
                           Make("still-src.wmv", "-f lavfi -i testsrc=size=501x57:rate=25 -frames:v 1 -c:v png"),
                           NoDuration);
        // The same with a frame time of a second in its header: it lasts that.
        if (name == "timedStill.wmv")
            return Patched(name,
                           Rebuilt("timedStill-src.wmv",
                                   Make("still1-src.wmv", "-f lavfi -i testsrc=size=501x57:rate=1 -frames:v 1 -c:v png"),
                                   FrameTimeOfASecond),
                           NoDuration);
        if (name == "scrambled.wmv") return Patched(name, in.path["long1.wmv"], ScrambleSamples);
        if (name == "rejected.wmv") return Rebuilt(name, in.path["long1.wmv"], RejectSamples);
        if (name == "cut.wmv") return Patched(name, in.path["a.wmv"], CutShort);
        if (name == "fourcc.wmv") return Patched(name, in.path["a.wmv"], UnknownFourCC);
        if (name == "tag.wmv") return Patched(name, in.path["a.wmv"], UnknownTag);
        if (name == "damaged.wmv") return Patched(name, in.path["a.wmv"], DamagePackets(1));
        if (name == "someDamage.wmv") return Patched(name, in.path["long1.wmv"], DamagePackets(4));
        return "";
    }
};

struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<size_t> loose;          // parts whose own trouble is not compared
    std::vector<std::string> warnings;  // expected in standard error, each naming its input
    std::vector<std::string> notes;     // expected in the debugger output
};

const Case kCases[] = {
    {"rgb_picture_first", {"png1.wmv", "a.wmv", "b.wmv"}, {}, {}, {}},
    {"rgb_picture_between", {"a.wmv", "png1.wmv", "b.wmv"}, {}, {}, {}},
    {"rgb_picture_last", {"a.wmv", "b.wmv", "zmbv1.wmv"}, {}, {}, {}},
    {"bgr_picture_first", {"zmbv1.wmv", "d.wmv", "a.wmv"}, {}, {}, {}},
    {"picture_without_length_first", {"still.wmv", "a.wmv", "b.wmv"}, {0}, {}, {"its length, 0.000 s, comes from its samples"}},
    {"picture_without_length_between", {"a.wmv", "still.wmv", "b.wmv"}, {1}, {}, {}},
    // With a frame time in its header, a lone picture lasts that and shows.
    {"timed_picture_first", {"timedStill.wmv", "a.wmv", "b.wmv"}, {}, {}, {"its length, 1.000 s, comes from its samples"}},
    {"timed_picture_between", {"a.wmv", "timedStill.wmv", "b.wmv"}, {}, {}, {}},
    {"timed_picture_last", {"a.wmv", "b.wmv", "timedStill.wmv"}, {}, {}, {}},
    {"scrambled_samples", {"scrambled.wmv", "a.wmv", "b.wmv"}, {0}, {}, {}},
    {"rejected_samples", {"rejected.wmv", "b.wmv", "a.wmv"}, {0}, {}, {"dropped as damaged"}},
    // ffprobe gives the cut file no length, so its parts are not compared.
    {"cut_short",
     {"cut.wmv", "b.wmv"},
     {0, 1},
     {},
     {"the last sample of stream 1 is cut short by the end of the file and dropped", "comes from its samples"}},
    {"unknown_fourcc", {"fourcc.wmv", "b.wmv", "a.wmv"}, {}, {"video stream 1 (FOURCC 'QQQQ') cannot be decoded; its part is black"},
     {"No decoder"}},
    {"unknown_tag", {"b.wmv", "tag.wmv", "a.wmv"}, {}, {"audio stream 2 (format tag 0x7777) cannot be decoded; its part is silent"}, {}},
    {"all_damaged", {"a.wmv", "damaged.wmv", "b.wmv"}, {}, {"of its packets are damaged; it contributes nothing"}, {}},
    {"some_damage", {"someDamage.wmv", "a.wmv"}, {0}, {"packets are damaged and were skipped"}, {}},
    // Clean joins, one with an input that really has no video: no warning.
    {"clean", {"a.wmv", "b.wmv", "d.wmv"}, {}, {}, {}},
    {"clean_with_sound_only", {"a.wmv", "c.wma", "b.wmv"}, {}, {}, {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ClipTrouble : public ::testing::TestWithParam<Case> {};

TEST_P(ClipTrouble, EachPartShowsItsOwnInputAndEverySubstitutionIsNamed) {
    const Case& c = GetParam();
    Clips clips;
    std::vector<std::string> inputs;
    std::vector<double> lengths;
    std::string words;
    for (const std::string& name : c.inputs) {
        inputs.push_back(clips.Get(name));
        lengths.push_back(clips.Length(name));
        ASSERT_FALSE(inputs.back().empty()) << name;
        words += " " + Quote(inputs.back());
    }
    const std::string out = clips.in.dir / (std::string(c.name) + ".out.wmv");
    // The warnings stand whether or not the debugger output is mirrored:
    // once without it, and once with it for the notes.
    RunResult plain = RunCaptured(rk::testsupport::ToolPath() + " " + Quote(out) + words, out);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.err.find("Attempting recompression...\n"), std::string::npos) << plain.err;
    EXPECT_EQ(Count(plain.err, "warning: "), c.warnings.size()) << plain.err;
    for (const std::string& w : c.warnings) {
        const size_t at = plain.err.find(w);
        ASSERT_NE(at, std::string::npos) << w << "\n" << plain.err;
        // The line begins with the input's name as given.
        const size_t line = plain.err.rfind('\n', at) + 1;
        EXPECT_EQ(plain.err.compare(line, 9, "warning: "), 0) << plain.err;
    }
    // A lone picture lasts through its part; the parts in trouble are
    // allowed more loss than a clean recompression.
    rk::testsupport::ExpectPartsMatchInputs(out, inputs, {.limit = 20, .lengths = lengths, .bHoldLast = true, .skip = c.loose});

    RunResult debug = RunCaptured("REELKNIT_DEBUG=1 " + rk::testsupport::ToolPath() + " " + Quote(out) + words, out);
    ASSERT_EQ(debug.status, 0) << debug.err;
    for (const std::string& n : c.notes) EXPECT_NE(debug.err.find(n), std::string::npos) << n << "\n" << debug.err;
    // Each warning still once: the debugger output has it too, but its
    // mirror on standard error leaves out what standard error has already.
    for (const std::string& w : c.warnings) EXPECT_EQ(Count(debug.err, w), 1u) << w << "\n" << debug.err;
    EXPECT_EQ(Count(debug.err, "debug: warning: "), 0u) << debug.err;
}

// The direct road reads the same files: an input that gave nothing, or lost
// much to damage, is named there too, once; a clean join says nothing.
TEST(DamageOnTheDirectRoad, IsNamedOnceAndACleanJoinSaysNothing) {
    Clips clips;
    const std::string a = clips.Get("a.wmv"), damaged = clips.Get("damaged.wmv");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(damaged.empty());
    const std::string out = clips.in.dir / "direct_damage.out.wmv";
    RunResult r = RunCaptured(rk::testsupport::ToolPath() + " " + Quote(out) + " " + Quote(a) + " " + Quote(damaged), out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Attempting recompression"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "warning: "), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "warning: " + damaged + ": all "), 1u) << r.err;
    RunResult clean = RunCaptured(rk::testsupport::ToolPath() + " " + Quote(out) + " " + Quote(a) + " " + Quote(a), out);
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err.find("warning"), std::string::npos) << clean.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipTrouble, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
