// The editing timeline as the recompressor and the render engine use it.
#include <gtest/gtest.h>

#include "platform/qedit.h"
#include "runtime/des/render_engine.h"
#include "tests/support/media.h"

namespace {

// Builds small editing timelines in memory and checks the timeline's own answers as well as the
// clip plan that PlanGroup reads out of one. Each test starts from a fresh timeline: AddGroup
// links a group with one track into it, AddClip hangs sources on that track, and both get their
// blank nodes from Node. Results are then read back through the same COM interfaces or through the
// plan. Clip names serve as labels to compare; the tests create no media for them, and times are
// small numbers chosen for easy arithmetic.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // COM has to be initialised on this thread before CoCreateInstance can succeed; a repeated
        // call on the same thread answers S_FALSE, so its result is not asserted.
        CoInitialize(nullptr);
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline.CoCreateInstance(CLSID_AMTimeline));
    }

    CComPtr<IAMTimelineObj> Node(TIMELINE_MAJOR_TYPE type) {
        CComPtr<IAMTimelineObj> p;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // After a failure the caller gets a null pointer and runs on.
        EXPECT_HRESULT_SUCCEEDED(m_pTimeline->CreateEmptyNode(&p, type));
        return p;
    }

    // A group holding one track; returns the track.
    CComPtr<IAMTimelineTrack> AddGroup(const AM_MEDIA_TYPE& mt, CComPtr<IAMTimelineObj>& group) {
        group = Node(TIMELINE_MAJOR_TYPE_GROUP);
        EXPECT_HRESULT_SUCCEEDED(m_pTimeline->AddGroup(group));
        CComQIPtr<IAMTimelineGroup> pGroup(group);
        // SetMediaType takes a non-const pointer, hence the local struct. The copy is shallow:
        // pbFormat still points at the caller's block, which must live through the call.
        AM_MEDIA_TYPE copy = mt;
        EXPECT_HRESULT_SUCCEEDED(pGroup->SetMediaType(&copy));
        CComPtr<IAMTimelineObj> track = Node(TIMELINE_MAJOR_TYPE_TRACK);
        CComQIPtr<IAMTimelineComp> pComp(group);
        // Priority -1 appends at the end of the group's list; in a new group the track therefore
        // becomes number 0.
        EXPECT_HRESULT_SUCCEEDED(pComp->VTrackInsBefore(track, -1));
        return CComQIPtr<IAMTimelineTrack>(track);
    }

    void AddClip(IAMTimelineTrack* track, const wchar_t* name, REFERENCE_TIME start, REFERENCE_TIME stop) {
        CComPtr<IAMTimelineObj> src = Node(TIMELINE_MAJOR_TYPE_SOURCE);
        ASSERT_HRESULT_SUCCEEDED(track->SrcAdd(src));
        ASSERT_HRESULT_SUCCEEDED(src->SetStartStop(start, stop));
        CComQIPtr<IAMTimelineSrc> pSrc(src);
        // The media range is as long as the timeline range, so the source plays at normal speed
        // from its beginning: a clip at 15-30 uses media 0-15. A failing ASSERT here leaves only
        // AddClip, not the calling test.
        ASSERT_HRESULT_SUCCEEDED(pSrc->SetMediaTimes(0, stop - start));
        ASSERT_HRESULT_SUCCEEDED(pSrc->SetMediaName(CComBSTR(name)));
    }

    // The returned type borrows its format block from wfx, so the caller's structure must outlive
    // each use of the type. The numbers agree with each other: 2 channels of 16 bits make a 4 byte
    // block, and 44100 * 4 = 176400 bytes a second.
    static AM_MEDIA_TYPE AudioType(WAVEFORMATEX& wfx) {
        wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_PCM;
        mt.formattype = FORMAT_WaveFormatEx;
        mt.cbFormat = sizeof wfx;
        mt.pbFormat = reinterpret_cast<BYTE*>(&wfx);
        return mt;
    }

    CComPtr<IAMTimeline> m_pTimeline;
};

