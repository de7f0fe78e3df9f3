// The cache of parses by file stamp, over plain numbers: what is found for
// which stamp, claims that other threads wait for, and the bound on bytes.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/source/parse_cache.h"
#include "tests/support/bounded_wait.h"

namespace {

using Cache = rk::source::ParseCache<int>;
using rk::io::FileStamp;

FileStamp Stamp(std::uint64_t inode) { return FileStamp{{1, inode}, 1000, 5'000'000'001, 5'000'000'002}; }

// Keeps `value` for the stamp, which must not be kept yet.
void Put(Cache& cache, const FileStamp& stamp, int value, std::size_t bytes = 10) {
    Cache::Claim claim;
    ASSERT_EQ(cache.Find(stamp, claim), nullptr);
    ASSERT_TRUE(claim.Held());
    cache.Keep(claim, std::make_shared<const int>(value), bytes);
}

TEST(ParseCacheTest, FoundOnlyForTheSameStamp) {
    struct Case {
        const char* change;
        void (*apply)(FileStamp&);
    } cases[] = {
        {"device", [](FileStamp& s) { s.id.device = 2; }},
        {"inode", [](FileStamp& s) { s.id.inode += 100; }},
        {"size", [](FileStamp& s) { s.size -= 1; }},
        {"modification time by a nanosecond", [](FileStamp& s) { s.modifiedNs += 1; }},
        {"change time by a nanosecond", [](FileStamp& s) { s.changedNs += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Cache cache(1000);
        Put(cache, Stamp(7), 42);
        Cache::Claim same;
        const auto found = cache.Find(Stamp(7), same);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, 42);
        EXPECT_FALSE(same.Held());

        FileStamp changed = Stamp(7);
        c.apply(changed);
        Cache::Claim claim;
        EXPECT_EQ(cache.Find(changed, claim), nullptr);
        EXPECT_TRUE(claim.Held());
    }
}

// A changed file replaces what its former state left; a parse given up
// (it failed) leaves nothing behind, and the next opener parses.
TEST(ParseCacheTest, AChangedFileReplacesItsEntryAndAFailedParseKeepsNothing) {
    Cache cache(1000);
    Put(cache, Stamp(7), 1);
    FileStamp changed = Stamp(7);
    changed.size += 10;
    Put(cache, changed, 2);
    EXPECT_EQ(cache.Bytes(), 10u);
    {
        Cache::Claim claim;
        EXPECT_EQ(cache.Find(Stamp(7), claim), nullptr);  // the old state is gone
    }
    EXPECT_EQ(cache.Bytes(), 0u);  // and so is the new one: the file changed back
    {
        Cache::Claim failed;
        EXPECT_EQ(cache.Find(Stamp(8), failed), nullptr);
    }
    Cache::Claim again;
    EXPECT_EQ(cache.Find(Stamp(8), again), nullptr);
    EXPECT_TRUE(again.Held());
}

// Openers of a file being parsed wait for the parse: kept, they take it;
// given up, one of them parses. A waiter that does not wake fails the test
// within a bound (it is then left behind, with what it uses).
TEST(ParseCacheTest, OthersWaitForAClaim) {
    for (const bool bKept : {true, false}) {
        SCOPED_TRACE(bKept ? "kept" : "given up");
        struct Shared {
            Cache cache{1000};
            std::promise<std::pair<std::shared_ptr<const int>, bool>> result;  // found, claimed
        };
        auto shared = std::make_shared<Shared>();
        auto claim = std::make_unique<Cache::Claim>();
        ASSERT_EQ(shared->cache.Find(Stamp(3), *claim), nullptr);
        auto result = shared->result.get_future();
        std::thread waiter([shared] {
            Cache::Claim mine;
            auto found = shared->cache.Find(Stamp(3), mine);
            shared->result.set_value({found, mine.Held()});
        });
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "the waiter did not wait for the claim";
        if (bKept)
            shared->cache.Keep(*claim, std::make_shared<const int>(9), 10);
        else
            claim.reset();
        if (result.wait_for(rk::testsupport::kHangBound) != std::future_status::ready) {
            ADD_FAILURE() << "the waiter did not wake within " << rk::testsupport::kHangBound.count() << " ms";
            waiter.detach();
            continue;
        }
        waiter.join();
        const auto [found, bClaimed] = result.get();
        if (bKept) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, 9);
            EXPECT_FALSE(bClaimed);
        } else {
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(bClaimed);
        }
    }
}

// Beyond the bound the files used least recently are forgotten; one
// larger than the bound is never kept.
TEST(ParseCacheTest, TheBoundDropsTheLeastRecentlyUsed) {
    Cache cache(100);
    Put(cache, Stamp(1), 1, 40);
    Put(cache, Stamp(2), 2, 40);
    {
        Cache::Claim claim;
        ASSERT_TRUE(cache.Find(Stamp(1), claim));  // now the most recent
    }
    Put(cache, Stamp(3), 3, 40);
    EXPECT_EQ(cache.Bytes(), 80u);
    for (const auto& [inode, bKept] : {std::pair{1, true}, {2, false}, {3, true}}) {
        Cache::Claim claim;
        EXPECT_EQ(cache.Find(Stamp(inode), claim) != nullptr, bKept) << inode;
    }
    Put(cache, Stamp(4), 4, 101);
    EXPECT_EQ(cache.Bytes(), 80u);
    Cache::Claim claim;
    EXPECT_EQ(cache.Find(Stamp(4), claim), nullptr);
}

}  // namespace
