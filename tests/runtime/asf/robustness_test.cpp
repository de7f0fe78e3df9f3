// Damaged inputs: each gives a failure HRESULT and a message naming what is
// wrong and where, or (for cut data) a clean end; never a crash or a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "runtime/asf/guids.h"
#include "runtime/asf/file_reader.h"
#include "runtime/base/io/file_stamp.h"
#include "test_media.h"
#include "tests/support/debug_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A linear scan that returns the first offset where the 16 bytes occur, or npos. It does not walk
// the object structure, so with several Stream Properties Objects it gives the first one in the
// file.
std::size_t FindGuid(const Bytes& file, const GUID& id) {
    unsigned char g[16];
    std::memcpy(g, &id, 16);  // the test host is little-endian, as the file format
    // Testing i + 16 against the size, not i against size - 16, keeps the unsigned arithmetic from
    // wrapping when the input is shorter than a GUID.
    for (std::size_t i = 0; i + 16 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, g, 16) == 0) return i;
    return std::string::npos;
}

// Overwrites four bytes in place, lowest byte first, so the file keeps its length and all later
// offsets stay valid: the value 100 becomes 64 00 00 00 in hex. The index is not checked, so at +
// 4 must lie within the buffer.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Reads every object; returns the final HRESULT and the count.
HRESULT Drain(rk::asf::Reader& r, int& count) {
    // Counts whole objects until ReadObject returns something other than S_OK. S_FALSE is the
    // regular end and a failure code is an error, so callers check the returned value as well as
    // the count.
    rk::asf::MediaObject o;
    HRESULT hr = S_OK;
    count = 0;
    while ((hr = r.ReadObject(o)) == S_OK) ++count;
    return hr;
}

// Makes one clean clip with video and audio for each test and keeps its bytes, parsed header and
// object count as the reference. Tests damage a copy of m_good and compare the outcome with
// m_header and m_objects.
class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on a clip
        // that opened and read to its end.
        ASSERT_TRUE(asf_test::MakeClip({"both", "wmv2", "wmav2"}, m_dir.File("good.wmv"), 1.0));
        m_good = asf_test::ReadAll(m_dir.File("good.wmv"));
        // A lower bound on the size, so that the cuts and writes at small fixed offsets, such as
        // 16, 20 and 200, fall inside the clip.
        ASSERT_GT(m_good.size(), 4000u);
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(m_dir.File("good.wmv")), S_OK);
        m_header = r.Header();
        ASSERT_EQ(Drain(r, m_objects), S_FALSE);
    }
    std::string Save(const Bytes& b) {
        // The counter gives each saved variant a path of its own (bad0.wmv, bad1.wmv and so on),
        // so no case overwrites the file of an earlier one.
        const std::string path = m_dir.File("bad" + std::to_string(m_n++) + ".wmv");
        asf_test::WriteAll(path, b);
        return path;
    }

    asf_test::TempDir m_dir;
    Bytes m_good;
    rk::asf::FileHeader m_header;
    int m_objects = 0;
    int m_n = 0;
};

