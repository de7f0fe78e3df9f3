/*
 * Asks ffmpeg and ffprobe about a media file and turns their printed text into values a test can
 * compare. Each function builds its command lines with the path quoted and hands them to Run,
 * keeping nothing between calls. Only DecodeErrors looks at the exit status; the other two return
 * what lines they could read, so a failed command shows as an empty or short list.
 */
#include "tests/support/probe.h"

#include <exception>
#include <sstream>

#include "tests/support/shell.h"

namespace rk::testsupport {

std::vector<std::string> FrameMd5Lines(const std::string& path) {
    std::istringstream in(Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0 -c copy -f framemd5 -"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

std::string DecodeErrors(const std::string& path) {
    int code = 0;
    // Run collects standard output only, so the messages are redirected into it; the status added
    // below makes even a silent failure non-empty.
    std::string out = Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &code);
    if (code != 0) out += "ffmpeg exit status " + std::to_string(code);
    return out;
}

std::vector<DecodedFrame> DecodedAudioFrames(const std::string& path) {
    std::vector<DecodedFrame> frames;
    double rate = 0;
    try {
        // With no audio stream nothing is printed, stod throws, and the caller gets an empty list.
        rate = std::stod(Run("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 " + Quote(path)));
    } catch (const std::exception&) {
        return frames;
    }
    std::istringstream in(Run("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time,nb_samples "
                              "-of compact=p=0 " + Quote(path)));
    std::string line;
    while (std::getline(in, line)) {
        DecodedFrame f;
        bool bTimed = false;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            try {
                if (key == "pts_time") {
                    f.start = std::stod(value);
                    bTimed = true;
                }
                if (key == "nb_samples") f.samples = std::stoll(value);
            } catch (const std::exception&) {
                bTimed = false;  // "N/A": the frame is left out
            }
        }
        if (!bTimed || rate <= 0 || f.samples <= 0) continue;
        // For example, 1024 samples at 48000 Hz starting at 2 s end at about 2.0213 s.
        f.end = f.start + static_cast<double>(f.samples) / rate;
        frames.push_back(f);
    }
    return frames;
}

}  // namespace rk::testsupport
