// The render engine's group outputs: the whole timeline in the group's type,
// clips converted and placed at their own times, gaps black or silent,
// timeline times.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/qedit.h"
#include "runtime/codec/media_type.h"
#include "tests/runtime/des/capture_sink.h"
#include "tests/support/media.h"

namespace {

// Builds timelines from short generated clips, renders them and checks the times and contents of
// the samples that reach a capture sink. AddGroup adds a group with one track of clips to the
// shared m_pTimeline; Render then gives that timeline to a new engine, runs its graph to the end
// and returns the samples per group. All groups must therefore be added before Render is called.
// The last test drives the engine itself, because it expects an abort and Render expects
// completion.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Each test gets its own instance, so it starts with an empty timeline and its own directory.
// Times are in 100 ns units, with UNITS being one second.
class RenderEngineTest : public ::testing::Test {
protected:
    // The two clips differ in picture size, frame rate, sample rate, codec and container, so a
    // group holding both forces conversion. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=white:size=64x48:rate=25:duration=1 -f lavfi -i "
                                        "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v wmv2 -c:a wmav2",
                                        m_dir / "a.wmv"));
        ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=gray:size=80x60:rate=15:duration=1 -f lavfi -i "
                                        "sine=frequency=660:sample_rate=22050:duration=1 -c:v mpeg4 -c:a aac",
                                        m_dir / "b.mp4"));
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline.CoCreateInstance(CLSID_AMTimeline));
    }

    // Places the first second of each file at the given start: {"b.mp4", UNITS * 3 / 2} occupies
    // 15,000,000 to 25,000,000. A failed ASSERT leaves only this method, not the calling test.
    void AddGroup(const rk::codec::MediaType& type, const std::vector<std::pair<std::string, REFERENCE_TIME>>& clips) {
        CComPtr<IAMTimelineObj> group, track;
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline->CreateEmptyNode(&group, TIMELINE_MAJOR_TYPE_GROUP));
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline->AddGroup(group));
        AM_MEDIA_TYPE mt{};
        ASSERT_HRESULT_SUCCEEDED(type.CopyTo(mt));
        ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IAMTimelineGroup>(group)->SetMediaType(&mt));
        // The format block filled in by CopyTo belongs to this method, so it is freed once
        // SetMediaType has returned.
        CoTaskMemFree(mt.pbFormat);
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline->CreateEmptyNode(&track, TIMELINE_MAJOR_TYPE_TRACK));
        // Priority -1 puts the track after those already in the group.
        ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IAMTimelineComp>(group)->VTrackInsBefore(track, -1));
        CComQIPtr<IAMTimelineTrack> pTrack(track);
        for (auto& [file, start] : clips) {
            CComPtr<IAMTimelineObj> src;
            ASSERT_HRESULT_SUCCEEDED(m_pTimeline->CreateEmptyNode(&src, TIMELINE_MAJOR_TYPE_SOURCE));
            ASSERT_HRESULT_SUCCEEDED(pTrack->SrcAdd(src));
            ASSERT_HRESULT_SUCCEEDED(src->SetStartStop(start, start + UNITS));
            CComQIPtr<IAMTimelineSrc> pSrc(src);
            // The media span is as long as the timeline span set above, so the clip plays at
            // normal speed.
            ASSERT_HRESULT_SUCCEEDED(pSrc->SetMediaTimes(0, UNITS));
            ASSERT_HRESULT_SUCCEEDED(pSrc->SetMediaName(CComBSTR(Wide(m_dir / file).c_str())));
        }
    }

    // Runs the engine's graph with a capture sink on every group pin.
    std::vector<std::vector<rk::testsupport::Captured>> Render(long groups) {
        CComPtr<IRenderEngine> pEngine;
        EXPECT_HRESULT_SUCCEEDED(pEngine.CoCreateInstance(CLSID_RenderEngine));
        EXPECT_HRESULT_SUCCEEDED(pEngine->SetTimelineObject(m_pTimeline));
        // The front end is built from the timeline set just before, and the group pins requested
        // below exist only after this call.
        EXPECT_HRESULT_SUCCEEDED(pEngine->ConnectFrontEnd());
        CComPtr<IGraphBuilder> pGraph;
        EXPECT_HRESULT_SUCCEEDED(pEngine->GetFilterGraph(&pGraph));
        std::vector<CComPtr<rk::testsupport::CaptureSink>> sinks;
        for (long g = 0; g < groups; ++g) {
            CComPtr<IPin> pOut;
            EXPECT_HRESULT_SUCCEEDED(pEngine->GetGroupOutputPin(g, &pOut));
            auto sink = rk::testsupport::CaptureSink::Make();
            std::wstring name = L"Sink " + std::to_wstring(g);
            EXPECT_HRESULT_SUCCEEDED(pGraph->AddFilter(sink, name.c_str()));
            // A direct connection inserts no converter between engine and sink, so the captured
            // samples are exactly what the engine delivers.
            EXPECT_HRESULT_SUCCEEDED(pGraph->ConnectDirect(pOut, sink->GetPin(0), nullptr));
            sinks.push_back(sink);
        }
        CComPtr<IPin> none;
        // Pins are numbered from 0, so index groups is one past the last; its failure shows there
        // is no extra output.
        EXPECT_HRESULT_FAILED(pEngine->GetGroupOutputPin(groups, &none));
        CComQIPtr<IMediaControl> pControl(pGraph);
        CComQIPtr<IMediaEvent> pEvent(pGraph);
        // Without a reference clock the graph runs as fast as it can instead of in real time. The
        // clock has to be removed before Run.
        CComQIPtr<IMediaFilter>(pGraph)->SetSyncSource(nullptr);
        EXPECT_HRESULT_SUCCEEDED(pControl->Run());
        long code = 0;
        EXPECT_HRESULT_SUCCEEDED(pEvent->WaitForCompletion(20000, &code));
        // An abort also ends the wait successfully, so the code must be checked. The 20 s limit
        // makes a stuck graph fail rather than hang.
        EXPECT_EQ(code, EC_COMPLETE);
        // Stopping first ensures that no streaming thread is still delivering when the samples are
        // read.
        pControl->Stop();
        std::vector<std::vector<rk::testsupport::Captured>> out;
        // Sinks were added in group order, so out[g] belongs to group g.
        for (auto& s : sinks) out.push_back(s->Samples());
        return out;
    }

    rk::testsupport::TempDir m_dir;
    CComPtr<IAMTimeline> m_pTimeline;
};

