// The queue between the writer's threads: with or without hysteresis every
// item comes out once and in each producer's order, whoever runs ahead,
// and no side is left waiting (a lost wake-up hangs the test); closing and
// aborting wake a side that waits short of its mark.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/asfwriter/bounded_queue.h"

namespace rk::asfwriter {
namespace {

// Stalls now and then, in a pattern that differs between threads, so that
// the queue runs full and empty many times.
void Dawdle(unsigned& state) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) % 64;
    if (r < 8) std::this_thread::yield();
    if (r == 0)
        for (int i = 0; i < 50; ++i) std::this_thread::yield();
}

TEST(WriterBoundedQueue, EveryItemComesOutOnceInOrderWhateverTheMarks) {
    struct Case {
        size_t capacity, lowMark, batch, producers;
    } cases[] = {
        {1, SIZE_MAX, 1, 1},  // no hysteresis, one place
        {8, SIZE_MAX, 1, 1},  // no hysteresis
        {8, 4, 4, 1},         // the writer's input queue
        {4, 2, 2, 1},         // its converted pictures
        {8, 0, 8, 1},         // the producer waits for an empty queue, the consumer for a full one
        {2, 0, 5, 1},         // a batch larger than the queue: a full queue wakes the consumer
        {60, SIZE_MAX, 8, 1}, // a chunk's pictures
        {8, 4, 4, 3},         // several producers
        {3, 1, 2, 4},
    };
    constexpr int kPerProducer = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " low " << c.lowMark << " batch "
                                          << c.batch << " producers " << c.producers);
        BoundedQueue<int> queue(c.capacity, c.lowMark, c.batch);
        std::atomic<size_t> running{c.producers};
        std::vector<std::jthread> producers;
        for (size_t p = 0; p < c.producers; ++p)
            producers.emplace_back([&, p] {
                unsigned state = static_cast<unsigned>(p) + 1;
                for (int n = 0; n < kPerProducer; ++n) {
                    ASSERT_TRUE(queue.Push(static_cast<int>(p) * kPerProducer + n));
                    Dawdle(state);
                }
                if (--running == 0) queue.Close();
            });
        std::vector<int> next(c.producers, 0);
        unsigned state = 99;
        size_t got = 0;
        while (auto item = queue.Pop()) {
            const auto p = static_cast<size_t>(*item / kPerProducer);
            ASSERT_LT(p, c.producers);
            ASSERT_EQ(*item % kPerProducer, next[p]++) << "producer " << p;
            ++got;
            Dawdle(state);
        }
        EXPECT_EQ(got, c.producers * kPerProducer);
        EXPECT_FALSE(queue.Pop()) << "the end stays";
    }
}

TEST(WriterBoundedQueue, ClosingHandsAConsumerShortOfItsBatchWhatIsThere) {
    BoundedQueue<int> queue(60, SIZE_MAX, 8);
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    std::vector<int> got;
    std::jthread consumer([&] {
        while (auto item = queue.Pop()) got.push_back(*item);
    });
    queue.Close();
    consumer.join();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue.Push(3)) << "closed";
}

TEST(WriterBoundedQueue, AbortingWakesAProducerAboveItsLowMarkAndAConsumerShortOfItsBatch) {
    BoundedQueue<int> full(2, 0, 1);
    ASSERT_TRUE(full.Push(1));
    ASSERT_TRUE(full.Push(2));
    bool pushed = true;
    std::jthread producer([&] { pushed = full.Push(3); });  // waits for an empty queue

    BoundedQueue<int> sparse(8, SIZE_MAX, 4);
    ASSERT_TRUE(sparse.Push(1));
    bool popped = true;
    std::jthread consumer([&] {
        // Takes the item queued if it came first; then waits for four more.
        while (sparse.Pop()) {
        }
        popped = false;
    });

    full.Abort();
    sparse.Abort();
    producer.join();
    consumer.join();
    EXPECT_FALSE(pushed);
    EXPECT_FALSE(popped);
    EXPECT_FALSE(full.Pop()) << "what was queued is dropped";
}

}  // namespace
}  // namespace rk::asfwriter
