#include "tests/support/picture_check.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/media.h"
#include "tests/support/shell.h"
#include "tests/support/thumbnails.h"

namespace rk::testsupport {
namespace {

// Every decoded picture, none repeated or dropped to a frame rate.
const char* const kEveryPicture = "-vsync passthrough";

// A match this close to the best one counts as a tie: still or nearly still
// pictures are alike within recompression's loss, and of tied pictures the
// one that steps by one is taken.
constexpr double kTie = 0.3;
constexpr double kTieShare = 0.05;

// The output pictures' times in seconds, where the first part starts at 0
// (sound may start before it). The output's video is the tool's own,
// without reordering, so packets are in presentation order, one picture
// each.
std::vector<double> PictureTimes(const std::string& path) {
    std::vector<double> times;
    std::istringstream probe(
        Run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + Quote(path)));
    for (std::string line; std::getline(probe, line);)
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    return times;
}

// The input picture most like `shown`; of ties, `expected` if it is one.
long Match(const Thumbs& input, const std::string& shown, long expected, double& difference) {
    long best = 0;
    double least = std::numeric_limits<double>::infinity();
    std::vector<double> d(input.size());
    for (size_t k = 0; k < input.size(); ++k) {
        d[k] = ThumbDifference(input[k], shown);
        if (d[k] < least) {
            least = d[k];
            best = static_cast<long>(k);
        }
    }
    if (expected >= 0 && static_cast<size_t>(expected) < input.size() && d[static_cast<size_t>(expected)] <= least + kTie + kTieShare * least)
        best = expected;
    difference = d[static_cast<size_t>(best)];
    return best;
}

PictureSteps Steps(const Thumbs& input, const Thumbs& output, const std::vector<double>& times, double start,
                   double length) {
    PictureSteps p;
    p.pictures = input.size();
    if (input.empty()) return p;
    // A slot belongs to the part its time rounds into: half a frame of slack
    // at either end, as the tool's frame timing has.
    double frame = 0;
    if (times.size() > 1) frame = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    double sum = 0;
    for (size_t j = 0; j < output.size() && j < times.size(); ++j) {
        if (times[j] < start - frame / 2 || times[j] >= start + length - frame / 2) continue;
        double difference = 0;
        const long k = Match(input, output[j], p.last < 0 ? 0 : p.last + 1, difference);
        if (p.last >= 0) ++p.steps[k - p.last];
        if (p.first < 0) p.first = k;
        p.last = k;
        sum += difference;
        ++p.shown;
    }
    if (p.shown) p.meanDifference = sum / static_cast<double>(p.shown);
    return p;
}

}  // namespace

std::vector<PictureSteps> ComparePictures(const std::string& output, const std::vector<std::string>& inputs,
                                          const PicturesOptions& options) {
    std::vector<PictureSteps> parts;
    const Thumbs out = DecodeThumbs(output, "", kEveryPicture);
    const std::vector<double> times = PictureTimes(output);
    if (out.empty() || out.size() != times.size()) return parts;
    double start = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const double length = std::max(i < options.lengths.size() ? options.lengths[i] : ProbeDuration(inputs[i]), 0.0);
        PictureSteps p;
        if (std::find(options.skip.begin(), options.skip.end(), i) != options.skip.end())
            p.bSkipped = true;
        else
            p = Steps(DecodeThumbs(inputs[i], "", kEveryPicture), out, times, start, length);
        p.part = i;
        p.input = inputs[i];
        parts.push_back(p);
        start += length;
    }
    return parts;
}

std::string StepFault(const PictureSteps& p) {
    if (p.bSkipped) return "";
    if (p.pictures == 0) return "ffmpeg decodes no picture from the input";
    if (p.shown == 0) return "the part has no picture";
    std::ostringstream fault;
    const size_t repeats = p.steps.count(0) ? p.steps.at(0) : 0;
    const size_t spare = p.shown > p.pictures ? p.shown - p.pictures : 0;
    for (const auto& [step, count] : p.steps)
        if (step != 0 && step != 1) fault << count << " steps of " << step << "; ";
    if (repeats > spare) fault << repeats << " repeats where " << spare << " fit; ";
    if (p.first != 0) fault << "starts at picture " << p.first << "; ";
    if (p.last != static_cast<long>(p.pictures) - 1) fault << "ends at picture " << p.last << " of " << p.pictures << "; ";
    return fault.str();
}

std::string StepHistogram(const PictureSteps& p) {
    std::ostringstream text;
    for (const auto& [step, count] : p.steps) text << (text.tellp() > 0 ? " " : "") << step << ":" << count;
    return text.str();
}

std::string PicturesMismatch(const std::string& output, const std::vector<std::string>& inputs,
                             const PicturesOptions& options) {
    const std::vector<PictureSteps> parts = ComparePictures(output, inputs, options);
    if (parts.empty() && !inputs.empty()) return "the output's pictures could not be decoded: " + output;
    std::ostringstream report;
    for (const PictureSteps& p : parts) {
        const std::string fault = StepFault(p);
        if (!fault.empty())
            report << "part " << p.part << " (" << p.input << "), " << p.shown << " pictures of " << p.pictures
                   << ": " << fault << "steps " << StepHistogram(p) << "\n";
    }
    return report.str();
}

}  // namespace rk::testsupport
