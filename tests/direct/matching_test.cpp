// Stream matching, combined buffer windows and the codec list copy.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "platform/dshow.h"
#include "test_support.h"

namespace fake {
namespace {

// Sets the property's presence apart from its value, because a stream without the property and one
// that has it as FALSE are separate cases below.
StreamDef Vbr(StreamDef s, bool bHasProperty, BOOL bVbr) {
    s.bHasVbr = bHasProperty;
    s.bVbr = bVbr;
    return s;
}

// Frame size and buffer window are fixed, so two of these streams with the same number differ in
// bit rate alone. AudioAt does the same for the byte rate.
StreamDef VideoAt(WORD n, DWORD dwBitRate) { return StreamDef{n, VideoType(320, 240, dwBitRate), 3000}; }
StreamDef AudioAt(WORD n, DWORD nAvgBytesPerSec) { return StreamDef{n, AudioType(22050, 1, nAvgBytesPerSec), 1500}; }

// A success case gives only the map and leaves firstLine and hr at their defaults; a failure case
// leaves the map empty and fills in both.
struct MatchCase {
    const char* name;
    std::vector<StreamDef> first;
    std::vector<StreamDef> second;
    std::map<WORD, WORD> expected;  // second input's stream -> output stream; empty: failure
    const char* firstLine = nullptr;
    HRESULT hr = S_OK;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class Matching : public ::testing::TestWithParam<MatchCase> {
protected:
    void SetUp() override { ResetWorld(); }
};

TEST_P(Matching, MapsEveryStreamOfTheSecondInputOrFails) {
    const MatchCase& c = GetParam();
    InputScript a;
    a.streams = c.first;
    // The one sample at time 0 makes the first input add exactly one second to the offset, which
    // the decoding of the written times below relies on.
    a.samples = {{c.first[0].number, 0, 0, 0}};  // ends within the first second
    InputScript b;
    b.streams = c.second;
    // One sample per stream, timed with its own stream number, so the output shows where each
    // stream went.
    for (const auto& s : c.second) b.samples.push_back({s.number, s.number, 0, 0});  // time names the stream
    AddInput(L"a", a);
    AddInput(L"b", b);

    auto e = Join({L"a", L"b"});
    if (c.expected.empty()) {
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(FirstLine(*e), c.firstLine);
        EXPECT_EQ(e->m_hr, c.hr);
        return;
    }
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    std::map<WORD, WORD> actual;
    for (const auto& w : TheWorld().written) {
        // Times below one second belong to the first input and are skipped. In ReversedNumbering,
        // b's stream 1 has its sample at time 1; it is written at kSecond + 1 on stream 2, which
        // gives actual[1] = 2.
        if (w.time >= kSecond) actual[static_cast<WORD>(w.time - kSecond)] = w.stream;
    }
    EXPECT_EQ(actual, c.expected);
}

// The message when a stream of the second input finds no partner. OneStreamFewer expects another
// text, because the stream count assertion stops it.
const char* kNoMatch = "Streams did not match between files...";

// A differing bit rate is forgiven only when the VBR property is present and TRUE; absent or
// FALSE, it stops the match. In the tie-break case b's audio streams 1 and 2 take output streams 2
// and 3 in turn, so a taken stream is not used twice. The count assertion only demands at least as
// many streams as before: one more (2 >= 1) passes it and fails later for want of a partner, while
// one fewer (1 >= 2) fails the assertion itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matching,
    ::testing::Values(
        MatchCase{"SameLayout", {Video(1), Audio(2)}, {Video(1), Audio(2)}, {{1, 1}, {2, 2}}},
        MatchCase{"ReversedNumbering", {Video(1), Audio(2)}, {Audio(1), Video(2)}, {{1, 2}, {2, 1}}},
        MatchCase{"VbrDifferingOnlyInBitRate",
                  {Vbr(VideoAt(1, 300000), true, TRUE), Vbr(AudioAt(2, 8000), true, TRUE)},
                  {Vbr(VideoAt(1, 280000), true, TRUE), Vbr(AudioAt(2, 7000), true, TRUE)},
                  {{1, 1}, {2, 2}}},
        MatchCase{"BitRateDiffersWithoutVbrProperty", {VideoAt(1, 300000)}, {VideoAt(1, 280000)}, {}, kNoMatch,
                  VFW_E_INVALIDMEDIATYPE},
        MatchCase{"BitRateDiffersWithVbrFalse",
                  {Vbr(AudioAt(1, 8000), true, FALSE)},
                  {Vbr(AudioAt(1, 7000), true, FALSE)},
                  {},
                  kNoMatch,
                  VFW_E_INVALIDMEDIATYPE},
        MatchCase{"TieBreakTakesLowestFreeStream",
                  {Video(1), Audio(2), Audio(3)},
                  {Audio(1), Audio(2), Video(3)},
                  {{1, 2}, {2, 3}, {3, 1}}},
        MatchCase{"DifferentFrameSize", {Video(1), Audio(2)}, {Video(1, 3000, 352), Audio(2)}, {}, kNoMatch,
                  VFW_E_INVALIDMEDIATYPE},
        MatchCase{"OneStreamMore", {Video(1)}, {Video(1), Audio(2)}, {}, kNoMatch, VFW_E_INVALIDMEDIATYPE},
        MatchCase{"OneStreamFewer", {Video(1), Audio(2)}, {Video(1)}, {},
                  "Assertion : !i || dwStreamCount >= m_dwStreamCount", E_UNEXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaTypes, NormalisationClearsOnlyTheAverageRateOfVbrStreams) {
    auto video = VideoType(320, 240, 300000);
    auto audio = AudioType(22050, 1, 8000);
    for (auto* bytes : {&video, &audio}) {
        auto* pType = reinterpret_cast<WM_MEDIA_TYPE*>(bytes->data());
        // The format block follows the structure in the same buffer, so the pointer is set to the
        // vector's own storage. It stays valid only while the vector is neither resized nor moved.
        pType->pbFormat = bytes->data() + sizeof(WM_MEDIA_TYPE);
    }
    auto* pVideo = reinterpret_cast<WM_MEDIA_TYPE*>(video.data());
    auto* pAudio = reinterpret_cast<WM_MEDIA_TYPE*>(audio.data());
    // The FALSE calls must come first: they have to leave the rates alone, and the TRUE calls
    // below overwrite them with zero.
    CDirectConcatenator::NormalizeVbrMediaType(pVideo, FALSE);
    CDirectConcatenator::NormalizeVbrMediaType(pAudio, FALSE);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(pVideo->pbFormat)->dwBitRate, 300000u);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(pAudio->pbFormat)->nAvgBytesPerSec, 8000u);
    CDirectConcatenator::NormalizeVbrMediaType(pVideo, TRUE);
    CDirectConcatenator::NormalizeVbrMediaType(pAudio, TRUE);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(pVideo->pbFormat)->dwBitRate, 0u);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(pAudio->pbFormat)->nAvgBytesPerSec, 0u);
    // The rest of the format must survive, or streams of different frame sizes would compare equal
    // after normalisation.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(pVideo->pbFormat)->bmiHeader.biWidth, 320);
    EXPECT_FALSE(CDirectConcatenator::MediaTypesEqual(pVideo, pAudio));
    EXPECT_TRUE(CDirectConcatenator::MediaTypesEqual(pVideo, pVideo));
}

