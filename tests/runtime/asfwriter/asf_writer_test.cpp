// The ASF writer filter: pins from the profile, each refusing the other
// kind; encoding to the profile's codecs and sizes through rk_asf; the codec
// list; completion and failure events; the target left alone on failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/qedit.h"
#include "platform/wmsdk.h"
#include "runtime/asf/file_reader.h"
#include "runtime/base/fault_injection.h"
#include "runtime/base/thread_launcher.h"
#include "runtime/codec/media_type.h"
#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/base/media_sample.h"
#include "runtime/dshow/base/streaming_thread.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/media.h"

namespace {

// Pushes `count` samples of one uncompressed type: grey pictures or a
// square wave, timed back to back.
class PushSource : public rk::dshow::BaseFilter<PushSource> {
public:
    // m_out is built from the parameter type, not from m_type: members are initialised in
    // declaration order, and m_type comes after m_out.
    PushSource(const rk::codec::MediaType& type, int count, REFERENCE_TIME step)
        : rk::dshow::BaseFilter<PushSource>(RK_GUID(0x7101)), m_count(count), m_step(step),
          m_out(*this, L"Out", Types(type)), m_type(type) {}
    size_t GetPinCount() override { return 1; }
    rk::dshow::BasePin* GetPin(size_t) override { return &m_out; }

protected:
    // The result of starting the thread is returned, so a failed start also fails the activation
    // of this filter.
    HRESULT OnActive() override {
        return m_thread.Start([this](std::stop_token st) {
            // Video sends whole pictures; audio sends a tenth of a second. 16-bit mono at 22050 Hz
            // has 44100 bytes per second, so each sample holds 4410 bytes, matching the UNITS / 10
            // step that Write passes.
            size_t bytes = m_type.IsVideo() ? m_type.VideoInfo()->bmiHeader.biSizeImage
                                            : static_cast<size_t>(m_type.Wave()->nAvgBytesPerSec / 10);
            for (int i = 0; i < m_count && !st.stop_requested(); ++i) {
                std::vector<BYTE> data(bytes, 0x80);
                // Only the high byte of each 16-bit value is replaced, and it flips every 64
                // bytes: 0xE080 is -8064 and 0x2080 is 8320. This gives a wave that swings about
                // zero instead of a constant level.
                if (m_type.IsAudio())
                    for (size_t b = 0; b + 1 < bytes; b += 2) data[b + 1] = (b / 64) % 2 ? 0x20 : 0xE0;
                auto s = rk::dshow::MediaSample::Create(std::move(data), i * m_step, (i + 1) * m_step, true);
                // Any answer other than S_OK ends the loop, success codes such as S_FALSE
                // included. End of stream is still delivered afterwards, as it is after a stop
                // request.
                if (m_out.Deliver(s) != S_OK) break;
            }
            m_out.DeliverEndOfStream();
        });
    }
    // The loop looks at the stop token only between samples, so a Deliver call in progress has to
    // return before the thread can end.
    void OnInactive() override { m_thread.Stop(); }

private:
    // Static because the constructor calls it while the members are still being initialised.
    static std::vector<rk::dshow::AmMediaType> Types(const rk::codec::MediaType& type) {
        AM_MEDIA_TYPE mt{};
        type.CopyTo(mt);
        std::vector<rk::dshow::AmMediaType> v;
        v.emplace_back(mt);
        rk::dshow::FreeMediaType(mt);
        return v;
    }
    int m_count;
    REFERENCE_TIME m_step;
    rk::dshow::FixedTypeOutputPin m_out;
    rk::codec::MediaType m_type;
    // Declared last and so destroyed first, before the pin and the type that the thread's lambda
    // uses.
    rk::dshow::StreamingThread m_thread;
};

// Gives a null pointer when the manager or the profile cannot be had. The tests rely on the stream
// order of the profiles: 0 is audio only, 10 has audio first and 11 has video first.
CComPtr<IWMProfile> StockProfile(DWORD index) {
    CComPtr<IWMProfileManager> pManager;
    CComPtr<IWMProfile> pProfile;
    if (SUCCEEDED(WMCreateProfileManager(&pManager))) {
        // The version has to be set before loading, because the index counts within the system
        // profiles of the chosen version.
        CComQIPtr<IWMProfileManager2>(pManager)->SetSystemProfileVersion(WMT_VER_8_0);
        pManager->LoadSystemProfile(index, &pProfile);
    }
    return pProfile;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* pFilter) {
    std::vector<CComPtr<IPin>> pins;
    CComPtr<IEnumPins> pEnum;
    pFilter->EnumPins(&pEnum);
    IPin* p = nullptr;
    while (pEnum->Next(1, &p, nullptr) == S_OK) {
        pins.emplace_back(p);
        // Next hands over a reference of its own and the CComPtr just added takes another, so this
        // one is given back.
        p->Release();
    }
    return pins;
}

// Each test gets its own writer and temporary folder. The test picks a profile first, because that
// creates the pins; Write then builds the graph around the writer and runs it.
class AsfWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_HRESULT_SUCCEEDED(m_pWriter.CoCreateInstance(CLSID_WMAsfWriter));
    }

    // Source pins per writer pin, connected in a fresh graph, then run.
    long Write(const std::wstring& file, const std::vector<rk::codec::MediaType>& inputs, int count) {
        // Write returns -1 when the graph does not start, 0 when no event arrives in time, and
        // otherwise the code of the first event.
        EXPECT_HRESULT_SUCCEEDED(m_pGraph.CoCreateInstance(CLSID_FilterGraph));
        EXPECT_HRESULT_SUCCEEDED(m_pGraph->AddFilter(m_pWriter, L"ASF"));
        CComQIPtr<IFileSinkFilter2> pSink(m_pWriter);
        EXPECT_HRESULT_SUCCEEDED(pSink->SetFileName(file.c_str(), nullptr));
        EXPECT_HRESULT_SUCCEEDED(pSink->SetMode(AM_FILE_OVERWRITE));
        // Inputs are matched to pins by position, so callers list them in the profile's stream
        // order.
        auto pins = Pins(m_pWriter);
        EXPECT_EQ(pins.size(), inputs.size());
        // Bounded by both sizes, so a wrong pin count is reported above without reading past
        // either vector.
        for (size_t i = 0; i < inputs.size() && i < pins.size(); ++i) {
            REFERENCE_TIME step = inputs[i].IsVideo() ? inputs[i].VideoInfo()->AvgTimePerFrame : UNITS / 10;
            auto source = PushSource::Make(inputs[i], count, step);
            std::wstring name = L"Source " + std::to_wstring(i);
            EXPECT_HRESULT_SUCCEEDED(m_pGraph->AddFilter(source, name.c_str()));
            // ConnectDirect adds no filters in between, so the writer's pin itself has to take the
            // uncompressed type.
            EXPECT_HRESULT_SUCCEEDED(m_pGraph->ConnectDirect(source->GetPin(0), pins[i], nullptr));
        }
        CComQIPtr<IMediaControl> pControl(m_pGraph);
        // Without a clock nothing is paced to real time, and a second of media can pass as fast as
        // it is encoded.
        CComQIPtr<IMediaFilter>(m_pGraph)->SetSyncSource(nullptr);
        if (FAILED(pControl->Run())) return -1;
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        CComQIPtr<IMediaEvent> pEvent(m_pGraph);
        // Only the first event is read, so completion and abort are told apart by whichever
        // arrives first.
        if (pEvent->GetEvent(&code, &p1, &p2, static_cast<long>(rk::testsupport::kHangBound.count())) != S_OK) {
            ADD_FAILURE() << "the run gave no event within the bound";
            code = 0;
        }
        rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, "stopping the graph", [&] { pControl->Stop(); });
        return code;
    }

    // Declared before the COM pointers, so the folder is destroyed after the graph and the writer
    // have been released.
    rk::testsupport::TempDir m_dir;
    CComPtr<IBaseFilter> m_pWriter;
    CComPtr<IGraphBuilder> m_pGraph;
};

