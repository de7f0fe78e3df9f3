#include "tests/support/probe.h"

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
    std::string out = Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &code);
    if (code != 0) out += "ffmpeg exit status " + std::to_string(code);
    return out;
}

}  // namespace rk::testsupport
