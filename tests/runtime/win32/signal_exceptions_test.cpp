// The signal-based translator: faults reach the thread's translator as
// Windows exception codes; a thread without one dies as it would untranslated.
#include <csignal>
#include <thread>

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/faults.h"

#include "platform/eh.h"

namespace {

struct Fault {
    unsigned int code;
};

void ThrowFault(unsigned int code, EXCEPTION_POINTERS*) {
    throw Fault{code};
}

using rk::testsupport::DivideByZero;
using rk::testsupport::ReadUnmapped;

unsigned int CodeOf(int (*fn)()) {
    try {
        fn();
    } catch (const Fault& f) {
        return f.code;
    }
    return 0;
}

TEST(SeTranslatorTest, FaultsArriveAsWindowsCodesAgainAndAgain) {
    _se_translator_function previous = _set_se_translator(ThrowFault);
    for (int i = 0; i < 3; ++i) {  // the signal must not stay blocked after a throw
        EXPECT_EQ(CodeOf(DivideByZero), EXCEPTION_INT_DIVIDE_BY_ZERO);
        EXPECT_EQ(CodeOf(ReadUnmapped), EXCEPTION_ACCESS_VIOLATION);
    }
    EXPECT_EQ(_set_se_translator(previous), ThrowFault);
}

TEST(SeTranslatorDeathTest, ThreadWithoutTranslatorDiesOfTheSignal) {
    EXPECT_EXIT(
        {
            _set_se_translator(ThrowFault);  // handlers in place, but not for the next thread
            std::thread([] { DivideByZero(); }).join();
        },
        ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
