// Whether each input's part of a recompressed join shows every picture of
// that input once and in order. Every picture ffmpeg decodes from the
// output and from each input (no frame-rate conversion) becomes a small
// gray thumbnail; each output picture of a part (the inputs end to end,
// each as long as ffprobe or the caller says) is matched to the most alike
// picture of its input, and consecutive output pictures must step by one
// input picture. A step of zero (a repeat) is allowed only as many times
// as the part has more pictures than its input; a drop, a step back or a
// part that does not start with the input's first picture and end with its
// last is a fault. Meant for joins where the input's frame rate is the
// profile's.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rk::testsupport {

struct PictureSteps {
    size_t part = 0;
    std::string input;
    size_t pictures = 0;          // the input's pictures
    size_t shown = 0;             // the output's pictures in the part
    long first = -1, last = -1;   // the input pictures the part's first and last match
    std::map<long, size_t> steps;  // step between consecutive matches: how often
    double meanDifference = 0;    // of each output picture from its match, gray levels
    bool bSkipped = false;        // not compared (PicturesOptions::skip)
};

struct PicturesOptions {
    // Each input's length in the join; empty: ffprobe's length of each.
    std::vector<double> lengths;
    // Parts not compared (inputs without pictures, other frame rates).
    std::vector<size_t> skip;
};

// Every part's steps; empty when the output cannot be decoded.
std::vector<PictureSteps> ComparePictures(const std::string& output, const std::vector<std::string>& inputs,
                                          const PicturesOptions& options = {});

// The fault of a part's steps, empty when there is none.
std::string StepFault(const PictureSteps& p);

// "step:count" pairs, as in "0:2 1:309".
std::string StepHistogram(const PictureSteps& p);

// Empty when every compared part steps as it must; otherwise a line for each
// part that does not (or for an output that could not be decoded).
std::string PicturesMismatch(const std::string& output, const std::vector<std::string>& inputs,
                             const PicturesOptions& options = {});

}  // namespace rk::testsupport
