// The reader on a real clip: asynchronous open, the start/deliver/end/stop
// protocol under the user clock, callbacks on the reader's own thread, and
// the callback let go at Close.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "asf_builder.h"
#include "media_helpers.h"
#include "runtime/com/object.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/wmf/reader.h"
#include "tests/support/bounded_wait.h"

namespace wmf_test {
namespace {

constexpr QWORD kHalfSecond = 5000000;

struct Event {
    enum Kind { Status, Sample, Time };
    Event(Kind k, WMT_STATUS s = WMT_ERROR, HRESULT h = S_OK) : kind(k), status(s), hr(h) {}
    Kind kind;
    WMT_STATUS status = WMT_ERROR;
    HRESULT hr = S_OK;
    WORD stream = 0;
    QWORD time = 0;
    QWORD duration = 0;
    DWORD flags = 0;
    DWORD cbSample = 0;
    std::thread::id thread;
};

// Records everything; drives the clock half a second at a time from inside
// its own callbacks, up to stopAfter.
class Recorder final : public rk::com::Object<Recorder, IWMReaderCallback, IWMReaderCallbackAdvanced> {
public:
    CComPtr<IWMReaderAdvanced> pReaderAdv;
    QWORD stopAt = ~0ull;  // a Stop from inside OnTime once the clock reaches this

    HRESULT OnStatus(WMT_STATUS s, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override {
        if (s == WMT_STARTED && pReaderAdv) pReaderAdv->DeliverTime(kHalfSecond);
        Add(Event(Event::Status, s, hr));
        return S_OK;
    }
    HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override {
        Add(Event(Event::Status, WMT_ERROR, E_UNEXPECTED));
        return S_OK;
    }
    HRESULT OnStreamSample(WORD w, QWORD t, QWORD d, DWORD f, INSSBuffer* p, void*) override {
        DWORD cb = 0;
        BYTE* pb = nullptr;
        p->GetBufferAndLength(&pb, &cb);
        Event e(Event::Sample);
        e.stream = w;
        e.time = t;
        e.duration = d;
        e.flags = f;
        e.cbSample = cb;
        Add(e);
        return S_OK;
    }
    HRESULT OnTime(QWORD t, void*) override {
        Event e(Event::Time);
        e.time = t;
        Add(e);
        if (t >= stopAt) {
            CComQIPtr<IWMReader> pReader(pReaderAdv);
            pReader->Stop();
        } else {
            pReaderAdv->DeliverTime(t + kHalfSecond);
        }
        return S_OK;
    }
    HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
    HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

    // Waits until the status has been reported n times; returns its last code.
    HRESULT WaitFor(WMT_STATUS s, int n = 1) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return Count(s) >= n; });
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
            if (it->kind == Event::Status && it->status == s) return it->hr;
        }
        return E_FAIL;
    }
    std::vector<Event> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    int Count(WMT_STATUS s) const {
        int n = 0;
        for (const auto& e : m_events) n += e.kind == Event::Status && e.status == s;
        return n;
    }
    void Add(Event e) {
        e.thread = std::this_thread::get_id();
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeClip(dir.File("a.wmv")));
        ASSERT_EQ(WMCreateReader(nullptr, 0, &pReader), S_OK);
        pReaderAdv = CComQIPtr<IWMReaderAdvanced>(pReader);
        ASSERT_TRUE(pReaderAdv);
        pRecorder = Recorder::Make();
        pRecorder->pReaderAdv = pReaderAdv;
    }
    void TearDown() override {
        if (pRecorder) pRecorder->pReaderAdv.Release();  // breaks the test's own cycle
    }
    void OpenAndConfigure() {
        const std::string path = dir.File("a.wmv");
        const std::wstring name(path.begin(), path.end());
        ASSERT_EQ(pReader->Open(name.c_str(), pRecorder, nullptr), S_OK);
        ASSERT_EQ(pRecorder->WaitFor(WMT_OPENED), S_OK);
        ASSERT_EQ(pReaderAdv->SetManualStreamSelection(TRUE), S_OK);
        for (WORD w : {1, 2}) ASSERT_EQ(pReaderAdv->SetReceiveStreamSamples(w, TRUE), S_OK);
        ASSERT_EQ(pReaderAdv->SetUserProvidedClock(TRUE), S_OK);
    }

    TempDir dir;
    CComPtr<IWMReader> pReader;
    CComPtr<IWMReaderAdvanced> pReaderAdv;
    CComPtr<Recorder> pRecorder;
};

