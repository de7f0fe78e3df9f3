// The bounded queue between a decoding thread and its player: the bytes it
// holds never pass its bound, whatever the speeds; items come out in order
// and then the status it was closed with; cancelling wakes both sides.
#include <gtest/gtest.h>

#include <thread>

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
    BoundedQueue<Item> full(10);
    ASSERT_TRUE(full.Push(Item{std::vector<BYTE>(10), 0}));
    bool pushed = true;
    std::jthread producer([&] { pushed = full.Push(Item{std::vector<BYTE>(10), 1}); });  // waits: no room

    BoundedQueue<Item> empty(10);
    HRESULT popped = S_OK;
    std::jthread consumer([&] {
        Item item;
        popped = empty.Pop(item);  // waits: nothing there
    });

    full.Cancel();
    empty.Cancel();
    producer.join();
    consumer.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(popped, E_ABORT);
    Item item;
    EXPECT_EQ(full.Pop(item), E_ABORT) << "what was queued is dropped";
}

}  // namespace
}  // namespace rk::des