// Averages every byte, including the fourth of each 32-bit pixel. If that byte is 0, white gives
// 255 * 3 / 4 = 191 and gray 128 gives 96, hence limits of 150 and 60 in the test below. Empty
// data gives 0 instead of a division by zero.
double Mean(const std::vector<BYTE>& data) {
    double sum = 0;
    for (BYTE b : data) sum += b;
    return data.empty() ? 0 : sum / static_cast<double>(data.size());
}

TEST_F(RenderEngineTest, VideoIsScaledToTheGroupAtTheClipsOwnTimesWithBlackInGaps) {
    // a (25 fps) at 0-1 s, nothing at 1-1.5 s, b (15 fps) at 1.5-2.5 s. The
    // group's type names 10 pictures a second, but every clip keeps its own
    // pictures and times; the pictures tile the timeline without a gap.
    AddGroup(rk::codec::RgbType(32, 24, 32, UNITS / 10), {{"a.wmv", 0}, {"b.mp4", UNITS * 3 / 2}});
    auto captured = Render(1);
    const auto& frames = captured[0];
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().start, 0);
    // The second clip starts at 1.5 s and lasts 1 s, so the timeline ends at 2.5 s.
    EXPECT_EQ(frames.back().stop, UNITS * 5 / 2);
    int white = 0, black = 0, gray = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        if (n > 0) {
            EXPECT_EQ(frames[n].start, frames[n - 1].stop) << n;
        }
        EXPECT_GT(frames[n].stop, frames[n].start) << n;
        // 32 * 24 pixels of 4 bytes are 3072 bytes.
        ASSERT_EQ(frames[n].data.size(), 32u * 24 * 4) << n;
        const double mean = Mean(frames[n].data);
        // The midpoint assigns a picture to one interval even when its edges lie on a boundary:
        // the gap's picture, 1 to 1.5 s, has its middle at 1.25 s.
        const REFERENCE_TIME mid = (frames[n].start + frames[n].stop) / 2;
        if (mid < UNITS) {
            EXPECT_GT(mean, 150) << "white clip at " << n;
            ++white;
        } else if (mid < UNITS * 3 / 2) {
            EXPECT_EQ(mean, 0) << "gap at " << n;
            EXPECT_EQ(frames[n].start, UNITS) << "one black picture covers the gap";
            EXPECT_EQ(frames[n].stop, UNITS * 3 / 2);
            ++black;
        } else {
            EXPECT_GT(mean, 60) << "gray clip at " << n;
            ++gray;
        }
    }
    // ffmpeg's files start their pictures a little late, so the last one
    // may fall past the clip's stop.
    EXPECT_NEAR(white, 25, 1);
    EXPECT_EQ(black, 1);
    EXPECT_NEAR(gray, 15, 1);
}

