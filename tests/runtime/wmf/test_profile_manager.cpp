// The stock catalogue through the profile manager, and the copy rules of
// profiles and stream configurations.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wmsdk.h"
#include "runtime/wmf/profile.h"

namespace {

// What a stream configuration reports, copied out by ReadStream so that tests can compare plain
// values.
struct Stream {
    WORD wNumber = 0;
    DWORD dwBitrate = 0;
    DWORD msBufferWindow = 0;
    // Neither TRUE nor FALSE, so a value that was not written cannot pass for an answer.
    BOOL bVBR = -1;
    std::vector<BYTE> mediaType;  // WM_MEDIA_TYPE and format block
    // Valid once mediaType has been filled. pbFormat inside the structure points into this same
    // vector: moving a Stream keeps it right, but in a copied Stream it would still point into the
    // original's buffer.
    const WM_MEDIA_TYPE& mt() const { return *reinterpret_cast<const WM_MEDIA_TYPE*>(mediaType.data()); }
};

// Uses EXPECT throughout because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns one. After a failed call the rest still runs, and the failure is in
// the test's result.
Stream ReadStream(IWMStreamConfig* pConfig) {
    Stream s;
    EXPECT_EQ(pConfig->GetStreamNumber(&s.wNumber), S_OK);
    EXPECT_EQ(pConfig->GetBitrate(&s.dwBitrate), S_OK);
    EXPECT_EQ(pConfig->GetBufferWindow(&s.msBufferWindow), S_OK);
    CComQIPtr<IWMMediaProps> pProps(pConfig);
    EXPECT_TRUE(pProps);
    DWORD cb = 0;
    // The call without a buffer yields the size of structure and format block together, which the
    // vector must have before the second call fills it.
    EXPECT_EQ(pProps->GetMediaType(nullptr, &cb), S_OK);
    s.mediaType.resize(cb);
    EXPECT_EQ(pProps->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(s.mediaType.data()), &cb), S_OK);
    CComQIPtr<IWMPropertyVault> pVault(pConfig);
    EXPECT_TRUE(pVault);
    WMT_ATTR_DATATYPE type;
    DWORD cbValue = sizeof(BOOL);
    EXPECT_EQ(pVault->GetPropertyByName(g_wszVBREnabled, &type, reinterpret_cast<BYTE*>(&s.bVBR), &cbValue), S_OK);
    EXPECT_EQ(type, WMT_TYPE_BOOL);
    return s;
}

// cch goes in as the capacity in characters, terminator included, so a stock name of 1024
// characters or more would fail here.
std::wstring NameOf(IWMProfile* pProfile) {
    WCHAR wsz[1024] = {};
    DWORD cch = 1024;
    EXPECT_EQ(pProfile->GetName(wsz, &cch), S_OK);
    return wsz;
}

// Gives the tests a manager set to the version 8 catalogue. Stock profiles are addressed by index
// from 0 to m_dwCount - 1.
class ProfileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WMCreateProfileManager(&m_pManager), S_OK);
        CComQIPtr<IWMProfileManager2> pManager2(m_pManager);
        ASSERT_TRUE(pManager2);
        // Must come before the count is read: the version selects the catalogue that the count and
        // the load indices refer to.
        ASSERT_EQ(pManager2->SetSystemProfileVersion(WMT_VER_8_0), S_OK);
        ASSERT_EQ(m_pManager->GetSystemProfileCount(&m_dwCount), S_OK);
    }
    CComPtr<IWMProfile> Load(DWORD i) {
        CComPtr<IWMProfile> p;
        // A failed load is recorded here but does not end the calling test, which is why the
        // catalogue test checks the pointer as well.
        EXPECT_EQ(m_pManager->LoadSystemProfile(i, &p), S_OK);
        return p;
    }
    CComPtr<IWMProfileManager> m_pManager;
    DWORD m_dwCount = 0;
};

