// The sample pump: readers played one after another on the one-second clock,
// samples written with the offset of the inputs before, failures reported
// through the stored HRESULT.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "test_support.h"

namespace fake {
namespace {

class Pump : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorld();
        AddInput(L"a", StandardInput());
        InputScript b;
        b.streams = {Video(1), Audio(2)};
        b.samples = {{1, 0, 666666, WM_SF_CLEANPOINT}, {2, kSecond / 5, 0, WM_SF_CLEANPOINT | WM_SF_DISCONTINUITY}};
        AddInput(L"b", b);
    }

    // The log between the start and the end of writing, without the opens.
    static std::vector<std::string> RunLog() {
        auto log = TheWorld().Log();
        auto begin = std::find(log.begin(), log.end(), "w:BeginWriting");
        auto end = std::find(log.begin(), log.end(), "w:EndWriting");
        if (end != log.end()) ++end;
        return std::vector<std::string>(begin, end);
    }
};

TEST_F(Pump, SecondInputIsShiftedByTheLastSecondHandedToTheFirst) {
    ASSERT_FALSE(Join({L"a", L"b"}).has_value());
    const auto& w = TheWorld();
    ASSERT_EQ(w.written.size(), 7u);
    struct Expected {
        WORD stream;
        QWORD time;
        DWORD flags;
    };
    const Expected expected[] = {
        {1, 0, WM_SF_CLEANPOINT},
        {2, 0, WM_SF_CLEANPOINT},
        {1, kSecond / 2, 0},
        {2, kSecond * 9 / 10, WM_SF_CLEANPOINT},
        {1, kSecond * 3 / 2, 0},
        {1, 2 * kSecond, WM_SF_CLEANPOINT},  // b starts at the 2 s handed to a
        {2, 2 * kSecond + kSecond / 5, WM_SF_CLEANPOINT | WM_SF_DISCONTINUITY},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(w.written[i].stream, expected[i].stream) << i;
        EXPECT_EQ(w.written[i].time, expected[i].time) << i;
        EXPECT_EQ(w.written[i].flags, expected[i].flags) << i;
    }
    EXPECT_EQ(w.written[0].duration, 666666u);
    EXPECT_EQ(TheWorld().deliverTimes.at(L"a"), (std::vector<QWORD>{kSecond, 2 * kSecond}));
    EXPECT_EQ(TheWorld().deliverTimes.at(L"b"), (std::vector<QWORD>{kSecond}));
}