TEST_F(TimelineTest, GroupsAreNumberedInAddingOrderAndKeepACopyOfTheirType) {
    WAVEFORMATEX wfx;
    AM_MEDIA_TYPE audio = AudioType(wfx);
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    CComPtr<IAMTimelineObj> g0, g1;
    AddGroup(video, g0);
    AddGroup(audio, g1);
    wfx.nSamplesPerSec = 8000;  // the group holds its own copy

    long count = 0;
    ASSERT_HRESULT_SUCCEEDED(m_pTimeline->GetGroupCount(&count));
    EXPECT_EQ(count, 2);
    CComPtr<IAMTimelineObj> second;
    // Group indexes count from zero, so 1 is the group added second and 2, tried at the end, is
    // already out of range.
    ASSERT_HRESULT_SUCCEEDED(m_pTimeline->GetGroup(&second, 1));
    EXPECT_EQ(second.p, g1.p);
    CComQIPtr<IAMTimelineGroup> pGroup(second);
    AM_MEDIA_TYPE got{};
    ASSERT_HRESULT_SUCCEEDED(pGroup->GetMediaType(&got));
    // Guards the memcpy below, which reads a whole WAVEFORMATEX from the block.
    ASSERT_EQ(got.cbFormat, sizeof(WAVEFORMATEX));
    WAVEFORMATEX stored;
    std::memcpy(&stored, got.pbFormat, sizeof stored);
    EXPECT_EQ(stored.nSamplesPerSec, 44100u);
    // GetMediaType allocates a format block for its caller, who has to free it.
    CoTaskMemFree(got.pbFormat);
    CComPtr<IAMTimelineObj> none;
    EXPECT_HRESULT_FAILED(m_pTimeline->GetGroup(&none, 2));
}

TEST_F(TimelineTest, NodesAnswerOnlyTheirKindsInterfaces) {
    struct Case {
        TIMELINE_MAJOR_TYPE type;
        bool group, track, source;
    } cases[] = {
        {TIMELINE_MAJOR_TYPE_GROUP, true, false, false},
        {TIMELINE_MAJOR_TYPE_TRACK, false, true, false},
        {TIMELINE_MAJOR_TYPE_SOURCE, false, false, true},
    };
    for (const Case& c : cases) {
        CComPtr<IAMTimelineObj> p = Node(c.type);
        ASSERT_TRUE(p);
        TIMELINE_MAJOR_TYPE type{};
        p->GetTimelineType(&type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(!!CComQIPtr<IAMTimelineGroup>(p), c.group) << c.type;
        // A group is also a composition, since its tracks are inserted through IAMTimelineComp;
        // that is why this line shares the group column.
        EXPECT_EQ(!!CComQIPtr<IAMTimelineComp>(p), c.group) << c.type;
        EXPECT_EQ(!!CComQIPtr<IAMTimelineTrack>(p), c.track) << c.type;
        EXPECT_EQ(!!CComQIPtr<IAMTimelineSrc>(p), c.source) << c.type;
    }
    CComPtr<IAMTimelineObj> effect;
    EXPECT_HRESULT_FAILED(m_pTimeline->CreateEmptyNode(&effect, TIMELINE_MAJOR_TYPE_EFFECT));
}

TEST_F(TimelineTest, SourcesAreWalkedInStartOrderWhateverTheAddingOrder) {
    WAVEFORMATEX wfx;
    CComPtr<IAMTimelineObj> group;
    CComPtr<IAMTimelineTrack> track = AddGroup(AudioType(wfx), group);
    AddClip(track, L"third", 30, 40);
    AddClip(track, L"first", 0, 10);
    AddClip(track, L"second", 15, 30);  // gap 10-15 stays empty

    std::vector<std::wstring> names;
    // Both the input and the output of GetNextSrc. The loop never changes it itself, so it relies
    // on the call to move the position past the source just returned.
    REFERENCE_TIME at = 0;
    for (;;) {
        // Declared inside the loop so that each pass hands over an empty pointer; ATL's operator&
        // expects one, and the previous source is released.
        CComPtr<IAMTimelineObj> src;
        if (track->GetNextSrc(&src, &at) != S_OK) break;
        CComBSTR name;
        CComQIPtr<IAMTimelineSrc>(src)->GetMediaName(&name);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"first", L"second", L"third"}));
    REFERENCE_TIME duration = 0;
    m_pTimeline->GetDuration(&duration);
    // The duration is the latest stop time, not the sum of the clip lengths, which would be 10 +
    // 15 + 10 = 35.
    EXPECT_EQ(duration, 40);

    // The render engine's reading of the group.
    rk::des::GroupPlan plan;
    ASSERT_HRESULT_SUCCEEDED(rk::des::PlanGroup(m_pTimeline, 0, plan));
    // The gap at 10-15 gets no entry of its own; it shows only as the distance between one clip's
    // stop and the next one's start.
    ASSERT_EQ(plan.clips.size(), 3u);
    EXPECT_EQ(plan.clips[1].path, "second");
    EXPECT_EQ(plan.clips[1].start, 15);
    EXPECT_EQ(plan.clips[1].stop, 30);
    EXPECT_EQ(plan.end, 40);
    EXPECT_TRUE(plan.type.IsAudio());
}

