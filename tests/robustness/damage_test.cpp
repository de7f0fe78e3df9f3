// A table of damaged copies of a WMV+WMA clip and of a WMA, each joined by
// the tool after a clean file on both roads (the direct road after a clip
// of the same encoding, recompression after one of another). Every run ends
// in time, by itself, in one of two ways: status 0 with an output that
// ffmpeg decodes and that lasts no longer than the packets hold, or "Fatal
// Error!" with a nonzero status and no output. The input stays unchanged
// and no temporary file is left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>

#include "tests/robustness/tool_run.h"
#include "tests/support/support.h"

namespace rk::robustness {
namespace {

using namespace rk::testsupport;
using Bytes = std::vector<unsigned char>;

// Where things are in a clean file, found by a small walk of the top-level
// objects and a search for a few header objects' identifiers.
struct Layout {
    std::size_t headerEnd = 0;  // = the Data Object's offset
    std::size_t firstPacket = 0;
    std::size_t packetSize = 0;
    std::size_t dataEnd = 0;
    std::size_t fileProps = 0;
    std::size_t streamProps = 0;
    std::size_t packets() const { return (dataEnd - firstPacket) / packetSize; }
};

std::uint64_t Get(const Bytes& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}
void Put(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::size_t Find(const Bytes& b, const unsigned char (&id)[16]) {
    for (std::size_t i = 0; i + 16 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, id, 16) == 0) return i;
    return 0;
}

Layout Walk(const Bytes& b) {
    // Identifiers in their stored byte order.
    static const unsigned char kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const unsigned char kStreamProps[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    Layout l;
    l.headerEnd = static_cast<std::size_t>(Get(b, 16, 8));
    l.firstPacket = l.headerEnd + 50;
    l.dataEnd = l.headerEnd + static_cast<std::size_t>(Get(b, l.headerEnd + 16, 8));
    l.fileProps = Find(b, kFileProps);
    l.streamProps = Find(b, kStreamProps);
    l.packetSize = static_cast<std::size_t>(Get(b, l.fileProps + 92, 4));
    return l;
}

struct Damage {
    std::string name;
    std::function<void(Bytes&, const Layout&)> apply;
};

void Fill(Bytes& b, std::size_t at, std::size_t n, unsigned char v) {
    for (std::size_t i = at; i < at + n && i < b.size(); ++i) b[i] = v;
}
void Garbage(Bytes& b, std::size_t at, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    for (std::size_t i = at; i < at + n && i < b.size(); ++i) b[i] = static_cast<unsigned char>(rng());
}

std::vector<Damage> Damages() {
    std::vector<Damage> d;
    auto cut = [&d](std::string name, std::function<std::size_t(const Layout&, std::size_t)> at) {
        d.push_back({"cut_" + name, [at](Bytes& b, const Layout& l) { b.resize(std::min(b.size(), at(l, b.size()))); }});
    };
    // Truncation at object boundaries and inside objects and packets.
    cut("empty", [](const Layout&, std::size_t) { return 0; });
    cut("in_header_fields", [](const Layout&, std::size_t) { return 20; });
    cut("mid_header", [](const Layout& l, std::size_t) { return l.headerEnd / 2; });
    cut("at_data_object", [](const Layout& l, std::size_t) { return l.headerEnd; });
    cut("before_packets", [](const Layout& l, std::size_t) { return l.firstPacket; });
    cut("one_packet", [](const Layout& l, std::size_t) { return l.firstPacket + l.packetSize; });
    cut("mid_first_packet", [](const Layout& l, std::size_t) { return l.firstPacket + l.packetSize / 2; });
    cut("mid_data", [](const Layout& l, std::size_t) { return l.firstPacket + l.packets() / 2 * l.packetSize + 37; });
    cut("at_index", [](const Layout& l, std::size_t) { return l.dataEnd; });
    cut("last_byte", [](const Layout&, std::size_t size) { return size - 1; });
    // Flipped header bytes, spread over the header.
    for (int i = 1; i <= 12; ++i)
        d.push_back({"header_flip_" + std::to_string(i), [i](Bytes& b, const Layout& l) { b[l.headerEnd * i / 13] ^= 0xFF; }});
    // Huge size fields.
    d.push_back({"huge_header_size", [](Bytes& b, const Layout&) { Put(b, 16, 1ull << 62, 8); }});
    d.push_back({"huge_first_child", [](Bytes& b, const Layout&) { Put(b, 30 + 16, 1ull << 62, 8); }});
    d.push_back({"huge_data_size", [](Bytes& b, const Layout& l) { Put(b, l.headerEnd + 16, 1ull << 62, 8); }});
    d.push_back({"huge_packet_count", [](Bytes& b, const Layout& l) { Put(b, l.headerEnd + 40, 1ull << 60, 8); }});
    d.push_back({"huge_type_specific", [](Bytes& b, const Layout& l) { Put(b, l.streamProps + 64, 0xFFFFFFFFu, 4); }});
    d.push_back({"huge_play_duration", [](Bytes& b, const Layout& l) { Put(b, l.fileProps + 64, 100'000'000'000'000ull, 8); }});
    d.push_back({"huge_index_size", [](Bytes& b, const Layout& l) {
                     if (l.dataEnd + 24 <= b.size()) Put(b, l.dataEnd + 16, 1ull << 62, 8);
                 }});
    // Runs of garbage, zeros and 0xFF in the packets.
    for (std::size_t n : {300u, 3000u, 10000u}) {
        d.push_back({"garbage_" + std::to_string(n), [n](Bytes& b, const Layout& l) {
                         Garbage(b, l.firstPacket + l.packets() / 3 * l.packetSize + 11, n, static_cast<unsigned>(n));
                     }});
        d.push_back({"zeros_" + std::to_string(n),
                     [n](Bytes& b, const Layout& l) { Fill(b, l.firstPacket + l.packets() / 2 * l.packetSize + 5, n, 0); }});
        d.push_back({"ff_" + std::to_string(n),
                     [n](Bytes& b, const Layout& l) { Fill(b, l.firstPacket + l.packets() / 4 * l.packetSize, n, 0xFF); }});
    }
    // One byte of a packet's header fields set to 0xFF or 0x00: the flags,
    // length types, padding and payload fields of the second packet.
    for (int at : {0, 1, 2, 3, 4, 5, 11, 13, 15, 17}) {
        for (unsigned char v : {0xFF, 0x00}) {
            d.push_back({"packet_byte_" + std::to_string(at) + (v ? "_ff" : "_00"),
                         [at, v](Bytes& b, const Layout& l) { b[l.firstPacket + l.packetSize + at] = v; }});
        }
    }
    // Bit flips anywhere in the packets.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        d.push_back({"bit_flips_" + std::to_string(seed), [seed](Bytes& b, const Layout& l) {
                         std::mt19937 rng(seed);
                         for (int k = 0; k < 12; ++k) b[l.firstPacket + rng() % (l.dataEnd - l.firstPacket)] ^= 1u << (rng() % 8);
                     }});
    }
    return d;
}

