// The picture buffer pool: buffers come back and are used again, the idle
// ones stay within their bound whoever gives them back, and shared bytes go
// home when their last owner lets go.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/base/buffer_pool.h"

namespace {

using rk::base::BufferPool;

TEST(BufferPoolTest, ABufferGivenBackIsTheNextOneTaken) {
    BufferPool pool(1000, 2);
    std::vector<BYTE> a = pool.Take();
    ASSERT_EQ(a.size(), 1000u);
    a[0] = 7;
    const BYTE* memory = a.data();
    pool.Give(std::move(a));
    EXPECT_EQ(pool.Idle(), 1u);
    std::vector<BYTE> b = pool.Take();
    EXPECT_EQ(b.data(), memory);
    EXPECT_EQ(b.size(), 1000u);
    EXPECT_EQ(b[0], 7);  // what its last user left
    EXPECT_EQ(pool.Made(), 1u);
    EXPECT_EQ(pool.Idle(), 0u);
}

TEST(BufferPoolTest, OnlyBuffersThatHoldAPictureAreKept) {
    struct Case {
        const char* name;
        size_t size;      // of the buffer given back
        size_t capacity;  // reserved beyond it
        bool kept;
    };
    const Case cases[] = {
        {"the pool's size", 1000, 1000, true},
        {"shrunk, room for the size", 10, 1000, true},
        {"too small", 999, 999, false},
        {"empty (moved from)", 0, 0, false},
        {"larger", 2000, 2000, true},
    };
    for (const Case& c : cases) {
        BufferPool pool(1000, 4);
        std::vector<BYTE> b;
        b.reserve(c.capacity);
        b.resize(c.size);
        pool.Give(std::move(b));
        EXPECT_EQ(pool.Idle(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(pool.Take().size(), 1000u) << c.name;
        }
    }
}

TEST(BufferPoolTest, IdleBuffersStayWithinTheBound) {
    BufferPool pool(100, 3);
    std::vector<std::vector<BYTE>> taken;
    for (int i = 0; i < 10; ++i) taken.push_back(pool.Take());
    EXPECT_EQ(pool.Made(), 10u);
    for (auto& b : taken) pool.Give(std::move(b));
    EXPECT_EQ(pool.Idle(), 3u);
    // The ones not kept stayed with their giver, to be freed there.
    size_t left = 0;
    for (auto& b : taken) left += !b.empty();
    EXPECT_EQ(left, 7u);
}

TEST(BufferPoolTest, SharedBytesGoHomeWhenTheLastOwnerLetsGo) {
    auto pool = std::make_shared<BufferPool>(64, 2);
    std::vector<BYTE> b = pool->Take();
    const BYTE* memory = b.data();
    rk::base::SharedBytes one = rk::base::Share(std::move(b), pool);
    rk::base::SharedBytes two = one;
    EXPECT_EQ(one->data(), memory);  // shared, not copied
    one.reset();
    EXPECT_EQ(pool->Idle(), 0u);
    two.reset();
    EXPECT_EQ(pool->Idle(), 1u);
    EXPECT_EQ(pool->Take().data(), memory);
    // Without a home they are freed.
    rk::base::SharedBytes homeless = rk::base::Share(std::vector<BYTE>(64, 1));
    EXPECT_EQ(homeless->size(), 64u);
    homeless.reset();
    EXPECT_EQ(pool->Idle(), 0u);
}

constexpr size_t kKeep = 8;
constexpr int kThreads = 6, kRounds = 2000;

// Encoder threads let go of pictures while others take new ones.
TEST(BufferPoolTest, ConcurrentReleaseKeepsTheBound) {
    auto pool = std::make_shared<BufferPool>(256, kKeep);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([pool, t] {
            std::vector<rk::base::SharedBytes> held;
            for (int r = 0; r < kRounds; ++r) {
                std::vector<BYTE> b = pool->Take();
                b[0] = static_cast<BYTE>(t);
                held.push_back(rk::base::Share(std::move(b), pool));
                if (held.size() > static_cast<size_t>(r % 5)) held.clear();  // bursts of up to five
                EXPECT_LE(pool->Idle(), kKeep);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(pool->Idle(), kKeep);
    EXPECT_LT(pool->Made(), static_cast<size_t>(kThreads) * kRounds / 4);  // most were used again
    // How many buffers the threads left idle depends on how much they ran
    // at once (one thread alone holds five at most); a burst larger than the
    // bound, given back together, fills the pool to it exactly.
    {
        std::vector<rk::base::SharedBytes> burst;
        for (size_t i = 0; i < kKeep + 2; ++i) burst.push_back(rk::base::Share(pool->Take(), pool));
    }
    EXPECT_EQ(pool->Idle(), kKeep);
    // Every idle buffer is whole and distinct.
    std::vector<std::vector<BYTE>> idle;
    for (size_t i = 0; i < kKeep; ++i) idle.push_back(pool->Take());
    for (size_t i = 0; i < kKeep; ++i) {
        EXPECT_EQ(idle[i].size(), 256u);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(idle[i].data(), idle[j].data());
    }
}

TEST(BufferPoolTest, PicturePoolsKeepAboutThirtyTwoMegabytes) {
    struct Case {
        size_t size;
        size_t keep;
    };
    const Case cases[] = {
        {640 * 480 * 3 / 2, 64},      // 460 kB: capped by count
        {1920 * 1080 * 3 / 2, 10},    // 3 MB
        {4096 * 4096 * 4, 2},         // 64 MB: at least two
        {0, 0},
    };
    for (const Case& c : cases) {
        auto pool = rk::base::MakePicturePool(c.size);
        ASSERT_TRUE(pool);
        EXPECT_EQ(pool->Size(), c.size);
        EXPECT_EQ(pool->Keep(), c.keep) << c.size;
    }
}

}  // namespace
