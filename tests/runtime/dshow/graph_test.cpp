// The filter graph manager with the real filters on clips made by ffmpeg:
// source selection, intelligent connection to the stock renderers, running
// to completion, and damaged or missing inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "platform/win32.h"
#include "runtime/codec/media_type.h"
#include "runtime/dshow/base/media_sample.h"
#include "runtime/dshow/base/media_type.h"
#include "tests/runtime/dshow/clips.h"
#include "tests/runtime/dshow/counting_sink.h"

namespace rk::dshow {
namespace {

using test::Wide;

CComPtr<IGraphBuilder> NewGraph() {
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    return graph;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION wanted) {
    std::vector<CComPtr<IPin>> pins;
    CComPtr<IEnumPins> e;
    filter->EnumPins(&e);
    for (;;) {
        CComPtr<IPin> pin;
        if (e->Next(1, &pin, nullptr) != S_OK) break;
        PIN_DIRECTION dir{};
        pin->QueryDirection(&dir);
        if (dir == wanted) pins.push_back(pin);
    }
    return pins;
}

size_t FilterCount(IGraphBuilder* graph) {
    CComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    size_t n = 0;
    for (;;) {
        CComPtr<IBaseFilter> f;
        if (e->Next(1, &f, nullptr) != S_OK) return n;
        ++n;
    }
}

CComPtr<IBaseFilter> AddRenderer(IGraphBuilder* graph, const CLSID& clsid, LPCWSTR name) {
    CComPtr<IBaseFilter> r;
    EXPECT_EQ(r.CoCreateInstance(clsid), S_OK);
    EXPECT_EQ(graph->AddFilter(r, name), S_OK);
    return r;
}

// Connects the first source pin that reaches the renderer; its input type.
bool ConnectAny(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* renderer, AmMediaType& type) {
    CComPtr<IPin> in = Pins(renderer, PINDIR_INPUT).at(0);
    for (CComPtr<IPin>& out : Pins(source, PINDIR_OUTPUT)) {
        if (SUCCEEDED(graph->Connect(out, in))) {
            type.Reset();
            in->ConnectionMediaType(type.Ptr());
            return true;
        }
    }
    return false;
}

// Waits for EC_COMPLETE or EC_ERRORABORT; a long limit only guards a hang.
long RunToEnd(IGraphBuilder* graph) {
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    CComQIPtr<IMediaFilter> filter(graph);
    filter->SetSyncSource(nullptr);
    EXPECT_EQ(control->Run(), S_OK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long code = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
    }
    control->Stop();
    return code;
}

WAVEFORMATEX Wave(const AmMediaType& t) {
    WAVEFORMATEX w{};
    if (t->cbFormat >= sizeof w) std::memcpy(&w, t->pbFormat, sizeof w);
    return w;
}

VIDEOINFOHEADER Video(const AmMediaType& t) {
    VIDEOINFOHEADER v{};
    if (t->cbFormat >= sizeof v) std::memcpy(&v, t->pbFormat, sizeof v);
    return v;
}

TEST(FilterGraphTest, NamesAreMadeUniqueAndFiltersFoundByName) {
    auto graph = NewGraph();
    CComPtr<IBaseFilter> a, b;
    a.CoCreateInstance(CLSID_DSoundRender);
    b.CoCreateInstance(CLSID_DSoundRender);
    EXPECT_EQ(graph->AddFilter(a, L"R"), S_OK);
    EXPECT_EQ(graph->AddFilter(b, L"R"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(a, L"X"), VFW_E_DUPLICATE_NAME);
    FILTER_INFO info{};
    b->QueryFilterInfo(&info);
    EXPECT_STREQ(info.achName, L"R 0001");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.p));
    info.pGraph->Release();
    CComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(L"R 0001", &found), S_OK);
    EXPECT_TRUE(found.IsEqualObject(b));
    EXPECT_EQ(graph->RemoveFilter(b), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b), VFW_E_NOT_FOUND);
    EXPECT_EQ(FilterCount(graph), 1u);
}

