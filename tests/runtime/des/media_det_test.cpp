// The media detector's length: what a player shows, for ASF and for other
// containers; unreadable files fail.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/qedit.h"
#include "platform/wmsdk.h"
#include "tests/support/debug_capture.h"
#include "tests/support/media.h"

namespace {

using rk::testsupport::MakeMedia;
using rk::testsupport::ProbeDuration;

// Generates small media files in a temporary directory, opens each through a fresh IMediaDet and
// checks either the length it reports or that it refuses the file. Data runs from MakeMedia to a
// path, through Wide into put_Filename, and only then to get_StreamLength, which depends on the
// file opened before it. Some tests first alter a generated file's bytes: Find locates an object
// by its 16-byte identifier, and the test cuts or patches relative to that offset. Wide widens
// char by char, so it expects ASCII paths.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(MediaDetTest, LengthMatchesWhatFfprobeShows) {
    // COM must be initialised on this thread before CoCreateInstance. Another test may have done
    // so already; the repeated call is harmless.
    CoInitialize(nullptr);
    rk::testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"wmv2.wmv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1.6 -f lavfi -i sine=duration=1.6 "
                     "-c:v wmv2 -c:a wmav2"},
        {"audio.wma", "-f lavfi -i sine=sample_rate=22050:duration=1.2 -c:a wmav2"},
        {"clip.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1.4 -c:v mpeg4"},
        {"clip.avi", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                     "-c:v mjpeg -c:a pcm_s16le"},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        ASSERT_TRUE(MakeMedia(c.args, path)) << c.name;
        CComPtr<IMediaDet> pDet;
        ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
        ASSERT_HRESULT_SUCCEEDED(pDet->put_Filename(CComBSTR(Wide(path).c_str()))) << c.name;
        double length = 0;
        ASSERT_HRESULT_SUCCEEDED(pDet->get_StreamLength(&length));
        // The reference is the probed length of the finished file, not the duration asked for,
        // because an encoder may pad its last audio frame.
        EXPECT_NEAR(length, ProbeDuration(path), 0.1) << c.name;
    }
}

TEST(MediaDetTest, MissingTruncatedAndForeignFilesFail) {
    CoInitialize(nullptr);
    rk::testsupport::TempDir dir;
    std::string good = dir / "good.wmv";
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v wmv2", good));
    std::string truncated = dir / "cut.wmv";
    std::string bytes = rk::testsupport::ReadString(good);
    // The first 300 bytes begin like a real ASF file, so this case gets further than the plain
    // text one. The temporary stream closes at the end of the statement, so the bytes are on disk
    // before the file is opened.
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), 300);
    std::string text = dir / "notes.wmv";
    std::ofstream(text) << "not a media file\n";

    for (const std::string& path : {dir / "missing.wmv", truncated, text}) {
        CComPtr<IMediaDet> pDet;
        ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
        EXPECT_HRESULT_FAILED(pDet->put_Filename(CComBSTR(Wide(path).c_str()))) << path;
        double length = -1;
        // After a failed open the length must be an error too, not a success with a zero length.
        EXPECT_HRESULT_FAILED(pDet->get_StreamLength(&length));
    }
}

// Returns the first offset of the identifier, or npos. The explicit length of 16 matters because
// identifiers contain zero bytes: built as a C string, dataObject would end after 10 bytes and
// could match elsewhere.
std::string::size_type Find(const std::string& bytes, const unsigned char (&guid)[16]) {
    return bytes.find(std::string(reinterpret_cast<const char*>(guid), 16));
}

// A file cut short or with a play duration far beyond its packets: the
// length is what the packets hold, about 7 s of a 60 s recording here.
TEST(MediaDetTest, LengthIsWhatThePacketsHold) {
    CoInitialize(nullptr);
    rk::testsupport::TempDir dir;
    const std::string full = dir / "full.wma";
    ASSERT_TRUE(MakeMedia("-f lavfi -i sine=sample_rate=22050:duration=60 -c:a wmav2 -b:a 32k", full));
    const std::string bytes = rk::testsupport::ReadString(full);
    const unsigned char dataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const unsigned char fileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const auto data = Find(bytes, dataObject);
    const auto props = Find(bytes, fileProperties);
    // Both offsets go into the arithmetic below, where npos would give meaningless positions.
    ASSERT_NE(data, std::string::npos);
    ASSERT_NE(props, std::string::npos);
    const std::string cut = dir / "cut.wma";
    // Keeps the whole header and 7/60 of the rest; at a constant bit rate, bytes are proportional
    // to time. With data at 5000 and a size of 245000, 240000 * 7 / 60 = 28000, so 33000 bytes are
    // written. Multiplying first keeps the rounding below one byte.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(data + (bytes.size() - data) * 7 / 60));
    // The same 7 s with a header claiming 10^7 s.
    std::string lying = bytes.substr(0, data + (bytes.size() - data) * 7 / 60);
    // The play duration lies 64 bytes into the File Properties object, as a little-endian 64-bit
    // count of 100 ns units. 10^14 units are 10^7 s; i = 0 writes the lowest byte.
    for (int i = 0; i < 8; ++i) lying[props + 64 + i] = static_cast<char>((100'000'000'000'000ull >> (8 * i)) & 0xFF);
    const std::string lie = dir / "lie.wma";
    std::ofstream(lie, std::ios::binary).write(lying.data(), static_cast<std::streamsize>(lying.size()));
    for (const std::string& path : {cut, lie}) {
        CComPtr<IMediaDet> pDet;
        ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
        ASSERT_HRESULT_SUCCEEDED(pDet->put_Filename(CComBSTR(Wide(path).c_str()))) << path;
        double length = 0;
        ASSERT_HRESULT_SUCCEEDED(pDet->get_StreamLength(&length));
        // One second of slack covers the packet split by the cut, yet a length taken from either
        // header would fail.
        EXPECT_NEAR(length, 7.0, 1.0) << path;
    }
}

// Encrypted payloads are never decoded: a Content Encryption object in the
// header (here in place of the Extended Content Description) is refused.
TEST(MediaDetTest, ProtectedFileIsRefused) {
    CoInitialize(nullptr);
    rk::testsupport::TempDir dir;
    const std::string good = dir / "good.wmv";
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v wmv2 -metadata title=x", good));
    std::string bytes = rk::testsupport::ReadString(good);
    const unsigned char extendedContent[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                               0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
    const unsigned char contentEncryption[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                                 0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
    const auto at = Find(bytes, extendedContent);
    ASSERT_NE(at, std::string::npos);
    // Only the identifier changes. The replacement is equally long, so the object's size field and
    // every later offset still hold.
    bytes.replace(at, 16, reinterpret_cast<const char*>(contentEncryption), 16);
    const std::string locked = dir / "locked.wmv";
    std::ofstream(locked, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    CComPtr<IMediaDet> pDet;
    ASSERT_HRESULT_SUCCEEDED(pDet.CoCreateInstance(CLSID_MediaDet));
    // Capturing has to begin before put_Filename, since the message is written during that call.
    rk::testsupport::DebugCapture debug;
    // The exact code separates protection from a file that merely cannot be parsed.
    EXPECT_EQ(pDet->put_Filename(CComBSTR(Wide(locked).c_str())), NS_E_PROTECTED_CONTENT);
    // The debugger output names the file and why.
    EXPECT_NE(debug.Text().find("cannot open '" + locked + "': the file is protected"), std::string::npos)
        << debug.Text();
    double length = -1;
    EXPECT_HRESULT_FAILED(pDet->get_StreamLength(&length));
}

}  // namespace