TEST_F(ReaderTest, PlaysTheFileUnderTheClockOnItsOwnThread) {
    OpenAndConfigure();
    ASSERT_EQ(pReader->Start(0, 0, 1.0f, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_END_OF_FILE), S_OK);
    ASSERT_EQ(pReader->Stop(), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_STOPPED), S_OK);

    auto events = pRecorder->Events();
    auto packets = FramePackets(dir.File("a.wmv"));
    QWORD clock = kHalfSecond;
    size_t cSamples = 0, cKeyVideo = 0;
    bool bStarted = false;
    for (const auto& e : events) {
        EXPECT_NE(e.thread, std::this_thread::get_id());
        if (e.kind == Event::Status && e.status == WMT_STARTED) bStarted = true;
        if (e.kind == Event::Time) {
            EXPECT_EQ(e.time, clock);  // OnTime reports the time just delivered up to
            clock += kHalfSecond;
        }
        if (e.kind == Event::Sample) {
            EXPECT_TRUE(bStarted);
            EXPECT_LE(e.time, clock) << "sample " << cSamples;
            ASSERT_LT(cSamples, packets.size());
            // In file order, byte counts as ffmpeg sees them (stream numbers 1, 2 are its 0, 1).
            EXPECT_EQ(e.stream, packets[cSamples].stream + 1) << cSamples;
            EXPECT_EQ(e.cbSample, static_cast<DWORD>(packets[cSamples].size)) << cSamples;
            cKeyVideo += e.stream == 1 && (e.flags & WM_SF_CLEANPOINT);
            ++cSamples;
        }
    }
    EXPECT_EQ(cSamples, packets.size());
    EXPECT_GE(cKeyVideo, 1u);
    // The end comes right after the last sample, without another clock step.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].status, WMT_END_OF_FILE);
    EXPECT_EQ(events.back().status, WMT_STOPPED);
}

TEST_F(ReaderTest, StartPlaysTheSpanAskedFor) {
    OpenAndConfigure();
    pReaderAdv->SetUserProvidedClock(FALSE);  // everything at once
    constexpr QWORD kSecond = 2 * kHalfSecond;
    ASSERT_EQ(pReader->Start(kSecond, kHalfSecond, 1.0f, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_END_OF_FILE), S_OK);
    size_t cSamples = 0;
    bool bFirstVideo = true;
    for (const auto& e : pRecorder->Events()) {
        if (e.kind != Event::Sample) continue;
        ++cSamples;
        EXPECT_LE(e.time, kSecond + kHalfSecond);
        if (e.stream == 1 && bFirstVideo) {
            // Playing from 1 s begins at the key frame before it.
            EXPECT_TRUE(e.flags & WM_SF_CLEANPOINT);
            EXPECT_LE(e.time, kSecond);
            bFirstVideo = false;
        }
    }
    EXPECT_GT(cSamples, 0u);
    EXPECT_LT(cSamples, FramePackets(dir.File("a.wmv")).size() / 2);
}

TEST_F(ReaderTest, StopFromInsideACallbackEndsDelivery) {
    OpenAndConfigure();
    pRecorder->stopAt = kHalfSecond;
    ASSERT_EQ(pReader->Start(0, 0, 1.0f, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_STOPPED), S_OK);
    for (const auto& e : pRecorder->Events()) {
        if (e.kind == Event::Sample) {
            EXPECT_LE(e.time, kHalfSecond);
        }
        EXPECT_FALSE(e.kind == Event::Status && e.status == WMT_END_OF_FILE);
    }
}

TEST_F(ReaderTest, CloseReportsAndLetsTheCallbackGo) {
    OpenAndConfigure();
    IUnknown* pUnk = pRecorder->Identity();
    pUnk->AddRef();
    ULONG cWhileOpen = pUnk->Release();
    ASSERT_EQ(pReader->Close(), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_CLOSED), S_OK);
    EXPECT_GT(cWhileOpen, 1u);
    pUnk->AddRef();
    EXPECT_EQ(pUnk->Release(), 1u);  // only the test's own reference is left
    EXPECT_EQ(pReader->Close(), S_OK);  // a second close is harmless
}

