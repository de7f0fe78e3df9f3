#include "media_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace wmf_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rk-wmf-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Run(const std::string& command, int* exitCode) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool MakeClip(const std::string& path, double seconds, const std::string& size, const std::string& extra) {
    const std::string t = std::to_string(seconds);
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=15:duration=" + t +
                      " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + t +
                      " -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k " + extra + " -f asf " + Quote(path) + " 2>&1";
    int code = 0;
    Run(cmd, &code);
    return code == 0;
}

std::vector<Packet> FramePackets(const std::string& path) {
    std::vector<Packet> packets;
    std::istringstream in(Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0 -c copy -f framemd5 -"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Packet p;
        long long dts = 0, duration = 0;
        char hash[64] = {};
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %lld, %63s", &p.stream, &dts, &p.pts, &duration, &p.size,
                        hash) == 6) {
            p.hash = hash;
            packets.push_back(p);
        }
    }
    return packets;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace wmf_test
