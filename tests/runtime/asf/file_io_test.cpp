// The output file on its own: copied writes and handed-over blocks land in
// the order given, whatever their sizes, and the buffers handed back can be
// filled again; patches after a flush overwrite in place.
#include <gtest/gtest.h>

#include <numeric>

#include "runtime/asf/file_io.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

TEST(OutputFileTest, WritesAndBlocksLandInOrder) {
    struct Step {
        bool bBlock;  // handed over with Append, else copied with Write
        std::size_t size;
    };
    const std::vector<Step> steps = {
        {false, 30},      {true, 256 << 10}, {true, 256 << 10}, {false, 1},  {false, 300000},
        {true, 3200},     {true, 0},         {true, 1 << 20},   {true, 17},  {false, 262144},
        {true, 256 << 10}, {true, 256 << 10}, {false, 5},       {true, 999},
    };
    rk::testsupport::TempDir dir;
    const std::string target = dir.File("out.bin");
    rk::asf::OutputFile out;
    std::string error;
    ASSERT_EQ(out.Create(target, error), S_OK) << error;
    Bytes expected;
    Bytes block;  // reused as the file hands buffers back
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Bytes bytes = Pattern(steps[i].size, static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        if (steps[i].bBlock) {
            // Only the first `size` bytes count; the rest of the buffer is junk.
            block = bytes;
            block.resize(bytes.size() + 100, 0xEE);
            ASSERT_EQ(out.Append(block, bytes.size(), error), S_OK) << error;
        } else {
            ASSERT_EQ(out.Write(bytes.data(), bytes.size(), error), S_OK) << error;
        }
        EXPECT_EQ(out.Position(), expected.size()) << "step " << i;
    }
    ASSERT_EQ(out.Flush(error), S_OK) << error;
    const std::uint8_t patch[4] = {1, 2, 3, 4};
    ASSERT_EQ(out.WriteAt(10, patch, sizeof patch, error), S_OK) << error;
    std::copy(std::begin(patch), std::end(patch), expected.begin() + 10);
    ASSERT_EQ(out.Commit(error), S_OK) << error;
    EXPECT_EQ(rk::testsupport::ReadAll(target), expected);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.bin"});
}

TEST(OutputFileTest, NothingWithoutCreate) {
    rk::asf::OutputFile out;
    std::string error;
    Bytes block(10);
    EXPECT_EQ(out.Write("x", 1, error), E_UNEXPECTED);
    EXPECT_EQ(out.Append(block, block.size(), error), E_UNEXPECTED);
    EXPECT_EQ(out.Flush(error), E_UNEXPECTED);
    EXPECT_EQ(error, "output file is not open");
}

}  // namespace