// The offset each input adds: the last clock value its reader was handed,
// whole seconds; the reader, as the runtime's does, asks for time until its
// clock has passed the end of every sample it delivered.
struct OffsetCase {
    const char* name;
    std::vector<SampleDef> samples;  // of every input, each joined three times
    QWORD qwLength;                  // what each input adds to the offset
};
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class PumpOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(PumpOffset, NextInputStartsAtTheWholeSecondAfterTheLastEnd) {
    const OffsetCase& c = GetParam();
    ResetWorld();
    InputScript in;
    in.streams = {Video(1), Audio(2)};
    in.samples = c.samples;
    for (const wchar_t* name : {L"a", L"b", L"c"}) AddInput(name, in);
    ASSERT_FALSE(Join({L"a", L"b", L"c"}).has_value());
    const auto& w = TheWorld().written;
    ASSERT_EQ(w.size(), 3 * c.samples.size());
    for (size_t k = 0; k < 3; ++k) {
        for (size_t i = 0; i < c.samples.size(); ++i) {
            const WrittenSample& s = w[k * c.samples.size() + i];
            EXPECT_EQ(s.time, k * c.qwLength + c.samples[i].time) << "input " << k << " sample " << i;
            EXPECT_EQ(s.duration, c.samples[i].duration);
        }
    }
    // No input's samples begin before every sample of the one before has ended.
    for (size_t k = 1; k < 3; ++k) {
        QWORD qwPrevEnd = 0, qwFirst = ~QWORD{0};
        for (size_t i = 0; i < c.samples.size(); ++i) {
            const WrittenSample& p = w[(k - 1) * c.samples.size() + i];
            qwPrevEnd = std::max(qwPrevEnd, p.time + p.duration);
            qwFirst = std::min(qwFirst, w[k * c.samples.size() + i].time);
        }
        EXPECT_GE(qwFirst, qwPrevEnd) << "input " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PumpOffset,
    ::testing::Values(
        // Ends before the 2 s handed to the reader: the clock decides.
        OffsetCase{"EndsBeforeTheClock", {{1, 0, 1000000, 1}, {2, kSecond * 3 / 2, kSecond / 10, 1}}, 2 * kSecond},
        // No durations at all: the starts and the clock decide, as before.
        OffsetCase{"NoDurations", {{1, 0, 0, 1}, {2, kSecond * 19 / 10, 0, 1}}, 2 * kSecond},
        OffsetCase{"EndsOnTheSecond", {{2, 0, 0, 1}, {2, kSecond * 3 / 2, kSecond / 2, 1}}, 2 * kSecond},
        OffsetCase{"EndsJustAfterTheSecond", {{2, 0, 0, 1}, {2, kSecond * 3 / 2, kSecond / 2 + 1, 1}}, 3 * kSecond},
        // A 2.00 s clip whose last audio block starts at 1.974 s and lasts 46 ms.
        OffsetCase{"AudioBlockAcrossTheSecond", {{2, 0, 464399, 1}, {2, 19736961, 464399, 1}}, 3 * kSecond},
        // Long audio samples: one at 1.9 s lasting 1.9 s ends at 3.8 s.
        OffsetCase{"LongSamples", {{2, 0, 19000000, 1}, {2, 19000000, 19000000, 1}}, 4 * kSecond},
        // The longest sample need not be the last one.
        OffsetCase{"EarlierSampleEndsLast", {{1, 0, 25000000, 1}, {2, kSecond / 2, 0, 1}}, 3 * kSecond}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pump, DriverWaitsForEndAndStopOfEveryInput) {
    ASSERT_FALSE(Join({L"a", L"b"}).has_value());
    // Four waits for two inputs: each Stop follows its end of file, each
    // next Start follows the stop report, and writing ends after the last.
    const std::vector<std::string> expected = {
        "w:BeginWriting", "a:Start", "a:>STARTED", "a:>EOF", "a:Stop", "a:>STOPPED",
        "b:Start",        "b:>STARTED", "b:>EOF",  "b:Stop", "b:>STOPPED", "w:EndWriting",
    };
    EXPECT_EQ(RunLog(), expected);
}

TEST_F(Pump, ErrorAfterEndOfFileIsDropped) {
    auto a = StandardInput();
    a.bErrorAfterEnd = true;
    a.hrErrorAfterEnd = E_FAIL;
    AddInput(L"a", a);
    ASSERT_FALSE(Join({L"a", L"b"}).has_value());
    EXPECT_EQ(TheWorld().written.size(), 7u);
}

TEST_F(Pump, NoTimeIsHandedOutAfterTheEndOrPastTheLastInput) {
    auto a = StandardInput();
    a.bOnTimeAfterEnd = true;
    AddInput(L"a", a);
    {
        CDirectConcatenator c;
        c.Init({L"a", L"b"}, L"out.wmv");
        c.Run();
        // Every input is done: a late OnTime finds no running input.
        EXPECT_EQ(c.OnTime(0, nullptr), S_OK);
        c.CloseReaders();
    }
    EXPECT_EQ(TheWorld().deliverTimes.at(L"a"), (std::vector<QWORD>{kSecond, 2 * kSecond}));
    EXPECT_EQ(TheWorld().deliverTimes.at(L"b"), (std::vector<QWORD>{kSecond}));
}

struct FailureCase {
    const char* name;
    int nFailWrite;        // -1: writes succeed
    HRESULT hrFailWrite;
    bool bUnmappedSample;  // b delivers a sample of a stream it does not have
    bool bDecodedSample;   // b delivers a decoded sample
    HRESULT hrExpected;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PumpFailure : public Pump, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PumpFailure, EndsRunWithStartReader) {
    const FailureCase& c = GetParam();
    TheWorld().nFailWrite = c.nFailWrite;
    TheWorld().hrFailWrite = c.hrFailWrite;
    InputScript b = TheWorld().inputs.at(L"b");
    if (c.bUnmappedSample) b.samples.insert(b.samples.begin() + 1, SampleDef{7, 1, 0, 0});
    b.bDecodedSample = c.bDecodedSample;
    AddInput(L"b", b);

    auto e = Join({L"a", L"b"});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(FirstLine(*e), "\"Start reader\"");
    EXPECT_EQ(e->m_hr, c.hrExpected);
    auto log = RunLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "w:EndWriting"), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "b:Start"), log.end());
    // The destructor closed both readers.
    auto all = TheWorld().Log();
    EXPECT_NE(std::find(all.begin(), all.end(), "a:Close"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "b:Close"), all.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PumpFailure,
    ::testing::Values(FailureCase{"WriteFailsInSecondInput", 5, E_FAIL, false, false, E_FAIL},
                      FailureCase{"WriteFailsWithDiskFull", 6, HRESULT_FROM_WIN32(ERROR_DISK_FULL), false, false,
                                  HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
                      FailureCase{"UnmappedStream", -1, S_OK, true, false, E_UNEXPECTED},
                      FailureCase{"DecodedSample", -1, S_OK, false, true, E_UNEXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fake