// An input whose length is unknown (no duration in its header, one
// sample) comes as a clip of no length where the next one starts.
TEST_F(TimelineTest, AClipOfNoLengthHidesNoClipThatStartsBesideIt) {
    WAVEFORMATEX wfx;
    CComPtr<IAMTimelineObj> group;
    CComPtr<IAMTimelineTrack> track = AddGroup(AudioType(wfx), group);
    AddClip(track, L"empty", 0, 0);
    AddClip(track, L"first", 0, 10);
    AddClip(track, L"empty too", 10, 10);
    AddClip(track, L"second", 10, 20);

    rk::des::GroupPlan plan;
    ASSERT_HRESULT_SUCCEEDED(rk::des::PlanGroup(m_pTimeline, 0, plan));
    // Four clips went in and the two without length drop out. A walk that moves by time is at risk
    // here: at 10 both "empty too" and "second" begin, and stepping to the stop of the empty one
    // would not advance at all.
    ASSERT_EQ(plan.clips.size(), 2u);
    EXPECT_EQ(plan.clips[0].path, "first");
    EXPECT_EQ(plan.clips[1].path, "second");
    EXPECT_EQ(plan.clips[1].start, 10);
}

TEST_F(TimelineTest, ASourceBelongsToOneTrackAndATrackToOneGroup) {
    WAVEFORMATEX wfx;
    CComPtr<IAMTimelineObj> group;
    CComPtr<IAMTimelineTrack> track = AddGroup(AudioType(wfx), group);
    CComPtr<IAMTimelineObj> src = Node(TIMELINE_MAJOR_TYPE_SOURCE);
    ASSERT_HRESULT_SUCCEEDED(track->SrcAdd(src));
    EXPECT_HRESULT_FAILED(track->SrcAdd(src));
    // A node of the wrong kind is refused as well, even though it is a valid timeline object
    // without a parent.
    EXPECT_HRESULT_FAILED(track->SrcAdd(Node(TIMELINE_MAJOR_TYPE_TRACK)));
    EXPECT_HRESULT_FAILED(src->SetStartStop(10, 5));
    CComQIPtr<IAMTimelineComp> pComp(group);
    CComPtr<IAMTimelineObj> first;
    ASSERT_HRESULT_SUCCEEDED(pComp->GetVTrack(&first, 0));
    // The track fetched here was inserted by AddGroup, so it already has its group and a second
    // insertion must fail, even into the same one.
    EXPECT_HRESULT_FAILED(pComp->VTrackInsBefore(first, -1));
}

}  // namespace
