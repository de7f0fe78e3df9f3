/*
 * Exercises the media type helpers without any codec: the builders for PCM and pictures, the image
 * size calculation, and the accessors that view the format block as a structure. Types are built,
 * sometimes damaged by hand, and read back. The accessors must go by the bytes really present, not
 * by what a header or format type claims.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/codec/media_type.h"

namespace rk::codec {
namespace {

TEST(MediaType, PcmBuilderFillsTheWaveFormat) {
    MediaType mt = PcmType(44100, 2);
    auto wfx = mt.Wave();
    ASSERT_TRUE(wfx);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx->nBlockAlign, 4);
    // 44100 samples of two channels at two bytes each: 44100 * 4 = 176400.
    EXPECT_EQ(wfx->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(mt.format.size(), sizeof(WAVEFORMATEX));
}

struct PictureCase {
    const char* name;
    MediaType type;
    GUID subtype;
    WORD bits;
    DWORD size;
};

// A 5 pixel RGB24 row has 15 bytes and is padded to 16. For I420 the 5x3 luma plane takes 15 bytes
// and each chroma plane is rounded up to 3x2, giving 27 in all.
TEST(MediaType, PictureBuildersSetSubtypeBitsAndImageSize) {
    // Odd widths show the DIB row padding (RGB) and the rounded-up chroma (4:2:0).
    const PictureCase cases[] = {
        {"rgb32", RgbType(5, 3, 32, 400000), MEDIASUBTYPE_RGB32, 32, 5 * 4 * 3},
        {"rgb24 padded rows", RgbType(5, 3, 24, 400000), MEDIASUBTYPE_RGB24, 24, 16 * 3},
        {"i420 odd", Yuv420Type(5, 3, 400000), MEDIASUBTYPE_I420, 12, 15 + 2 * 3 * 2},
        {"yv12", Yuv420Type(4, 2, 400000, true), MEDIASUBTYPE_YV12, 12, 8 + 2 * 2},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto vih = c.type.VideoInfo();
        ASSERT_TRUE(vih);
        EXPECT_EQ(c.type.subtype, c.subtype);
        EXPECT_EQ(vih->bmiHeader.biBitCount, c.bits);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.size);
        EXPECT_EQ(c.type.sampleSize, c.size);
        EXPECT_GT(vih->bmiHeader.biHeight, 0);  // bottom-up for RGB
        EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    }
}

TEST(MediaType, ImageSizeRejectsEmptyAndUnknown) {
    EXPECT_EQ(ImageSize(MEDIASUBTYPE_RGB32, 0, 10), 0u);
    EXPECT_EQ(ImageSize(MEDIASUBTYPE_RGB32, 10, 0), 0u);
    // A compressed picture has no fixed size, so the answer is zero as for an unknown layout.
    EXPECT_EQ(ImageSize(MEDIASUBTYPE_WMV2, 10, 10), 0u);
    EXPECT_EQ(ImageSize(MEDIASUBTYPE_RGB32, 10, -10), 400u);  // top-down counts the same
    EXPECT_EQ(ImageSize(MEDIASUBTYPE_RGB32, 0x7fffffff, 0x7fffffff), 0u);  // overflow, not a wrap
}

TEST(MediaType, ExtraClampsTheDeclaredSizeToTheBlock) {
    // A WAVEFORMATEX claiming 10 extra bytes in a block that holds only 4.
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    wfx.cbSize = 10;
    const BYTE extra[4] = {1, 2, 3, 4};
    MediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.SetFormat({reinterpret_cast<const BYTE*>(&wfx), sizeof wfx}, extra);
    // Four bytes are seen, not the ten declared, so a reader cannot run off the end of the block.
    ASSERT_EQ(mt.Extra().size(), 4u);
    EXPECT_EQ(mt.Extra()[3], 4);

    // A video block: everything after the VIDEOINFOHEADER is codec data.
    MediaType v = RgbType(4, 4, 32, 0);
    v.format.push_back(0xAB);
    ASSERT_EQ(v.Extra().size(), 1u);
    EXPECT_EQ(v.Extra()[0], 0xAB);
}

TEST(MediaType, ShortOrMislabelledBlocksGiveNoStructure) {
    MediaType mt = PcmType(8000, 1);
    // Ten bytes are fewer than the 18 of a WAVEFORMATEX, so no view is given.
    mt.format.resize(10);
    EXPECT_FALSE(mt.Wave());
    MediaType v = RgbType(4, 4, 32, 0);
    // The block is long enough, but its label says audio, and that alone must be enough to refuse
    // the video view.
    v.formattype = FORMAT_WaveFormatEx;
    EXPECT_FALSE(v.VideoInfo());
}

TEST(MediaType, CopiesFromThePlatformRecord) {
    MediaType src = RgbType(8, 6, 24, 333333);
    AM_MEDIA_TYPE am{};
    am.majortype = src.majortype;
    am.subtype = src.subtype;
    am.bFixedSizeSamples = TRUE;
    am.lSampleSize = src.sampleSize;
    am.formattype = src.formattype;
    am.cbFormat = static_cast<ULONG>(src.format.size());
    // The record only borrows the bytes of src here, so nothing is freed.
    am.pbFormat = src.format.data();
    MediaType copy(am);
    EXPECT_EQ(copy, src);
    // Equal contents at a different address: the copy has its own block and outlives the record.
    EXPECT_NE(copy.format.data(), src.format.data());
}

TEST(MediaType, PrivateSubtypeCarriesTheCodecId) {
    GUID g = AvCodecSubtype(86018);
    EXPECT_TRUE(IsAvCodecSubtype(g));
    // The codec number sits in the first GUID field, so it can be read back from there.
    EXPECT_EQ(g.Data1, 86018u);
    EXPECT_FALSE(IsAvCodecSubtype(MEDIASUBTYPE_WMV2));
    EXPECT_FALSE(IsAvCodecSubtype(MEDIASUBTYPE_PCM));
}

}  // namespace
}  // namespace rk::codec
