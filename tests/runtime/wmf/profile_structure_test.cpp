// What the profile of a reader shows of a file's structure through the
// platform's interfaces: mutual exclusions, the language list and stream
// languages, stream prioritization, bandwidth sharing, payload extensions.
#include <gtest/gtest.h>

#include "asf_builder.h"
#include "media_helpers.h"
#include "runtime/asf/file_reader.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/reader_profile.h"

namespace wmf_test {
namespace {

// languageIndex counts from zero into the file's language list, so with the fixture's list 1 means
// "fr".
StreamDef Audio(std::uint16_t n, std::uint16_t languageIndex, bool bOnlyInExtended) {
    StreamDef s;
    s.number = n;
    s.type = guids::audioMedia;
    s.typeSpecific = WaveFormat(0x161, 4000, 100);
    s.languageIndex = languageIndex;
    s.bOnlyInExtended = bOnlyInExtended;
    return s;
}

// Writes a small synthetic file for each test and builds pProfile from its parsed header, so the
// expected values below must be kept in step with the FileDef in SetUp. A failed ASSERT in SetUp
// keeps the test body from running on a missing profile.
class ProfileStructure : public ::testing::Test {
protected:
    void SetUp() override {
        FileDef def;
        def.languages = {"en-us", "fr", "de"};
        def.streams = {Audio(1, 0, false), Audio(2, 1, true), Audio(3, 2, true)};
        // Index 2 is stream number 3. The 2 is the extension's data size in bytes, which the
        // payload extension test reads back as cbData.
        def.streams[2].extensions = {{guids::extSampleDuration, 2}};
        def.exclusions = {{guids::mutexLanguage, true, {1, 2, 3}}};
        // The order differs from that of the stream numbers, so a profile that listed its streams
        // by number would fail the priorities test.
        def.priorities = {2, 1, 3};
        def.sharing = {1, 3};
        def.samples = {SampleDef{1, 0, Bytes(10, 1), {}, true}};
        const std::string path = dir.File("in.asf");
        WriteAll(path, BuildFile(def));
        ASSERT_EQ(file.Open(path), S_OK) << file.LastError();
        ASSERT_EQ(rk::wmf::CreateReaderProfile(file.Header(), pProfile), S_OK);
    }
    // Members are destroyed in reverse order: the profile is released first, then the reader goes,
    // and the folder object last.
    TempDir dir;
    rk::asf::Reader file;
    CComPtr<IWMProfile> pProfile;
};

TEST_F(ProfileStructure, MutualExclusion) {
    DWORD cME = 0;
    ASSERT_EQ(pProfile->GetMutualExclusionCount(&cME), S_OK);
    ASSERT_EQ(cME, 1u);
    CComPtr<IWMMutualExclusion> pME;
    ASSERT_EQ(pProfile->GetMutualExclusion(0, &pME), S_OK);
    GUID type{};
    ASSERT_EQ(pME->GetType(&type), S_OK);
    EXPECT_EQ(type, CLSID_WMMUTEX_Language);
    // n goes in as the room in the array and comes back as the number of streams written, which is
    // why the vector below is built from n rather than from the array's size.
    WORD streams[8] = {}, n = 8;
    ASSERT_EQ(pME->GetStreams(streams, &n), S_OK);
    EXPECT_EQ(std::vector<WORD>(streams, streams + n), (std::vector<WORD>{1, 2, 3}));
}

TEST_F(ProfileStructure, LanguagesInOrderAndPerStream) {
    CComQIPtr<IWMLanguageList> pList(pProfile);
    ASSERT_TRUE(pList);
    WORD n = 0;
    ASSERT_EQ(pList->GetLanguageCount(&n), S_OK);
    ASSERT_EQ(n, 3);
    const wchar_t* expected[] = {L"en-us", L"fr", L"de"};
    // SetUp gave stream i + 1 the language index i, so one counter serves for the list entry and
    // for the stream: at i = 1 both the second language and stream 2 must read "fr".
    for (WORD i = 0; i < n; ++i) {
        WCHAR text[16] = {};
        WORD cch = 16;
        ASSERT_EQ(pList->GetLanguageDetails(i, text, &cch), S_OK);
        EXPECT_EQ(std::wstring(text), expected[i]);
        CComPtr<IWMStreamConfig> pConfig;
        ASSERT_EQ(pProfile->GetStreamByNumber(static_cast<WORD>(i + 1), &pConfig), S_OK);
        CComQIPtr<IWMStreamConfig3> pConfig3(pConfig);
        ASSERT_TRUE(pConfig3);
        WCHAR language[16] = {};
        WORD cchLanguage = 16;
        ASSERT_EQ(pConfig3->GetLanguage(language, &cchLanguage), S_OK);
        EXPECT_EQ(std::wstring(language), expected[i]);
    }
}

TEST_F(ProfileStructure, PrioritiesAndBandwidthSharing) {
    CComQIPtr<IWMProfile3> pProfile3(pProfile);
    ASSERT_TRUE(pProfile3);
    CComPtr<IWMStreamPrioritization> pSP;
    ASSERT_EQ(pProfile3->GetStreamPrioritization(&pSP), S_OK);
    // There is room for one record more than the three expected, so a surplus record would show up
    // in n instead of failing the call for lack of space.
    WM_STREAM_PRIORITY_RECORD records[4] = {};
    WORD n = 4;
    ASSERT_EQ(pSP->GetPriorityRecords(records, &n), S_OK);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(records[0].wStreamNumber, 2);
    EXPECT_EQ(records[1].wStreamNumber, 1);
    EXPECT_EQ(records[2].wStreamNumber, 3);
    DWORD cBS = 0;
    ASSERT_EQ(pProfile3->GetBandwidthSharingCount(&cBS), S_OK);
    ASSERT_EQ(cBS, 1u);
    CComPtr<IWMBandwidthSharing> pBS;
    ASSERT_EQ(pProfile3->GetBandwidthSharing(0, &pBS), S_OK);
    // SetUp names just the sharing streams, 1 and 3. The bitrate, window and exclusive type
    // expected here are not set there, so they have to be changed here if the written file
    // changes.
    DWORD dwBitrate = 0, msWindow = 0;
    ASSERT_EQ(pBS->GetBandwidth(&dwBitrate, &msWindow), S_OK);
    EXPECT_EQ(dwBitrate, 128000u);
    EXPECT_EQ(msWindow, 1000u);
    GUID type{};
    ASSERT_EQ(pBS->GetType(&type), S_OK);
    EXPECT_EQ(type, CLSID_WMBandwidthSharing_Exclusive);
}

TEST_F(ProfileStructure, PayloadExtensionsThroughStreamConfig2) {
    CComPtr<IWMStreamConfig> pConfig;
    ASSERT_EQ(pProfile->GetStreamByNumber(3, &pConfig), S_OK);
    CComQIPtr<IWMStreamConfig2> pConfig2(pConfig);
    ASSERT_TRUE(pConfig2);
    WORD n = 0;
    ASSERT_EQ(pConfig2->GetDataUnitExtensionCount(&n), S_OK);
    ASSERT_EQ(n, 1);
    GUID id{};
    WORD cbData = 0;
    DWORD cbInfo = 0;
    // The null pointer asks for the length of the extension's info bytes without fetching them;
    // this extension has none, so cbInfo comes back as 0.
    ASSERT_EQ(pConfig2->GetDataUnitExtension(0, &id, &cbData, nullptr, &cbInfo), S_OK);
    EXPECT_EQ(id, guids::extSampleDuration);
    EXPECT_EQ(cbData, 2);
    EXPECT_EQ(cbInfo, 0u);
}

// A copy of the profile keeps the exclusions, priorities, sharing,
// languages and how each stream was stored.
TEST_F(ProfileStructure, CopiesKeepTheStructure) {
    CComPtr<IWMProfile> pCopy;
    ASSERT_EQ(rk::wmf::CloneProfile(pProfile, &pCopy), S_OK);
    // Both profiles are read back into specs, since a spec also holds flags such as bAdvanced and
    // bOnlyInExtended that the checks below need.
    rk::wmf::ProfileSpec a, b;
    ASSERT_EQ(rk::wmf::ReadProfileSpec(pProfile, a), S_OK);
    ASSERT_EQ(rk::wmf::ReadProfileSpec(pCopy, b), S_OK);
    EXPECT_EQ(b.languages, a.languages);
    // The sizes are asserted before an element is indexed, so an entry lost in the copy fails the
    // test instead of reading past the end of a vector.
    ASSERT_EQ(b.exclusions.size(), 1u);
    EXPECT_EQ(b.exclusions[0].streams, a.exclusions[0].streams);
    EXPECT_TRUE(b.exclusions[0].bAdvanced);
    ASSERT_EQ(b.priorities.size(), 3u);
    ASSERT_EQ(b.bandwidthSharing.size(), 1u);
    EXPECT_EQ(b.bandwidthSharing[0].streams, (std::vector<std::uint16_t>{1, 3}));
    ASSERT_EQ(b.streams.size(), 3u);
    // Index 1 is stream number 2, which SetUp made with language index 1 and stored in the
    // extended properties alone.
    EXPECT_EQ(b.streams[1].wsLanguage, L"fr");
    EXPECT_TRUE(b.streams[1].bOnlyInExtended);
    EXPECT_EQ(b.streams[2].extensions.size(), 1u);
}

// A mutual exclusion handed from one profile to another through the
// platform's interfaces keeps what those interfaces do not show: a group
// exclusion's records, and an advanced one of the bitrate type stays
// advanced.
TEST(MutualExclusionCopy, AddMutualExclusionKeepsRecordsAndKind) {
    rk::wmf::ProfileSpec spec;
    spec.streams.resize(2);
    spec.streams[0].wStreamNumber = 1;
    spec.streams[1].wStreamNumber = 2;
    // The fields are type, advanced flag, streams and records. The presentation exclusion has two
    // records and no streams, the bitrate one has streams 1 and 2 and no records, so the checks
    // can tell whether one form was turned into the other.
    spec.exclusions = {{CLSID_WMMUTEX_Presentation, true, {}, {{1}, {2}}}, {CLSID_WMMUTEX_Bitrate, true, {1, 2}, {}}};
    CComPtr<IWMProfile> pFrom;
    ASSERT_EQ(rk::wmf::CreateProfile(spec, &pFrom), S_OK);
    // The target has the same two streams but starts without exclusions, so what is read back from
    // it must have come through AddMutualExclusion.
    rk::wmf::ProfileSpec empty = spec;
    empty.exclusions.clear();
    CComPtr<IWMProfile> pTo;
    ASSERT_EQ(rk::wmf::CreateProfile(empty, &pTo), S_OK);
    // Adding in index order is what allows got.exclusions[0] and [1] to be compared with the same
    // positions in spec.
    for (DWORD i = 0; i < 2; ++i) {
        CComPtr<IWMMutualExclusion> pME;
        ASSERT_EQ(pFrom->GetMutualExclusion(i, &pME), S_OK);
        ASSERT_EQ(pTo->AddMutualExclusion(pME), S_OK);
    }
    rk::wmf::ProfileSpec got;
    ASSERT_EQ(rk::wmf::ReadProfileSpec(pTo, got), S_OK);
    ASSERT_EQ(got.exclusions.size(), 2u);
    EXPECT_EQ(got.exclusions[0].type, CLSID_WMMUTEX_Presentation);
    EXPECT_TRUE(got.exclusions[0].bAdvanced);
    EXPECT_EQ(got.exclusions[0].records, (std::vector<std::vector<std::uint16_t>>{{1}, {2}}));
    EXPECT_TRUE(got.exclusions[0].streams.empty());
    EXPECT_EQ(got.exclusions[1].type, CLSID_WMMUTEX_Bitrate);
    EXPECT_TRUE(got.exclusions[1].bAdvanced);
    EXPECT_EQ(got.exclusions[1].streams, (std::vector<std::uint16_t>{1, 2}));
}

}  // namespace
}  // namespace wmf_test