// Widens byte by byte, which suits ASCII paths only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Pins exist only once a profile is set, and setting another one replaces them. QueryAccept is
// asked directly, without a graph or a connection.
TEST_F(AsfWriterTest, ThePinsFollowTheProfileAndEachRefusesTheOtherKind) {
    CComQIPtr<IConfigAsfWriter> pConfig(m_pWriter);
    ASSERT_TRUE(pConfig);
    EXPECT_TRUE(Pins(m_pWriter).empty());
    ASSERT_HRESULT_SUCCEEDED(pConfig->ConfigureFilterUsingProfile(StockProfile(10)));  // audio first
    auto pins = Pins(m_pWriter);
    ASSERT_EQ(pins.size(), 2u);

    // The two flags say which pin should accept the type; both false means neither does.
    struct Case {
        rk::codec::MediaType type;
        bool audioPin, videoPin;
    } cases[] = {
        {rk::codec::PcmType(44100, 2), true, false},
        {rk::codec::PcmType(8000, 1), true, false},
        {rk::codec::PcmType(44100, 2, 8), false, false},  // 8-bit sound is refused
        {rk::codec::RgbType(320, 240, 32, 400000), false, true},
        {rk::codec::RgbType(64, 48, 24, 400000), false, true},
        {rk::codec::Yuv420Type(176, 144, 666666), false, true},
        {rk::codec::Yuv420Type(176, 144, 666666, true), false, true},
    };
    for (const Case& c : cases) {
        AM_MEDIA_TYPE mt{};
        ASSERT_HRESULT_SUCCEEDED(c.type.CopyTo(mt));
        EXPECT_EQ(pins[0]->QueryAccept(&mt) == S_OK, c.audioPin);
        EXPECT_EQ(pins[1]->QueryAccept(&mt) == S_OK, c.videoPin);
        // CopyTo allocates the format block, so it is freed on each round.
        CoTaskMemFree(mt.pbFormat);
    }
    AM_MEDIA_TYPE wmv{};
    wmv.majortype = MEDIATYPE_Video;
    wmv.subtype = MEDIASUBTYPE_WMV2;
    wmv.formattype = FORMAT_VideoInfo;
    EXPECT_NE(pins[1]->QueryAccept(&wmv), S_OK);  // compressed input is refused

    // Reconfiguring the same filter must shrink the earlier two pins to one.
    ASSERT_HRESULT_SUCCEEDED(pConfig->ConfigureFilterUsingProfile(StockProfile(0)));  // audio only
    EXPECT_EQ(Pins(m_pWriter).size(), 1u);
}

