// Small gray thumbnails of a file's pictures, decoded by ffmpeg from the
// start (never seeked), for the checks that compare a join's parts with its
// inputs (parts_check.h, picture_check.h).
#pragma once

#include <string>
#include <vector>

namespace rk::testsupport {

constexpr int kThumbWidth = 32, kThumbHeight = 24;
constexpr size_t kThumbSize = static_cast<size_t>(kThumbWidth) * kThumbHeight;

using Thumbs = std::vector<std::string>;

// The first video stream's pictures as ffmpeg decodes them, through
// `filters` (a filter chain ending in ',' or empty) and `options` (output
// options such as the frame-rate mode); empty when ffmpeg fails.
Thumbs DecodeThumbs(const std::string& path, const std::string& filters = "", const std::string& options = "");

// The mean absolute difference of two thumbnails, in gray levels.
double ThumbDifference(const std::string& a, const std::string& b);
// The mean gray level of a thumbnail.
double ThumbLevel(const std::string& a);

}  // namespace rk::testsupport