// Loads the whole catalogue and checks that the parts of each stream's description agree with one
// another. The four flags collect which layouts occurred, and the end of the test requires every
// one of them at least once.
TEST_F(ProfileManagerTest, CatalogueHoldsCompleteWmv2Wma2Profiles) {
    EXPECT_GE(m_dwCount, 15u);
    EXPECT_LE(m_dwCount, 25u);
    std::set<std::wstring> names;
    bool bAudioFirst = false, bVideoFirst = false, bAudioOnly = false, bVideoOnly = false;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        CComPtr<IWMProfile> pProfile = Load(i);
        ASSERT_TRUE(pProfile);
        std::wstring name = NameOf(pProfile);
        EXPECT_FALSE(name.empty());
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "duplicate name";
        WMT_VERSION version;
        EXPECT_EQ(pProfile->GetVersion(&version), S_OK);
        EXPECT_EQ(version, WMT_VER_8_0);
        DWORD n = 0;
        ASSERT_EQ(pProfile->GetStreamCount(&n), S_OK);
        ASSERT_TRUE(n == 1 || n == 2);
        std::vector<GUID> majors;
        for (DWORD j = 0; j < n; ++j) {
            CComPtr<IWMStreamConfig> pConfig;
            ASSERT_EQ(pProfile->GetStream(j, &pConfig), S_OK);
            Stream s = ReadStream(pConfig);
            const WM_MEDIA_TYPE& mt = s.mt();
            EXPECT_EQ(s.wNumber, j + 1);
            EXPECT_GT(s.dwBitrate, 0u);
            EXPECT_GT(s.msBufferWindow, 0u);
            EXPECT_EQ(s.bVBR, FALSE);
            // The format block must start right behind the structure and end the buffer, with no
            // gap and no spare bytes; this is the layout Stream::mt relies on.
            EXPECT_EQ(mt.pbFormat, s.mediaType.data() + sizeof(WM_MEDIA_TYPE));
            EXPECT_EQ(s.mediaType.size(), sizeof(WM_MEDIA_TYPE) + mt.cbFormat);
            majors.push_back(mt.majortype);
            if (mt.majortype == WMMEDIATYPE_Audio) {
                ASSERT_EQ(mt.formattype, WMFORMAT_WaveFormatEx);
                ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
                WAVEFORMATEX wfx;
                std::memcpy(&wfx, mt.pbFormat, sizeof(wfx));
                EXPECT_EQ(wfx.wFormatTag, 0x0161);
                EXPECT_EQ(mt.subtype, WMMEDIASUBTYPE_WMAudioV8);
                // The format counts bytes per second and the stream bits: 16000 bytes per second
                // belong to a bitrate of 128000.
                EXPECT_EQ(wfx.nAvgBytesPerSec * 8, s.dwBitrate);
                EXPECT_GT(wfx.nBlockAlign, 0);
                // cbSize counts the codec's extra bytes that follow the fixed structure, so the
                // two together must make up the whole block.
                EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX) + wfx.cbSize);
                CComQIPtr<IWMVideoMediaProps> pVideo(pConfig);
                EXPECT_FALSE(pVideo) << "an audio stream has no video properties";
            } else {
                ASSERT_EQ(mt.majortype, WMMEDIATYPE_Video);
                ASSERT_EQ(mt.formattype, WMFORMAT_VideoInfo);
                ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER));
                VIDEOINFOHEADER vih;
                std::memcpy(&vih, mt.pbFormat, sizeof(vih));
                EXPECT_TRUE(mt.subtype == WMMEDIASUBTYPE_WMV2 || mt.subtype == WMMEDIASUBTYPE_WMV1);
                // The subtype GUIDs of these codecs carry the FOURCC in their first field, so it
                // has to match the compression code in the bitmap header.
                EXPECT_EQ(mt.subtype.Data1, vih.bmiHeader.biCompression);
                EXPECT_EQ(vih.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
                EXPECT_GT(vih.bmiHeader.biWidth, 0);
                EXPECT_GT(vih.bmiHeader.biHeight, 0);
                EXPECT_GT(vih.AvgTimePerFrame, 0);
                EXPECT_EQ(vih.dwBitRate, s.dwBitrate);
                // A key frame at least every 5 s, so seeking lands near its target.
                CComQIPtr<IWMVideoMediaProps> pVideo(pConfig);
                ASSERT_TRUE(pVideo);
                LONGLONG spacing = 0;
                EXPECT_EQ(pVideo->GetMaxKeyFrameSpacing(&spacing), S_OK);
                EXPECT_GT(spacing, 0);
                // The spacing is in units of 100 ns, so 50000000 is 5 s.
                EXPECT_LE(spacing, 50000000);
            }
        }
        // The conditional picks one of the two flags itself, and the assignment sets that one.
        // Anything other than audio can be taken as video, because the loop above asserted it.
        if (n == 1) (majors[0] == WMMEDIATYPE_Audio ? bAudioOnly : bVideoOnly) = true;
        if (n == 2) {
            EXPECT_NE(majors[0], majors[1]);
            (majors[0] == WMMEDIATYPE_Audio ? bAudioFirst : bVideoFirst) = true;
        }
    }
    EXPECT_TRUE(bAudioOnly);
    EXPECT_TRUE(bVideoOnly);
    EXPECT_TRUE(bAudioFirst);
    EXPECT_TRUE(bVideoFirst);
    // Indices start at 0, so the count itself is the first index that must be refused.
    CComPtr<IWMProfile> pBeyond;
    EXPECT_TRUE(FAILED(m_pManager->LoadSystemProfile(m_dwCount, &pBeyond)));
}