TEST(FilterGraphTest, AddSourceFilterRefusesMissingEmptyAndUnknownFiles) {
    auto dir = test::ClipDir();
    std::ofstream(dir / "empty.wmv").close();
    std::ofstream(dir / "junk.bin") << "this is not a media file at all, just some text that no demuxer knows";
    struct Case {
        std::string path;
        HRESULT hr;
    } cases[] = {
        {(dir / "missing.wmv").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {(dir / "no-such-dir" / "x.wmv").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {(dir / "empty.wmv").string(), VFW_E_FILE_TOO_SHORT},
        {(dir / "junk.bin").string(), VFW_E_UNKNOWN_FILE_TYPE},
        {dir.string(), HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
    };
    for (const Case& c : cases) {
        auto graph = NewGraph();
        CComPtr<IBaseFilter> source;
        EXPECT_EQ(graph->AddSourceFilter(Wide(c.path).c_str(), L"SRC", &source), c.hr) << c.path;
        EXPECT_EQ(source.p, nullptr);
        EXPECT_EQ(FilterCount(graph), 0u);
    }
}

TEST(FilterGraphTest, AsfClipConnectsToBothRenderersThroughDecoders) {
    std::string clip = test::WmvClip();
    ASSERT_FALSE(clip.empty());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_WMAsfReader);
    auto outs = Pins(source, PINDIR_OUTPUT);
    ASSERT_EQ(outs.size(), 2u);

    auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));

    EXPECT_EQ(at->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(at->subtype, MEDIASUBTYPE_PCM);
    WAVEFORMATEX w = Wave(at);
    EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.nSamplesPerSec, 22050u);
    EXPECT_EQ(w.nChannels, 2);
    EXPECT_EQ(w.wBitsPerSample, 16);

    EXPECT_EQ(vt->majortype, MEDIATYPE_Video);
    EXPECT_EQ(vt->subtype, MEDIASUBTYPE_RGB32);
    VIDEOINFOHEADER v = Video(vt);
    EXPECT_EQ(v.bmiHeader.biWidth, 160);
    EXPECT_EQ(std::abs(v.bmiHeader.biHeight), 120);
    EXPECT_EQ(v.bmiHeader.biBitCount, 32);
    EXPECT_EQ(FilterCount(graph), 5u);  // source, two decoders, two renderers
    CComQIPtr<IMediaSeeking> seeking(graph);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration / 1e7, 2.0, 0.2);

    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
    // A second run starts from the beginning again.
    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
}

TEST(FilterGraphTest, AudioOnlyClipRefusesTheVideoRendererAndLeavesNoFilters) {
    std::string clip = test::WmaClip();
    ASSERT_FALSE(clip.empty());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    CComPtr<IPin> out = Pins(source, PINDIR_OUTPUT).at(0);
    CComPtr<IPin> in = Pins(video, PINDIR_INPUT).at(0);
    EXPECT_EQ(graph->Connect(out, in), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(FilterCount(graph), 2u);
    CComPtr<IPin> peer;
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);

    auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
    AmMediaType at;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    EXPECT_EQ(Wave(at).nSamplesPerSec, 16000u);
    EXPECT_EQ(Wave(at).nChannels, 1);
    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
}

TEST(FilterGraphTest, Mp4ClipGoesThroughTheGeneralSource) {
    std::string clip = test::Mp4Clip();
    ASSERT_FALSE(clip.empty());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_NE(clsid, CLSID_WMAsfReader);

    auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    EXPECT_EQ(Wave(at).nSamplesPerSec, 44100u);
    EXPECT_EQ(Wave(at).wBitsPerSample, 16);
    EXPECT_EQ(vt->subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(Video(vt).bmiHeader.biWidth, 176);
    CComQIPtr<IMediaSeeking> seeking(graph);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration / 1e7, 2.0, 0.2);
    EXPECT_EQ(std::abs(Video(vt).bmiHeader.biHeight), 144);
    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
}

// What reaches the sinks: every picture of the clip and about its length
// of sound, in time order.
TEST(FilterGraphTest, DecodedSamplesCoverTheWholeClip) {
    struct Case {
        std::string clip;
        size_t frames;        // pictures in the clip
        size_t audioBytes;    // rate * channels * 2 * seconds
    } cases[] = {
        {test::WmvClip(), 30, 22050 * 2 * 2 * 2},
        {test::Mp4Clip(), 20, 44100 * 1 * 2 * 2},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.clip.empty());
        auto graph = NewGraph();
        CComPtr<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(Wide(c.clip).c_str(), L"SRC", &source), S_OK);
        auto audio = test::CountingSink::Make(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
        auto video = test::CountingSink::Make(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
        ASSERT_EQ(graph->AddFilter(audio, L"A"), S_OK);
        ASSERT_EQ(graph->AddFilter(video, L"V"), S_OK);
        AmMediaType at, vt;
        ASSERT_TRUE(ConnectAny(graph, source, audio, at));
        ASSERT_TRUE(ConnectAny(graph, source, video, vt));
        EXPECT_EQ(vt->subtype, MEDIASUBTYPE_RGB24);  // the sink's choice, not the decoder's first
        EXPECT_EQ(RunToEnd(graph), EC_COMPLETE) << c.clip;
        EXPECT_EQ(video->m_in.samples, c.frames) << c.clip;
        EXPECT_TRUE(video->m_in.timesIncrease);
        EXPECT_EQ(video->m_in.bytes, c.frames * Video(vt).bmiHeader.biSizeImage);
        // Encoder delay and padding move the total by a few packets at most.
        EXPECT_NEAR(static_cast<double>(audio->m_in.bytes), static_cast<double>(c.audioBytes), c.audioBytes * 0.1)
            << c.clip;
        EXPECT_TRUE(audio->m_in.timesIncrease);
    }
}

