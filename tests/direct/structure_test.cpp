// Files with the structure that Windows encoders and media tools write, and
// ffmpeg cannot: built byte by byte, joined with themselves on the direct
// road, and the outputs judged by ffprobe and a test-side header walker.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "asf_builder.h"
#include "asf_fixtures.h"
#include "direct/direct_concatenator.h"
#include "errors/exception.h"
#include "media_helpers.h"
#include "runtime_join.h"
#include "tests/support/debug_capture.h"

namespace wmf_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Every stream of out holds its media objects in `in` twice over: bytes and
// extension data unchanged, in order; the second copy later than the first.
void ExpectPacketsTwice(const std::string& in, const std::string& out) {
    auto a = WalkObjects(ReadAll(in)), b = WalkObjects(ReadAll(out));
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (auto& [stream, list] : a) {
        const auto& got = b[stream];
        ASSERT_EQ(got.size(), 2 * list.size()) << "stream " << stream;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, list[i % list.size()].data) << "stream " << stream << " object " << i;
            EXPECT_EQ(got[i].extensions, list[i % list.size()].extensions) << "stream " << stream << " object " << i;
        }
        if (!list.empty()) {
            EXPECT_GT(got[list.size()].timeMs, got[list.size() - 1].timeMs) << "stream " << stream;
        }
    }
}

std::vector<HeaderObject> Objects(const std::string& path, const GUID& id) {
    std::vector<HeaderObject> out;
    for (HeaderObject& o : WalkHeader(ReadAll(path)))
        if (o.id == id) out.push_back(std::move(o));
    return out;
}

std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

// An exclusion object's body: type GUID, WORD count, WORD stream numbers.
std::vector<std::uint16_t> ExclusionStreams(const HeaderObject& o) {
    std::vector<std::uint16_t> streams;
    for (std::uint16_t i = 0; i < Word(o.body, 16); ++i) streams.push_back(Word(o.body, 18 + 2 * i));
    return streams;
}

bool TypeIs(const HeaderObject& o, const GUID& type) {
    Builder b;
    b.guid(type);
    return o.body.size() >= 16 && std::equal(b.b.begin(), b.b.end(), o.body.begin());
}

// The stream numbers of Stream Properties Objects directly in the header.
std::vector<std::uint16_t> TopLevelStreams(const std::string& path) {
    std::vector<std::uint16_t> n;
    for (const HeaderObject& o : Objects(path, guids::streamProperties))
        if (!o.bInExtension) n.push_back(Word(o.body, 48) & 0x7F);
    return n;
}

class Structure : public ::testing::Test {
protected:
    std::string Make(const FileDef& def) {
        const std::string path = dir.File("in.asf");
        WriteAll(path, BuildFile(def));
        return path;
    }
    std::string JoinWithItself(const std::string& in) {
        const std::string out = dir.File("out.asf");
        auto e = Join({in, in}, out);
        EXPECT_FALSE(e.has_value()) << e->m_sMessage;
        return out;
    }
    TempDir dir;
};

FileDef FiveLanguages() {
    FileDef def;
    def.languages = {"en-us", "fr", "de", "ja", "pt-br"};
    for (std::uint16_t n = 1; n <= 5; ++n) {
        StreamDef s;
        s.number = n;
        s.type = guids::audioMedia;
        s.typeSpecific = WaveFormat(0x161, 4000, 100);
        s.bOnlyInExtended = n >= 2;
        s.languageIndex = static_cast<std::uint16_t>(n - 1);
        if (n == 1) {
            s.name = "English";
            s.secondName = "Anglais";
        }
        def.streams.push_back(s);
    }
    def.exclusions = {{guids::mutexLanguage, true, {1, 2, 3, 4, 5}}};
    def.samples = Samples({1, 2, 3, 4, 5});
    return def;
}

TEST_F(Structure, FiveLanguagesKeepTheirOrderAndTheirExclusion) {
    const std::string in = Make(FiveLanguages());
    const std::string out = JoinWithItself(in);
    // ffprobe names the languages in its own codes, and lists the streams
    // hidden in Extended Stream Properties first.
    auto languages = [](const std::string& path) {
        return Lines(wmf_test::Run("ffprobe -v error -show_entries stream=codec_type:stream_tags=language -of csv=p=0 " +
                                   Quote(path)));
    };
    EXPECT_EQ(languages(in), (std::vector<std::string>{"audio,fre", "audio,ger", "audio,jpn", "audio,por", "audio,eng"}));
    EXPECT_EQ(languages(out), languages(in));
    ExpectPacketsTwice(in, out);

    auto lists = Objects(out, guids::languageList);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].body, Objects(in, guids::languageList).at(0).body);
    auto exclusions = Objects(out, guids::advancedMutualExclusion);
    ASSERT_EQ(exclusions.size(), 1u);
    EXPECT_TRUE(TypeIs(exclusions[0], guids::mutexLanguage));
    EXPECT_EQ(ExclusionStreams(exclusions[0]), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    // Stream 1 keeps both its names, each with its language.
    auto names = [](const std::string& path) {
        const Bytes esp = Objects(path, guids::extendedStreamProperties).at(0).body;
        std::size_t end = 64;
        for (std::uint16_t i = 0; i < Word(esp, 60); ++i) end += 4 + Word(esp, end + 2);
        Bytes b;  // the name count, then the names
        for (std::size_t i = 60; i < end; ++i)
            if (i < 62 || i >= 64) b.push_back(esp.at(i));
        return b;
    };
    EXPECT_EQ(names(out), names(in));
    EXPECT_EQ(Word(names(in), 0), 2);
    // Streams 2 to 5 stay hidden inside their Extended Stream Properties.
    EXPECT_EQ(TopLevelStreams(out), std::vector<std::uint16_t>{1});
}