// The clips: the damaged one, a clean one of the same encoding (direct road)
// and one of another (recompression road).
struct ClipSet {
    const char* name;
    const char* damaged;
    const char* same;
    const char* other;
};
constexpr const char* kVideo = "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 ";
constexpr const char* kAudio = "-f lavfi -i sine=sample_rate=22050:duration=2 ";
const ClipSet kClips[] = {
    {"wmv", "-c:v wmv2 -c:a wmav2 -b:a 32k", "-c:v wmv2 -c:a wmav2 -b:a 32k", "-c:v wmv1 -c:a wmav2"},
    {"wma", "-c:a wmav2 -b:a 32k", "-c:a wmav2 -b:a 32k", "-c:v wmv1 -c:a wmav1"},
};

struct Variant {
    const ClipSet* clips;
    Damage damage;
};
void PrintTo(const Variant& c, std::ostream* os) { *os << c.clips->name << "_" << c.damage.name; }

std::vector<Variant> Variants() {
    std::vector<Variant> v;
    for (const ClipSet& c : kClips)
        for (const Damage& d : Damages()) v.push_back({&c, d});
    return v;
}

class DamagedJoin : public ::testing::TestWithParam<Variant> {};

// A clip made once per build tree and shared by the table's runs (each runs
// in a process of its own): made under a temporary name, then renamed, so
// runs in parallel never see half a file.
std::string SharedClip(const std::string& name, const std::string& args) {
    const char* root = std::getenv("RK_BINARY_DIR");
    const std::string dir = std::string(root ? root : "/tmp") + "/robustness-clips";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string temp = path + ".part" + std::to_string(::getpid());
    if (!Ffmpeg(args + " -f asf " + Quote(temp))) return "";
    std::filesystem::rename(temp, path);
    return path;
}

