// The queue between the runtime's threads: with or without hysteresis every
// item comes out once, in each producer's order, whoever runs ahead, and
// within the bound; the status it was closed with comes after the items;
// closing and cancelling wake a side that waits short of its mark. Every
// wait is bounded: a lost wake-up fails the case instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/base/bounded_queue.h"
#include "tests/support/bounded_wait.h"

namespace rk::base {
namespace {

using rk::testsupport::FinishesWithin;
using rk::testsupport::kHangBound;

struct Item {
    std::vector<BYTE> data;
    int n = 0;
};

// Stalls now and then, in a pattern that differs between threads, so that
// the queue runs full and empty many times.
void Dawdle(unsigned& state) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) % 64;
    if (r < 8) std::this_thread::yield();
    if (r == 0)
        for (int i = 0; i < 50; ++i) std::this_thread::yield();
}

// Producers push kPerProducer items each, the consumer checks their order.
template <class Queue>
void RunProducersAndConsumer(Queue& queue, size_t producers, size_t itemBytes, int perProducer) {
    std::atomic<size_t> running{producers};
    std::vector<std::jthread> threads;
    for (size_t p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            unsigned state = static_cast<unsigned>(p) + 1;
            for (int n = 0; n < perProducer; ++n) {
                const Flow f = queue.Push(Item{std::vector<BYTE>(itemBytes), static_cast<int>(p) * perProducer + n});
                if (f != Flow::Ok) {
                    ADD_FAILURE() << "push refused";
                    queue.Cancel();  // the consumer stops too
                    return;
                }
                Dawdle(state);
            }
            if (--running == 0) queue.Close();
        });
    FinishesWithin(
        kHangBound, "the consumer",
        [&] {
            std::vector<int> next(producers, 0);
            unsigned state = 99;
            size_t got = 0;
            Item item;
            while (queue.Pop(item) == Flow::Ok) {
                const auto p = static_cast<size_t>(item.n / perProducer);
                ASSERT_LT(p, producers);
                ASSERT_EQ(item.n % perProducer, next[p]++) << "producer " << p;
                ++got;
                Dawdle(state);
            }
            EXPECT_EQ(got, producers * static_cast<size_t>(perProducer));
            EXPECT_EQ(queue.Pop(item), Flow::End) << "the end stays";
        },
        [&] { queue.Cancel(); });
    queue.Cancel();  // producers stuck in Push (after a failed check) end
}

TEST(BoundedQueue, CountedEveryItemComesOutOnceInOrderWhateverTheMarks) {
    struct Case {
        size_t capacity, lowMark, batch, producers;
    } cases[] = {
        {1, SIZE_MAX, 1, 1},   // no hysteresis, one place
        {8, SIZE_MAX, 1, 1},   // no hysteresis
        {8, 4, 4, 1},          // the writer's input queue
        {4, 2, 2, 1},          // its converted pictures
        {8, 0, 8, 1},          // the producer waits for an empty queue, the consumer for a full one
        {2, 0, 5, 1},          // a batch larger than the queue: a full queue wakes the consumer
        {60, SIZE_MAX, 8, 1},  // a chunk's pictures
        {8, 4, 4, 3},          // several producers
        {3, 1, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " low " << c.lowMark << " batch "
                                          << c.batch << " producers " << c.producers);
        BoundedQueue<Item> queue(c.capacity, c.lowMark, c.batch);
        RunProducersAndConsumer(queue, c.producers, 0, 3000);
        EXPECT_LE(queue.PeakCost(), c.capacity);
    }
}

TEST(BoundedQueue, ByBytesEveryItemComesOutInOrderWithinTheBound) {
    struct Case {
        size_t bound, itemBytes, lowBytes, batch;
        size_t peakAtMost;
    } cases[] = {
        {1000, 100, SIZE_MAX, 1, 1000},  // none
        {1000, 300, SIZE_MAX, 1, 900},   // none: a fourth item would pass the bound
        {1000, 100, 500, 4, 1000},       // decoding ahead's queues
        {1000, 100, 0, 10, 1000},        // the producer waits for an empty queue, the consumer for a full one
        {1000, 300, 500, 8, 900},        // a batch that never fits: a waiting producer wakes the consumer
        {1000, 300, 100, 4, 900},        // a low mark below one item: woken once empty
        {1000, 5000, 500, 4, 5000},      // larger than the bound: one at a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bound " << c.bound << " item " << c.itemBytes << " low " << c.lowBytes
                                          << " batch " << c.batch);
        BoundedQueue<Item, DataBytes> queue(c.bound, c.lowBytes, c.batch);
        RunProducersAndConsumer(queue, 1, c.itemBytes, 3000);
        EXPECT_LE(queue.PeakCost(), c.peakAtMost);
        EXPECT_GE(queue.PeakCost(), c.itemBytes);
    }
}

