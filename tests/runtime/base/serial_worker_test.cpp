// The serial worker: tasks run one at a time in order, on one thread at a
// time that leaves when idle and comes back for the next task; a thread
// that cannot start is the poster's failure, and shutting down neither
// loses the last step nor waits for a thread that never started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "runtime/base/serial_worker.h"
#include "tests/support/bounded_wait.h"

namespace rk::base {
namespace {

using rk::testsupport::kHangBound;

// Waits, with a bound, for the tasks posted before it.
void Drain(SerialWorker& worker) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    ASSERT_EQ(worker.Post([done] { done->set_value(); }), S_OK);
    ASSERT_EQ(future.wait_for(kHangBound), std::future_status::ready) << "the worker did not get to the task";
}

TEST(SerialWorker, TasksRunInOrderOneAtATimeAndOnTheWorkersThread) {
    SerialWorker worker;
    std::vector<int> order;  // touched by the tasks only
    std::atomic<int> inside{0};
    bool overlapped = false, onWorker = true;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(worker.Post([&, n = round * 20 + i] {
                overlapped = overlapped || ++inside > 1;
                onWorker = onWorker && worker.OnWorkerThread();
                order.push_back(n);
                --inside;
            }),
                      S_OK);
        if (round % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the thread may leave
    }
    Drain(worker);
    ASSERT_EQ(order.size(), 1000u);
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(order[static_cast<size_t>(n)], n);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(worker.OnWorkerThread());
}

TEST(SerialWorker, AThreadThatCannotStartFailsThePostAndTheNextPostStartsOne) {
    SerialWorker worker;
    std::atomic<bool> ran{false};
    FailNextLaunches(1);
    std::string error;
    EXPECT_EQ(worker.Post([&] { ran = true; }, {}, &error), E_OUTOFMEMORY);
    EXPECT_FALSE(error.empty());
    Drain(worker);
    EXPECT_FALSE(ran) << "the refused task is dropped";
}

TEST(SerialWorker, ShutdownWithoutAThreadRunsTheLastStepAtOnce) {
    SerialWorker worker;
    FailNextLaunches(1);
    EXPECT_TRUE(FAILED(worker.Post([] {})));
    bool last = false;
    rk::testsupport::FinishesWithin(kHangBound, "a shutdown with no thread", [&] { worker.Shutdown([&] { last = true; }); });
    EXPECT_TRUE(last);
    EXPECT_EQ(worker.Post([] {}), S_FALSE) << "shut down";
}

TEST(SerialWorker, ShutdownFromATaskLeavesTheLastStepToTheThread) {
    auto worker = std::make_shared<SerialWorker>();
    std::promise<void> last;
    auto lastDone = last.get_future();
    ASSERT_EQ(worker->Post([&] { worker->Shutdown([&] { last.set_value(); }); }), S_OK);
    EXPECT_EQ(lastDone.wait_for(kHangBound), std::future_status::ready);
}

TEST(SerialWorker, AnExceptionInATaskGoesToTheFailurePathAndTheNextTaskRuns) {
    HRESULT failure = S_OK;
    SerialWorker worker({}, [&](HRESULT hr, const std::string&) { failure = hr; });
    ASSERT_EQ(worker.Post([] { throw std::bad_alloc(); }), S_OK);
    bool next = false;
    ASSERT_EQ(worker.Post([&] { next = true; }), S_OK);
    Drain(worker);
    EXPECT_EQ(failure, E_OUTOFMEMORY);
    EXPECT_TRUE(next);
}

}  // namespace
}  // namespace rk::base
