#include "test_media.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace asf_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rk-asf-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    return names;
}

const std::vector<ClipSpec>& AllClips() {
    static const std::vector<ClipSpec> clips = {
        {"wmv1", "wmv1", ""},
        {"wmv2", "wmv2", ""},
        {"msmpeg4", "msmpeg4", ""},
        {"wmav1", "", "wmav1"},
        {"wmav2", "", "wmav2"},
        {"wmv2_wmav2", "wmv2", "wmav2"},
        {"wmv1_wmav1", "wmv1", "wmav1"},
        {"msmpeg4_wmav2", "msmpeg4", "wmav2"},
    };
    return clips;
}

const std::vector<ClipSpec>& MuxerVariantClips() {
    static const std::vector<ClipSpec> clips = {
        {"wmv2_wmav2_piped", "wmv2", "wmav2", "", true},
        {"wmv2_packets512", "wmv2", "", "-packet_size 512"},
        {"wmv1_wmav2_packets20000", "wmv1", "wmav2", "-packet_size 20000"},
        {"msmpeg4_wmav1_packets100", "msmpeg4", "wmav1", "-packet_size 100"},
    };
    return clips;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool MakeClip(const ClipSpec& spec, const std::string& path, double seconds) {
    const std::string t = std::to_string(seconds);
    std::string cmd = "ffmpeg -nostdin -v error -y";
    if (*spec.videoCodec) cmd += " -f lavfi -i testsrc=size=160x120:rate=15:duration=" + t;
    if (*spec.audioCodec) cmd += " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + t;
    if (*spec.videoCodec) cmd += std::string(" -c:v ") + spec.videoCodec + " -b:v 200k";
    if (*spec.audioCodec) cmd += std::string(" -c:a ") + spec.audioCodec + " -b:a 32k";
    cmd += std::string(" ") + spec.muxerOptions + " -f asf ";
    cmd += spec.bPipe ? "- 2>/dev/null | cat > " + Quote(path) : Quote(path) + " 2>&1";
    int code = 0;
    Run(cmd, &code);
    return code == 0;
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

std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& extraArgs) {
    std::vector<ProbePacket> packets;
    std::istringstream in(Run("ffprobe -v error " + extraArgs + " -show_entries packet=stream_index,pts,size,flags -of csv=p=0 " +
                              Quote(path)));
    std::string line;
    while (std::getline(in, line)) {
        ProbePacket p;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%d,%lld,%lld,%7s", &p.streamIndex, &p.ptsMs, &p.size, flags) == 4) {
            p.bKey = flags[0] == 'K';
            packets.push_back(p);
        }
    }
    return packets;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Run("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + Quote(path));
}

std::string FrameMd5(const std::string& path) {
    std::istringstream in(Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0 -c copy -f framemd5 -"));
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out += line + "\n";
    return out;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace asf_test
