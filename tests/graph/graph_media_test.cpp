// CGraph over the real runtime, the way input probing uses it: a renderer
// "RENDER", a graph-chosen source "SRC", each source pin tried in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>

#include "errors/exception.h"
#include "errors/se_translator.h"
#include "graph/graph.h"
#include "runtime/dshow/base/am_media_type.h"
#include "tests/runtime/dshow/clips.h"

namespace {

using rk::dshow::AmMediaType;
using rk::dshow::test::Wide;

// The probe: true with the renderer's input type when some pin connects;
// the texts of the refused connections in `refusals`.
bool Probe(const CLSID& renderer, const std::string& file, AmMediaType& type, std::vector<std::string>& refusals) {
    CGraph graph(true);
    graph.AddFilter(renderer, L"RENDER");
    std::wstring wide = Wide(file);
    graph.AddSourceFilter(wide.c_str(), L"SRC", false, GUID_NULL);
    // A clip with sound and pictures has an output pin for each, so a refusal by one pin is normal
    // and the search goes on to the next. The first pin that connects ends it.
    for (UINT i = 0; i < graph.GetPinCount(L"SRC", PINDIR_OUTPUT); ++i) {
        try {
            graph.Connect(L"SRC", L"RENDER", nullptr, i, 0);
        } catch (Exception& e) {
            // Only Connect is guarded. An Exception from adding the filters or from GetPin leaves
            // Probe and fails the test instead of passing for a refusal.
            refusals.push_back(e.m_sMessage);
            continue;
        }
        // The type is read at the renderer's end of the chain, so it is what the renderer
        // receives, not what the source pin offered. Reset comes first because ConnectionMediaType
        // fills the structure anew.
        CComPtr<IPin> pin = graph.GetPin(L"RENDER", 0, PINDIR_INPUT);
        type.Reset();
        pin->ConnectionMediaType(type.Ptr());
        return true;
    }
    // Here type is as the caller passed it, and refusals has gained one text for each output pin,
    // or none if the source has no output pins.
    return false;
}

// A format block shorter than the structure gives all zeros, so the caller's comparisons fail
// instead of reading past its end.
WAVEFORMATEX Wave(const AmMediaType& t) {
    WAVEFORMATEX w{};
    if (t->cbFormat >= sizeof w) std::memcpy(&w, t->pbFormat, sizeof w);
    return w;
}

BITMAPINFOHEADER Bitmap(const AmMediaType& t) {
    VIDEOINFOHEADER v{};
    if (t->cbFormat >= sizeof v) std::memcpy(&v, t->pbFormat, sizeof v);
    return v.bmiHeader;
}

// The expected values describe the type at the renderer. make is a function pointer, so a clip is
// asked for when its test runs, not when the table is built.
struct ClipCase {
    const char* what;
    std::string (*make)();
    DWORD rate;
    WORD channels;
    LONG width, height;  // 0: no video
};
// GoogleTest finds this by argument type and prints the clip's name instead of the raw bytes of
// the case.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.what; }

class ProbeTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ProbeTest, RenderersNegotiateUncompressedTypesOfTheClip) {
    const ClipCase& c = GetParam();
    std::string clip = c.make();
    ASSERT_FALSE(clip.empty());
    std::vector<std::string> refusals;

    AmMediaType audio;
    ASSERT_TRUE(Probe(CLSID_DSoundRender, clip, audio, refusals));
    EXPECT_EQ(audio->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(audio->subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(audio->formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(Wave(audio).wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(Wave(audio).wBitsPerSample, 16);
    EXPECT_EQ(Wave(audio).nSamplesPerSec, c.rate);
    EXPECT_EQ(Wave(audio).nChannels, c.channels);

    AmMediaType video;
    // The audio probe may have left refusals from the video pin, which would spoil the count
    // checked below.
    refusals.clear();
    bool hasVideo = Probe(CLSID_VideoRenderer, clip, video, refusals);
    ASSERT_EQ(hasVideo, c.width != 0);
    if (hasVideo) {
        EXPECT_EQ(video->majortype, MEDIATYPE_Video);
        // Planar YUV, as the decoder offers it first.
        EXPECT_EQ(video->subtype, MEDIASUBTYPE_I420);
        EXPECT_EQ(Bitmap(video).biWidth, c.width);
        // A negative biHeight marks top-down rows, so -120 and 120 both pass for a height of 120.
        EXPECT_EQ(std::abs(Bitmap(video).biHeight), c.height);
        EXPECT_EQ(Bitmap(video).biCompression, MAKEFOURCC('I', '4', '2', '0'));
    } else {
        ASSERT_EQ(refusals.size(), 1u);
        // rfind with position 0 matches only at the start, so any text after the HRESULT is left
        // open.
        EXPECT_EQ(refusals[0].rfind("In CGraph::Connect\nConnect output pin 0 of 'SRC' to input pin 0 of 'RENDER' failed\n"
                                    "HRESULT: 0x80040217",
                                    0),
                  0u)
            << refusals[0];
    }
    // The depth must be back at zero even when Connect was left by an exception, as in the wma
    // case.
    EXPECT_EQ(g_nSeTranslatorDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, ProbeTest,
                         ::testing::Values(ClipCase{"wmv", rk::dshow::test::WmvClip, 22050, 2, 160, 120},
                                           ClipCase{"wma", rk::dshow::test::WmaClip, 16000, 1, 0, 0},
                                           ClipCase{"mp4", rk::dshow::test::Mp4Clip, 44100, 1, 176, 144},
                                           // Every PCM layout reaches the renderer as 16-bit PCM.
                                           ClipCase{"avi_u8", rk::dshow::test::U8AviClip, 32000, 1, 96, 64},
                                           ClipCase{"avi_s24", rk::dshow::test::S24AviClip, 32000, 2, 96, 64},
                                           ClipCase{"avi_f32", rk::dshow::test::F32AviClip, 32000, 2, 96, 64},
                                           ClipCase{"avi_f64_6ch", rk::dshow::test::F64SixChannelAviClip, 32000, 6, 96, 64}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ProbeFailureTest, MissingAndUnknownFilesFailTheSourceStep) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // graph opens the file.
    std::ofstream(rk::dshow::test::ClipDir() / "junk.txt") << "nothing a demuxer would take for media, honestly";
    struct Case {
        std::string file;
        HRESULT hr;
    } cases[] = {
        {(rk::dshow::test::ClipDir() / "missing.wmv").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {(rk::dshow::test::ClipDir() / "junk.txt").string(), VFW_E_UNKNOWN_FILE_TYPE},
    };
    for (const Case& c : cases) {
        CGraph graph(true);
        graph.AddFilter(CLSID_DSoundRender, L"RENDER");
        std::wstring wide = Wide(c.file);
        try {
            graph.AddSourceFilter(wide.c_str(), L"SRC", false, GUID_NULL);
            // Reached only when nothing was thrown. The failure is not fatal, so the other case
            // still runs.
            ADD_FAILURE() << c.file;
        } catch (Exception& e) {
            EXPECT_EQ(e.m_hr, c.hr);
            EXPECT_EQ(e.m_sMessage.rfind("In CGraph::AddSourceFilter\nUnable to add a source filter to graph for '" + c.file + "'\n", 0), 0u);
        }
    }
}

}  // namespace