// The last stock profile is the default one that this test pins down: 640x480 video with stereo
// sound at 44.1 kHz.
TEST_F(ProfileManagerTest, DefaultIsGeneralPurposeAudioVideo) {
    CComPtr<IWMProfile> pProfile = Load(m_dwCount - 1);
    DWORD n = 0;
    ASSERT_EQ(pProfile->GetStreamCount(&n), S_OK);
    ASSERT_EQ(n, 2u);
    for (DWORD j = 0; j < n; ++j) {
        CComPtr<IWMStreamConfig> pConfig;
        ASSERT_EQ(pProfile->GetStream(j, &pConfig), S_OK);
        Stream s = ReadStream(pConfig);
        if (s.mt().majortype == WMMEDIATYPE_Video) {
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, s.mt().pbFormat, sizeof(vih));
            EXPECT_EQ(vih.bmiHeader.biWidth, 640);
            EXPECT_EQ(vih.bmiHeader.biHeight, 480);
            // Frame times in units of 100 ns: 400000 is 40 ms or 25 frames a second, 333333 is
            // about 30.
            EXPECT_TRUE(vih.AvgTimePerFrame == 400000 || vih.AvgTimePerFrame == 333333);
            EXPECT_GE(s.dwBitrate, 1000000u);
            EXPECT_LE(s.dwBitrate, 2000000u);
        } else {
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, s.mt().pbFormat, sizeof(wfx));
            EXPECT_EQ(wfx.nChannels, 2);
            EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
            EXPECT_EQ(s.dwBitrate, 128000u);
        }
    }
}