TEST_F(RenderEngineTest, AStillClipHoldsItsPictureForTheClipsLength) {
    // A single frame at 25 fps lasts only 0.04 s by itself, so a stop at 1 s must come from the
    // clip's length on the timeline.
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i color=c=white:size=64x48:rate=25 -frames:v 1 -c:v mjpeg",
                                    m_dir / "still.avi"));
    AddGroup(rk::codec::Yuv420Type(32, 24, 0), {{"still.avi", 0}});
    auto captured = Render(1);
    ASSERT_EQ(captured[0].size(), 1u);
    EXPECT_EQ(captured[0][0].start, 0);
    EXPECT_EQ(captured[0][0].stop, UNITS);
    EXPECT_GT(captured[0][0].data[0], 200);  // white, not black
}

TEST_F(RenderEngineTest, AClipWhosePicturesStartLateFollowsThePictureBeforeIt) {
    // late.wmv's gray pictures start 0.33 s into it, its sound at 0. Right
    // after a's white clip, a's last picture stays until late.wmv's first
    // one, as in a player; with nothing before, that first picture also
    // stands for the time before it. Never black.
    ASSERT_TRUE(rk::testsupport::MakeMedia("-copyts -f lavfi -i \"color=c=gray:size=64x48:rate=25:duration=0.6,"
                                           "setpts=PTS+0.3/TB\" -f lavfi -i sine=duration=1 -fps_mode passthrough "
                                           "-c:v wmv2 -c:a wmav2",
                                           m_dir / "late.wmv"));
    // In the first case grayFrom is 10,000,000 + 3,000,000 = 13,000,000, or 1.3 s. In the second
    // it is 0, so no white is accepted at any time.
    struct Case {
        std::vector<std::pair<std::string, REFERENCE_TIME>> clips;
        REFERENCE_TIME grayFrom;  // before: white
    } cases[] = {
        {{{"a.wmv", 0}, {"late.wmv", UNITS}}, UNITS + UNITS * 3 / 10},
        {{{"late.wmv", 0}}, 0},
    };
    for (const Case& c : cases) {
        // The timeline still holds the previous case's group, and CComPtr expects to be empty
        // before CoCreateInstance.
        m_pTimeline.Release();
        ASSERT_HRESULT_SUCCEEDED(m_pTimeline.CoCreateInstance(CLSID_AMTimeline));
        AddGroup(rk::codec::Yuv420Type(32, 24, 0), c.clips);
        auto captured = Render(1);
        const auto& frames = captured[0];
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().start, 0);
        for (size_t n = 1; n < frames.size(); ++n) EXPECT_EQ(frames[n].start, frames[n - 1].stop) << n;
        const REFERENCE_TIME end = frames.back().stop;
        // Luma of the picture in force at t, checked every 0.05 s, but not
        // within 0.05 s before or 0.08 s after the change (ffmpeg's first
        // picture comes a little after the time asked for).
        for (REFERENCE_TIME t = 0; t < end; t += UNITS / 20) {
            // With grayFrom at 13,000,000 the steps at 13,000,000 and 13,500,000 are skipped;
            // 12,500,000 is still checked as white and 14,000,000 as gray. With grayFrom at 0,
            // checking starts at 1,000,000, still ahead of the clip's own first picture.
            if (t > c.grayFrom - UNITS / 20 && t < c.grayFrom + UNITS * 8 / 100) continue;
            // The pictures are in order and without gaps, so the first one stopping after t
            // contains t. A picture's stop itself belongs to the next one.
            auto f = std::find_if(frames.begin(), frames.end(), [t](const auto& x) { return x.stop > t; });
            ASSERT_NE(f, frames.end());
            // The first byte is a Y sample: about 235 for white, 126 for gray and 16 for black,
            // which the limits 200 and 60 keep apart.
            const BYTE y = f->data[0];
            if (t < c.grayFrom) {
                EXPECT_GT(y, 200) << "white at " << t;
            } else {
                EXPECT_GT(y, 60) << "gray at " << t;
                EXPECT_LT(y, 200) << "gray at " << t;
            }
        }
    }
}

