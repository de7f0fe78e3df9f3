// Sources on damaged, missing and oddly named files: clean refusals at load
// time, or pins that connect from the header alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32.h"
#include "tests/support/debug_capture.h"
#include "tests/runtime/dshow/clips.h"
#include "tests/runtime/dshow/graph_helpers.h"

namespace rk::dshow {
namespace {

using namespace test;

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

// A file that reaches a source filter and fails to open is named, with the
// reason, in the debugger output.
TEST(FilterGraphTest, AFailedLoadNamesTheFile) {
    auto dir = test::ClipDir();
    std::ofstream(dir / "junk.bin") << "this is not a media file at all, just some text that no demuxer knows";
    // The Header Object's GUID as stored, then a size that runs far past the file.
    std::string asfJunk("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    asfJunk += std::string(200, '\x7f');
    std::ofstream(dir / "junk.wmv", std::ios::binary) << asfJunk;
    for (const char* szName : {"junk.bin", "junk.wmv"}) {
        rk::testsupport::DebugCapture capture;
        auto graph = NewGraph();
        CComPtr<IBaseFilter> source;
        EXPECT_TRUE(FAILED(graph->AddSourceFilter(Wide((dir / szName).string()).c_str(), L"SRC", &source)));
        EXPECT_NE(capture.Text().find("source filter: cannot open '" + (dir / szName).string() + "': "),
                  std::string::npos)
            << capture.Text();
    }
}

TEST(FilterGraphTest, TruncatedClipsLoadFromTheirHeader) {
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
        EXPECT_TRUE(ConnectAny(graph, source, audio, at)) << percent;
        EXPECT_TRUE(ConnectAny(graph, source, video, vt)) << percent;
    }
    // A header cut short is refused when loading.
    std::string head = test::Truncated(clip, 1, "head.wmv");
    auto graph = NewGraph();
    CComPtr<IBaseFilter> source;
    EXPECT_TRUE(FAILED(graph->AddSourceFilter(Wide(head).c_str(), L"SRC", &source)));
}

TEST(FilterGraphTest, ScrambledDataLoadsOrIsRefused) {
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
            // A graph that connected at all refuses to run and comes apart.
            if (any) {
                EXPECT_EQ(CComQIPtr<IMediaControl>(graph)->Run(), E_NOTIMPL) << bad;
            }
        }
    }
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

}  // namespace
}  // namespace rk::dshow