TEST_F(AsfWriterTest, StreamsAreEncodedToTheProfileAndTheFileNamesItsCodecs) {
    ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IConfigAsfWriter>(m_pWriter)->ConfigureFilterUsingProfile(StockProfile(11)));
    std::string out = m_dir / "out.wmv";
    // Video first in this profile; inputs at other sizes and rates.
    long code = Write(Wide(out), {rk::codec::RgbType(160, 120, 32, UNITS / 10), rk::codec::PcmType(22050, 1)}, 10);
    EXPECT_EQ(code, EC_COMPLETE);
    // The input was 160 x 120 pictures and 22050 Hz mono sound, so these values show that the
    // writer scales and resamples to the profile.
    EXPECT_EQ(rk::testsupport::ProbeStreams(out), (std::vector<std::string>{"wmv2,video,320,240", "wmav2,audio,32000,2"}));
    // One second of each, plus the sound codec's lead-in and its last block.
    EXPECT_NEAR(rk::testsupport::ProbeDuration(out), 1.0, 0.2);
    // Decodes the whole file and discards the result; at this log level, empty error output means
    // ffmpeg met no error.
    EXPECT_EQ(rk::testsupport::RunCaptured("ffmpeg -v error -i '" + out + "' -f null -", out).err, "");

    rk::asf::Reader reader;
    ASSERT_HRESULT_SUCCEEDED(reader.Open(out));
    const auto& codecs = reader.Header().codecs;
    ASSERT_EQ(codecs.size(), 2u);
    EXPECT_EQ(codecs[0].name, L"Windows Media Video 8");
    EXPECT_EQ(codecs[0].info, (std::vector<std::uint8_t>{'W', 'M', 'V', '2'}));
    EXPECT_EQ(codecs[1].name, L"Windows Media Audio V2");
    // The format tag 0x0161 of this codec, low byte first.
    EXPECT_EQ(codecs[1].info, (std::vector<std::uint8_t>{0x61, 0x01}));
}