TEST_F(RenderEngineTest, SoundIsResampledToTheGroupAndEveryIntervalHasItsExactSampleCount) {
    AddGroup(rk::codec::PcmType(8000, 1), {{"a.wmv", 0}, {"b.mp4", UNITS * 3 / 2}});
    auto captured = Render(1);
    std::vector<std::int16_t> pcm;
    REFERENCE_TIME expected = 0;
    for (const auto& s : captured[0]) {
        EXPECT_EQ(s.start, expected);  // one continuous run
        // Joins two little-endian bytes; the cast restores the sign, so FF FF becomes 65535 and
        // then -1. Testing i + 1 keeps the loop in bounds for empty or odd-sized data.
        for (size_t i = 0; i + 1 < s.data.size(); i += 2)
            pcm.push_back(static_cast<std::int16_t>(s.data[i] | (s.data[i + 1] << 8)));
        expected = s.stop;
    }
    // 2.5 s at 8000 samples a second. The ranges below reach up to 19200, so a shorter result must
    // stop the test here.
    ASSERT_EQ(pcm.size(), 20000u);
    // The tones are measured away from their edges, at 0.1 to 0.9 s and 1.65 to 2.4 s, where codec
    // delay or fading could matter. The gap is measured in full, 1 to 1.5 s, so no sound may spill
    // into it.
    EXPECT_GT(rk::testsupport::Rms(pcm, 800, 7200), 1000);    // a's tone
    EXPECT_EQ(rk::testsupport::Rms(pcm, 8000, 12000), 0);     // the gap
    EXPECT_GT(rk::testsupport::Rms(pcm, 13200, 19200), 1000);  // b's tone
}

TEST_F(RenderEngineTest, GroupsAreRenderedTogetherToTheTimelinesEnd) {
    AddGroup(rk::codec::Yuv420Type(32, 24, UNITS / 5), {{"a.wmv", 0}});
    // This group's second clip ends at 2 s and so sets the timeline's end, one second after the
    // video group's only clip.
    AddGroup(rk::codec::PcmType(11025, 2), {{"a.wmv", 0}, {"b.mp4", UNITS}});
    auto captured = Render(2);
    // a's 25 pictures (the last may fall past its stop), then one black
    // picture on to the end at 2 s.
    ASSERT_NEAR(static_cast<double>(captured[0].size()), 26, 1);
    EXPECT_EQ(captured[0].back().start, UNITS);
    EXPECT_EQ(captured[0].back().stop, 2 * UNITS);
    EXPECT_EQ(captured[0].back().data[0], 16);  // black in Y
    size_t bytes = 0;
    for (const auto& s : captured[1]) bytes += s.data.size();
    // 2 s of 11025 frames, each 2 channels of 2 bytes, are 88200 bytes.
    EXPECT_EQ(bytes, 2u * 11025 * 4);
}

TEST_F(RenderEngineTest, AClipThatCannotBeReadAbortsTheGraph) {
    std::ofstream(m_dir / "junk.wmv") << "junk";
    AddGroup(rk::codec::PcmType(8000, 1), {{"junk.wmv", 0}});
    CComPtr<IRenderEngine> pEngine;
    ASSERT_HRESULT_SUCCEEDED(pEngine.CoCreateInstance(CLSID_RenderEngine));
    ASSERT_HRESULT_SUCCEEDED(pEngine->SetTimelineObject(m_pTimeline));
    // Building and connecting the graph must succeed despite the bad clip; the failure is expected
    // only as an event once the graph runs.
    ASSERT_HRESULT_SUCCEEDED(pEngine->ConnectFrontEnd());
    CComPtr<IGraphBuilder> pGraph;
    ASSERT_HRESULT_SUCCEEDED(pEngine->GetFilterGraph(&pGraph));
    CComPtr<IPin> pOut;
    ASSERT_HRESULT_SUCCEEDED(pEngine->GetGroupOutputPin(0, &pOut));
    auto sink = rk::testsupport::CaptureSink::Make();
    ASSERT_HRESULT_SUCCEEDED(pGraph->AddFilter(sink, L"Sink"));
    ASSERT_HRESULT_SUCCEEDED(pGraph->ConnectDirect(pOut, sink->GetPin(0), nullptr));
    CComQIPtr<IMediaControl> pControl(pGraph);
    CComQIPtr<IMediaEvent> pEvent(pGraph);
    ASSERT_HRESULT_SUCCEEDED(pControl->Run());
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // GetEvent takes the first event in the queue, so the abort has to arrive before any other
    // event, within 20 s.
    ASSERT_EQ(pEvent->GetEvent(&code, &p1, &p2, 20000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    // For EC_ERRORABORT the first parameter carries the HRESULT. The cast cuts it to 32 bits so
    // that FAILED tests the right sign bit.
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
    pControl->Stop();
}

}  // namespace