TEST(BufferWindows, EveryProfileGetsTheSumOfTheMatchedWindows) {
    ResetWorld();
    // Only the video window of c differs. The sums are 3000 + 3000 + 5000 = 11000 for video and 3
    // * 1500 = 4500 for audio.
    const DWORD videoWindows[] = {3000, 3000, 5000};
    const wchar_t* names[] = {L"a", L"b", L"c"};
    for (int i = 0; i < 3; ++i) {
        InputScript s = StandardInput();
        s.streams = {Video(1, videoWindows[i]), Audio(2, 1500)};
        AddInput(names[i], s);
    }
    CDirectConcatenator c;
    // Init alone sets the windows and hands the profile to the writer, so the test needs no Run.
    c.Init({L"a", L"b", L"c"}, L"out.wmv");
    const std::map<WORD, DWORD> expected = {{1, 11000}, {2, 4500}};
    for (const wchar_t* name : names) EXPECT_EQ(BufferWindows(TheWorld().readerProfiles.at(name)), expected);
    ASSERT_NE(TheWorld().pWriterProfile, nullptr);
    // Compares pointers: the writer gets the first input's profile object itself, so that profile
    // must already hold the summed windows.
    EXPECT_EQ(TheWorld().pWriterProfile, TheWorld().readerProfiles.at(L"a"));
    EXPECT_EQ(BufferWindows(TheWorld().pWriterProfile), expected);
    EXPECT_EQ(TheWorld().outputName, L"out.wmv");
    EXPECT_EQ(TheWorld().inputPropsSet, (std::vector<DWORD>{0, 1}));
}

