// The bounded queue between a decoding thread and its player: the bytes it
// holds never pass its bound, whatever the speeds; items come out in order
// and then the status it was closed with; cancelling wakes both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/des/bounded_queue.h"

namespace rk::des {
namespace {

struct Item {
    std::vector<BYTE> data;
    int n = 0;
};

TEST(BoundedQueue, ASlowConsumerNeverLetsItHoldMoreThanItsBound) {
    struct Case {
        size_t bound, itemBytes;
        size_t peakAtMost;
    } cases[] = {
        {1000, 100, 1000},  // ten items at most
        {1000, 300, 900},   // three: a fourth would pass the bound
        {1000, 5000, 5000}, // larger than the bound: one at a time
    };
    for (const Case& c : cases) {
        BoundedQueue<Item> queue(c.bound);
        constexpr int kItems = 200;
        std::jthread producer([&] {
            for (int n = 0; n < kItems; ++n) ASSERT_TRUE(queue.Push(Item{std::vector<BYTE>(c.itemBytes), n}));
            queue.Close();
        });
        Item item;
        for (int n = 0; n < kItems; ++n) {
            std::this_thread::yield();  // let the producer run ahead
            ASSERT_EQ(queue.Pop(item), S_OK);
            EXPECT_EQ(item.n, n);
        }
        EXPECT_EQ(queue.Pop(item), S_FALSE);
        EXPECT_EQ(queue.Pop(item), S_FALSE) << "the end stays";
        EXPECT_LE(queue.PeakBytes(), c.peakAtMost) << c.itemBytes;
        EXPECT_GE(queue.PeakBytes(), c.itemBytes);
    }
}

// Stalls now and then, in a pattern that differs between the two sides, so
// that the queue runs full and empty many times.
void Dawdle(unsigned& state) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) % 64;
    if (r < 8) std::this_thread::yield();
    if (r == 0)
        for (int i = 0; i < 50; ++i) std::this_thread::yield();
}

// Hysteresis (a low mark for the producer, a batch for the consumer) loses
// no wake-up: a lost one hangs the test.
TEST(BoundedQueue, WithHysteresisEveryItemComesOutInOrderWithinTheBound) {
    struct Case {
        size_t bound, itemBytes, lowBytes, batch;
    } cases[] = {
        {1000, 100, SIZE_MAX, 1},  // none
        {1000, 100, 500, 4},       // decoding ahead's queues
        {1000, 100, 0, 10},        // the producer waits for an empty queue, the consumer for a full one
        {1000, 300, 500, 8},       // a batch that never fits: a waiting producer wakes the consumer
        {1000, 300, 100, 4},       // a low mark below one item: woken once empty
        {1000, 5000, 500, 4},      // larger than the bound: one at a time
    };
    constexpr int kItems = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bound " << c.bound << " item " << c.itemBytes << " low " << c.lowBytes
                                          << " batch " << c.batch);
        BoundedQueue<Item> queue(c.bound, c.lowBytes, c.batch);
        std::jthread producer([&] {
            unsigned state = 7;
            for (int n = 0; n < kItems; ++n) {
                ASSERT_TRUE(queue.Push(Item{std::vector<BYTE>(c.itemBytes), n}));
                Dawdle(state);
            }
            queue.Close();
        });
        unsigned state = 1;
        Item item;
        for (int n = 0; n < kItems; ++n) {
            ASSERT_EQ(queue.Pop(item), S_OK);
            ASSERT_EQ(item.n, n);
            Dawdle(state);
        }
        EXPECT_EQ(queue.Pop(item), S_FALSE);
        EXPECT_LE(queue.PeakBytes(), std::max(c.bound, c.itemBytes));
    }
}

TEST(BoundedQueue, ClosingHandsAConsumerShortOfItsBatchWhatIsThere) {
    BoundedQueue<Item> queue(1000, 500, 8);
    ASSERT_TRUE(queue.Push(Item{{1}, 1}));
    std::vector<int> got;
    HRESULT end = S_OK;
    std::jthread consumer([&] {
        Item item;
        while ((end = queue.Pop(item)) == S_OK) got.push_back(item.n);
    });
    queue.Close();
    consumer.join();
    EXPECT_EQ(got, (std::vector<int>{1}));
    EXPECT_EQ(end, S_FALSE);
}

TEST(BoundedQueue, AFailureComesAfterTheItemsBeforeItWithItsMessage) {
    BoundedQueue<Item> queue(1 << 20);
    ASSERT_TRUE(queue.Push(Item{{1}, 1}));
    ASSERT_TRUE(queue.Push(Item{{2}, 2}));
    queue.Close(E_OUTOFMEMORY, "the decoder ran out of memory");
    queue.Close(S_FALSE);  // too late: the first close counts
    EXPECT_FALSE(queue.Push(Item{{3}, 3}));
    Item item;
    std::string message;
    ASSERT_EQ(queue.Pop(item, &message), S_OK);
    EXPECT_EQ(item.n, 1);
    ASSERT_EQ(queue.Pop(item, &message), S_OK);
    EXPECT_EQ(item.n, 2);
    EXPECT_EQ(queue.Pop(item, &message), E_OUTOFMEMORY);
    EXPECT_EQ(message, "the decoder ran out of memory");
}

TEST(BoundedQueue, CancellingWakesABlockedProducerAndABlockedConsumer) {
    struct Case {
        size_t lowBytes, batch;
    } cases[] = {{SIZE_MAX, 1}, {0, 4}};  // without hysteresis; a producer waiting for empty, a consumer for four
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        BoundedQueue<Item> full(10, c.lowBytes, c.batch);
        ASSERT_TRUE(full.Push(Item{std::vector<BYTE>(10), 0}));
        bool pushed = true;
        std::jthread producer([&] { pushed = full.Push(Item{std::vector<BYTE>(10), 1}); });  // waits: no room

        BoundedQueue<Item> sparse(10, c.lowBytes, c.batch);
        ASSERT_TRUE(sparse.Push(Item{{1}, 0}));
        HRESULT popped = S_OK;
        std::jthread consumer([&] {
            Item item;
            while ((popped = sparse.Pop(item)) == S_OK) {  // then waits: too few there
            }
        });

        full.Cancel();
        sparse.Cancel();
        producer.join();
        consumer.join();
        EXPECT_FALSE(pushed);
        EXPECT_EQ(popped, E_ABORT);
        Item item;
        EXPECT_EQ(full.Pop(item), E_ABORT) << "what was queued is dropped";
    }
}

}  // namespace
}  // namespace rk::des
