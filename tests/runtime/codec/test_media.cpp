#include "tests/runtime/codec/test_media.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace codec::test {

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("rk_codec_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    return ::pclose(p) == 0 ? out : std::string();
}

bool Ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -hide_banner -v error -y " + args + " </dev/null").c_str()) == 0;
}

long long ProbeVideoFrames(const std::string& path) {
    std::string out = Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                              "-of csv=p=0 '" + path + "'");
    return out.empty() ? -1 : std::atoll(out.c_str());
}

long long ProbeAudioSamples(const std::string& path) {
    std::string out = Capture("ffprobe -v error -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 '" +
                              path + "'");
    std::istringstream in(out);
    long long total = 0, n = 0;
    while (in >> n) total += n;
    return total;
}

long long ProbeFirstFrameTime(const std::string& path, char kind) {
    const std::string start =
        Capture("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "'");
    const std::string first = Capture(std::string("ffprobe -v error -select_streams ") + kind +
                                      ":0 -show_entries frame=best_effort_timestamp_time "
                                      "-of csv=p=0 '" + path + "' | head -n 1");
    const double t = std::atof(first.c_str()) - (start.empty() ? 0.0 : std::atof(start.c_str()));
    return std::llround(t * 1e7);
}

std::string FfmpegDecodeErrors(const std::string& path) {
    std::string out;
    FILE* p = ::popen(("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1 </dev/null").c_str(), "r");
    if (!p) return "cannot run ffmpeg";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int status = ::pclose(p);
    if (status != 0) out += "ffmpeg exit status " + std::to_string(status);
    return out;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace codec::test
