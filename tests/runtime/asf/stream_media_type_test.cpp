// Media types built from stream data: the byte image the other components
// compare, and the way back for the writer.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/asf/guids.h"
#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "test_media.h"

namespace {

// WAVEFORMATEX for WMA v2, 22050 Hz mono, with 10 extra bytes, as stored (little-endian).
const std::vector<std::uint8_t> kWmaFormat = {
    0x61, 0x01,              // wFormatTag 0x161
    0x01, 0x00,              // nChannels 1
    0x22, 0x56, 0x00, 0x00,  // nSamplesPerSec 22050
    0xA0, 0x0F, 0x00, 0x00,  // nAvgBytesPerSec 4000
    0xE7, 0x02,              // nBlockAlign 743
    0x10, 0x00,              // wBitsPerSample 16
    0x0A, 0x00,              // cbSize 10
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(MediaType, AudioFromStream) {
    rk::asf::StreamProps s;
    s.number = 2;
    s.streamType = rk::asf::kAudioMedia;
    s.typeSpecific = kWmaFormat;
    std::vector<BYTE> buf = rk::asf::MediaTypeFromStream(s);
    // The structure sits at the start of buf and its pbFormat points into the same buffer, so buf
    // must stay alive and unresized for as long as mt is read.
    const AM_MEDIA_TYPE* mt = rk::asf::MediaTypeFixup(buf);
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt->subtype, MEDIASUBTYPE_WMAUDIO2);
    EXPECT_EQ(mt->formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt->bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt->bTemporalCompression, FALSE);
    // The expected sample size is the stream's block alignment: the stored bytes E7 02 read as
    // 0x02E7, which is 743.
    EXPECT_EQ(mt->lSampleSize, 743u);
    EXPECT_EQ(mt->pUnk, nullptr);
    // 18 bytes of WAVEFORMATEX plus the 10 extra bytes that cbSize announces make 28. It is an
    // ASSERT because the reads below go through pbFormat.
    ASSERT_EQ(mt->cbFormat, 28u);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    EXPECT_EQ(wfx->nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx->cbSize, 10);
    // Index 22 is the fifth extra byte, the only nonzero one among the ten, so extra data that was
    // dropped or shifted by a byte would show here.
    EXPECT_EQ(mt->pbFormat[18 + 4], 0x01);

    rk::asf::StreamProps back;
    ASSERT_EQ(rk::asf::StreamFromMediaType(*mt, back), S_OK);
    EXPECT_EQ(back.streamType, rk::asf::kAudioMedia);
    // The way back has to give the stored bytes exactly, extra bytes included, not merely an
    // equivalent format.
    EXPECT_EQ(back.typeSpecific, kWmaFormat);
}

// Stream data too short for what it declares must still yield a usable media type, only one
// without a format block. Callers therefore get a non-null pointer and have to look at formattype
// before they read pbFormat.
TEST(MediaType, MalformedStreamDataGivesOtherType) {
    struct Case {
        const char* name;
        GUID type;
        std::vector<std::uint8_t> data;
    };
    // Each entry falls short in its own way: 3 bytes where the fixed part needs 18; 24 bytes where
    // cbSize 10 calls for 28; and an 11-byte video prefix that announces 40 format bytes with none
    // behind it.
    const std::vector<Case> cases = {
        {"audio shorter than WAVEFORMATEX", rk::asf::kAudioMedia, {0x61, 0x01, 0x01}},
        {"audio extra bytes missing", rk::asf::kAudioMedia, std::vector<std::uint8_t>(kWmaFormat.begin(), kWmaFormat.end() - 4)},
        {"video without BITMAPINFOHEADER", rk::asf::kVideoMedia, {0xA0, 0, 0, 0, 0x78, 0, 0, 0, 2, 40, 0}},
    };
    for (const Case& c : cases) {
        rk::asf::StreamProps s;
        s.number = 1;
        s.streamType = c.type;
        s.typeSpecific = c.data;
        std::vector<BYTE> buf = rk::asf::MediaTypeFromStream(s);
        const AM_MEDIA_TYPE* mt = rk::asf::MediaTypeFixup(buf);
        ASSERT_NE(mt, nullptr) << c.name;
        EXPECT_EQ(mt->formattype, FORMAT_None) << c.name;
        EXPECT_EQ(mt->cbFormat, 0u) << c.name;
    }
}

// Picture heights as stored (negative: top-down); the most negative one has
// no positive counterpart and must not be negated (UBSan watches this).
TEST(MediaType, PictureHeightsOfEverySign) {
    // stored is the raw biHeight bit pattern; rectHeight is the height expected both in the source
    // rectangle and in the stream data written back.
    struct Case {
        std::uint32_t stored;
        LONG rectHeight;
    };
    // -120 is stored as 0xFFFFFF88 and must come out as 120. 0x80000000 would need 2147483648, one
    // more than a LONG holds, so the largest LONG, 0x7FFFFFFF, is expected instead.
    const Case cases[] = {{120, 120}, {static_cast<std::uint32_t>(-120), 120}, {0x80000000u, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // These 11 bytes precede the bitmap header. Their own height stays 120 in every case; only
        // the header's biHeight varies, so the third case shows that the rectangle follows the
        // header.
        std::vector<std::uint8_t> ts = {0xA0, 0, 0, 0, 0x78, 0, 0, 0, 2, 40, 0};  // 160 x 120, flags, 40 format bytes
        // Ten 32-bit values make up the 40-byte BITMAPINFOHEADER. 0x00180001 packs two 16-bit
        // fields into one value: biPlanes 1 in the low half and biBitCount 24 in the high half.
        const std::uint32_t fields[] = {40, 160, c.stored, 0x00180001u, 0x32564D57u /* WMV2 */, 0, 0, 0, 0, 0};
        // Values are appended low byte first, as the file stores them: 160 becomes A0 00 00 00.
        for (std::uint32_t f : fields)
            for (int i = 0; i < 4; ++i) ts.push_back(static_cast<std::uint8_t>(f >> (8 * i)));
        rk::asf::StreamProps s;
        s.number = 1;
        s.streamType = rk::asf::kVideoMedia;
        s.typeSpecific = ts;
        std::vector<BYTE> buf = rk::asf::MediaTypeFromStream(s);
        const AM_MEDIA_TYPE* mt = rk::asf::MediaTypeFixup(buf);
        ASSERT_NE(mt, nullptr);
        ASSERT_EQ(mt->formattype, FORMAT_VideoInfo);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(vih->rcSource.bottom, c.rectHeight);
        // The sign survives in the header, where it tells the row order, while the rectangle above
        // holds only the magnitude.
        EXPECT_EQ(vih->bmiHeader.biHeight, static_cast<LONG>(c.stored));
        rk::asf::StreamProps back;
        ASSERT_EQ(rk::asf::StreamFromMediaType(*mt, back), S_OK);
        // Guards the copy below, which reads the four bytes at offsets 4 to 7.
        ASSERT_GE(back.typeSpecific.size(), 8u);
        std::uint32_t encodedHeight = 0;
        // The height follows the 4-byte width in the stream data. memcpy is used because the byte
        // vector promises no alignment for a 32-bit read.
        std::memcpy(&encodedHeight, back.typeSpecific.data() + 4, 4);
        EXPECT_EQ(static_cast<LONG>(encodedHeight), c.rectHeight);
    }
}

// Two independent readers open the same file, so equal images cannot come from state shared within
// one reader. The clip has a video and an audio stream, which takes both kinds through the round
// trip.
TEST(MediaType, StreamsOfFfmpegFilesAreDeterministicAndRoundTrip) {
    asf_test::TempDir dir;
    const std::string path = dir.File("clip.wmv");
    ASSERT_TRUE(asf_test::MakeClip({"both", "wmv2", "wmav2"}, path, 1.0));
    rk::asf::Reader a, b;
    ASSERT_EQ(a.Open(path), S_OK) << a.LastError();
    ASSERT_EQ(b.Open(path), S_OK) << b.LastError();
    for (std::size_t i = 0; i < a.Header().streams.size(); ++i) {
        const rk::asf::StreamProps& s = a.Header().streams[i];
        std::vector<BYTE> x = rk::asf::MediaTypeFromStream(s);
        std::vector<BYTE> y = rk::asf::MediaTypeFromStream(b.Header().streams[i]);
        ASSERT_EQ(x.size(), y.size());
        // Equal except the pointer into each buffer.
        const std::size_t ptr = offsetof(AM_MEDIA_TYPE, pbFormat);
        // memcmp also covers padding, so bytes left unset between members would make this fail
        // even with equal values.
        EXPECT_EQ(std::memcmp(x.data(), y.data(), ptr), 0);
        // pbFormat is the last member, so what follows it is the format block.
        EXPECT_EQ(std::memcmp(x.data() + ptr + sizeof(BYTE*), y.data() + ptr + sizeof(BYTE*), x.size() - ptr - sizeof(BYTE*)), 0);

        rk::asf::StreamProps back;
        ASSERT_EQ(rk::asf::StreamFromMediaType(*rk::asf::MediaTypeFixup(x), back), S_OK);
        EXPECT_EQ(back.streamType, s.streamType);
        EXPECT_EQ(back.typeSpecific, s.typeSpecific);
        if (s.Kind() == rk::asf::StreamKind::Video) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(rk::asf::MediaTypeFixup(x)->pbFormat);
            // 160 x 120 is the size MakeClip asks of ffmpeg's test picture.
            EXPECT_EQ(vih->rcSource.right, 160);
            EXPECT_EQ(vih->rcSource.bottom, 120);
            EXPECT_EQ(vih->bmiHeader.biCompression, MAKEFOURCC('W', 'M', 'V', '2'));
            EXPECT_EQ(rk::asf::MediaTypeFixup(x)->subtype, MEDIASUBTYPE_WMV2);
        }
    }
}

}  // namespace

