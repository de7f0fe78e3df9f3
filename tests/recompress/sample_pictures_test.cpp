// Real footage coded with B pictures (VC-1 Advanced Profile from Windows,
// I B P B P at 25 fps) recompressed at the same frame rate: every picture of
// each input once, in order. The files come from the samples folder
// (REELKNIT_SAMPLES); the test is skipped without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/support/media.h"
#include "tests/support/picture_check.h"
#include "tests/support/support.h"

namespace {

using rk::testsupport::Quote;

TEST(SamplePictures, BPicturesFromWindowsShowOnceEachInOrder) {
    const std::string samples = rk::testsupport::SamplesDir();
    const std::string fishes = samples + "/wus-fishes.wmv", ladybug = samples + "/wus-ladybug.wmv";
    if (samples.empty() || !std::filesystem::exists(fishes) || !std::filesystem::exists(ladybug))
        GTEST_SKIP() << "no VC-1 samples: set REELKNIT_SAMPLES to the samples folder";
    rk::testsupport::TempDir dir;
    // A third input of another encoding sends the join down the recompression road.
    const std::string other = dir / "other.wmv", out = dir / "joined.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
                                           "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v wmv2 -c:a wmav2",
                                           other));
    rk::testsupport::RunResult r = rk::testsupport::RunCaptured(
        rk::testsupport::ToolPath() + " -16 " + Quote(out) + " " + Quote(fishes) + " " + Quote(ladybug) + " " + Quote(other), out);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("Attempting recompression"), std::string::npos) << r.err;
    const std::vector<rk::testsupport::PictureSteps> parts = rk::testsupport::ComparePictures(out, {fishes, ladybug, other});
    ASSERT_EQ(parts.size(), 3u) << "the output's pictures could not be decoded";
    for (const rk::testsupport::PictureSteps& p : parts) {
        std::cout << "part " << p.part << ": " << p.shown << " pictures of " << p.pictures << ", steps "
                  << rk::testsupport::StepHistogram(p) << "\n";
        EXPECT_EQ(rk::testsupport::StepFault(p), "") << "part " << p.part << " (" << p.input << "), steps "
                                                     << rk::testsupport::StepHistogram(p);
    }
}

}  // namespace