// Changes stream 2 through a configuration object and follows where the change shows: not in the
// profile until ReconfigStream, then in that profile, and not in a newly loaded one.
TEST_F(ProfileManagerTest, StreamsAreCopiesUntilReconfigured) {
    CComPtr<IWMProfile> pProfile = Load(m_dwCount - 1);
    CComPtr<IWMStreamConfig> pConfig;
    ASSERT_EQ(pProfile->GetStreamByNumber(2, &pConfig), S_OK);
    DWORD msOriginal = ReadStream(pConfig).msBufferWindow;
    ASSERT_EQ(pConfig->SetBufferWindow(msOriginal + 1234), S_OK);

    CComPtr<IWMStreamConfig> pAgain;
    ASSERT_EQ(pProfile->GetStreamByNumber(2, &pAgain), S_OK);
    EXPECT_EQ(ReadStream(pAgain).msBufferWindow, msOriginal);

    ASSERT_EQ(pProfile->ReconfigStream(pConfig), S_OK);
    // Taking the address of a CComPtr expects it to be empty, so the old reference is released
    // before the pointer is filled again.
    pAgain.Release();
    ASSERT_EQ(pProfile->GetStreamByNumber(2, &pAgain), S_OK);
    EXPECT_EQ(ReadStream(pAgain).msBufferWindow, msOriginal + 1234);

    // A fresh load of the same stock profile is untouched.
    CComPtr<IWMProfile> pFresh = Load(m_dwCount - 1);
    pAgain.Release();
    ASSERT_EQ(pFresh->GetStreamByNumber(2, &pAgain), S_OK);
    EXPECT_EQ(ReadStream(pAgain).msBufferWindow, msOriginal);

    CComPtr<IWMStreamConfig> pMissing;
    EXPECT_EQ(pProfile->GetStreamByNumber(9, &pMissing), NS_E_INVALID_STREAM);
    EXPECT_EQ(pProfile->AddStream(pConfig), E_INVALIDARG);  // number 2 is taken
    // Removing the stream frees number 2, so the same configuration that was just refused is now
    // accepted and the profile is back at two streams.
    EXPECT_EQ(pProfile->RemoveStreamByNumber(2), S_OK);
    EXPECT_EQ(pProfile->AddStream(pConfig), S_OK);
    DWORD n = 0;
    pProfile->GetStreamCount(&n);
    EXPECT_EQ(n, 2u);
}

TEST_F(ProfileManagerTest, ProfileSpecRoundTripAndClone) {
    CComPtr<IWMProfile> pProfile = Load(m_dwCount - 1);
    CComPtr<IWMProfile> pCopy;
    ASSERT_EQ(rk::wmf::CloneProfile(pProfile, &pCopy), S_OK);
    // Renaming the copy must leave the source's name alone, which shows that the two do not share
    // it.
    ASSERT_EQ(pCopy->SetName(L"changed"), S_OK);
    EXPECT_NE(NameOf(pProfile), L"changed");

    rk::wmf::ProfileSpec a, b;
    ASSERT_EQ(rk::wmf::ReadProfileSpec(pProfile, a), S_OK);
    ASSERT_EQ(rk::wmf::ReadProfileSpec(pCopy, b), S_OK);
    ASSERT_EQ(a.streams.size(), b.streams.size());
    for (std::size_t i = 0; i < a.streams.size(); ++i) {
        EXPECT_EQ(a.streams[i].wStreamNumber, b.streams[i].wStreamNumber);
        EXPECT_EQ(a.streams[i].mediaType.Image(), b.streams[i].mediaType.Image());
        EXPECT_EQ(a.streams[i].wsConnectionName, b.streams[i].wsConnectionName);
    }

    rk::wmf::ProfileSpec bad = a;
    // Two streams with the same number make a spec invalid, and CreateProfile must refuse it. The
    // change is made in a copy, so a stays as it was read.
    bad.streams[1].wStreamNumber = bad.streams[0].wStreamNumber;
    CComPtr<IWMProfile> pBad;
    EXPECT_EQ(rk::wmf::CreateProfile(bad, &pBad), E_INVALIDARG);
}

// GetName reports the needed length, terminator included, both when asked without a buffer and
// when the buffer is too small; in the second case the call fails as well.
TEST_F(ProfileManagerTest, NameBufferContract) {
    CComPtr<IWMProfile> pProfile = Load(0);
    DWORD cch = 0;
    ASSERT_EQ(pProfile->GetName(nullptr, &cch), S_OK);
    std::wstring name = NameOf(pProfile);
    EXPECT_EQ(cch, name.size() + 1);
    // Four characters hold a name of three and its terminator, so this check needs the first stock
    // profile to have a name of at least four characters.
    WCHAR wsz[4];
    DWORD cchSmall = 4;
    EXPECT_TRUE(FAILED(pProfile->GetName(wsz, &cchSmall)));
    EXPECT_EQ(cchSmall, name.size() + 1);
}

}  // namespace
