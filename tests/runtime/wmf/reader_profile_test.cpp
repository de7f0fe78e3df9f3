// The profile a reader reports: media types from the stream properties, and
// the rules for buffer windows and "_VBRENABLED".
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "media_helpers.h"
#include "runtime/asf/file_reader.h"
#include "runtime/wmf/reader_profile.h"

namespace wmf_test {
namespace {

TEST(ReaderProfile, DescribesAnFfmpegClip) {
    TempDir dir;
    const std::string path = dir.File("a.wmv");
    ASSERT_TRUE(MakeClip(path));
    rk::asf::Reader file;
    ASSERT_EQ(file.Open(path), S_OK);
    CComPtr<IWMProfile> pProfile;
    ASSERT_EQ(rk::wmf::CreateReaderProfile(file.Header(), pProfile), S_OK);
    DWORD cStreams = 0;
    // Both calls assert, because the loop below indexes streams by this count.
    ASSERT_EQ(pProfile->GetStreamCount(&cStreams), S_OK);
    ASSERT_EQ(cStreams, 2u);
    for (DWORD i = 0; i < cStreams; ++i) {
        CComPtr<IWMStreamConfig> pConfig;
        ASSERT_EQ(pProfile->GetStream(i, &pConfig), S_OK);
        WORD wNumber = 0;
        pConfig->GetStreamNumber(&wNumber);
        // Stream numbers start at 1 while the profile's index starts at 0, so index 0 must report
        // stream 1.
        EXPECT_EQ(wNumber, i + 1);
        DWORD msWindow = 0;
        pConfig->GetBufferWindow(&msWindow);
        // Checks only that the profile passes on what StreamBufferWindow computes; the rules
        // behind that value are tested with fixed numbers in Rules below.
        EXPECT_EQ(msWindow, rk::wmf::StreamBufferWindow(file.Header(), *file.Header().FindStream(wNumber)));
        EXPECT_GT(msWindow, 0u);

        CComQIPtr<IWMMediaProps> pProps(pConfig);
        ASSERT_TRUE(pProps);
        DWORD cb = 0;
        // The first call, with no buffer, only asks for the size. The second fills a block that
        // holds the structure with its format data, so bytes must outlive every use of pType.
        ASSERT_EQ(pProps->GetMediaType(nullptr, &cb), S_OK);
        std::vector<BYTE> bytes(cb);
        auto* pType = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
        ASSERT_EQ(pProps->GetMediaType(pType, &cb), S_OK);
        if (wNumber == 1) {
            EXPECT_EQ(pType->majortype, WMMEDIATYPE_Video);
            EXPECT_EQ(pType->subtype, WMMEDIASUBTYPE_WMV2);
            ASSERT_EQ(pType->formattype, WMFORMAT_VideoInfo);
            // Guards the memcpy below, which would otherwise read past a shorter format block.
            ASSERT_GE(pType->cbFormat, sizeof(VIDEOINFOHEADER));
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, pType->pbFormat, sizeof vih);
            // 160 by 120 is MakeClip's default frame size.
            EXPECT_EQ(vih.bmiHeader.biWidth, 160);
            EXPECT_EQ(vih.bmiHeader.biHeight, 120);
        } else {
            EXPECT_EQ(pType->majortype, WMMEDIATYPE_Audio);
            EXPECT_EQ(pType->subtype, WMMEDIASUBTYPE_WMAudioV8);
            ASSERT_EQ(pType->formattype, WMFORMAT_WaveFormatEx);
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, pType->pbFormat, sizeof wfx);
            EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
            EXPECT_EQ(wfx.nChannels, 1);
        }
        CComQIPtr<IWMPropertyVault> pVault(pConfig);
        ASSERT_TRUE(pVault);
        // Starts as TRUE so that the check passes only if the call really writes FALSE.
        BOOL bVbr = TRUE;
        DWORD cbVbr = 4;
        WMT_ATTR_DATATYPE type = WMT_TYPE_BOOL;
        ASSERT_EQ(pVault->GetPropertyByName(g_wszVBREnabled, &type, reinterpret_cast<BYTE*>(&bVbr), &cbVbr), S_OK);
        EXPECT_EQ(bVbr, FALSE);  // ffmpeg encodes at a constant bit rate
    }
}

// One row of stream and file figures with the window and VBR answer expected from them. The
// structures are filled by hand in the test, so no clip is needed.
struct WindowCase {
    const char* name;
    bool bHasExtended;
    std::uint32_t bufferSizeMs, dataBitrate, altBufferSizeMs, altDataBitrate;
    // Belongs to the file header, not to the stream; the rows expect it to matter only where
    // bHasExtended is false.
    std::uint64_t prerollMs;
    DWORD msExpected;
    bool bVbrExpected;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class Rules : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Rules, BufferWindowAndVbrFromWhatTheFileRecords) {
    const WindowCase& c = GetParam();
    rk::asf::FileHeader header;
    header.prerollMs = c.prerollMs;
    rk::asf::StreamProps s;
    s.bHasExtended = c.bHasExtended;
    s.bufferSizeMs = c.bufferSizeMs;
    s.dataBitrate = c.dataBitrate;
    s.altBufferSizeMs = c.altBufferSizeMs;
    s.altDataBitrate = c.altDataBitrate;
    EXPECT_EQ(rk::wmf::StreamBufferWindow(header, s), c.msExpected);
    EXPECT_EQ(rk::wmf::StreamIsVbr(s), c.bVbrExpected);
}

// With extended properties the window is bufferSizeMs, whatever the preroll: ExtendedPeakBucket
// expects 3000, not the alternate 5000 or the preroll 5000. That row is also the only VBR one,
// since its alternate pair (5000, 900000) differs from the main pair (3000, 300000); equal pairs
// or a zero alternate count as constant. Without extended properties the preroll is used as it
// stands (3100), a zero preroll gives 3000, and 1000000 is held to 60000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    ::testing::Values(WindowCase{"ExtendedCbr", true, 3000, 300000, 3000, 300000, 5000, 3000, false},
                      WindowCase{"ExtendedNoAlternate", true, 1500, 64000, 0, 0, 5000, 1500, false},
                      WindowCase{"ExtendedPeakBucket", true, 3000, 300000, 5000, 900000, 5000, 3000, true},
                      WindowCase{"NoExtendedUsesPreroll", false, 0, 0, 0, 0, 3100, 3100, false},
                      WindowCase{"NoExtendedNoPreroll", false, 0, 0, 0, 0, 0, 3000, false},
                      WindowCase{"HugePrerollIsCapped", false, 0, 0, 0, 0, 1000000, 60000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
