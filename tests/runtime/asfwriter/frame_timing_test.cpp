// Pictures with their own times onto a constant frame rate: which slots
// each picture fills, for the rates and timings players meet.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/asfwriter/frame_timing.h"

namespace rk::asfwriter {
namespace {

struct TimingCase {
    const char* name;
    REFERENCE_TIME frame;                // the output's frame time
    std::vector<REFERENCE_TIME> starts;  // the pictures' start times
    REFERENCE_TIME stop;                 // the last picture's end
    std::vector<long long> counts;       // slots filled by each picture
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, EachSlotShowsTheLatestPictureDueByIt) {
    const TimingCase& c = GetParam();
    FrameTiming timing(c.frame);
    std::vector<long long> counts;
    long long next = 0;
    for (size_t i = 1; i <= c.starts.size(); ++i) {
        FrameTiming::Slots s = i < c.starts.size() ? timing.Until(c.starts[i]) : timing.Last(c.stop);
        if (s.count) {
            EXPECT_EQ(s.first, next) << "slots follow each other without a hole";
        }
        next += s.count;
        counts.push_back(s.count);
    }
    EXPECT_EQ(counts, c.counts);
}

constexpr REFERENCE_TIME k30 = 333333, k15 = 666666, k25 = 400000;

const TimingCase kTimingCases[] = {
    {"same_rate", k30, {0, k30, 2 * k30, 3 * k30}, 4 * k30, {1, 1, 1, 1}},
    // Millisecond times (33, 67, 100 ms) still meet their own slots.
    {"same_rate_in_milliseconds", k30, {0, 330000, 670000, 1000000}, 1330000, {1, 1, 1, 1}},
    {"half_rate_repeats", k30, {0, k15, 2 * k15}, 3 * k15, {2, 2, 2}},
    {"double_rate_drops", k15, {0, k30, 2 * k30, 3 * k30}, 4 * k30, {1, 0, 1, 0}},
    {"25_to_30", k30, {0, k25, 2 * k25, 3 * k25, 4 * k25}, 5 * k25, {1, 1, 2, 1, 1}},
    // A late first picture stands for the slots before it.
    {"late_start", k30, {10 * k30, 11 * k30}, 12 * k30, {11, 1}},
    // A still holds its picture to the end; a lone short one gets a slot.
    {"still", k30, {0}, 90 * k30, {90}},
    {"lone_short_picture", k30, {0}, 1, {1}},
    {"times_going_back", k30, {0, 5 * k30, 3 * k30}, 6 * k30, {5, 0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Rates, Timing, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::asfwriter