// Open fails with a message that names the problem.
TEST_F(DamagedFileTest, OpenFailsWithAClearMessage) {
    const std::size_t fileProps = FindGuid(m_good, rk::asf::kFilePropertiesObject);
    const std::size_t streamProps = FindGuid(m_good, rk::asf::kStreamPropertiesObject);
    // Taken from the clean file's parsed header, this stays right for the damaged copies as long
    // as a case changes bytes in place or cuts after it.
    const std::size_t data = m_header.dataObjectOffset;
    // Without this check a missing object would go unnoticed: npos + 16 wraps round to 15, and the
    // damage would land near the start of the file.
    ASSERT_NE(fileProps, std::string::npos);
    ASSERT_NE(streamProps, std::string::npos);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // The fixed seed gives the same bytes on every run. The lambda holds a reference to the
    // generator, which therefore has to outlive the cases.
    std::mt19937 rng(7);
    // Offsets count from an object's GUID: its size is at 16. In File Properties the minimum and
    // maximum packet sizes are at 92 and 96; in Stream Properties the type-specific length is at
    // 64 and the stream number at 72. The zero packet size is written to both fields so that they
    // still agree, while the variable size changes only the minimum so that they differ.
    const std::vector<Case> cases = {
        {"zero-length", [](Bytes& b) { b.clear(); }, "the file is empty"},
        {"random bytes", [&rng](Bytes& b) { for (auto& x : b) x = static_cast<unsigned char>(rng()); }, "not an ASF file"},
        {"cut inside the header object's fixed fields", [](Bytes& b) { b.resize(20); }, "truncated"},
        {"cut inside the header", [](Bytes& b) { b.resize(200); }, "truncated or damaged: the Header Object at offset 0 has size"},
        {"cut after the header", [data](Bytes& b) { b.resize(data + 10); }, "before the Data Object header at offset"},
        {"header size beyond the file", [](Bytes& b) { Put64(b, 16, 0xFFFFFFFFFFFFull); }, "has size 281474976710655"},
        {"header size too small", [](Bytes& b) { Put64(b, 16, 10); }, "Header Object at offset 0: size 10 is invalid"},
        {"child size beyond its parent", [fileProps](Bytes& b) { Put64(b, fileProps + 16, 1u << 30); },
         "File Properties Object at offset"},
        {"child size below an object header", [fileProps](Bytes& b) { Put64(b, fileProps + 16, 3); }, "size 3 does not fit"},
        {"type-specific length beyond the object", [streamProps](Bytes& b) { Put32(b, streamProps + 64, 0x7FFFFFFF); },
         "type-specific data length 2147483647 exceeds"},
        {"packet size zero", [fileProps](Bytes& b) { Put32(b, fileProps + 92, 0); Put32(b, fileProps + 96, 0); },
         "packet size 0 is out of range"},
        {"variable packet size", [fileProps](Bytes& b) { Put32(b, fileProps + 92, 100); }, "variable-size packets"},
        {"stream number zero", [streamProps](Bytes& b) { b[streamProps + 72] = 0; b[streamProps + 73] = 0; },
         "stream number 0 is invalid"},
        {"no data object", [data](Bytes& b) { b[data] ^= 0xFF; }, "no Data Object at offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so its message can come only from its own damage.
        Bytes b = m_good;
        c.damage(b);
        rk::asf::Reader r;
        const HRESULT hr = r.Open(Save(b));
        EXPECT_TRUE(FAILED(hr));
        EXPECT_NE(r.LastError().find(c.message), std::string::npos) << r.LastError();
        // After a failed Open, reading has to fail too. S_FALSE would not pass, since it counts as
        // success and would look like an empty but valid file.
        rk::asf::MediaObject o;
        EXPECT_TRUE(FAILED(r.ReadObject(o)));
    }
}

TEST(DamagedInput, MissingFileAndFolder) {
    asf_test::TempDir dir;
    rk::asf::Reader r;
    EXPECT_EQ(r.Open(dir.File("none.wmv")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(r.LastError(), "No such file or directory");
    // The same reader is used again after a failure, so this also checks that the second Open
    // replaces the earlier error text.
    EXPECT_TRUE(FAILED(r.Open(dir.Path())));
    EXPECT_NE(r.LastError().find("not a regular file"), std::string::npos) << r.LastError();
}

// A hand-made header: its only child claims more bytes than the header holds.
TEST(DamagedInput, ChildObjectOverrunsTheHeader) {
    // The header's 54 bytes are its own 30 (GUID 16, size 8, count 4, reserved 2) plus a bare
    // 24-byte child header. The file is as long as the header says, which leaves the child's size
    // as the only thing wrong, and the child starts at the offset 30 named in the message.
    const Bytes b = {
        0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C,  // Header Object
        54, 0, 0, 0, 0, 0, 0, 0,                                                                          // size 54
        1, 0, 0, 0, 1, 2,                                                                                 // 1 child, reserved
        0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65,  // File Properties
        0x00, 0x10, 0, 0, 0, 0, 0, 0,                                                                     // size 4096
    };
    asf_test::TempDir dir;
    asf_test::WriteAll(dir.File("tiny.wmv"), b);
    rk::asf::Reader r;
    EXPECT_EQ(r.Open(dir.File("tiny.wmv")), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_NE(r.LastError().find("File Properties Object at offset 30: size 4096 does not fit in the 24 bytes left"),
              std::string::npos)
        << r.LastError();
}

// Damage inside the packets: Open succeeds, the damaged packets are skipped
// and named in the debugger output, and every object that comes out is one
// of the clean file's, whole (an object that lost a fragment is dropped).
TEST_F(DamagedFileTest, DamagedPacketsAreSkippedAndNamed) {
    // Packets start 50 bytes into the Data Object: a 24-byte object header, a 16-byte file id, an
    // 8-byte packet count and 2 reserved bytes.
    const std::size_t first = m_header.dataObjectOffset + 50;
    // Packets have one fixed size, so packet n starts at first + n * packet, with n counted from 0
    // as in the notes below.
    const std::size_t packet = m_header.maxPacketSize;
    // ffmpeg's packets: EC flags + 2 bytes, length type flags, property flags, padding length...
    ASSERT_EQ(m_good[first], 0x82);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* note;
    };
    // The first case sets both padding-type bits, so the length is read as a DWORD that takes in
    // bytes of the send time and shifts the fields after it. The second starts at byte 7 of packet
    // 2 and runs through byte 26 of packet 3, and the two are reported as one run. The third keeps
    // the first byte of packet 4 and scrambles half a packet after it.
    const std::vector<Case> cases = {
        {"padding length from the send time", [&](Bytes& b) { b[first + 3] |= 0x18; },
         "skipped damaged packet 0: data packet at offset "},
        {"0xFF run over two packets", [&](Bytes& b) { std::fill_n(b.begin() + first + 2 * packet + 7, packet + 20, 0xFF); },
         "skipped damaged packets 2 to 3: data packet at offset "},
        {"garbage in the fourth packet", [&](Bytes& b) {
             std::mt19937 rng(3);
             for (std::size_t i = 0; i < packet / 2; ++i) b[first + 4 * packet + 1 + i] = static_cast<unsigned char>(rng());
         }, "skipped damaged packet 4: data packet at offset "},
    };
    // Keyed by stream as well as time, because a sound and a picture object can share a
    // presentation time.
    std::map<std::pair<int, std::int64_t>, std::vector<std::uint8_t>> clean;
    {
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(m_dir.File("good.wmv")), S_OK);
        rk::asf::MediaObject o;
        while (r.ReadObject(o) == S_OK) clean[{o.streamNumber, o.presentationTime}] = o.data;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = m_good;
        c.damage(b);
        const std::string path = Save(b);
        // The capture starts before the reader exists and is read after the inner block has
        // destroyed it, so the text covers the reader's whole life.
        rk::testsupport::DebugCapture debug;
        int n = 0;
        {
            rk::asf::Reader r;
            ASSERT_EQ(r.Open(path), S_OK) << r.LastError();
            rk::asf::MediaObject o;
            HRESULT hr = S_OK;
            while ((hr = r.ReadObject(o)) == S_OK) {
                ++n;
                auto it = clean.find({o.streamNumber, o.presentationTime});
                // This has to be fatal, since the next line dereferences the iterator.
                ASSERT_NE(it, clean.end()) << "an object the clean file does not have";
                EXPECT_EQ(o.data, it->second) << "a torn object at " << o.presentationTime;
            }
            EXPECT_EQ(hr, S_FALSE) << r.LastError();
            // A read past the end must repeat S_FALSE, not start over or turn into an error.
            EXPECT_EQ(r.ReadObject(o), S_FALSE) << "the end stays the end";
        }
        // Together the two bounds say that the damage cost at least one object but stayed local:
        // more than half of the clean file's objects still come out.
        EXPECT_GT(n, m_objects / 2);
        EXPECT_LT(n, m_objects);
        const std::string text = debug.Text();
        // The expected notes stop before the packet's offset, because that depends on where the
        // encoder placed the Data Object.
        EXPECT_NE(text.find("reelknit ASF reader: '" + path + "': " + c.note), std::string::npos) << text;
    }
}

// Cut recordings and broadcast files: the header totals are wrong or zero,
// and reading goes as far as the packets go.
TEST_F(DamagedFileTest, WrongTotalsReadAsFarAsThePacketsGo) {
    const std::size_t fileProps = FindGuid(m_good, rk::asf::kFilePropertiesObject);
    const std::size_t data = m_header.dataObjectOffset;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool bAll;  // every object still there
    };
    // The first two cases leave all packets in place, so the count must match exactly, and bytes
    // after the last packet must not turn into objects. The third keeps three whole packets and
    // 100 bytes of a fourth; the fourth ends exactly after two packets. Both cuts must still end
    // with S_FALSE, not an error.
    const std::vector<Case> cases = {
        {"zero totals", [&](Bytes& b) {
             Put64(b, fileProps + 40, 0);  // file size
             Put64(b, fileProps + 56, 0);  // packets
             Put64(b, data + 16, 0);       // data object size
             Put64(b, data + 40, 0);       // data object packets
         }, true},
        {"data size beyond the file", [&](Bytes& b) { Put64(b, data + 16, 1ull << 40); }, true},
        {"cut in the middle of the data", [&](Bytes& b) { b.resize(data + 50 + 3 * m_header.maxPacketSize + 100); }, false},
        {"cut at a packet boundary", [&](Bytes& b) { b.resize(data + 50 + 2 * m_header.maxPacketSize); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = m_good;
        c.damage(b);
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(Save(b)), S_OK) << r.LastError();
        int n = 0;
        EXPECT_EQ(Drain(r, n), S_FALSE) << r.LastError();
        if (c.bAll) {
            EXPECT_EQ(n, m_objects);
        } else {
            EXPECT_GT(n, 0);
            EXPECT_LT(n, m_objects);
        }
    }
}

// Random single-byte damage anywhere: every read ends, one way or the other.
TEST_F(DamagedFileTest, RandomByteDamageNeverCrashes) {
    // With a fixed seed, a failing round comes up again on the next run. Each of the 300 rounds
    // overwrites up to four bytes of a fresh copy.
    std::mt19937 rng(12345);
    for (int i = 0; i < 300; ++i) {
        Bytes b = m_good;
        for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        const std::string path = m_dir.File("fuzz.wmv");
        asf_test::WriteAll(path, b);
        rk::asf::Reader r;
        if (FAILED(r.Open(path))) {
            // A refused file is an accepted outcome, but only with a message.
            EXPECT_FALSE(r.LastError().empty());
            continue;
        }
        int n = 0;
        const HRESULT hr = Drain(r, n);
        EXPECT_TRUE(hr == S_FALSE || (FAILED(hr) && !r.LastError().empty()));
        // Damage may change stream or object numbers and so split objects, hence the allowance
        // above the clean count. The limit still catches a reader that returns the same data over
        // and over.
        EXPECT_LE(n, 2 * m_objects);
    }
}

}  // namespace

namespace {

// Objects recognised by GUID: an encryption object marks the file protected,
// an unknown object is skipped by its size.
TEST_F(DamagedFileTest, ObjectsAreDispatchedByGuid) {
    const std::size_t ecd = FindGuid(m_good, rk::asf::kExtendedContentDescriptionObject);
    ASSERT_NE(ecd, std::string::npos);
    // The clean file must have these entries, or finding none after the GUID is replaced would
    // prove nothing.
    ASSERT_FALSE(m_header.extendedContent.empty());
    EXPECT_FALSE(m_header.bProtected);
    struct Case {
        const char* name;
        GUID id;
        bool bProtected;
    };
    const std::vector<Case> cases = {
        {"content encryption", rk::asf::kContentEncryptionObject, true},
        {"extended content encryption", rk::asf::kExtendedContentEncryptionObject, true},
        {"unknown", GUID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = m_good;
        // Only the GUID changes. The object's size stays, so the parser can still step over it to
        // the objects behind it.
        std::memcpy(b.data() + ecd, &c.id, 16);
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(Save(b)), S_OK) << r.LastError();
        EXPECT_EQ(r.Header().bProtected, c.bProtected);
        EXPECT_TRUE(r.Header().extendedContent.empty());
        EXPECT_EQ(r.Header().streams.size(), m_header.streams.size());
        int n = 0;
        EXPECT_EQ(Drain(r, n), S_FALSE);
        // Being marked protected does not stop reading: all objects still come out.
        EXPECT_EQ(n, m_objects);
    }
}

// SeekTime goes to the key frame the Simple Index names at or before the time.
TEST_F(DamagedFileTest, SeekTimeUsesTheSimpleIndex) {
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(m_dir.File("good.wmv")), S_OK);
    ASSERT_FALSE(r.Header().simpleIndexes.empty());
    std::vector<std::int64_t> keyTimes;
    rk::asf::MediaObject o;
    while (r.ReadObject(o) == S_OK)
        if (o.bKeyFrame && r.Header().FindStream(o.streamNumber)->Kind() == rk::asf::StreamKind::Video)
            keyTimes.push_back(o.presentationTime);
    ASSERT_GE(keyTimes.size(), 2u);  // ffmpeg's default group of pictures is 12 frames
    // The target is 0.1 s past the second key frame, so a seek that lands exactly on the target or
    // back at the start of the file fails the time check below. The reader has been read to its
    // end by now, so the seek also has to bring it back from there.
    const std::int64_t target = keyTimes[1] + 1000000;
    ASSERT_EQ(r.SeekTime(target), S_OK);
    // The first video object after the seek is that key frame, flagged as a discontinuity.
    for (;;) {
        ASSERT_EQ(r.ReadObject(o), S_OK);
        // Sound shares the packets with the pictures, so sound objects may come first after the
        // seek; they are passed over.
        if (r.Header().FindStream(o.streamNumber)->Kind() != rk::asf::StreamKind::Video) continue;
        EXPECT_TRUE(o.bKeyFrame);
        EXPECT_TRUE(o.bDiscontinuity);
        EXPECT_EQ(o.presentationTime, keyTimes[1]);
        break;
    }
}

// Without an index SeekTime finds the packet by its send time.
TEST(Seek, WithoutAnIndexBySendTime) {
    asf_test::TempDir dir;
    const std::string path = dir.File("audio.wma");
    ASSERT_TRUE(asf_test::MakeClip({"audio", "", "wmav2"}, path, 3.0));
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(path), S_OK);
    ASSERT_TRUE(r.Header().simpleIndexes.empty());
    // Times in 100-ns units: 0, 0.5, 1.5, 2.5 and 10 s. The last lies beyond the 3 s clip and has
    // to land near its end instead of failing.
    for (const std::int64_t target : {0LL, 5000000LL, 15000000LL, 25000000LL, 100000000LL}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(r.SeekTime(target), S_OK);
        rk::asf::MediaObject o;
        ASSERT_EQ(r.ReadObject(o), S_OK);
        // The signed type matches the target for std::min and lets the lower bound below go
        // negative: for target 0 it is -12000000.
        const std::int64_t end = static_cast<std::int64_t>(r.Header().Duration());
        EXPECT_LE(o.presentationTime, std::min(target, end));
        // The seek may land at most 1.2 s early: for the target 25000000 the first object has to
        // lie between 13000000 and 25000000.
        EXPECT_GE(o.presentationTime, std::min(target, end) - 12000000);
    }
}

}  // namespace

