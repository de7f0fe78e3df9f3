// The parts check (parts_check.h) as a GoogleTest expectation:
//   ExpectPartsMatchInputs(output, {first, second, ...});
//   ExpectPartsMatchInputs(output, inputs, {.limit = 20, .bHoldLast = true});
#pragma once

#include <gtest/gtest.h>

#include "tests/support/parts_check.h"

namespace rk::testsupport {

inline void ExpectPartsMatchInputs(const std::string& output, const std::vector<std::string>& inputs,
                                   double limit = kPartLimit) {
    EXPECT_EQ(PartsMismatch(output, inputs, limit), "") << "output " << output;
}

inline void ExpectPartsMatchInputs(const std::string& output, const std::vector<std::string>& inputs,
                                   const PartsOptions& options) {
    EXPECT_EQ(PartsMismatch(output, inputs, options), "") << "output " << output;
}

}  // namespace rk::testsupport