TEST_F(ReaderTest, NoThreadForTheReaderFailsTheCallAndCloseDoesNotWait) {
    const std::string path = dir.File("a.wmv");
    const std::wstring name(path.begin(), path.end());
    rk::base::FailNextLaunches(1);
    EXPECT_EQ(pReader->Open(name.c_str(), pRecorder, nullptr), E_OUTOFMEMORY);
    rk::base::FailNextLaunches(0);
    rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, "Close", [&] { EXPECT_EQ(pReader->Close(), S_OK); });
    // A thread starts again for the next call.
    ASSERT_EQ(pReader->Open(name.c_str(), pRecorder, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_OPENED), S_OK);
}

TEST_F(ReaderTest, FailedOpenIsReportedAsynchronously) {
    ASSERT_EQ(pReader->Open(L"/nonexistent/dir/x.wmv", pRecorder, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_OPENED), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    CComQIPtr<IWMProfile> pProfile(pReader);
    EXPECT_FALSE(pProfile);
    EXPECT_EQ(pReader->Start(0, 0, 1.0f, nullptr), NS_E_INVALID_REQUEST);
}

// WMA Lossless whose objects state no duration and whose nominal byte rate
// is far above what they hold: each object is handed on lasting at least a
// frame (2048 samples at 44.1 kHz), so the last one, which starts before a
// whole second, ends after it.
TEST(ReaderLengths, LosslessObjectsWithoutADurationLastAFrame) {
    TempDir dir;
    Builder wave;
    // WAVEFORMATEX: tag, channels, rate, nominal byte rate, block align,
    // bits, extra size; then WMA Lossless' extra data: valid bits, channel
    // mask, two reserved DWORDs, encode options, a reserved WORD.
    wave.u16(0x0163).u16(2).u32(44100).u32(400000).u16(13375).u16(16).u16(18);
    wave.u16(16).u32(3).u32(0).u32(0).u16(0).u16(0);
    FileDef def;
    def.streams.push_back(Def(1, guids::audioMedia, wave.b));
    for (int i = 0; i < 22; ++i) {
        SampleDef sample;
        sample.timeMs = static_cast<std::uint32_t>(i * 2048 * 1000 / 44100);
        sample.data = Bytes(300, static_cast<std::uint8_t>(i));
        def.samples.push_back(sample);
    }
    const std::string path = dir.File("lossless.wma");
    WriteAll(path, BuildFile(def));

    CComPtr<IWMReader> pReader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, &pReader), S_OK);
    CComQIPtr<IWMReaderAdvanced> pReaderAdv(pReader);
    ASSERT_TRUE(pReaderAdv);
    auto pRecorder = Recorder::Make();
    pRecorder->pReaderAdv = pReaderAdv;
    const std::wstring name(path.begin(), path.end());
    ASSERT_EQ(pReader->Open(name.c_str(), pRecorder, nullptr), S_OK);
    ASSERT_EQ(pRecorder->WaitFor(WMT_OPENED), S_OK);
    ASSERT_EQ(pReaderAdv->SetReceiveStreamSamples(1, TRUE), S_OK);
    ASSERT_EQ(pReaderAdv->SetUserProvidedClock(TRUE), S_OK);
    ASSERT_EQ(pReader->Start(0, 0, 1.0f, nullptr), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_END_OF_FILE), S_OK);
    ASSERT_EQ(pReader->Stop(), S_OK);
    EXPECT_EQ(pRecorder->WaitFor(WMT_STOPPED), S_OK);
    pRecorder->pReaderAdv.Release();

    const QWORD frame = 2048ull * 10000000 / 44100;
    QWORD end = 0;
    size_t samples = 0;
    for (const auto& e : pRecorder->Events()) {
        if (e.kind != Event::Sample) continue;
        ++samples;
        EXPECT_GE(e.duration, frame) << "at " << e.time;
        end = std::max(end, e.time + e.duration);
    }
    EXPECT_EQ(samples, def.samples.size());
    EXPECT_GT(end, 10000000u);
}

}  // namespace
}  // namespace wmf_test
