// Waits for threaded work with a bound, so that a lost wake-up fails the
// test with a message instead of hanging until CTest's timeout.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace rk::testsupport {

// Runs `work` on a thread of its own. When it has not ended within `bound`,
// records a failure naming `what`, calls `unblock` (which must let the
// work end, by cancelling what it waits on) and waits for it after all.
inline bool FinishesWithin(std::chrono::milliseconds bound, const std::string& what, std::function<void()> work,
                           std::function<void()> unblock = {}) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = done.wait_for(bound) == std::future_status::ready;
    if (!ended) {
        ADD_FAILURE() << what << " did not end within " << bound.count() << " ms";
        if (unblock) unblock();
    }
    thread.join();
    done.get();  // an exception from the work reaches the test
    return ended;
}

constexpr std::chrono::milliseconds kHangBound{20000};

}  // namespace rk::testsupport
