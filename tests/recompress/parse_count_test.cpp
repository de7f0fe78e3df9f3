// A join on the recompression road reads each ASF input's header once: the
// probe, the render engine's trial graphs and both groups open every input,
// and all but the first open take what the first one parsed.
#include <gtest/gtest.h>

#include <filesystem>

#include "errors/exception.h"
#include "recompress/recompressor.h"
#include "runtime/asf/parsed_file.h"
#include "tests/recompress/recompress_fixture.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(ParseCountTest, EachInputIsParsedOncePerJoin) {
    CoInitialize(nullptr);
    auto& in = rk::testsupport::SharedInputs();
    // Copies, so that no earlier open in this process has parsed them.
    rk::testsupport::TempDir dir;
    std::vector<std::wstring> files;
    for (const char* name : {"a.wmv", "b.wmv", "d.wmv"}) {  // WMV2, WMV1 and MS-MPEG4 video
        ASSERT_TRUE(in.path.count(name)) << name;
        std::filesystem::copy_file(in.path[name], dir / name);
        files.push_back(Wide(dir / name));
    }
    const std::string out = dir / "out.wmv";
    const std::uint64_t before = rk::asf::HeaderParses();
    try {
        CRecompressor r;
        r.Init(files, Wide(out), 10);
        r.Run();
    } catch (const Exception& e) {
        FAIL() << e.m_sMessage;
    }
    EXPECT_EQ(rk::asf::HeaderParses() - before, files.size());
    EXPECT_EQ(rk::testsupport::ProbeStreams(out), (std::vector<std::string>{"wmav2,audio,22050,1", "wmv1,video,176,144"}));
}

}  // namespace
