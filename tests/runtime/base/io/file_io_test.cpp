// The output file on its own: copied writes and handed-over blocks land in
// the order given, whatever their sizes, and the buffers handed back can be
// filled again; patches after a flush overwrite in place.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>

#include "runtime/base/fault_injection.h"
#include "runtime/base/io/file_io.h"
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
    rk::io::OutputFile out;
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
    rk::io::OutputFile out;
    std::string error;
    Bytes block(10);
    EXPECT_EQ(out.Write("x", 1, error), E_UNEXPECTED);
    EXPECT_EQ(out.Append(block, block.size(), error), E_UNEXPECTED);
    EXPECT_EQ(out.Flush(error), E_UNEXPECTED);
    EXPECT_EQ(error, "output file is not open");
}

Bytes Written(rk::io::OutputFile& out, const Bytes& bytes) {
    std::string error;
    EXPECT_EQ(out.Write(bytes.data(), bytes.size(), error), S_OK) << error;
    return bytes;
}

// Where the file system has no anonymous files the output is a named file
// beside the target until Commit, and Discard removes it; either way the
// target appears only complete.
TEST(OutputFileTest, AnonymousOrNamedTheTargetAppearsOnlyComplete) {
    for (const bool bNamed : {false, true}) {
        SCOPED_TRACE(bNamed ? "named" : "anonymous");
        rk::testsupport::TempDir dir;
        const std::string target = dir.File("out.bin");
        std::string error;
        {
            rk::io::OutputFile out;
            ASSERT_EQ(out.Create(target, error, bNamed), S_OK) << error;
            Written(out, Pattern(1000, 1));
            ASSERT_EQ(out.Flush(error), S_OK) << error;
            EXPECT_EQ(dir.List().size(), bNamed ? 1u : 0u);
            EXPECT_EQ(out.TempPath().empty(), !bNamed);
        }  // discarded
        EXPECT_TRUE(dir.List().empty());
        rk::io::OutputFile out;
        ASSERT_EQ(out.Create(target, error, bNamed), S_OK) << error;
        const Bytes expected = Written(out, Pattern(5000, 2));
        ASSERT_EQ(out.Commit(error), S_OK) << error;
        EXPECT_EQ(rk::testsupport::ReadAll(target), expected);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out.bin"});
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
}

// An existing target keeps its mode, whatever the umask says.
TEST(OutputFileTest, TargetKeepsItsMode) {
    for (const bool bNamed : {false, true}) {
        for (const mode_t mode : {0600, 0640, 0444}) {
            SCOPED_TRACE(std::to_string(mode) + (bNamed ? " named" : " anonymous"));
            rk::testsupport::TempDir dir;
            const std::string target = dir.File("out.bin");
            rk::testsupport::WriteAll(target, {'o', 'l', 'd'});
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            rk::io::OutputFile out;
            std::string error;
            ASSERT_EQ(out.Create(target, error, bNamed), S_OK) << error;
            Written(out, Pattern(10, 3));
            ASSERT_EQ(out.Commit(error), S_OK) << error;
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
    }
}

// The same file, however it is named, is either read or replaced: a target
// open as an input is refused, and so is an input that is being replaced.
TEST(OutputFileTest, AnInputIsNeverTheOutput) {
    rk::testsupport::TempDir dir;
    const std::string input = dir.File("in.bin");
    rk::testsupport::WriteAll(input, {'i', 'n'});
    std::filesystem::create_hard_link(input, dir.File("hard.bin"));
    std::filesystem::create_symlink("in.bin", dir.File("link.bin"));
    std::string error;
    {
        rk::io::InputFile in;
        ASSERT_EQ(in.Open(input, error), S_OK) << error;
        for (const char* name : {"in.bin", "hard.bin", "link.bin"}) {
            rk::io::OutputFile out;
            EXPECT_EQ(out.Create(dir.File(name), error), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << name;
        }
    }
    rk::io::OutputFile out;
    ASSERT_EQ(out.Create(dir.File("hard.bin"), error), S_OK) << error;
    rk::io::InputFile in;
    EXPECT_EQ(in.Open(input, error), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    out.Discard();
    EXPECT_EQ(in.Open(input, error), S_OK) << error;
    EXPECT_EQ(rk::testsupport::ReadAll(input), (std::vector<unsigned char>{'i', 'n'}));
}

// The finished file is named and renamed in its folder's descriptor, so a
// target whose path nearly fills the limit works both ways, and a stop
// signal still removes a named temporary file beside it.
TEST(OutputFileTest, PathsNearTheLimitWork) {
    for (const bool bNamed : {false, true}) {
        SCOPED_TRACE(bNamed ? "named" : "anonymous");
        rk::testsupport::TempDir dir;
        const std::string target = rk::testsupport::DeepPath(dir.Path(), 4090);
        const std::string folder = target.substr(0, target.rfind('/'));
        std::string error;
        {
            rk::io::OutputFile out;
            ASSERT_EQ(out.Create(target, error, bNamed), S_OK) << error;
            const Bytes expected = Written(out, Pattern(3000, 3));
            EXPECT_EQ(rk::testsupport::ListFolder(folder).size(), bNamed ? 1u : 0u);
            ASSERT_EQ(out.Commit(error), S_OK) << error;
            EXPECT_EQ(rk::testsupport::ReadAll(target), expected);
            EXPECT_EQ(rk::testsupport::ListFolder(folder), std::vector<std::string>{target.substr(folder.size() + 1)});
        }
        std::filesystem::remove(target);
        const pid_t child = ::fork();
        if (child == 0) {
            rk::io::OutputFile out;
            if (FAILED(out.Create(target, error, bNamed))) ::_exit(1);
            Written(out, Pattern(100, 4));
            ::raise(SIGTERM);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        EXPECT_TRUE(rk::testsupport::ListFolder(folder).empty());
    }
}

// A folder moved away during the write, or replaced by another of its
// name, is not written into: the commit fails and nothing is left in
// either, and a later writer of the same name is refused too.
TEST(OutputFileTest, MovedFolderFailsTheCommit) {
    for (const bool bNamed : {false, true}) {
        for (const bool bReplaced : {false, true}) {
            SCOPED_TRACE(std::string(bNamed ? "named" : "anonymous") + (bReplaced ? ", replaced" : ", moved"));
            rk::testsupport::TempDir dir;
            std::filesystem::create_directory(dir / "sub");
            rk::testsupport::WriteAll(dir / "sub/out.bin", {'o', 'l', 'd'});
            const std::string target = dir / "sub/out.bin";
            std::string error;
            {
                rk::io::OutputFile out;
                ASSERT_EQ(out.Create(target, error, bNamed), S_OK) << error;
                Written(out, Pattern(2000, 5));
                std::filesystem::rename(dir / "sub", dir / "moved");
                if (bReplaced) std::filesystem::create_directory(dir / "sub");
                EXPECT_EQ(out.Commit(error), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) << error;
            }
            EXPECT_EQ(rk::testsupport::ListFolder(dir / "moved"), std::vector<std::string>{"out.bin"});
            EXPECT_EQ(rk::testsupport::ReadAll(dir / "moved/out.bin"), (std::vector<unsigned char>{'o', 'l', 'd'}));
            if (bReplaced) {
                rk::io::OutputFile again;
                EXPECT_EQ(again.Create(target, error, bNamed), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) << error;
                EXPECT_TRUE(rk::testsupport::ListFolder(dir / "sub").empty());
            }
            EXPECT_EQ(dir.List().size(), bReplaced ? 2u : 1u);
        }
    }
}

// A stop signal during the commit: before the rename the process ends with
// 128 + n and the target is as it was; after it the target is replaced
// and the run goes on to end as it would have.
TEST(OutputFileTest, StopSignalDuringCommit) {
    for (const rk::base::FaultSite site : {rk::base::FaultSite::StopBeforeRename, rk::base::FaultSite::StopAfterRename}) {
        const bool bBefore = site == rk::base::FaultSite::StopBeforeRename;
        SCOPED_TRACE(bBefore ? "before the rename" : "after the rename");
        rk::testsupport::TempDir dir;
        const std::string target = dir.File("out.bin");
        rk::testsupport::WriteAll(target, {'o', 'l', 'd'});
        const pid_t child = ::fork();
        if (child == 0) {
            rk::io::OutputFile out;
            std::string error;
            if (FAILED(out.Create(target, error, true))) ::_exit(1);
            Written(out, Pattern(100, 6));
            rk::base::InjectFaults(site, 1);
            ::_exit(SUCCEEDED(out.Commit(error)) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), bBefore ? 128 + SIGTERM : 0);
        EXPECT_EQ(rk::testsupport::ReadAll(target).size(), bBefore ? 3u : 100u);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out.bin"});
    }
}

// Output names resolved as the kernel resolves them: where the file goes,
// or why nothing may.
TEST(OutputFileTest, OutputNamesResolveAsTheKernelSays) {
    rk::testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "other");
    rk::testsupport::WriteAll(dir / "other/file.wmv", {'x'});
    std::filesystem::create_symlink("other/file.wmv", dir / "link.wmv");
    std::filesystem::create_symlink("link.wmv", dir / "chain.wmv");
    std::filesystem::create_symlink("other/new.wmv", dir / "dangling.wmv");
    std::filesystem::create_symlink("loop.wmv", dir / "loop.wmv");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string pipe = "/proc/self/fd/" + std::to_string(fds[1]);
    struct Case {
        std::string path;
        HRESULT hr;
        std::string folder, name;  // on success: the folder's last part and the name
        const char* said;          // on failure: in the error
    } cases[] = {
        {dir / "plain.wmv", S_OK, dir.Path(), "plain.wmv", ""},
        {dir / "link.wmv", S_OK, "other", "file.wmv", ""},
        {dir / "chain.wmv", S_OK, "other", "file.wmv", ""},
        {dir / "dangling.wmv", S_OK, "other", "new.wmv", ""},
        {dir / "loop.wmv", HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "", "", "symbolic links"},
        {pipe, E_ACCESSDENIED, "", "", "is a pipe"},
        {"/dev/null", E_ACCESSDENIED, "", "", "is a device"},
        {dir / "other", E_ACCESSDENIED, "", "", "is a directory"},
        {dir / "none/out.wmv", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "", "", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rk::io::OutputPlace place;
        std::string error;
        const HRESULT hr = rk::io::ResolveOutputPath(c.path, place, error);
        EXPECT_EQ(hr, c.hr) << error;
        if (SUCCEEDED(hr)) {
            EXPECT_GE(place.dirFd, 0);
            EXPECT_EQ(place.name, c.name);
            const std::string folder = place.folder.substr(0, place.folder.size() - 1);
            EXPECT_EQ(folder.substr(folder.size() - std::min(folder.size(), c.folder.size())), c.folder) << place.folder;
        } else {
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// fs.protected_symlinks: a link in a sticky world-writable folder, owned by
// neither the folder's owner nor the process, is not followed by the
// kernel, root included, so its file is not replaced either.
TEST(OutputFileTest, ProtectedSymlinkIsRefused) {
    if (rk::testsupport::ReadString("/proc/sys/fs/protected_symlinks").rfind('1', 0) != 0)
        GTEST_SKIP() << "fs.protected_symlinks is off here: the kernel follows every link, and so does the output";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link owned by another user";
    rk::testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    rk::testsupport::WriteAll(dir / "victim.wmv", {'v'});
    std::filesystem::create_symlink(dir / "victim.wmv", dir / "shared/out.wmv");
    ASSERT_EQ(::lchown((dir / "shared/out.wmv").c_str(), 65534, 65534), 0);
    rk::io::OutputFile out;
    std::string error;
    EXPECT_EQ(out.Create(dir / "shared/out.wmv", error), E_ACCESSDENIED);
    EXPECT_NE(error.find("protected_symlinks"), std::string::npos) << error;
    EXPECT_EQ(rk::testsupport::ReadAll(dir / "victim.wmv"), (std::vector<unsigned char>{'v'}));
}

// An input that changes while it is open (cut, replaced by a rename, grown,
// or written in place with its size and modification time kept): reads
// fail with ERROR_HANDLE_EOF, at the latest where the reader asks for a
// check (CheckStamp) at the end of what it reads; so does a later open of
// the name, even after the reader closed it, and the check of a reader that
// gave its descriptor up.
TEST(InputFileTest, ChangesWhileOpenAreErrors) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path, const std::string& folder);
    };
    const Case cases[] = {
        {"cut", [](const std::string& path, const std::string&) { std::filesystem::resize_file(path, 100); }},
        {"replaced",
         [](const std::string& path, const std::string& folder) {
             rk::testsupport::WriteAll(folder + "/other", Bytes(1000, 7));
             std::filesystem::rename(folder + "/other", path);
         }},
        {"grown",
         [](const std::string& path, const std::string&) {
             std::FILE* f = std::fopen(path.c_str(), "ab");
             std::fputs("more", f);
             std::fclose(f);
         }},
        {"rewritten in place, its time set back",
         [](const std::string& path, const std::string&) {
             const auto when = std::filesystem::last_write_time(path);
             std::FILE* f = std::fopen(path.c_str(), "r+b");
             std::fseek(f, 600, SEEK_SET);
             std::fputs("other bytes", f);
             std::fclose(f);
             std::filesystem::last_write_time(path, when);
         }},
    };
    for (const bool bParked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bParked ? ", descriptor given up" : ""));
            rk::testsupport::TempDir dir;
            const std::string path = dir.File("in.bin");
            rk::testsupport::WriteAll(path, Pattern(1000, 0));
            rk::io::InputFile in;
            std::string error;
            ASSERT_EQ(in.Open(path, error), S_OK) << error;
            Bytes bytes(500);
            std::size_t got = 0;
            ASSERT_EQ(in.ReadAt(0, bytes.data(), 100, got, error), S_OK) << error;
            if (bParked) {
                ASSERT_TRUE(in.Park());
            }
            // Some file systems' times are coarse: the change must show in them.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.change(path, dir.Path());
            HRESULT hr = bParked ? S_OK : in.ReadAt(200, bytes.data(), 500, got, error);
            if (hr == S_OK) hr = in.CheckStamp(error);
            EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) << error;
            in.Close();
            EXPECT_EQ(in.Open(path, error), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        }
    }
}

// A file opened, closed and changed before it is opened again is not the
// file the process chose: the later open fails.
TEST(InputFileTest, AFileChangedBetweenOpensIsRefused) {
    rk::testsupport::TempDir dir;
    const std::string path = dir.File("in.bin");
    rk::testsupport::WriteAll(path, Pattern(1000, 0));
    std::string error;
    {
        rk::io::InputFile in;
        ASSERT_EQ(in.Open(path, error), S_OK) << error;
    }
    rk::io::InputFile again;
    ASSERT_EQ(again.Open(path, error), S_OK) << error;
    again.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rk::testsupport::WriteAll(path, Pattern(1000, 3));
    EXPECT_EQ(again.Open(path, error), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    EXPECT_NE(error.find("changed"), std::string::npos) << error;
}

}  // namespace
