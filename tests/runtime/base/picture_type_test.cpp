// Picture types from the codecs' own headers: hand-made headers for each
// syntax, and every packet of clips that ffmpeg encodes, whose key-frame
// flags (set by ffmpeg's encoders, not by the reader under test) must agree.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/mediatypes.h"
#include "runtime/base/picture_type.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/shell.h"

namespace rk::base {
namespace {

using Bytes = std::vector<BYTE>;

GUID Sub(DWORD fourcc) { return MediaSubtypeFromFourCC(fourcc); }

// A simple or main profile sequence header: profile, RANGERED, MAXBFRAMES
// and FINTERPFLAG set as given, the other fields plain.
Bytes Wmv9Sequence(unsigned profile, bool rangeRed, unsigned maxB, bool interp, bool sprite = false) {
    // The profile fills the top two bits, so only 0 to 3 fit, and the sprite flag is bit 28.
    // Profile 1 with nothing else set gives 0x49F00000, the same with maxB 2 gives 0x49F00020, and
    // profile 0 with rangeRed and interp gives 0x09F00082.
    std::uint32_t v = (profile << 30) | (sprite ? 1u << 28 : 0u) | (4u << 25) | (0x1Fu << 20);  // rate hints
    v |= (rangeRed ? 1u : 0u) << 7;
    // The mask keeps the value in bits 4 to 6; a larger maxB would otherwise spill into the
    // rangeRed flag at bit 7.
    v |= (maxB & 7u) << 4;
    v |= (interp ? 1u : 0u) << 1;
    // Most significant byte first, whatever the machine's own order, so that the profile leads the
    // first byte: 0x49F00000 becomes 49 F0 00 00.
    return {static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
}

TEST(PictureHeaders, EachSyntaxTellsIntraFromInter) {
    // The WMV9 picture header has no fixed layout: these sequence headers decide which fields
    // precede the type and how long the type is, so the same sample byte can mean different things
    // under each of them.
    const Bytes plain = Wmv9Sequence(1, false, 0, false), withB = Wmv9Sequence(1, false, 2, false);
    const Bytes both = Wmv9Sequence(0, true, 0, true);
    // The type is read from the top bits down. For WMV9, 0xC0 under plain is count 11, type 0:
    // intra. With B pictures the type may take two bits: 0x10 is count 00, type 01, intra, while
    // 0x20 is inter from its single 1. With all fields, 0xF0 is 1, 11, 1, then type 0. The byte
    // 0x7F shows why the codec matters: DIV3 reads two bits, 01, as inter, but WMV8 reads one bit,
    // 0, as intra.
    struct Case {
        const char* name;
        DWORD fourcc;
        Bytes extra;
        Bytes sample;
        PictureKind kind;
    } cases[] = {
        {"MS-MPEG4 v1 intra", MAKEFOURCC('M', 'P', 'G', '4'), {}, {0x00, 0x00, 0x01, 0x00, 0x08, 0x3F}, PictureKind::Intra},
        // start code, frame number 00001, type 01
        {"MS-MPEG4 v1 inter", MAKEFOURCC('M', 'P', 'G', '4'), {}, {0x00, 0x00, 0x01, 0x00, 0x0A, 0x3F}, PictureKind::Inter},
        {"MS-MPEG4 v1 without start code", MAKEFOURCC('M', 'P', 'G', '4'), {}, {0x00, 0x00, 0x02, 0x00, 0x08}, PictureKind::Unknown},
        {"MS-MPEG4 v2 intra", MAKEFOURCC('M', 'P', '4', '2'), {}, {0x07, 0x75}, PictureKind::Intra},
        {"MS-MPEG4 v2 inter", MAKEFOURCC('M', 'P', '4', '2'), {}, {0x45, 0x27}, PictureKind::Inter},
        {"MS-MPEG4 v3 intra", MAKEFOURCC('M', 'P', '4', '3'), {}, {0x3F}, PictureKind::Intra},
        {"MS-MPEG4 v3 as DIV3", MAKEFOURCC('D', 'I', 'V', '3'), {}, {0x7F}, PictureKind::Inter},
        {"MS-MPEG4 v3 in lower case", MAKEFOURCC('d', 'i', 'v', '3'), {}, {0x3F}, PictureKind::Intra},
        {"MS-MPEG4 type 2 is no picture", MAKEFOURCC('M', 'P', '4', '3'), {}, {0x80}, PictureKind::Unknown},
        {"WMV7 inter", MAKEFOURCC('W', 'M', 'V', '1'), {}, {0x40}, PictureKind::Inter},
        {"WMV8 intra", MAKEFOURCC('W', 'M', 'V', '2'), {}, {0x7F}, PictureKind::Intra},
        {"WMV8 inter", MAKEFOURCC('W', 'M', 'V', '2'), {}, {0x80}, PictureKind::Inter},
        {"empty sample", MAKEFOURCC('W', 'M', 'V', '2'), {}, {}, PictureKind::Unknown},
        {"JPEG", MAKEFOURCC('M', 'J', 'P', 'G'), {}, {0xFF, 0xD8}, PictureKind::Intra},
        // frame count 2 bits, then the type
        {"WMV9 intra", MAKEFOURCC('W', 'M', 'V', '3'), plain, {0xC0, 0x00}, PictureKind::Intra},
        {"WMV9 inter", MAKEFOURCC('W', 'M', 'V', '3'), plain, {0xE0, 0x00}, PictureKind::Inter},
        {"WMV9 skipped", MAKEFOURCC('W', 'M', 'V', '3'), plain, {0x00}, PictureKind::Unknown},
        {"WMV9 with B: intra", MAKEFOURCC('W', 'M', 'V', '3'), withB, {0x10, 0x00}, PictureKind::Intra},
        {"WMV9 with B: bidirectional", MAKEFOURCC('W', 'M', 'V', '3'), withB, {0x00, 0x00}, PictureKind::Inter},
        {"WMV9 with B: inter", MAKEFOURCC('W', 'M', 'V', '3'), withB, {0x20, 0x00}, PictureKind::Inter},
        // interpolation bit, frame count, range reduction bit, then the type
        {"WMV9 all fields: intra", MAKEFOURCC('W', 'M', 'V', '3'), both, {0xF0, 0x00}, PictureKind::Intra},
        {"WMV9 all fields: inter", MAKEFOURCC('W', 'M', 'V', '3'), both, {0x08, 0x00}, PictureKind::Inter},
    };
    for (const Case& c : cases) {
        // For returns an empty optional when it cannot read the syntax, so the assertion below has
        // to come before headers is dereferenced.
        const auto headers = PictureHeaders::For(Sub(c.fourcc), c.extra);
        ASSERT_TRUE(headers) << c.name;
        EXPECT_EQ(headers->Kind(c.sample), c.kind) << c.name;
    }
}

// A refusal here is an empty result from For, before there is a sample to look at; Kind's Unknown
// is the separate answer for one sample of a syntax that is supported. The WMV9 rows each break
// one condition: the two bytes 4E F1 begin with profile 01, which is accepted elsewhere, so their
// length is what fails, and the sprite row differs from the accepted plain header only in bit 28.
TEST(PictureHeaders, UnknownCodecsAndUnreadableSequenceHeadersTellNothing) {
    struct Case {
        const char* name;
        GUID subtype;
        Bytes extra;
    } cases[] = {
        {"H.264", Sub(MAKEFOURCC('H', '2', '6', '4')), {}},
        {"WMV9 advanced profile", Sub(MAKEFOURCC('W', 'V', 'C', '1')), {}},
        {"WMV9 without private data", Sub(MAKEFOURCC('W', 'M', 'V', '3')), {}},
        {"WMV9 short private data", Sub(MAKEFOURCC('W', 'M', 'V', '3')), {0x4E, 0xF1}},
        {"WMV9 complex profile", Sub(MAKEFOURCC('W', 'M', 'V', '3')), Wmv9Sequence(2, false, 0, false)},
        {"WMV9 advanced profile in WMV3", Sub(MAKEFOURCC('W', 'M', 'V', '3')), Wmv9Sequence(3, false, 0, false)},
        {"WMV9 sprites", Sub(MAKEFOURCC('W', 'M', 'V', '3')), Wmv9Sequence(1, false, 0, false, true)},
        {"PCM", MEDIASUBTYPE_PCM, {}},
        {"not a FOURCC's subtype", MEDIASUBTYPE_RGB24, {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(PictureHeaders::For(c.subtype, c.extra)) << c.name;
}

TEST(PictureHeaders, ShortSamplesNeverReadPastTheirEnd) {
    // Every sample of up to two bytes, for every syntax: the header is read
    // within the bytes or the answer is Unknown (the sanitizer build checks
    // the reads).
    const std::optional<PictureHeaders> all[] = {
        PictureHeaders::For(Sub(MAKEFOURCC('M', 'P', 'G', '4')), {}),
        PictureHeaders::For(Sub(MAKEFOURCC('M', 'P', '4', '3')), {}),
        PictureHeaders::For(Sub(MAKEFOURCC('W', 'M', 'V', '2')), {}),
        PictureHeaders::For(Sub(MAKEFOURCC('W', 'M', 'V', '3')), Wmv9Sequence(1, true, 3, true)),
    };
    // The WMV9 entry has range reduction, B pictures and interpolation all switched on, so its
    // type sits behind the most optional fields and is the likeliest to run off a short sample.
    for (const auto& headers : all) {
        ASSERT_TRUE(headers);
        // With no bytes at all there is no type bit to read, so each syntax must answer Unknown.
        EXPECT_EQ(headers->Kind({}), PictureKind::Unknown);
        for (unsigned v = 0; v < 0x10000; ++v) {
            const Bytes two = {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
            (void)headers->Kind(std::span<const BYTE>(two).first(v < 0x100 ? 1 : 2));
        }
    }
    // Four bytes of MS-MPEG4 v1 are its start code alone: no type yet.
    EXPECT_EQ(all[0]->Kind(Bytes{0x00, 0x00, 0x01, 0x00}), PictureKind::Unknown);
}

// The first byte of each video packet and whether ffmpeg flagged it key.
std::vector<std::pair<Bytes, bool>> Packets(const std::string& path) {
    // The compact writer puts each packet on one line, its flags and hex dump together, which lets
    // the loop below treat one line as one packet.
    std::istringstream lines(rk::testsupport::Run(
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags,data -show_data -of compact " +
        rk::testsupport::Quote(path)));
    std::vector<std::pair<Bytes, bool>> packets;
    for (std::string line; std::getline(lines, line);) {
        // The data position is that of the dump's first row, found by its zero offset. Lines
        // lacking either field are skipped, so a change in the output's form shows up as a wrong
        // packet count in the caller.
        const size_t flags = line.find("flags="), data = line.find("00000000: ");
        if (flags == std::string::npos || data == std::string::npos) continue;
        // Up to four bytes are kept. That would not reach the type in MS-MPEG4 v1, which comes
        // after a four-byte start code, so a case for that codec would need a longer head.
        Bytes head;
        // Skips the ten characters of the offset, then reads two digits per byte; both bounds keep
        // the substr below inside the line.
        for (size_t at = data + 10; head.size() < 4 && at + 2 <= line.size(); at += 2) {
            // The dump groups its digits by two bytes, as in "3f12 a0b4", so one space may stand
            // before a pair. Where the bytes have run out, a second space follows and fails the
            // digit check.
            if (line[at] == ' ') ++at;
            if (at + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[at])) ||
                !std::isxdigit(static_cast<unsigned char>(line[at + 1])))
                break;  // a shorter packet
            // std::stoi throws on text that is not a number, which the digit check above rules
            // out.
            head.push_back(static_cast<BYTE>(std::stoi(line.substr(at, 2), nullptr, 16)));
        }
        // The flag letters start six characters on, after "flags=", and a key frame's first letter
        // is K.
        packets.emplace_back(head, line[flags + 6] == 'K');
    }
    return packets;
}

TEST(PictureHeaders, AgreeWithFfmpegsEncodersOnEveryPacket) {
    rk::testsupport::TempDir dir;
    // One second at 25 pictures a second gives the 25 packets asserted below, and -g 4 asks for a
    // key frame at least every fourth picture, so that both kinds occur within the short clip.
    const std::string video = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -g 4 ";
    const struct {
        const char* file;
        const char* codec;
        DWORD fourcc;
    } cases[] = {
        {"v2.asf", "msmpeg4v2", MAKEFOURCC('M', 'P', '4', '2')}, {"v3.asf", "msmpeg4", MAKEFOURCC('M', 'P', '4', '3')},
        {"wmv1.wmv", "wmv1", MAKEFOURCC('W', 'M', 'V', '1')},    {"wmv2.wmv", "wmv2", MAKEFOURCC('W', 'M', 'V', '2')},
        {"mjpeg.avi", "mjpeg", MAKEFOURCC('M', 'J', 'P', 'G')},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.file;
        ASSERT_TRUE(rk::testsupport::MakeMedia(video + "-c:v " + c.codec, path)) << c.codec;
        // No private data is passed, as these syntaxes are read without a sequence header. WMV9
        // cannot be added to the list this way: For refuses it when the data is empty.
        const auto headers = PictureHeaders::For(Sub(c.fourcc), {});
        ASSERT_TRUE(headers) << c.codec;
        const auto packets = Packets(path);
        ASSERT_EQ(packets.size(), 25u) << c.codec;
        size_t keys = 0;
        for (size_t n = 0; n < packets.size(); ++n) {
            // A packet without the key flag must be Inter; an answer of Unknown fails too, so the
            // reader has to understand every packet of the clip.
            const PictureKind want = packets[n].second ? PictureKind::Intra : PictureKind::Inter;
            EXPECT_EQ(headers->Kind(packets[n].first), want) << c.codec << " packet " << n;
            keys += packets[n].second;
        }
        // The opening picture alone would give one key frame. Asking for more proves that intra
        // pictures were also recognised in mid-stream.
        EXPECT_GT(keys, 1u) << c.codec;
    }
}

}  // namespace
}  // namespace rk::base
