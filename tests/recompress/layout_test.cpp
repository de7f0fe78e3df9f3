// The clip layout that Init builds: every input advances both tracks by its
// length; times are the seconds times UNITS truncated toward zero; group 0
// is video and group 1 audio. Init is stopped at the profile (an index the
// list does not have), after the timeline is complete.
#include <gtest/gtest.h>

#include <cmath>

#include "errors/exception.h"
#include "recompress/recompressor.h"
#include "tests/recompress/recompress_fixture.h"

namespace {

// Runs CRecompressor::Init into a deliberate failure and then examines the state it left behind.
// Clips and GroupMajor read a finished timeline back through its COM interfaces, and the tests
// compare the result with the lengths from GetInputInfo. The three tests stop Init at successive
// depths: during probing, after the timeline exists but before its groups, and after the layout is
// complete. CoInitialize comes first in each test because what follows uses COM. Wide widens byte
// by byte, so paths must be ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct Span {
    // start and stop are positions on the timeline, mediaStart and mediaStop positions inside the
    // source file, in units of 100 ns.
    REFERENCE_TIME start, stop, mediaStart, mediaStop;
    std::wstring name;
};

std::vector<Span> Clips(IAMTimeline* pTimeline, long group) {
    std::vector<Span> spans;
    CComPtr<IAMTimelineObj> pGroupObj;
    pTimeline->GetGroup(&pGroupObj, group);
    CComPtr<IAMTimelineObj> pTrackObj;
    CComQIPtr<IAMTimelineComp>(pGroupObj)->GetVTrack(&pTrackObj, 0);
    CComQIPtr<IAMTimelineTrack> pTrack(pTrackObj);
    REFERENCE_TIME at = 0;
    for (;;) {
        CComPtr<IAMTimelineObj> src;
        // The search begins at `at`, and the call moves `at` to the end of the source it found, so
        // the next round gets the following one. Gaps are skipped and yield no Span.
        if (pTrack->GetNextSrc(&src, &at) != S_OK) break;
        Span s;
        src->GetStartStop(&s.start, &s.stop);
        CComQIPtr<IAMTimelineSrc> pSrc(src);
        pSrc->GetMediaTimes(&s.mediaStart, &s.mediaStop);
        CComBSTR name;
        pSrc->GetMediaName(&name);
        s.name = name.m_str;
        spans.push_back(s);
    }
    return spans;
}

GUID GroupMajor(IAMTimeline* pTimeline, long group) {
    CComPtr<IAMTimelineObj> pGroupObj;
    pTimeline->GetGroup(&pGroupObj, group);
    // Zeroed first, so that pbFormat is null if the call fails; the caller owns the format block,
    // and CoTaskMemFree accepts null.
    AM_MEDIA_TYPE mt{};
    CComQIPtr<IAMTimelineGroup>(pGroupObj)->GetMediaType(&mt);
    CoTaskMemFree(mt.pbFormat);
    return mt.majortype;
}