TEST(BoundedQueue, TheCloseStatusComesAfterTheItemsAndStays) {
    struct Case {
        HRESULT status;
        Flow flow;
    } cases[] = {{S_FALSE, Flow::End}, {S_OK, Flow::End}, {E_OUTOFMEMORY, Flow::Failed}};
    for (const Case& c : cases) {
        BoundedQueue<Item> queue(4);
        ASSERT_EQ(queue.Push(Item{{}, 1}), Flow::Ok);
        queue.Close(c.status, "why");
        queue.Close(E_FAIL, "a later close does not count");
        Item item;
        EXPECT_EQ(queue.Pop(item), Flow::Ok);
        EXPECT_EQ(queue.Pop(item), c.flow);
        EXPECT_EQ(queue.Pop(item), c.flow);
        EXPECT_EQ(queue.Push(Item{}), c.flow) << "closed: the item is refused";
        EXPECT_EQ(SUCCEEDED(queue.Status()), SUCCEEDED(c.status));
        if (FAILED(c.status)) {
            EXPECT_EQ(queue.Status(), c.status);
        }
        EXPECT_EQ(queue.Message(), "why");
    }
}

TEST(BoundedQueue, ClosingHandsAConsumerShortOfItsBatchWhatIsThere) {
    BoundedQueue<Item> queue(60, SIZE_MAX, 8);
    ASSERT_EQ(queue.Push(Item{{}, 1}), Flow::Ok);
    ASSERT_EQ(queue.Push(Item{{}, 2}), Flow::Ok);
    std::vector<int> got;
    Flow end = Flow::Ok;
    std::jthread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Close();
    });
    FinishesWithin(
        kHangBound, "a consumer short of its batch",
        [&] {
            Item item;
            while ((end = queue.Pop(item)) == Flow::Ok) got.push_back(item.n);
        },
        [&] { queue.Cancel(); });
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(end, Flow::End);
}

TEST(BoundedQueue, CancellingWakesAWaitingProducerAndAWaitingConsumer) {
    struct Case {
        const char* what;
        size_t lowMark, batch;
    } cases[] = {
        {"without hysteresis", SIZE_MAX, 1},
        {"above its low mark, short of its batch", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundedQueue<Item, DataBytes> full(20, c.lowMark, c.batch);
        ASSERT_EQ(full.Push(Item{std::vector<BYTE>(10), 0}), Flow::Ok);
        ASSERT_EQ(full.Push(Item{std::vector<BYTE>(10), 1}), Flow::Ok);
        BoundedQueue<Item, DataBytes> sparse(20, c.lowMark, c.batch);
        ASSERT_EQ(sparse.Push(Item{{1}, 0}), Flow::Ok);
        std::jthread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(full.Cancel().size(), 2u) << "what was queued goes to the caller";
            sparse.Cancel();
        });
        Flow pushed = Flow::Ok, popped = Flow::Ok;
        FinishesWithin(kHangBound, "a producer waiting for room", [&] { pushed = full.Push(Item{std::vector<BYTE>(10), 2}); });
        FinishesWithin(kHangBound, "a consumer waiting for items", [&] {
            Item item;
            // Takes the item queued if it came first; then waits for more.
            while ((popped = sparse.Pop(item)) == Flow::Ok) {
            }
        });
        EXPECT_EQ(pushed, Flow::Stopped);
        EXPECT_EQ(popped, Flow::Stopped);
        Item item;
        EXPECT_EQ(full.Pop(item), Flow::Stopped) << "for good";
        EXPECT_EQ(full.Push(Item{}), Flow::Stopped);
    }
}

}  // namespace
}  // namespace rk::base
