// An ASF file opened as a media source again and again is parsed once,
// while it stays as it was: a file touched, rewritten, replaced or grown
// between two opens is parsed again and read as it is now; a file that
// fails to parse fails every open; a file cut under a reader is not served
// from what was parsed before.
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/asf/parsed_file.h"
#include "runtime/base/io/file_stamp.h"
#include "runtime/source/media_source.h"
#include "tests/support/asf_patch.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using rk::testsupport::ReadAll;
using rk::testsupport::WriteAll;

constexpr REFERENCE_TIME kCut = 5'000'000;  // what the patch takes off the play duration

struct Clips {
    rk::testsupport::TempDir dir;
    std::string one = dir / "one.wmv", two = dir / "two.wmv";
    Clips() {
        rk::testsupport::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                "-c:v wmv2 -c:a wmav2 " + rk::testsupport::Quote(one));
        rk::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=15:duration=2 -f lavfi -i sine=duration=2 "
                                "-c:v wmv1 -c:a wmav2 " + rk::testsupport::Quote(two));
    }
};

Clips& SharedClips() {
    static Clips clips;
    return clips;
}

// Opens the file, returning its length (-1 when it failed), and counts the
// header parses that took.
REFERENCE_TIME OpenCounting(const std::string& path, std::uint64_t& parses, HRESULT* pHr = nullptr) {
    const std::uint64_t before = rk::asf::HeaderParses();
    std::unique_ptr<rk::source::MediaSource> source;
    const HRESULT hr = rk::source::OpenMediaSource(path, source);
    parses = rk::asf::HeaderParses() - before;
    if (pHr) *pHr = hr;
    return SUCCEEDED(hr) ? source->Duration() : -1;
}

REFERENCE_TIME LengthOf(const std::string& path) {
    std::uint64_t parses = 0;
    return OpenCounting(path, parses);
}

// A file changed since the process first opened it fails every later open;
// what was parsed of it never stands in. Taken as new (a process that
// never opened it), it is parsed again, as the file it now is.
TEST(ParseOnceTest, AChangedFileFailsLaterOpensAndIsParsedAgainAsNew) {
    Clips& clips = SharedClips();
    const REFERENCE_TIME one = LengthOf(clips.one), two = LengthOf(clips.two);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, one);
    struct Case {
        const char* name;
        void (*change)(const std::string& path, const std::string& other);
        bool bBecomesOther;  // else it keeps its own length...
        REFERENCE_TIME shorter;  // ...less this
    } cases[] = {
        {"touched", [](const std::string& p, const std::string&) {
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2));
         }, false, 0},
        {"rewritten in place with another clip", [](const std::string& p, const std::string& other) {
             WriteAll(p, ReadAll(other));
         }, true, 0},
        {"patched to the same size, its modification time set back", [](const std::string& p, const std::string&) {
             const auto when = fs::last_write_time(p);
             auto bytes = ReadAll(p);
             ASSERT_TRUE(rk::testsupport::ShortenPlayDuration(bytes, kCut));
             WriteAll(p, bytes);
             fs::last_write_time(p, when);
         }, false, kCut},
        {"replaced by a rename", [](const std::string& p, const std::string& other) {
             fs::copy_file(other, p + ".new");
             fs::rename(p + ".new", p);
         }, true, 0},
        {"grown", [](const std::string& p, const std::string&) {
             auto bytes = ReadAll(p);
             bytes.resize(bytes.size() + 1000, 0);
             WriteAll(p, bytes);
         }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = clips.dir / (std::string("changed-") + std::to_string(&c - cases) + ".wmv");
        fs::copy_file(clips.one, path);
        std::uint64_t parses = 0;
        EXPECT_EQ(OpenCounting(path, parses), one);
        EXPECT_EQ(parses, 1u);
        EXPECT_EQ(OpenCounting(path, parses), one);
        EXPECT_EQ(parses, 0u) << "an unchanged file was parsed again";
        c.change(path, clips.two);
        HRESULT hr = S_OK;
        EXPECT_EQ(OpenCounting(path, parses, &hr), -1);
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        EXPECT_EQ(parses, 0u);
        rk::io::sharing::ForgetFirstStamps();
        EXPECT_EQ(OpenCounting(path, parses), c.bBecomesOther ? two : one - c.shorter);
        EXPECT_EQ(parses, 1u) << "a changed file was taken for the one parsed before";
        EXPECT_EQ(OpenCounting(path, parses), c.bBecomesOther ? two : one - c.shorter);
        EXPECT_EQ(parses, 0u);
    }
}

TEST(ParseOnceTest, AFileThatFailsToParseFailsEveryOpen) {
    Clips& clips = SharedClips();
    const std::string path = clips.dir / "cut-header.wmv";
    auto bytes = ReadAll(clips.one);
    WriteAll(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 200));
    for (int open = 0; open < 2; ++open) {
        std::uint64_t parses = 0;
        HRESULT hr = S_OK;
        EXPECT_EQ(OpenCounting(path, parses, &hr), -1);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(parses, 1u);
    }
    WriteAll(path, bytes);
    rk::io::sharing::ForgetFirstStamps();
    EXPECT_EQ(LengthOf(path), LengthOf(clips.one));
}

// What was parsed before never stands in for a file that changed while it
// was read: a later open of the name fails as the read did.
TEST(ParseOnceTest, AFileCutUnderAReaderFailsLaterOpens) {
    Clips& clips = SharedClips();
    const std::string path = clips.dir / "cut-while-read.wmv";
    fs::copy_file(clips.two, path);
    std::unique_ptr<rk::source::MediaSource> source;
    ASSERT_EQ(rk::source::OpenMediaSource(path, source), S_OK);
    fs::resize_file(path, fs::file_size(path) / 2);
    rk::codec::Packet packet;
    HRESULT hr = S_OK;
    while ((hr = source->Read(packet)) == S_OK) {
    }
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    std::unique_ptr<rk::source::MediaSource> again;
    EXPECT_EQ(rk::source::OpenMediaSource(path, again), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
}

// Openers on several threads at once: one parses, the others wait for it.
// A thread that does not finish fails the test within a bound.
TEST(ParseOnceTest, OpensOnSeveralThreadsAtOnceParseOnce) {
    Clips& clips = SharedClips();
    const std::string path = clips.dir / "shared.wmv";
    fs::copy_file(clips.two, path);
    constexpr int kThreads = 4;
    const REFERENCE_TIME expected = LengthOf(clips.two);
    const std::uint64_t before = rk::asf::HeaderParses();
    auto go = std::make_shared<std::promise<void>>();
    std::shared_future<void> start = go->get_future().share();
    std::vector<std::future<REFERENCE_TIME>> lengths;
    for (int i = 0; i < kThreads; ++i) {
        auto task = std::make_shared<std::packaged_task<REFERENCE_TIME()>>([path, start] {
            start.wait();
            return LengthOf(path);
        });
        lengths.push_back(task->get_future());
        std::thread([task] { (*task)(); }).detach();
    }
    go->set_value();
    for (auto& length : lengths) {
        ASSERT_EQ(length.wait_for(rk::testsupport::kHangBound), std::future_status::ready) << "an open did not end";
        EXPECT_EQ(length.get(), expected);
    }
    EXPECT_EQ(rk::asf::HeaderParses() - before, 1u);
}

}  // namespace
