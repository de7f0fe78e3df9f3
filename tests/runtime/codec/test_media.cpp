/*
 * Asks ffprobe, through the shell, for facts about a media file and turns its plain text into
 * numbers. Each probe builds one command with the path in single quotes, so spaces survive the
 * shell, and runs it through Capture. A failed command arrives as empty text, which the frame
 * count reports as -1 and the sample sum as 0.
 */
#include "tests/runtime/codec/test_media.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rk::codec::test {

std::string Capture(const std::string& command) {
    int code = 0;
    std::string out = rk::testsupport::Run(command, &code);
    return code == 0 ? out : std::string();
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
    // A first frame at 1.5 s in a file starting at 1.4 s gives 0.1 s, so 1000000; rounding keeps a
    // product just under that from losing a unit.
    const double t = std::atof(first.c_str()) - (start.empty() ? 0.0 : std::atof(start.c_str()));
    return std::llround(t * 1e7);
}

}  // namespace rk::codec::test
