// The filter graph manager with the real filters on clips made by ffmpeg:
// names, intelligent connection to the stock renderers and to sinks that
// demand one type, running to completion.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "platform/win32.h"
#include "runtime/codec/media_type.h"
#include "runtime/dshow/base/am_media_type.h"
#include "tests/runtime/dshow/clips.h"
#include "tests/runtime/dshow/typed_sink.h"
#include "tests/runtime/dshow/graph_helpers.h"

namespace rk::dshow {
namespace {

using namespace test;

// A new graph holding the clip's source filter as "SRC".
void OpenInGraph(const std::string& clip, CComPtr<IGraphBuilder>& graph, CComPtr<IBaseFilter>& source) {
    // An empty path means ffmpeg failed. ASSERT leaves only this function, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_FALSE(clip.empty());
    graph = NewGraph();
    ASSERT_EQ(graph->AddSourceFilter(Wide(clip).c_str(), L"SRC", &source), S_OK);
}

// The identifier stays all zeros if the filter does not fill it in.
CLSID ClassOf(IBaseFilter* filter) {
    CLSID clsid{};
    filter->GetClassID(&clsid);
    return clsid;
}

// The graph's length as IMediaSeeking gives it; -1 when it fails.
double DurationSeconds(IGraphBuilder* graph) {
    CComQIPtr<IMediaSeeking> seeking(graph);
    LONGLONG duration = 0;
    // The query leaves the pointer null when the graph lacks the interface, so that case and a
    // failed call both end in -1.
    if (!seeking || seeking->GetDuration(&duration) != S_OK) return -1;
    // Media time counts units of 100 ns, so 20,000,000 becomes 2.0 seconds.
    return duration / 1e7;
}


// Two separate renderer objects compete for the name "R": the second is accepted under a changed
// name, reported by a success code that differs from S_OK.
TEST(FilterGraphTest, NamesAreMadeUniqueAndFiltersFoundByName) {
    auto graph = NewGraph();
    CComPtr<IBaseFilter> a, b;
    a.CoCreateInstance(CLSID_DSoundRender);
    b.CoCreateInstance(CLSID_DSoundRender);
    EXPECT_EQ(graph->AddFilter(a, L"R"), S_OK);
    EXPECT_EQ(graph->AddFilter(b, L"R"), VFW_S_DUPLICATE_NAME);
    // "X" is unused, so this refusal is about the object, which is already in the graph, and not
    // about the name.
    EXPECT_EQ(graph->AddFilter(a, L"X"), VFW_E_DUPLICATE_NAME);
    FILTER_INFO info{};
    b->QueryFilterInfo(&info);
    EXPECT_STREQ(info.achName, L"R 0001");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.p));
    // QueryFilterInfo hands out a counted reference to the graph, which the caller has to give
    // back or the graph would never be freed.
    info.pGraph->Release();
    CComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(L"R 0001", &found), S_OK);
    EXPECT_TRUE(found.IsEqualObject(b));
    EXPECT_EQ(graph->RemoveFilter(b), S_OK);
    // The first removal took the filter out, so the second finds nothing; the other renderer
    // remains, hence a count of one.
    EXPECT_EQ(graph->RemoveFilter(b), VFW_E_NOT_FOUND);
    EXPECT_EQ(FilterCount(graph), 1u);
}

// Each connection makes the graph insert a decoder between a compressed output and a renderer. The
// checks then read the type agreed at the renderer's input, so they describe decoded data: the
// clip's 22050 Hz stereo arrives as 16-bit PCM.
TEST(FilterGraphTest, AsfClipConnectsToBothRenderersThroughDecoders) {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> source;
    ASSERT_NO_FATAL_FAILURE(OpenInGraph(test::WmvClip(), graph, source));
    EXPECT_EQ(ClassOf(source), CLSID_WMAsfReader);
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
    EXPECT_EQ(vt->subtype, MEDIASUBTYPE_I420);  // the decoder's first offer
    VIDEOINFOHEADER v = Video(vt);
    EXPECT_EQ(v.bmiHeader.biWidth, 160);
    // The sign of biHeight gives the row order and not the size, so only its magnitude is
    // compared.
    EXPECT_EQ(std::abs(v.bmiHeader.biHeight), 120);
    // I420 stores 8 bits of luma per pixel plus two chroma planes at quarter size: 8 + 2 + 2 = 12
    // bits.
    EXPECT_EQ(v.bmiHeader.biBitCount, 12);
    EXPECT_EQ(FilterCount(graph), 5u);  // source, two decoders, two renderers
    // The tolerance allows for a container length that is not exactly the requested 2 seconds.
    EXPECT_NEAR(DurationSeconds(graph), 2.0, 0.2);
}