// The graph's position is how far the writer's streams got: nothing before
// the run, the inputs' whole length (one second each) after it.
TEST_F(AsfWriterTest, TheGraphsPositionIsHowFarTheWritersStreamsGot) {
    ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IConfigAsfWriter>(m_pWriter)->ConfigureFilterUsingProfile(StockProfile(10)));
    CComQIPtr<IMediaSeeking> pWriterSeeking(m_pWriter);
    ASSERT_TRUE(pWriterSeeking);
    DWORD caps = 0;
    ASSERT_HRESULT_SUCCEEDED(pWriterSeeking->GetCapabilities(&caps));
    EXPECT_TRUE(caps & AM_SEEKING_CanGetCurrentPos);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    LONGLONG position = -1;
    ASSERT_HRESULT_SUCCEEDED(pWriterSeeking->GetCurrentPosition(&position));
    EXPECT_EQ(position, 0);

    std::string out = m_dir / "out.wmv";
    // Sound comes first here, as in profile 10. Ten samples of UNITS / 10 add up to UNITS, one
    // second in 100 ns units.
    long code = Write(Wide(out), {rk::codec::PcmType(22050, 1), rk::codec::RgbType(160, 120, 32, UNITS / 10)}, 10);
    EXPECT_EQ(code, EC_COMPLETE);
    position = -1;
    // Write has already stopped the graph, so the position has to survive the stop.
    ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IMediaSeeking>(m_pGraph)->GetCurrentPosition(&position));
    EXPECT_EQ(position, UNITS);
}

TEST_F(AsfWriterTest, AnUnwritableTargetFailsTheRunAndAnExistingOneStaysWithoutOverwrite) {
    ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IConfigAsfWriter>(m_pWriter)->ConfigureFilterUsingProfile(StockProfile(0)));
    // The parent folders do not exist, so the file cannot be created and the run does not start.
    EXPECT_EQ(Write(Wide(m_dir / "no/such/folder/out.wma"), {rk::codec::PcmType(22050, 1)}, 5), -1);

    std::string kept = m_dir / "kept.wma";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // writer is given the path.
    std::ofstream(kept) << "old";
    // A second writer, because the first already belongs to the graph that Write made.
    CComPtr<IBaseFilter> pWriter;
    ASSERT_HRESULT_SUCCEEDED(pWriter.CoCreateInstance(CLSID_WMAsfWriter));
    CComQIPtr<IFileSinkFilter2> pSink(pWriter);
    ASSERT_HRESULT_SUCCEEDED(pSink->SetFileName(Wide(kept).c_str(), nullptr));
    // Starts at 1, the value of AM_FILE_OVERWRITE, so a mode that was never filled in would not
    // pass for 0.
    DWORD mode = 1;
    ASSERT_HRESULT_SUCCEEDED(pSink->GetMode(&mode));
    EXPECT_EQ(mode, 0u);
    ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IConfigAsfWriter>(pWriter)->ConfigureFilterUsingProfile(StockProfile(0)));
    // The refusal has to come at Pause, before any sample could reach the file.
    EXPECT_HRESULT_FAILED(pWriter->Pause());  // no overwrite asked for
    EXPECT_EQ(rk::testsupport::ReadString(kept), "old");
}

// No thread for an encoder fails the run at once; no memory on an encoding
// thread aborts it with an error event. Neither hangs nor leaves a file.
TEST_F(AsfWriterTest, NoThreadOrNoMemoryFailsTheRunCleanly) {
    struct Case {
        const char* name;
        // Takes how many failures to inject: 1 arms a single one and 0 disarms.
        std::function<void(int)> arm;
        long code;  // what Write gives: -1 when the run does not start
    } cases[] = {
        {"no thread", [](int n) { rk::base::FailNextLaunches(n); }, -1},
        {"no memory", [](int n) { rk::base::InjectFaults(rk::base::FaultSite::StreamEncoding, n); }, EC_ERRORABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CComPtr expects to be empty when it creates an object, and each case needs a writer that
        // no earlier failure has touched.
        m_pWriter.Release();
        ASSERT_HRESULT_SUCCEEDED(m_pWriter.CoCreateInstance(CLSID_WMAsfWriter));
        ASSERT_HRESULT_SUCCEEDED(CComQIPtr<IConfigAsfWriter>(m_pWriter)->ConfigureFilterUsingProfile(StockProfile(0)));
        const std::string out = m_dir / "out.wma";
        // Armed only after the writer is configured, so the fault falls within the run and not in
        // the preparation.
        c.arm(1);
        const long code = Write(Wide(out), {rk::codec::PcmType(22050, 1)}, 5);
        // Disarmed before the checks, so a fault that was not used up cannot leak into the next
        // case or test.
        c.arm(0);
        EXPECT_EQ(code, c.code);
        size_t files = 0;
        // Both cases share the folder, so a file left by the first would also be counted in the
        // second.
        for (auto& e : std::filesystem::directory_iterator(m_dir.Path())) files += e.is_regular_file();
        EXPECT_EQ(files, 0u) << "no file, finished or temporary";
    }
}

}  // namespace
