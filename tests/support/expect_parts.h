// The parts check (parts_check.h) and the per-picture check
// (picture_check.h) as GoogleTest expectations:
//   ExpectPartsMatchInputs(output, {first, second, ...});
//   ExpectPartsMatchInputs(output, inputs, {.limit = 20, .bHoldLast = true});
//   ExpectEveryPictureOnce(output, inputs, {.skip = {1}});
#pragma once

#include <gtest/gtest.h>

#include "tests/support/parts_check.h"
#include "tests/support/picture_check.h"

namespace rk::testsupport {

inline void ExpectPartsMatchInputs(const std::string& output, const std::vector<std::string>& inputs,
                                   double limit = kPartLimit) {
    EXPECT_EQ(PartsMismatch(output, inputs, limit), "") << "output " << output;
}

inline void ExpectPartsMatchInputs(const std::string& output, const std::vector<std::string>& inputs,
                                   const PartsOptions& options) {
    EXPECT_EQ(PartsMismatch(output, inputs, options), "") << "output " << output;
}

inline void ExpectEveryPictureOnce(const std::string& output, const std::vector<std::string>& inputs,
                                   const PicturesOptions& options = {}) {
    EXPECT_EQ(PicturesMismatch(output, inputs, options), "") << "output " << output;
}

}  // namespace rk::testsupport
