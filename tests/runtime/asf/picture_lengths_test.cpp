// Lengths the reader gives pictures whose file states none.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/asf/picture_lengths.h"

namespace {

struct Step {
    WORD stream;
    QWORD timeMs;
    QWORD frameTime;  // 100-ns units, 0: none in the header
    QWORD expected;   // 100-ns units
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(PictureLengths, FromTheFrameTimeElseTheSpacingEndingOnAWholeMillisecond) {
    const Case cases[] = {
        {"the header's frame time", {{1, 0, 400000, 400000}, {1, 40, 400000, 400000}}},
        {"nothing known of the first picture", {{1, 0, 0, 0}}},
        {"the average spacing so far", {{1, 0, 0, 0}, {1, 40, 0, 400000}, {1, 80, 0, 400000}}},
        // 30 pictures a second kept in milliseconds: 1967 + 33.5 ms ends at
        // 2000 ms, not 0.5 ms past it.
        {"rounded down to the millisecond", {{1, 1900, 0, 0}, {1, 1933, 0, 330000}, {1, 1967, 0, 330000}}},
        {"each stream its own", {{1, 0, 0, 0}, {2, 500, 0, 0}, {1, 100, 0, 1000000}, {2, 700, 0, 2000000}}},
        {"a frame time of damage", {{1, 0, 200000000, 0}}},
    };
    for (const Case& c : cases) {
        rk::asf::PictureLengths lengths;
        for (const Step& s : c.steps)
            EXPECT_EQ(lengths.DurationOf(s.stream, s.timeMs * 10000, s.frameTime), s.expected) << c.name << " at " << s.timeMs;
    }
}

}  // namespace