// Sinks that take one exact type: the video decoder scales to the size
// asked for itself; the audio decoder gives its stream's rate and channels
// only, so the graph puts the audio converter behind it.
TEST(FilterGraphTest, ConvertersBridgeToTheTypeASinkDemands) {
    std::string clip = test::WmvClip();
    ASSERT_FALSE(clip.empty());
    AmMediaType pcm, rgb;
    codec::PcmType(8000, 1).CopyTo(*pcm.Ptr());
    codec::RgbType(80, 60, 24, 666667).CopyTo(*rgb.Ptr());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    auto audio = test::CountingSink::Make(pcm.Get());
    auto video = test::CountingSink::Make(rgb.Get());
    ASSERT_EQ(graph->AddFilter(audio, L"A"), S_OK);
    ASSERT_EQ(graph->AddFilter(video, L"V"), S_OK);
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    EXPECT_TRUE(MediaTypesEqual(at, pcm));
    EXPECT_TRUE(MediaTypesEqual(vt, rgb));
    EXPECT_EQ(FilterCount(graph), 6u);  // source, 2 decoders, audio converter, 2 sinks
    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
    EXPECT_EQ(video->m_in.samples, 30u);
    EXPECT_EQ(video->m_in.bytes, 30u * 80 * 60 * 3);
    EXPECT_NEAR(static_cast<double>(audio->m_in.bytes), 2 * 8000 * 2, 2 * 8000 * 2 * 0.1);
    EXPECT_TRUE(audio->m_in.timesIncrease);
}

// A source of RGB32 pictures and a sink that takes I420 only: the colour
// converter goes between them and converts what arrives.
class RgbSource : public BaseFilter<RgbSource> {
public:
    explicit RgbSource(std::vector<AmMediaType> types)
        : BaseFilter<RgbSource>(RK_GUID(0x7F21)), m_out(*this, L"Out", std::move(types)) {}
    size_t GetPinCount() override { return 1; }
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_out : nullptr; }
    FixedTypeOutputPin m_out;
};

TEST(FilterGraphTest, ColorConverterBridgesUncompressedFormats) {
    std::vector<AmMediaType> types(1);
    codec::RgbType(64, 48, 32, 400000).CopyTo(*types[0].Ptr());
    AmMediaType i420;
    codec::Yuv420Type(64, 48, 400000).CopyTo(*i420.Ptr());
    auto graph = NewGraph();
    auto source = RgbSource::Make(std::move(types));
    auto sink = test::CountingSink::Make(i420.Get());
    ASSERT_EQ(graph->AddFilter(source, L"SRC"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"SINK"), S_OK);
    ASSERT_EQ(graph->Connect(&source->m_out, &sink->m_in), S_OK);
    EXPECT_EQ(FilterCount(graph), 3u);
    CComQIPtr<IMediaControl> control(graph);
    ASSERT_EQ(control->Pause(), S_OK);
    std::vector<BYTE> picture(64 * 48 * 4, 0x80);
    EXPECT_EQ(source->m_out.Deliver(MediaSample::Create(std::move(picture), 0, 400000, true)), S_OK);
    control->Stop();
    EXPECT_EQ(sink->m_in.samples, 1u);
    EXPECT_EQ(sink->m_in.bytes, 64u * 48 * 3 / 2);
}