// Streams match by media type alone: a second input that differs only in
// its languages and has no exclusion joins, and the output keeps the first
// input's structure.
TEST_F(Structure, LanguagesAndExclusionsDoNotStopTheMatch) {
    const std::string first = Make(FiveLanguages());
    FileDef other = FiveLanguages();
    other.languages = {"sv", "nl", "it", "ko", "es"};
    other.exclusions.clear();
    const std::string second = dir.File("second.asf");
    WriteAll(second, BuildFile(other));
    const std::string out = dir.File("out.asf");
    auto e = Join({first, second}, out);
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    EXPECT_EQ(Objects(out, guids::languageList).at(0).body, Objects(first, guids::languageList).at(0).body);
    ASSERT_EQ(Objects(out, guids::advancedMutualExclusion).size(), 1u);
    EXPECT_EQ(ExclusionStreams(Objects(out, guids::advancedMutualExclusion)[0]), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    auto a = WalkObjects(ReadAll(first)), b = WalkObjects(ReadAll(second)), c = WalkObjects(ReadAll(out));
    for (auto& [stream, list] : a) {
        ASSERT_EQ(c[stream].size(), list.size() + b[stream].size()) << "stream " << stream;
        EXPECT_EQ(c[stream].back().data, b[stream].back().data) << "stream " << stream;
    }
}

// A stream of a type no ASF writer knows cannot be copied: the writer
// refuses the profile and says which stream and why.
TEST_F(Structure, UnknownStreamTypeIsRefusedNamingTheStream) {
    FileDef def;
    def.streams = {Stream(1, guids::audioMedia, WaveFormat(0x161, 4000, 100)),
                   Stream(2, GUID{0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, Fill(8, 1))};
    def.samples = Samples({1, 2});
    const std::string in = Make(def);
    rk::testsupport::DebugCapture debug;
    auto e = Join({in, in}, dir.File("out.asf"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->m_sMessage.substr(0, e->m_sMessage.find('\n')), "m_pWriter->SetProfile(m_pProfiles[0])");
    EXPECT_EQ(e->m_hr, NS_E_INVALID_PROFILE);
    EXPECT_NE(debug.Text().find("stream 2 of the profile cannot be written"), std::string::npos) << debug.Text();
}

// The header objects of one kind in out: as many as in the input, with the
// same bodies.
void ExpectSameObjects(const std::string& in, const std::string& out, const GUID& id) {
    auto a = Objects(in, id), b = Objects(out, id);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].body, a[i].body) << i;
        EXPECT_EQ(b[i].bInExtension, a[i].bInExtension) << i;
    }
}

// The payload extension systems of an Extended Stream Properties body: the
// bytes after its names, up to a nested Stream Properties Object.
Bytes ExtensionSystems(const Bytes& esp) {
    std::size_t at = 64;
    for (std::uint16_t i = 0; i < Word(esp, 60); ++i) at += 4 + Word(esp, at + 2);
    const std::size_t begin = at;
    for (std::uint16_t i = 0; i < Word(esp, 62); ++i) {
        const std::size_t cbInfo = esp.at(at + 18) | (esp.at(at + 19) << 8) | (esp.at(at + 20) << 16) | (esp.at(at + 21) << 24);
        at += 22 + cbInfo;
    }
    return Bytes(esp.begin() + static_cast<std::ptrdiff_t>(begin), esp.begin() + static_cast<std::ptrdiff_t>(at));
}

struct StructureCase {
    const char* name;
    FileDef (*make)();
    void (*check)(const std::string& in, const std::string& out);
};
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

