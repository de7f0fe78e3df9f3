/*
 * Checks events, critical sections, interlocked counters, the last error and debug output against
 * the behaviour Windows gives them. Waits with a zero timeout probe an event without blocking, but
 * a successful one also resets an auto-reset event, so the order of the waits matters.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "runtime/win32/debug_output.h"

namespace {

TEST(EventTest, AutoResetWakesOneWaitThenClears) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);  // consumed by the wait

    std::thread setter([h] {
        // The pause lets the main thread reach its wait first, yet either order passes, since the
        // event stays set until a wait consumes it.
        Sleep(10);
        SetEvent(h);
    });
    // Bounded, so that a lost wake fails the test instead of hanging it.
    EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
    // The setter uses the handle, so it must have ended before the close.
    setter.join();
    EXPECT_TRUE(CloseHandle(h));
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    // Created signalled, so the waits succeed without a SetEvent.
    HANDLE h = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST(EventTest, ClosedHandlesFail) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    // Cleared first, so that the code read below can come only from the failed close.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(h));
}

TEST(ThreadsTest, InterlockedCountsAndCriticalSection) {
    LONG volatile nCount = 0;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // A plain long, so 8 x 10000 increments add up to 80000 only if the lock excludes the other
    // threads.
    long nGuarded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&nCount);
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);  // recursive, as on Windows
                ++nGuarded;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads) t.join();
    DeleteCriticalSection(&cs);
    EXPECT_EQ(nCount, 80000);
    EXPECT_EQ(nGuarded, 80000);
    EXPECT_EQ(InterlockedDecrement(&nCount), 79999);
}

TEST(ThreadsTest, LastErrorIsPerThread) {
    SetLastError(5);
    // A new thread starts at 0, and its 7 must not replace the 5 set here.
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(7);
    }).join();
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

TEST(DebugOutputTest, SinkCapturesText) {
    std::vector<std::string> lines;
    auto previous = rk::win32::SetDebugOutputSink([&](const std::string& s) { lines.push_back(s); });
    OutputDebugStringA("first\n");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("second");
    // The sink holds a reference to lines, so it is taken out before lines goes away; the text
    // sent next must not be captured.
    rk::win32::SetDebugOutputSink(previous);
    OutputDebugStringA("to the system log");
    EXPECT_EQ(lines, (std::vector<std::string>{"first\n", "second"}));
}

}  // namespace