TEST(LayoutTest, InputsLieEndToEndOnBothTracksWithTruncatedTimes) {
    CoInitialize(nullptr);
    auto& in = rk::testsupport::SharedInputs();
    // An audio-only input between two video inputs leaves a video gap.
    std::vector<std::wstring> files = {Wide(in.path["a.wmv"]), Wide(in.path["c.wma"]), Wide(in.path["d.wmv"])};
    CRecompressor r;
    try {
        r.Init(files, Wide(in.dir / "out.wmv"), 9999);
        FAIL() << "profile 9999 was accepted";
    } catch (const Exception& e) {
        // The message quotes the failing call, which proves that Init got as far as the profile
        // and did not fail earlier.
        EXPECT_NE(e.m_sMessage.find("pProfileManager->LoadSystemProfile(nProfile, &pProfile)"), std::string::npos)
            << e.m_sMessage;
    }
    const auto& info = r.GetInputInfo();
    ASSERT_EQ(info.size(), 3u);
    EXPECT_TRUE(info[0].bAudio && info[0].bVideo);
    EXPECT_TRUE(info[1].bAudio && !info[1].bVideo);
    EXPECT_TRUE(info[2].bAudio && info[2].bVideo);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(info[k].fLen, rk::testsupport::ProbeDuration(in.path[k == 0 ? "a.wmv" : k == 1 ? "c.wma" : "d.wmv"]), 0.1);

    IAMTimeline* pTimeline = r.GetTimeline();
    ASSERT_TRUE(pTimeline);
    EXPECT_EQ(GroupMajor(pTimeline, 0), MEDIATYPE_Video);
    EXPECT_EQ(GroupMajor(pTimeline, 1), MEDIATYPE_Audio);

    // Sums are made in seconds and truncated once. Two lengths of 10.6 units end at 21 this way,
    // while adding truncated lengths would give 20.
    auto trunc = [](double f) { return static_cast<REFERENCE_TIME>(f * UNITS); };
    const double s1 = info[0].fLen, s2 = info[0].fLen + info[1].fLen;
    auto video = Clips(pTimeline, 0);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].start, 0);
    EXPECT_EQ(video[0].stop, trunc(info[0].fLen));
    // The clips last about 2, 1 and 1 s, so the second video clip starts near 3 s and the track is
    // empty from 2 to 3 s.
    EXPECT_EQ(video[1].start, trunc(s2));
    EXPECT_EQ(video[1].stop, trunc(s2 + info[2].fLen));
    EXPECT_EQ(video[1].name, files[2]);
    auto audio = Clips(pTimeline, 1);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[1].start, trunc(s1));
    EXPECT_EQ(audio[1].stop, trunc(s1 + info[1].fLen));
    for (const Span& s : audio) {
        EXPECT_EQ(s.mediaStart, 0);
        EXPECT_GT(s.mediaStop, 0);
    }
    // Media times restart in each file: this clip stops at about 1 s of its own media though it
    // ends near 4 s on the timeline.
    EXPECT_EQ(audio[2].mediaStop, trunc(info[2].fLen));
}

TEST(LayoutTest, InputsWithoutVideoStopBeforeAnyGroup) {
    CoInitialize(nullptr);
    auto& in = rk::testsupport::SharedInputs();
    CRecompressor r;
    try {
        r.Init({Wide(in.path["c.wma"]), Wide(in.path["g.wma"])}, Wide(in.dir / "out2.wmv"), 0);
        FAIL() << "audio-only inputs were accepted";
    } catch (const Exception& e) {
        // rfind limited to position 0 is a prefix test.
        EXPECT_EQ(e.m_sMessage.rfind("Assertion : m_bAudio && m_bVideo\n", 0), 0u) << e.m_sMessage;
        EXPECT_EQ(e.m_hr, E_UNEXPECTED);
    }
    ASSERT_TRUE(r.GetTimeline());
    // Starts at -1 so that a failed call cannot pass for zero groups.
    long groups = -1;
    r.GetTimeline()->GetGroupCount(&groups);
    EXPECT_EQ(groups, 0);
}

TEST(LayoutTest, AFileWithNoStreamStopsProbingAtIt) {
    CoInitialize(nullptr);
    auto& in = rk::testsupport::SharedInputs();
    std::string junk = in.dir / "junk.wmv";
    // The temporary stream closes at the end of this statement, so the text is on disk before Init
    // opens the file.
    std::ofstream(junk) << "no media here";
    CRecompressor r;
    EXPECT_THROW(r.Init({Wide(in.path["a.wmv"]), Wide(junk), Wide(in.path["d.wmv"])}, Wide(in.dir / "o.wmv"), 0),
                 Exception);
    EXPECT_EQ(r.GetInputInfo().size(), 1u);  // probing stopped at the second input
    // Every input is probed before the timeline is created, so a probing failure leaves none.
    EXPECT_FALSE(r.GetTimeline());
}

}  // namespace
