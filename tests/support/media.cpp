#include "tests/support/media.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/files.h"

namespace rk::testsupport {

// Runs a shell command with its output captured in files next to `scratch`.
RunResult RunCaptured(const std::string& command, const std::string& scratch) {
    RunResult r;
    std::string out = scratch + ".out", err = scratch + ".err";
    int rc = std::system((command + " </dev/null >" + out + " 2>" + err).c_str());
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = ReadString(out);
    r.err = ReadString(err);
    return r;
}

// ffmpeg with the given arguments (inputs, codecs) writing `path`; true when it worked.
bool MakeMedia(const std::string& args, const std::string& path) {
    return RunCaptured("ffmpeg -v error -y " + args + " '" + path + "'", path).status == 0;
}

double ProbeDuration(const std::string& path) {
    RunResult r =
        RunCaptured("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", ScratchFor(path, ".probe"));
    return r.status == 0 ? std::atof(r.out.c_str()) : -1.0;
}

// One line per stream: "type codec width height rate channels".
std::vector<std::string> ProbeStreams(const std::string& path) {
    RunResult r = RunCaptured(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels "
        "-of csv=p=0:nk=1 '" + path + "'",
        ScratchFor(path, ".streams"));
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Mean luma of each picture, decoded by ffmpeg at `fps` pictures per second.
std::vector<double> DecodeLuma(const std::string& path, int fps) {
    std::string raw = ScratchFor(path, ".gray");
    RunResult r = RunCaptured("ffmpeg -v error -y -i '" + path + "' -an -vf fps=" + std::to_string(fps) +
                                  ",scale=16:12 -pix_fmt gray -f rawvideo '" + raw + "'",
                              raw);
    std::vector<double> means;
    if (r.status != 0) return means;
    std::string bytes = ReadString(raw);
    for (size_t at = 0; at + 192 <= bytes.size(); at += 192) {
        double sum = 0;
        for (size_t i = 0; i < 192; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
        means.push_back(sum / 192);
    }
    return means;
}

// Mono 16-bit sound at `rate`, decoded by ffmpeg.
std::vector<std::int16_t> DecodeSound(const std::string& path, int rate) {
    std::string raw = ScratchFor(path, ".pcm");
    RunResult r = RunCaptured("ffmpeg -v error -y -i '" + path + "' -vn -ac 1 -ar " + std::to_string(rate) +
                                  " -f s16le '" + raw + "'",
                              raw);
    std::vector<std::int16_t> samples;
    if (r.status != 0) return samples;
    std::string bytes = ReadString(raw);
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

// Root mean square of samples [from, to).
double Rms(const std::vector<std::int16_t>& s, size_t from, size_t to) {
    if (to > s.size()) to = s.size();
    if (from >= to) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace rk::testsupport
