// The thread launcher: a thread that cannot be started is a failure the
// caller gets back (nothing runs, nothing waits); an exception out of a
// body reaches the failure path with its HRESULT instead of ending the
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/base/thread_launcher.h"
#include "tests/support/bounded_wait.h"

namespace rk::base {
namespace {

using rk::testsupport::FinishesWithin;
using rk::testsupport::kHangBound;

// The Thread is local to the lambda, so it goes before the lambda returns and its join counts
// against kHangBound. `ran` lives outside so that it can be read afterwards.
TEST(ThreadLauncher, RunsTheBodyAndJoinsWhenTheThreadGoes) {
    std::atomic<bool> ran{false};
    FinishesWithin(kHangBound, "the thread's join", [&] {
        Thread thread;
        ASSERT_EQ(Launch(thread, [&] { ran = true; }), S_OK);
        EXPECT_TRUE(thread.Joinable());
    });
    EXPECT_TRUE(ran);
}

// Each body throws something of a different kind: bad_alloc keeps its own code, another
// std::exception becomes E_FAIL, and a thrown int, which no handler for std::exception would
// catch, becomes E_UNEXPECTED.
TEST(ThreadLauncher, AnExceptionInTheBodyGoesToTheFailurePath) {
    struct Case {
        const char* name;
        std::function<void()> body;
        HRESULT expected;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"a runtime error", [] { throw std::runtime_error("broken"); }, E_FAIL},
        {"not an exception class", [] { throw 7; }, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // S_OK is expected by none of the cases, so a handler that is not called fails the
        // comparison. Both variables are plain, written on the started thread and read only after
        // the Thread's scope has joined it.
        HRESULT got = S_OK;
        std::string message;
        FinishesWithin(kHangBound, "a failing body", [&] {
            Thread thread;
            ASSERT_EQ(Launch(thread, c.body, [&](HRESULT hr, const std::string& m) { got = hr, message = m; }), S_OK);
        });
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(message.empty());
    }
}

TEST(ThreadLauncher, AThreadThatCannotStartIsAFailureAndNothingRuns) {
    // The loop must use up both failures, or the launch after it would fail too.
    FailNextLaunches(2);
    for (int i = 0; i < 2; ++i) {
        std::atomic<bool> ran{false}, failed{false};
        Thread thread;
        std::string error;
        // A failed start is told through the return value and `error` only; the handler is for
        // exceptions out of a body that did run.
        EXPECT_EQ(Launch(thread, [&] { ran = true; }, [&](HRESULT, const std::string&) { failed = true; }, &error),
                  E_OUTOFMEMORY);
        EXPECT_FALSE(thread.Joinable()) << "nothing to wait for";
        EXPECT_NE(error.find("cannot start a thread"), std::string::npos) << error;
        EXPECT_FALSE(ran);
        EXPECT_FALSE(failed);
    }
    Thread thread;
    EXPECT_EQ(Launch(thread, [] {}), S_OK) << "only the next two failed";
}

TEST(ThreadLauncher, AThreadLettingGoOfItselfDoesNotWaitForItself) {
    auto holder = std::make_shared<Thread>();
    std::atomic<bool> done{false};
    // The closure owns the very Thread it runs on. It is mutable because resetting `self` changes
    // the captured copy.
    ASSERT_EQ(Launch(*holder,
                     [&done, self = holder]() mutable {
                         while (self.use_count() > 1) std::this_thread::yield();
                         self.reset();  // the last owner: the Thread goes on its own thread
                         done = true;
                     }),
              S_OK);
    // This drops the test's own reference; until then the body keeps yielding, since it waits to
    // be the last owner.
    holder.reset();
    // No Thread is left here to join, so the end is seen by polling `done` up to a deadline.
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done) << "the thread did not end within " << kHangBound.count() << " ms";
}

}  // namespace
}  // namespace rk::base
