// Whether each input's part of a recompressed join shows that input: the
// output and every input are decoded by ffmpeg from their start (never
// seeked) into small gray thumbnails, and each input's thumbnails are
// compared with the output's over that input's time span (the inputs end to
// end, each as long as ffprobe or the caller says). Gray, black or smeared
// parts differ by far more than recompression's own loss.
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
    bool bVideo = true;     // false: the input has no video stream
    bool bSkipped = false;  // one of PartsOptions::skip, not compared
};

// How the parts are found and how close they must be. An input ffmpeg
// decodes no picture from (it has only sound, or an unknown codec) must have
// a dark part: its difference is the share of the part's thumbnails that
// are not, as a difference from black (0 to 255).
struct PartsOptions {
    double limit = kPartLimit;
    // Each input's length in the join, one for each input; empty: ffprobe's
    // length of each (a file that states no length needs the caller's).
    std::vector<double> lengths;
    // Each input's last picture lasts to the end of its part, as a player
    // holds it: ffmpeg's fps filter gives a clip of one picture no
    // thumbnail, and the picture must last through the part.
    bool bHoldLast = false;
    // Parts not compared: their own trouble may show differently.
    std::vector<size_t> skip;
};

// Each input's part of `output`, compared at the shift of up to 0.15 s
// either way that fits it best. Empty when the output cannot be decoded.
std::vector<PartDifference> CompareParts(const std::string& output, const std::vector<std::string>& inputs,
                                         const PartsOptions& options = {});

// Empty when every compared part is within the limit; otherwise a line for
// each part that is not (or for an output that could not be decoded),
// naming the part, its input and the difference.
std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs,
                          const PartsOptions& options);
std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs,
                          double limit = kPartLimit);

}  // namespace rk::testsupport