TEST(FilterGraphTest, AudioOnlyClipRefusesTheVideoRendererAndLeavesNoFilters) {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> source;
    ASSERT_NO_FATAL_FAILURE(OpenInGraph(test::WmaClip(), graph, source));
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    CComPtr<IPin> out = Pins(source, PINDIR_OUTPUT).at(0);
    CComPtr<IPin> in = Pins(video, PINDIR_INPUT).at(0);
    // Connect is called directly here because the exact error code matters, which ConnectAny would
    // hide behind false.
    EXPECT_EQ(graph->Connect(out, in), VFW_E_CANNOT_CONNECT);
    // Only the source and the renderer may remain; a decoder tried during the failed attempt and
    // left behind would raise the count.
    EXPECT_EQ(FilterCount(graph), 2u);
    CComPtr<IPin> peer;
    // The output must be free again, since the audio renderer below connects to this same stream.
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);

    auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
    AmMediaType at;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    EXPECT_EQ(Wave(at).nSamplesPerSec, 16000u);
    EXPECT_EQ(Wave(at).nChannels, 1);
}

// Same path as the ASF test but with another source filter; the renderers still end up with 16-bit
// PCM and I420 at the clip's own rate and size.
TEST(FilterGraphTest, Mp4ClipGoesThroughTheGeneralSource) {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> source;
    ASSERT_NO_FATAL_FAILURE(OpenInGraph(test::Mp4Clip(), graph, source));
    EXPECT_NE(ClassOf(source), CLSID_WMAsfReader);

    auto audio = AddRenderer(graph, CLSID_DSoundRender, L"AUDIO");
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    EXPECT_EQ(Wave(at).nSamplesPerSec, 44100u);
    EXPECT_EQ(Wave(at).wBitsPerSample, 16);
    EXPECT_EQ(vt->subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(Video(vt).bmiHeader.biWidth, 176);
    EXPECT_NEAR(DurationSeconds(graph), 2.0, 0.2);
    EXPECT_EQ(std::abs(Video(vt).bmiHeader.biHeight), 144);
}

// Sinks that take one subtype get it: the decoder offers its first type
// only first, then whatever the sink proposes.
TEST(FilterGraphTest, DecodersGiveTheTypeTheSinkTakes) {
    // Runs over both containers, so the negotiation is checked behind two different source
    // filters.
    for (const std::string& clip : {test::WmvClip(), test::Mp4Clip()}) {
        CComPtr<IGraphBuilder> graph;
        CComPtr<IBaseFilter> source;
        ASSERT_NO_FATAL_FAILURE(OpenInGraph(clip, graph, source));
        auto audio = test::TypedSink::Make(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
        // The sink fixes only the major type and subtype here, leaving size and rate to the
        // decoder.
        auto video = test::TypedSink::Make(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
        ASSERT_EQ(graph->AddFilter(audio, L"A"), S_OK);
        ASSERT_EQ(graph->AddFilter(video, L"V"), S_OK);
        AmMediaType at, vt;
        ASSERT_TRUE(ConnectAny(graph, source, audio, at)) << clip;
        ASSERT_TRUE(ConnectAny(graph, source, video, vt)) << clip;
        EXPECT_EQ(at->subtype, MEDIASUBTYPE_PCM) << clip;
        EXPECT_EQ(vt->subtype, MEDIASUBTYPE_RGB24) << clip;  // the sink's choice, not the decoder's first
    }
}

// Sinks that take one exact type: the video decoder scales to the size
// asked for itself; the audio decoder gives its stream's rate and channels
// only, so the graph puts the audio converter behind it.
TEST(FilterGraphTest, ConvertersBridgeToTheTypeASinkDemands) {
    // Both demands differ from the clip: 8000 Hz mono against 22050 Hz stereo, and 80x60 against
    // 160x120. Meeting them therefore takes real conversion and not just a matching subtype.
    AmMediaType pcm, rgb;
    rk::codec::PcmType(8000, 1).CopyTo(*pcm.Ptr());
    rk::codec::RgbType(80, 60, 24, 666667).CopyTo(*rgb.Ptr());
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> source;
    ASSERT_NO_FATAL_FAILURE(OpenInGraph(test::WmvClip(), graph, source));
    auto audio = test::TypedSink::Make(pcm.Get());
    auto video = test::TypedSink::Make(rgb.Get());
    ASSERT_EQ(graph->AddFilter(audio, L"A"), S_OK);
    ASSERT_EQ(graph->AddFilter(video, L"V"), S_OK);
    AmMediaType at, vt;
    ASSERT_TRUE(ConnectAny(graph, source, audio, at));
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    // Compares the complete types, so a sink connected with the right subtype but the wrong rate
    // or size would fail.
    EXPECT_TRUE(MediaTypesEqual(at, pcm));
    EXPECT_TRUE(MediaTypesEqual(vt, rgb));
    EXPECT_EQ(FilterCount(graph), 6u);  // source, 2 decoders, audio converter, 2 sinks
}

// A source of RGB32 pictures and a sink that takes I420 only: the colour
// converter goes between them.
class RgbSource : public BaseFilter<RgbSource> {
public:
    // The pin is built with a reference to its filter and takes over the list of types it will
    // offer.
    explicit RgbSource(std::vector<AmMediaType> types)
        : BaseFilter<RgbSource>(RK_GUID(0x7F21)), m_out(*this, L"Out", std::move(types)) {}
    size_t GetPinCount() override { return 1; }
    // Must agree with GetPinCount: index 0 is the single pin and any other index gives null.
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_out : nullptr; }
    // Public so that a test can pass the pin's address straight to Connect; as a member it lives
    // exactly as long as the filter.
    FixedTypeOutputPin m_out;
};

// Source and sink agree on 64x48 and differ only in pixel format, so a single inserted filter
// bridges them and the count goes from two to three.
TEST(FilterGraphTest, ColorConverterBridgesUncompressedFormats) {
    std::vector<AmMediaType> types(1);
    rk::codec::RgbType(64, 48, 32, 400000).CopyTo(*types[0].Ptr());
    AmMediaType i420;
    rk::codec::Yuv420Type(64, 48, 400000).CopyTo(*i420.Ptr());
    auto graph = NewGraph();
    auto source = RgbSource::Make(std::move(types));
    auto sink = test::TypedSink::Make(i420.Get());
    ASSERT_EQ(graph->AddFilter(source, L"SRC"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, L"SINK"), S_OK);
    ASSERT_EQ(graph->Connect(&source->m_out, &sink->m_in), S_OK);
    EXPECT_EQ(FilterCount(graph), 3u);
    AmMediaType got;
    ASSERT_EQ(sink->m_in.ConnectionMediaType(got.Ptr()), S_OK);
    EXPECT_TRUE(MediaTypesEqual(got, i420));
}

TEST(FilterGraphTest, UncompressedPicturesReachTheVideoRendererWithoutAConverter) {
    const struct {
        const char* name;
        rk::codec::MediaType type;
    } cases[] = {
        {"i420", rk::codec::Yuv420Type(64, 48, 400000)},
        {"yv12", rk::codec::Yuv420Type(64, 48, 400000, true)},
        {"rgb32", rk::codec::RgbType(64, 48, 32, 400000)},
        {"rgb24", rk::codec::RgbType(64, 48, 24, 400000)},
    };
    // A fresh graph for each case keeps the filter count independent of the cases before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AmMediaType> types(1);
        c.type.CopyTo(*types[0].Ptr());
        auto graph = NewGraph();
        // The filter offers whatever types it is given, so it serves the two YUV cases as well as
        // the RGB ones.
        auto source = RgbSource::Make(std::move(types));
        ASSERT_EQ(graph->AddFilter(source, L"SRC"), S_OK);
        auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
        AmMediaType vt;
        ASSERT_TRUE(ConnectAny(graph, source, video, vt));
        EXPECT_EQ(vt->subtype, c.type.subtype);
        EXPECT_EQ(Video(vt).bmiHeader.biWidth, 64);
        // Two filters means source and renderer are joined directly; an inserted converter would
        // make it three.
        EXPECT_EQ(FilterCount(graph), 2u);
    }
}

// The stock filters connect and describe; the render engine streams. A
// trial graph asked to run refuses at once, stays stopped, and goes
// cleanly when released.
TEST(FilterGraphTest, ATrialGraphRefusesToRun) {
    // The graph is connected first, so the refusal to run cannot be put down to a graph with
    // nothing to play.
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> source;
    ASSERT_NO_FATAL_FAILURE(OpenInGraph(test::WmvClip(), graph, source));
    auto video = AddRenderer(graph, CLSID_VideoRenderer, L"VIDEO");
    AmMediaType vt;
    ASSERT_TRUE(ConnectAny(graph, source, video, vt));
    CComQIPtr<IMediaControl> control(graph);
    EXPECT_EQ(control->Run(), E_NOTIMPL);
    // Starts with the opposite value, so the check below passes only if GetState really wrote the
    // stopped state.
    OAFilterState state = State_Running;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // This interface also holds a reference to the graph, so it goes first. The filters are
    // released after the graph, and Release clears each pointer, so the destructors at the end of
    // the test do nothing more.
    control.Release();
    graph.Release();
    source.Release();
    video.Release();
}

TEST(ErrorTextTest, DescribesKnownCodesOnly) {
    char buf[1024];
    EXPECT_GT(AMGetErrorTextA(VFW_E_NOT_FOUND, buf, sizeof buf), 0u);
    EXPECT_STRNE(buf, "");
    EXPECT_GT(AMGetErrorTextA(E_FAIL, buf, sizeof buf), 0u);
    // The buffer still holds the E_FAIL text at this point, so finding it empty afterwards shows
    // that an unknown code clears it.
    EXPECT_EQ(AMGetErrorTextA(RK_HR(0x80041234u), buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    char tiny[5];
    // Text that does not fit is cut: five bytes hold four characters and the terminator, and the
    // returned length leaves the terminator out.
    EXPECT_EQ(AMGetErrorTextA(VFW_E_NOT_FOUND, tiny, sizeof tiny), 4u);
    EXPECT_EQ(std::strlen(tiny), 4u);
}

}  // namespace
}  // namespace rk::dshow