namespace {

// The last packet time ffprobe sees plus that packet's step, in 100-ns units.
std::int64_t ProbedEnd(const std::string& path) {
    std::int64_t last = 0, before = 0;
    for (const asf_test::ProbePacket& p : asf_test::ProbePackets(path)) {
        // Only a strictly later time moves the pair on, so repeated or out-of-order times cannot
        // make the last step zero or negative.
        if (p.ptsMs > last) {
            before = last;
            last = p.ptsMs;
        }
    }
    // This is last + (last - before), in milliseconds, times 10000. Packets at 0, 46 and 93 ms
    // give 93 + 47 = 140 ms, or 1400000. Without a time above 0 the result is 0, which the caller
    // rejects.
    return (2 * last - before) * 10000;
}

// A cut file, or a play duration far beyond the packets: the length is what
// the packets hold. A clean file keeps the header's play duration.
TEST(Lengths, ComeFromWhatThePacketsHold) {
    asf_test::TempDir dir;
    const std::string clean = dir.File("clean.wma");
    ASSERT_TRUE(asf_test::MakeClip({"audio", "", "wmav2"}, clean, 6.0));
    const Bytes good = asf_test::ReadAll(clean);
    rk::asf::FileHeader header;
    {
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(clean), S_OK);
        header = r.Header();
    }
    EXPECT_FALSE(header.bLengthFromPackets);
    // The header's play duration includes the preroll, which is in milliseconds and so is scaled
    // to 100-ns units before it is taken off.
    EXPECT_EQ(header.Duration(), header.playDuration - header.prerollMs * 10000);
    const std::size_t fileProps = FindGuid(good, rk::asf::kFilePropertiesObject);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The play duration is at offset 64 of File Properties. 100'000'000'000'000 units of 100 ns
    // are 10^7 s. The 60 s case adds the preroll so that exactly 60 s remain once it is taken off,
    // ten times the length of the clip.
    const std::vector<Case> cases = {
        {"cut in the middle", [&](Bytes& b) { b.resize(header.dataObjectOffset + 50 + (b.size() - header.dataObjectOffset) / 2); }},
        {"cut, no index", [&](Bytes& b) { b.resize(header.dataObjectOffset + 50 + 3 * header.maxPacketSize); }},
        {"play duration of 10^7 s", [&](Bytes& b) { Put64(b, fileProps + 64, 100'000'000'000'000ull); }},
        {"play duration of 60 s", [&](Bytes& b) { Put64(b, fileProps + 64, 600'000'000ull + header.prerollMs * 10000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.damage(b);
        const std::string path = dir.File("damaged.wma");
        asf_test::WriteAll(path, b);
        rk::io::sharing::ForgetFirstStamps();  // the files are others in each case
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(path), S_OK) << r.LastError();
        EXPECT_TRUE(r.Header().bLengthFromPackets);
        // ffprobe reads what it can of a cut last packet; the reader drops it.
        const std::size_t dataStart = header.dataObjectOffset + 50;
        Bytes whole = b;
        // Integer division rounds down to whole packets: a cut after ten and a half packets leaves
        // ten. In the uncut cases this can only drop trailing bytes behind the packets. The size
        // must not be below dataStart, or the unsigned difference would wrap; the shortest case
        // keeps three packets.
        whole.resize(std::min(whole.size(), dataStart + (b.size() - dataStart) / header.maxPacketSize * header.maxPacketSize));
        asf_test::WriteAll(dir.File("whole.wma"), whole);
        const std::int64_t probed = ProbedEnd(dir.File("whole.wma"));
        ASSERT_GT(probed, 0);
        // The tolerance is 0.1 s in 100-ns units.
        EXPECT_NEAR(static_cast<double>(r.Header().Duration()), static_cast<double>(probed), 1'000'000.0);
    }
}

}  // namespace