// Two inputs satisfy the check on the number of files, and zero streams against zero satisfy the
// stream count check, so the empty window list is what stops the join.
TEST(BufferWindows, InputsWithoutStreamsFail) {
    ResetWorld();
    AddInput(L"a", InputScript{});
    AddInput(L"b", InputScript{});
    auto e = Join({L"a", L"b"}, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(FirstLine(*e), "Assertion : streamBufWindows.size()");
}

struct CodecCase {
    const char* name;
    std::vector<CodecDef> codecs;
    const char* firstLine;  // null: copied
};
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class CodecCopy : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecCopy, CopiesTheFirstInputsListWithinItsBounds) {
    const CodecCase& c = GetParam();
    ResetWorld();
    InputScript a = StandardInput();
    a.codecs = c.codecs;
    AddInput(L"a", a);
    InputScript b = StandardInput();
    // The second input has a codec of its own, so a copy that also took its list would show up in
    // the size check below.
    b.codecs = {CodecDef{L"Other", L"Not copied", WMT_CODECINFO_AUDIO, {}}};
    AddInput(L"b", b);
    auto e = Join({L"a", L"b"}, false);
    if (c.firstLine) {
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(FirstLine(*e), c.firstLine);
        EXPECT_EQ(e->m_hr, E_UNEXPECTED);
        return;
    }
    ASSERT_FALSE(e.has_value()) << e->m_sMessage;
    const auto& added = TheWorld().codecsAdded;
    // Must be an ASSERT: the loop indexes c.codecs by the size of the added list.
    ASSERT_EQ(added.size(), c.codecs.size());
    for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].name, c.codecs[i].name);
        EXPECT_EQ(added[i].description, c.codecs[i].description);
        EXPECT_EQ(added[i].type, c.codecs[i].type);
        EXPECT_EQ(added[i].info, c.codecs[i].info);
    }
}

// Changes only the lengths the fake reports and leaves the name and info at their defaults, so a
// case can probe a bound without data of that size.
CodecDef Reported(WORD cchName, WORD cbInfo) {
    CodecDef c;
    c.cchNameReported = cchName;
    c.cbInfoReported = cbInfo;
    return c;
}

// Each bound is tried with the last length accepted and the first one refused. The comparison is
// strict: 65534 bytes of info pass, while 65535, the largest value a WORD holds, fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecCopy,
    ::testing::Values(
        CodecCase{"None", {}, nullptr},
        CodecCase{"TwoInOrder",
                  {CodecDef{L"Windows Media Video 8", L"", WMT_CODECINFO_VIDEO, {}},
                   CodecDef{L"Windows Media Audio V2", L"64 kbps, 22 kHz, mono", WMT_CODECINFO_AUDIO, {0x61, 0x01}}},
                  nullptr},
        CodecCase{"NameOf1023Passes", {Reported(1023, 0)}, nullptr},
        CodecCase{"NameOf1024Fails", {Reported(1024, 0)}, "Assertion : cchName < sizeof(wszName)"},
        CodecCase{"InfoOf65534Passes", {Reported(0, 65534)}, nullptr},
        CodecCase{"InfoOf65535Fails", {Reported(0, 65535)}, "Assertion : cbCodecInfo < sizeof(bCodecInfo)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fake
