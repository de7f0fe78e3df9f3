#include "tests/support/parts_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/media.h"
#include "tests/support/shell.h"

namespace rk::testsupport {
namespace {

constexpr int kWidth = 32, kHeight = 24;
constexpr size_t kThumb = kWidth * kHeight;
constexpr int kInputRate = 4;    // thumbnails a second of each input
constexpr int kOutputRate = 20;  // of the output: finer, so any input time has one near it
constexpr int kShift = 2;        // output thumbnails either way
// Thumbnails this close to a part's end are not compared: the shift could
// reach into the next part.
constexpr double kEdge = 0.15;

using Thumbs = std::vector<std::string>;

Thumbs Decode(const std::string& path, int rate) {
    const std::string raw = path + ".thumbs";
    RunResult r = RunCaptured("ffmpeg -v error -y -i " + Quote(path) + " -an -vf fps=" + std::to_string(rate) +
                                  ",scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) +
                                  ",format=gray -f rawvideo " + Quote(raw),
                              raw);
    Thumbs thumbs;
    if (r.status != 0) return thumbs;
    const std::string bytes = ReadString(raw);
    for (size_t at = 0; at + kThumb <= bytes.size(); at += kThumb) thumbs.push_back(bytes.substr(at, kThumb));
    return thumbs;
}

double Difference(const std::string& a, const std::string& b) {
    double sum = 0;
    for (size_t i = 0; i < kThumb; ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum / kThumb;
}

bool HasVideo(const std::string& path) {
    return !Run("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 " + Quote(path)).empty();
}

// The mean difference of `in`'s thumbnails and the output's from `start` s
// on, at the best shift; infinity when the output is too short.
double PartDifferenceAt(const Thumbs& in, double length, const Thumbs& out, double start) {
    double best = std::numeric_limits<double>::infinity();
    for (int shift = -kShift; shift <= kShift; ++shift) {
        double sum = 0;
        size_t n = 0;
        for (size_t k = 0; k < in.size(); ++k) {
            const double t = static_cast<double>(k) / kInputRate;
            if (t > length - kEdge) break;
            const long at = std::lround((start + t) * kOutputRate) + shift;
            if (at < 0) continue;
            if (static_cast<size_t>(at) >= out.size()) {
                n = 0;
                break;
            }
            sum += Difference(in[k], out[static_cast<size_t>(at)]);
            ++n;
        }
        if (n > 0) best = std::min(best, sum / static_cast<double>(n));
    }
    return best;
}

}  // namespace

std::vector<PartDifference> CompareParts(const std::string& output, const std::vector<std::string>& inputs) {
    std::vector<PartDifference> parts;
    const Thumbs out = Decode(output, kOutputRate);
    if (out.empty()) return parts;
    double start = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        PartDifference p;
        p.part = i;
        p.input = inputs[i];
        const double length = ProbeDuration(inputs[i]);
        p.bVideo = HasVideo(inputs[i]);
        if (p.bVideo) p.difference = PartDifferenceAt(Decode(inputs[i], kInputRate), length, out, start);
        parts.push_back(p);
        start += std::max(length, 0.0);
    }
    return parts;
}

std::string PartsMismatch(const std::string& output, const std::vector<std::string>& inputs, double limit) {
    const std::vector<PartDifference> parts = CompareParts(output, inputs);
    if (parts.empty() && !inputs.empty()) return "the output could not be decoded: " + output;
    std::ostringstream report;
    for (const PartDifference& p : parts)
        if (p.bVideo && !(p.difference <= limit))
            report << "part " << p.part << " (" << p.input << ") differs from its input by " << p.difference
                   << " gray levels (limit " << limit << ")\n";
    return report.str();
}

}  // namespace rk::testsupport
