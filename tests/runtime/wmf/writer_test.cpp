// The writer: the target appears only at EndWriting; the codec list given
// through IWMHeaderInfo3 reaches the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "media_helpers.h"
#include "platform/atlbase.h"
#include "platform/wmsdk.h"
#include "runtime/asf/file_reader.h"
#include "runtime/wmf/profile.h"

namespace wmf_test {
namespace {

// Exercises a writer from WMCreateWriter on real files in a temporary folder. SetUp builds the
// writer and a profile with one audio stream, and each test passes on that profile and an output
// name before BeginWriting. One test then drops the writer without EndWriting and checks that the
// old target survived. The other ends writing and reads the header back through rk::asf::Reader.
class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WMCreateWriter(nullptr, &pWriter), S_OK);
        rk::wmf::StreamSpec s;
        s.wStreamNumber = 1;
        s.mediaType.majortype = WMMEDIATYPE_Audio;
        s.mediaType.subtype = WMMEDIASUBTYPE_WMAudioV8;
        s.mediaType.formattype = WMFORMAT_WaveFormatEx;
        // Mono at 22050 Hz and 8000 bytes per second, which is 64 kbps, in blocks of 742 bytes.
        // The last 0 means that no extra bytes follow, so the structure alone is the whole format
        // block.
        WAVEFORMATEX wfx{WAVE_FORMAT_WMAUDIO2, 1, 22050, 8000, 742, 16, 0};
        s.mediaType.format.assign(reinterpret_cast<BYTE*>(&wfx), reinterpret_cast<BYTE*>(&wfx) + sizeof wfx);
        s.msBufferWindow = 1500;
        rk::wmf::ProfileSpec profile;
        profile.streams.push_back(s);
        ASSERT_EQ(rk::wmf::CreateProfile(profile, &pProfile), S_OK);
    }
    TempDir dir;
    CComPtr<IWMWriter> pWriter;
    CComPtr<IWMProfile> pProfile;
};

TEST_F(Writer, TargetIsUntouchedUnlessWritingEnds) {
    const std::string target = dir.File("out.wmv");
    // Old contents make an early truncation, replacement or removal of the target visible at the
    // end.
    WriteAll(target, {'o', 'l', 'd'});
    const std::wstring name(target.begin(), target.end());
    ASSERT_EQ(pWriter->SetProfile(pProfile), S_OK);
    ASSERT_EQ(pWriter->SetOutputFilename(name.c_str()), S_OK);
    DWORD cInputs = 0;
    ASSERT_EQ(pWriter->GetInputCount(&cInputs), S_OK);
    EXPECT_EQ(cInputs, 1u);
    EXPECT_EQ(pWriter->SetInputProps(0, nullptr), S_OK);
    // The profile has one stream and so one input, which makes 0 the only valid index.
    EXPECT_EQ(pWriter->SetInputProps(1, nullptr), NS_E_INVALID_INDEX);
    ASSERT_EQ(pWriter->BeginWriting(), S_OK);
    CComQIPtr<IWMWriterAdvanced> pAdv(pWriter);
    CComPtr<INSSBuffer> pSample;
    ASSERT_EQ(pWriter->AllocateSample(742, &pSample), S_OK);
    ASSERT_EQ(pSample->SetLength(742), S_OK);
    EXPECT_EQ(pAdv->WriteStreamSample(1, 0, 0, 0, WM_SF_CLEANPOINT, pSample), S_OK);
    // Streams go by the number set in the profile, here 1, not by input index.
    EXPECT_EQ(pAdv->WriteStreamSample(2, 0, 0, 0, 0, pSample), NS_E_INVALID_STREAM);
    // This pointer holds its own reference to the writer. If it stayed, the release below would
    // not be the last one and the abandoned write would not be tested.
    pAdv.Release();
    pWriter.Release();  // the last reference, without EndWriting
    EXPECT_EQ(ReadAll(target), (std::vector<unsigned char>{'o', 'l', 'd'}));
    size_t cFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.File(""))) cFiles += e.is_regular_file();
    EXPECT_EQ(cFiles, 1u) << "no temporary file is left behind";
}

TEST_F(Writer, CodecListReachesTheFile) {
    const std::string target = dir.File("out.wmv");
    const std::wstring name(target.begin(), target.end());
    ASSERT_EQ(pWriter->SetProfile(pProfile), S_OK);
    ASSERT_EQ(pWriter->SetOutputFilename(name.c_str()), S_OK);
    CComQIPtr<IWMHeaderInfo3> pInfo(pWriter);
    ASSERT_TRUE(pInfo);
    WCHAR wszName[] = L"Windows Media Audio V2";
    WCHAR wszDescription[] = L"64 kbps, 22 kHz, mono";
    BYTE info[] = {0x61, 0x01};
    ASSERT_EQ(pInfo->AddCodecInfo(wszName, wszDescription, WMT_CODECINFO_AUDIO, 2, info), S_OK);
    ASSERT_EQ(pWriter->BeginWriting(), S_OK);
    // No sample was written, so the checks below rest on the header alone.
    ASSERT_EQ(pWriter->EndWriting(), S_OK);

    rk::asf::Reader file;
    ASSERT_EQ(file.Open(target), S_OK);
    ASSERT_EQ(file.Header().codecs.size(), 1u);
    EXPECT_EQ(file.Header().codecs[0].name, wszName);
    EXPECT_EQ(file.Header().codecs[0].description, wszDescription);
    EXPECT_EQ(file.Header().codecs[0].type, rk::asf::kCodecAudio);
    EXPECT_EQ(file.Header().codecs[0].info, (std::vector<std::uint8_t>{0x61, 0x01}));
    EXPECT_EQ(file.Header().streams.size(), 1u);
    EXPECT_EQ(file.Header().prerollMs, 1500u);  // the largest buffer window
}

}  // namespace
}  // namespace wmf_test