TEST(FilterGraphTest, PlanarPicturesReachTheVideoRendererAsRgb32) {
    std::vector<AmMediaType> types(1);
    codec::Yuv420Type(64, 48, 400000).CopyTo(*types[0].Ptr());
    auto graph = NewGraph();
    auto source = RgbSource::Make(std::move(types));
    ASSERT_EQ(graph->AddFilter(source, L"SRC"), S_OK);
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType vt;
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    EXPECT_EQ(vt->subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(Video(vt).bmiHeader.biWidth, 64);
}

TEST(FilterGraphTest, ATenSecondClipRunsToCompletion) {
    std::string clip = test::LongWmvClip();
    ASSERT_FALSE(clip.empty());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    auto audio = test::CountingSink::Make(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    ASSERT_EQ(graph->AddFilter(audio, L"A"), S_OK);
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    EXPECT_EQ(RunToEnd(graph), EC_COMPLETE);
    EXPECT_NEAR(static_cast<double>(audio->m_in.bytes), 10 * 8000 * 2, 10 * 8000 * 2 * 0.05);
}

TEST(FilterGraphTest, TruncatedClipsEndCleanly) {
    std::string clip = test::WmvClip();
    ASSERT_FALSE(clip.empty());
    for (int percent : {30, 60, 90}) {
        std::string cut = test::Truncated(clip, percent, "cut" + std::to_string(percent) + ".wmv");
        auto graph = NewGraph();
        CComPtr<IBaseFilter> source;
        // The header is whole in each of these: the damage shows only while running.
        ASSERT_EQ(graph->AddSourceFilter(Wide(cut).c_str(), L"SRC", &source), S_OK) << percent;
        auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
        auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
        AmMediaType at, vt;
        ASSERT_TRUE(ConnectAny(graph, source, audio, at));
        ASSERT_TRUE(ConnectAny(graph, source, video, vt));
        long code = RunToEnd(graph);
        EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << percent << "%: " << code;
    }
    // A header cut short is refused when loading.
    std::string head = test::Truncated(clip, 1, "head.wmv");
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    EXPECT_TRUE(FAILED(graph->AddSourceFilter(Wide(head).c_str(), L"SRC", &source)));
}

TEST(FilterGraphTest, ScrambledDataEndsCleanly) {
    for (const std::string& clip : {test::WmvClip(), test::Mp4Clip()}) {
        ASSERT_FALSE(clip.empty());
        for (auto [from, to] : {std::pair{40, 60}, std::pair{10, 95}}) {
            std::string bad = test::Scrambled(clip, from, to, "bad" + std::to_string(from) + "-" + std::to_string(to) +
                                                                  std::filesystem::path(clip).extension().string());
            auto graph = NewGraph();
            CComPtr<IBaseFilter> source;
            if (FAILED(graph->AddSourceFilter(Wide(bad).c_str(), L"SRC", &source))) continue;  // refused: clean
            auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
            auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
            AmMediaType at, vt;
            bool any = ConnectAny(graph, source, audio, at);
            any = ConnectAny(graph, source, video, vt) || any;
            if (!any) continue;
            long code = RunToEnd(graph);
            EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << bad << ": " << code;
        }
    }
}

TEST(FilterGraphTest, ReleasingARunningGraphStopsIt) {
    std::string clip = test::WmvClip();
    ASSERT_FALSE(clip.empty());
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType vt;
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    CComQIPtr<IMediaControl> control(graph);
    ASSERT_EQ(control->Run(), S_OK);
    control.Release();
    graph.Release();  // stops, joins the streaming thread, frees the filters
    source.Release();
    video.Release();
}

// A name whose bytes do not decode in the locale still reaches the file,
// once it went narrow -> wide the way the tool converts its arguments.
TEST(FilterGraphTest, FileNamesThatDoNotDecodeStillOpen) {
    std::string clip = test::WmaClip();
    ASSERT_FALSE(clip.empty());
    std::string odd = (test::ClipDir() / "caf\xe9-\xff.wma").string();
    std::filesystem::copy_file(clip, odd, std::filesystem::copy_options::overwrite_existing);
    int cch = MultiByteToWideChar(CP_ACP, 0, odd.c_str(), -1, nullptr, 0);
    ASSERT_GT(cch, 0);
    std::wstring wide(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, odd.c_str(), -1, wide.data(), cch);
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    EXPECT_EQ(graph->AddSourceFilter(wide.c_str(), L"SRC", &source), S_OK);
    EXPECT_EQ(Pins(source, PINDIR_OUTPUT).size(), 1u);
}

TEST(ErrorTextTest, DescribesKnownCodesOnly) {
    char buf[1024];
    EXPECT_GT(AMGetErrorTextA(VFW_E_NOT_FOUND, buf, sizeof buf), 0u);
    EXPECT_STRNE(buf, "");
    EXPECT_GT(AMGetErrorTextA(E_FAIL, buf, sizeof buf), 0u);
    EXPECT_EQ(AMGetErrorTextA(RK_HR(0x80041234u), buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    char tiny[5];
    EXPECT_EQ(AMGetErrorTextA(VFW_E_NOT_FOUND, tiny, sizeof tiny), 4u);
    EXPECT_EQ(std::strlen(tiny), 4u);
}

}  // namespace
}  // namespace rk::dshow