class StructureJoin : public Structure, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(StructureJoin, JoinsWithItselfOnTheDirectRoad) {
    const std::string in = Make(GetParam().make());
    const std::string out = JoinWithItself(in);
    EXPECT_EQ(TopLevelStreams(out), TopLevelStreams(in));
    GetParam().check(in, out);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StructureJoin,
    ::testing::Values(
        // Two video bit rates tied by the Header Object's own exclusion, audio beside them.
        StructureCase{"BitrateMutualExclusion",
                      [] {
                          FileDef def;
                          def.streams = {Stream(1, guids::videoMedia, VideoFormat(160, 120)),
                                         Stream(2, guids::videoMedia, VideoFormat(320, 240)),
                                         Stream(3, guids::audioMedia, WaveFormat(0x161, 4000, 100))};
                          def.exclusions = {{guids::mutexBitrate, false, {1, 2}}};
                          def.priorities = {3, 1, 2};
                          def.sharing = {1, 2};
                          def.samples = Samples({1, 2, 3});
                          return def;
                      },
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          ExpectSameObjects(in, out, guids::bitrateMutualExclusion);
                          ExpectSameObjects(in, out, guids::streamPrioritization);
                          ExpectSameObjects(in, out, guids::bandwidthSharing);
                          EXPECT_TRUE(Objects(out, guids::advancedMutualExclusion).empty());
                      }},
        // Two audio bit rates as an advanced exclusion.
        StructureCase{"AdvancedBitrateExclusion",
                      [] {
                          FileDef def;
                          def.streams = {Stream(1, guids::audioMedia, WaveFormat(0x161, 4000, 100)),
                                         Stream(2, guids::audioMedia, WaveFormat(0x161, 8000, 200))};
                          def.exclusions = {{guids::mutexBitrate, true, {1, 2}}};
                          def.samples = Samples({1, 2});
                          return def;
                      },
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          ExpectSameObjects(in, out, guids::advancedMutualExclusion);
                          EXPECT_TRUE(Objects(out, guids::bitrateMutualExclusion).empty());
                      }},
        // A variable-bit-rate video stream: its peak bucket stays.
        StructureCase{"VariableBitRatePeak",
                      [] {
                          FileDef def;
                          def.streams = {Stream(1, guids::videoMedia, VideoFormat(160, 120)),
                                         Stream(2, guids::audioMedia, WaveFormat(0x161, 4000, 100))};
                          def.streams[0].peakBitrate = 300000;
                          def.streams[0].peakBufferMs = 400;
                          def.samples = Samples({1, 2});
                          return def;
                      },
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          auto peak = [](const std::string& path) {
                              const Bytes esp = Objects(path, guids::extendedStreamProperties).at(0).body;
                              return Bytes(esp.begin() + 28, esp.begin() + 36);  // alternate bit rate and buffer
                          };
                          EXPECT_EQ(peak(out), peak(in));
                      }},
        // A binary-media stream known only from its Extended Stream Properties.
        StructureCase{"BinaryMediaOnlyInExtendedProperties",
                      BinaryMediaOnlyInExtendedProperties,
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          auto esp = Objects(out, guids::extendedStreamProperties);
                          ASSERT_EQ(esp.size(), 2u);
                          // Stream 2's Stream Properties ride inside its Extended Stream Properties, as given.
                          auto nested = Objects(in, guids::extendedStreamProperties).at(1).body;
                          const Bytes tail(nested.end() - 24 - 54 - 60, nested.end());
                          EXPECT_TRUE(std::search(esp[1].body.begin(), esp[1].body.end(), tail.begin(), tail.end()) !=
                                      esp[1].body.end());
                      }},
        // A JFIF image stream beside MP3 audio.
        StructureCase{"JfifImageAndMp3",
                      JfifImageAndMp3,
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          const std::string types = "ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 ";
                          EXPECT_EQ(wmf_test::Run(types + Quote(out)), wmf_test::Run(types + Quote(in)));
                      }},
        // Per-sample data of two payload extension systems: the sample
        // duration and a variable-size one of an application's own.
        StructureCase{"PayloadExtensions",
                      [] {
                          FileDef def;
                          StreamDef audio = Stream(1, guids::audioMedia, WaveFormat(0x161, 4000, 100));
                          audio.extensions = {{guids::extSampleDuration, 2},
                                              {GUID{0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, 0xFFFF}};
                          audio.name = "Commentary";
                          def.streams = {audio, Stream(2, guids::videoMedia, VideoFormat(160, 120))};
                          def.samples = Samples({1, 2});
                          for (SampleDef& x : def.samples) {
                              if (x.stream != 1) continue;
                              Builder e;
                              e.u16(250).u16(3).u8('X').u8(x.timeMs / 250).u8('!');
                              x.extensions = e.b;
                          }
                          return def;
                      },
                      [](const std::string& in, const std::string& out) {
                          ExpectPacketsTwice(in, out);
                          auto a = Objects(in, guids::extendedStreamProperties), b = Objects(out, guids::extendedStreamProperties);
                          ASSERT_EQ(b.size(), a.size());
                          EXPECT_EQ(ExtensionSystems(b[0].body), ExtensionSystems(a[0].body));
                      }},
        // A broadcast capture that stopped at once: a command stream, no packets.
        StructureCase{"CommandStreamWithoutPackets",
                      CommandStreamWithoutPackets,
                      [](const std::string&, const std::string& out) {
                          EXPECT_TRUE(FramePackets(out).empty());
                          const std::string types = wmf_test::Run(
                              "ffprobe -v error -show_entries stream=index -of csv=p=0 " + Quote(out));
                          EXPECT_EQ(Lines(types), (std::vector<std::string>{"0", "1"}));
                          EXPECT_EQ(Objects(out, guids::streamProperties).size(), 2u);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
