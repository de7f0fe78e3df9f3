// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <string>
#include <vector>

namespace rk::testsupport {

// A fresh folder under the system temp dir, removed with its contents on
// destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    // Names of the entries in the folder, in no particular order.
    std::vector<std::string> List() const;

private:
    std::string m_path;
};

// The file's bytes; empty when it cannot be read.
std::vector<unsigned char> ReadAll(const std::string& path);
// The same bytes in a string.
std::string ReadString(const std::string& path);
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes);

// The folder of real-world sample files: REELKNIT_SAMPLES, else
// ../shared/samples beside the source tree (RK_SOURCE_DIR, which CTest
// sets); empty when that folder does not exist.
std::string SamplesDir();
// A name for a helper's scratch output about `path` (a decode, a player's
// log): in a folder of this process's own, removed at exit, never beside
// `path`, which may be a shared input that other tests read at once.
std::string ScratchFor(const std::string& path, const std::string& suffix);

// A file name `length` bytes long in all (folder/name, ending ".wmv"), in
// folders made under `base` for it; the name itself is 230 bytes or 231,
// so that a name 11 bytes longer beside it fits the folder but not the path
// limit.
std::string DeepPath(const std::string& base, std::size_t length);
// Entries of a folder (names only, in no particular order).
std::vector<std::string> ListFolder(const std::string& path);

}  // namespace rk::testsupport