// Command, image, file-transfer and binary streams keep their type-specific
// bytes through a media type and back; unknown stream types are refused.
TEST(MediaType, OtherStreamTypesRoundTrip) {
    struct Case {
        const char* name;
        GUID type;
        std::vector<std::uint8_t> data;
        // False where StreamFromMediaType has to refuse the type. Building the media type from the
        // stream is still expected to work.
        bool bWritable;
    };
    // The command case has no data at all, so an empty format block must survive the trip as well.
    const std::vector<Case> cases = {
        {"command", rk::asf::kCommandMedia, {}, true},
        {"jfif", rk::asf::kJfifMedia, {0xA0, 0, 0, 0, 0x78, 0, 0, 0, 0, 0, 0, 0}, true},
        {"degradable jpeg", rk::asf::kDegradableJpegMedia, {0xA0, 0, 0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"file transfer", rk::asf::kFileTransferMedia, {1, 2, 3}, true},
        {"binary", rk::asf::kBinaryMedia, std::vector<std::uint8_t>(60, 7), true},
        {"unknown", GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, {1}, false},
    };
    for (const Case& c : cases) {
        rk::asf::StreamProps s;
        s.number = 3;
        s.streamType = c.type;
        s.typeSpecific = c.data;
        std::vector<BYTE> buf = rk::asf::MediaTypeFromStream(s);
        const AM_MEDIA_TYPE* mt = rk::asf::MediaTypeFixup(buf);
        ASSERT_NE(mt, nullptr) << c.name;
        EXPECT_EQ(mt->majortype, c.type) << c.name;
        // For these types the format block is as long as the type-specific data, with no header
        // added.
        EXPECT_EQ(mt->cbFormat, c.data.size()) << c.name;
        rk::asf::StreamProps back;
        HRESULT hr = rk::asf::StreamFromMediaType(*mt, back);
        if (!c.bWritable) {
            EXPECT_EQ(hr, E_INVALIDARG) << c.name;
            // After a refusal nothing is expected of back, so its contents are not looked at.
            continue;
        }
        ASSERT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(back.streamType, c.type) << c.name;
        EXPECT_EQ(back.typeSpecific, c.data) << c.name;
    }
}
