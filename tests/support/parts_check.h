// Whether each input's part of a recompressed join shows that input: the
// output and every input are decoded by ffmpeg from their start (never
// seeked) into small gray thumbnails, and each input's thumbnails are
// compared with the output's over that input's time span (the inputs end to
// end, each as long as ffprobe says). Gray, black or smeared parts differ
// by far more than recompression's own loss.
#pragma once

#include <string>
#include <vector>

namespace rk::testsupport {

// The mean absolute difference (gray levels 0-255) that recompression's own
// loss stays well within at thumbnail size.
constexpr double kPartLimit = 8.0;

struct PartDifference {
    size_t part = 0;
    std::string input;
    double difference = 0;  // the mean absolute difference at the best shift
    bool bVideo = true;     // false: the input has no pictures, and is not compared
};

// Each input's part of `output`, compared at the shift of up to 0.15 s
// either way that fits it best. Empty when the output
// cannot be decoded.
std::vector<PartDifference> CompareParts(const std::string& output, const std::vector<std::string>& inputs);

// Empty when every part with pictures is within `limit`; otherwise a line
// for each part that is not (or for an output that could not be decoded),
// naming the part, its input and the difference.
std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs,
                          double limit = kPartLimit);

}  // namespace rk::testsupport
