#include "tests/support/parts_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/media.h"
#include "tests/support/shell.h"
#include "tests/support/thumbnails.h"

namespace rk::testsupport {
namespace {

// Every file is decoded at the same rate, so that its thumbnails sample
// pictures the same way; the inputs' are compared four times a second.
constexpr int kRate = 20;
constexpr size_t kInputStep = 5;
constexpr int kShift = 3;  // output thumbnails either way: 0.15 s, two frames at 15 fps
// Thumbnails this close to a part's end are not compared: the shift could
// reach into the next part.
constexpr double kEdge = 0.2;
// Below this mean gray level a thumbnail is dark.
constexpr double kDark = 24;

// A file's thumbnails and the time of the first, in the file's own times:
// ffmpeg counts from the file's earliest start (sound may begin before
// the pictures, even before 0), and its fps filter from the first picture.
struct Decoded {
    Thumbs thumbs;
    double first = 0;
};

// `holdFor` > 0: the last picture stands for that long more (ffmpeg's tpad).
Decoded Decode(const std::string& path, double holdFor = 0) {
    Decoded d;
    std::istringstream probe(Run("ffprobe -v error -select_streams v:0 -show_entries stream=start_time:format=start_time "
                                 "-of csv=p=1 " + Quote(path)));
    double formatStart = 0, videoStart = 0;
    for (std::string line; std::getline(probe, line);) {
        if (line.rfind("stream,", 0) == 0) videoStart = std::atof(line.c_str() + 7);
        if (line.rfind("format,", 0) == 0) formatStart = std::atof(line.c_str() + 7);
    }
    d.first = std::round((videoStart - formatStart) * kRate) / kRate + formatStart;
    const std::string hold = holdFor > 0 ? "tpad=stop_mode=clone:stop_duration=" + std::to_string(holdFor) + "," : "";
    d.thumbs = DecodeThumbs(path, hold + "fps=" + std::to_string(kRate) + ",");
    return d;
}

bool HasVideo(const std::string& path) {
    return !Run("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 " + Quote(path)).empty();
}

// The mean difference of the input's thumbnails and the output's over the
// part that starts at `start` s and lasts `length` s, at the best shift of
// up to kShift thumbnails either way; infinity when the output is too
// short. An input without thumbnails is compared with black.
double PartDifferenceAt(const Decoded& in, const Decoded& out, double start, double length) {
    double best = std::numeric_limits<double>::infinity();
    if (in.thumbs.empty()) {
        double sum = 0;
        size_t n = 0;
        for (double t = kEdge; t <= length - kEdge; t += static_cast<double>(kInputStep) / kRate) {
            const long at = std::lround((start + t - out.first) * kRate);
            if (at < 0) continue;
            if (static_cast<size_t>(at) >= out.thumbs.size()) return best;
            sum += ThumbLevel(out.thumbs[static_cast<size_t>(at)]) > kDark ? 255 : 0;
            ++n;
        }
        return n > 0 ? sum / static_cast<double>(n) : best;
    }
    for (int s = -kShift; s <= kShift; ++s) {
        double sum = 0;
        size_t n = 0;
        for (size_t k = 0; k < in.thumbs.size(); k += kInputStep) {
            const double t = in.first + static_cast<double>(k) / kRate;  // in the input's times
            if (t > length - kEdge) break;
            const long at = std::lround((start + t - out.first) * kRate) + s;
            if (at < 0) continue;
            if (static_cast<size_t>(at) >= out.thumbs.size()) {
                n = 0;
                break;
            }
            sum += ThumbDifference(in.thumbs[k], out.thumbs[static_cast<size_t>(at)]);
            ++n;
        }
        if (n > 0) best = std::min(best, sum / static_cast<double>(n));
    }
    return best;
}

}  // namespace

std::vector<PartDifference> CompareParts(const std::string& output, const std::vector<std::string>& inputs,
                                         const PartsOptions& options) {
    std::vector<PartDifference> parts;
    const Decoded out = Decode(output);
    if (out.thumbs.empty()) return parts;
    double start = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        PartDifference p;
        p.part = i;
        p.input = inputs[i];
        p.bVideo = HasVideo(inputs[i]);
        p.bSkipped = std::find(options.skip.begin(), options.skip.end(), i) != options.skip.end();
        const double length = std::max(i < options.lengths.size() ? options.lengths[i] : ProbeDuration(inputs[i]), 0.0);
        if (!p.bSkipped)
            p.difference =
                PartDifferenceAt(p.bVideo ? Decode(inputs[i], options.bHoldLast ? length : 0) : Decoded{}, out, start, length);
        parts.push_back(p);
        start += length;
    }
    return parts;
}

std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs,
                          const PartsOptions& options) {
    const std::vector<PartDifference> parts = CompareParts(output, inputs, options);
    if (parts.empty() && !inputs.empty()) return "the output could not be decoded: " + output;
    std::ostringstream report;
    for (const PartDifference& p : parts)
        if (!p.bSkipped && !(p.difference <= options.limit))
            report << "part " << p.part << " (" << p.input << ") differs from its input by " << p.difference
                   << " gray levels (limit " << options.limit << ")\n";
    return report.str();
}

std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs, double limit) {
    PartsOptions options;
    options.limit = limit;
    return PartsMismatch(output, inputs, options);
}

}  // namespace rk::testsupport
