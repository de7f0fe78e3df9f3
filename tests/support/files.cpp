/*
 * Makes the folders and file names that tests write to and moves whole files between disk and
 * memory. A test owns its folder through an object whose destructor deletes it, while scratch
 * names share one folder that lasts until the process exits. Folder creation and listing throw on
 * failure; reads give empty results and removal ignores errors.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace rk::testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rk-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real name only after this call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw on a file system error, which would end the
    // process in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::List() const { return ListFolder(m_path); }

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    return names;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string ReadString(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string SamplesDir() {
    const char* named = getenv("REELKNIT_SAMPLES");
    std::filesystem::path dir;
    // An empty variable counts as unset, but a named folder that does not exist gives "" without
    // trying RK_SOURCE_DIR.
    if (named && *named)
        dir = named;
    else if (const char* source = getenv("RK_SOURCE_DIR"))
        dir = std::filesystem::path(source) / ".." / "shared" / "samples";
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return "";
    return std::filesystem::weakly_canonical(dir, ec).string();
}

namespace {

struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "rk-scratch-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        path = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::string ScratchFor(const std::string& path, const std::string& suffix) {
    // Made on the first call.
    static ScratchFolder folder;
    // The counter keeps calls for the same file apart, even from several threads: "/a/b.wmv" with
    // ".probe" may give "0-b.wmv.probe", then "1-b.wmv.probe".
    static std::atomic<unsigned> next{0};
    return folder.path + "/" + std::to_string(next++) + "-" + std::filesystem::path(path).filename().string() + suffix;
}

// Needs length to be at least base.size() + 5, as the subtractions are unsigned. With a base of 20
// bytes and length 700, folders of 200, 200 and 46 bytes bring the path to 469, leaving 230 for
// the name.
std::string DeepPath(const std::string& base, std::size_t length) {
    std::string folder = base;
    // Folders of up to 200 bytes until 230 are left for the name: short
    // enough that a temporary name of 11 bytes more needs no shortening.
    while (folder.size() + 1 + 230 + 2 <= length) {
        const std::size_t rest = length - folder.size() - 1;
        folder += "/" + std::string(std::min<std::size_t>(200, rest - 230 - 1), 'd');
        std::filesystem::create_directory(folder);
    }
    const std::size_t name = length - folder.size() - 1;
    return folder + "/" + std::string(name - 4, 'n') + ".wmv";
}

}  // namespace rk::testsupport