double Duration(const std::string& path) {
    const std::string s = Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path));
    return s.empty() ? -1 : std::atof(s.c_str());
}

TEST_P(DamagedJoin, EndsCleanlyOnBothRoads) {
    const Variant& v = GetParam();
    TempDir dir;
    const bool bVideo = std::string(v.clips->name) == "wmv";
    const std::string sources = bVideo ? std::string(kVideo) + kAudio : kAudio;
    const std::string name = v.clips->name;
    const std::string clean = SharedClip(name + "-clean.asf", sources + v.clips->damaged);
    const std::string same = SharedClip(name + "-same.asf", sources + v.clips->same);
    const std::string other = SharedClip(name + "-other.asf", std::string(kVideo) + kAudio + v.clips->other);
    ASSERT_FALSE(clean.empty() || same.empty() || other.empty());
    const std::string damaged = dir.File("damaged." + name);
    Bytes bytes = ReadAll(clean);
    v.damage.apply(bytes, Walk(bytes));
    WriteAll(damaged, bytes);

    for (const std::string& first : {same, other}) {
        SCOPED_TRACE(first);
        const std::string out = dir.File("out.asf");
        std::filesystem::remove(out);
        const ToolResult r = RunTool({"-10", out, first, damaged}, dir.Path(), {.timeoutSeconds = 60});
        ASSERT_FALSE(r.bTimedOut) << "still running after 60 s\n" << r.err;
        ASSERT_FALSE(r.bSignaled) << "died of signal " << r.signal << "\n" << r.err;
        // Damage inside the packets costs only those packets: the join
        // after a clip of the same encoding stays on the direct road.
        const std::string& kind = v.damage.name;
        if (first == same && (kind.rfind("garbage_", 0) == 0 || kind.rfind("zeros_", 0) == 0 || kind.rfind("ff_", 0) == 0)) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("Attempting recompression"), std::string::npos) << r.err;
        }
        if (r.status == 0) {
            int status = -1;
            rk::testsupport::Run("ffmpeg -nostdin -v quiet -i " + Quote(out) + " -f null -", &status);
            EXPECT_EQ(status, 0) << "ffmpeg cannot decode the output\n" << r.err;
            // 2 s of each input (and the whole second the direct road rounds to).
            EXPECT_LE(Duration(out), 5.5) << r.err;
            EXPECT_GT(Duration(out), 0.5) << r.err;
        } else {
            EXPECT_NE(r.err.find("Fatal Error!"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        EXPECT_EQ(ReadAll(damaged), bytes) << "the input changed";
        EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedJoin, ::testing::ValuesIn(Variants()), [](const auto& info) {
    return std::string(info.param.clips->name) + "_" + info.param.damage.name;
});

}  // namespace
}  // namespace rk::robustness
