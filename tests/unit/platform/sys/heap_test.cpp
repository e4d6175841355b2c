// The heap and the Nth-call faults behind it, and memory prepared ahead.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

namespace pt = platform::testing;

class Heap : public ::testing::Test {
protected:
    void TearDown() override { pt::ResetFaults(); }
};

TEST_F(Heap, BlocksKnowTheirSizeAndCanBeZeroed) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(LocalSize(block), 100u);
    EXPECT_EQ(LocalFree(block), nullptr);
    HANDLE empty = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(LocalFree(empty), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    int notOurs[8] = {};
    EXPECT_EQ(LocalFree(&notOurs[4]), &notOurs[4]);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Heap, TheNthAllocationFailsOnce) {
    pt::FailNth(pt::Fault::Alloc, 3);
    pt::FailNth(pt::Fault::Alloc, 5);
    std::vector<bool> succeeded;
    for (int i = 0; i < 6; ++i) {
        SetLastError(0);
        HANDLE block = LocalAlloc(LPTR, 16);
        succeeded.push_back(block != nullptr);
        if (!block) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        }
        LocalFree(block);
    }
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, false, true, false, true}));
}

TEST_F(Heap, ResetDisarmsAndKindsCountApart) {
    pt::FailNth(pt::Fault::Alloc, 1);
    pt::ResetFaults();
    HANDLE block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
    pt::FailNth(pt::Fault::Send, 1);  // another kind: allocations go on
    block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
    pt::FailNth(pt::Fault::Alloc, 0);  // not a call number: nothing is armed
    block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
}

// ---- Memory prepared ahead ----

// The address sanitizer keeps every block in malloc's own memory, so nothing is prepared
// there; the thread sanitizer's shadow memory faults and is resident on its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPrepares = false;
#else
constexpr bool kPrepares = true;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kCountsMemory = false;
#else
constexpr bool kCountsMemory = true;
#endif

long PageFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

long ResidentPages() {
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident;
}

class PreparedHeap : public Heap {
protected:
    void SetUp() override {
        if (!kPrepares) GTEST_SKIP() << "nothing is prepared under the address sanitizer";
    }
    void TearDown() override {
        pt::ForgetPreparedMemory();
        pt::OnTouchingPage(nullptr);
        Heap::TearDown();
    }
};

// Blocks of every size, zeroed or not, cut from the prepared memory: their pages are present,
// they hold what is written into them apart from one another, and LocalSize, LocalFree and
// the Nth-call fault behave as for any block.
TEST_F(PreparedHeap, BlocksKeepTheHeapsPromisesWithoutPageFaults) {
    platform::heap::PrepareAhead(1 << 20);
    ASSERT_TRUE(pt::WaitForPreparedMemory(20000));
    const struct {
        UINT flags;
        size_t bytes;
    } cases[] = {{LPTR, 0}, {LPTR, 1}, {LMEM_FIXED, 15}, {LPTR, 16}, {LPTR, 17}, {LPTR, 432}, {LMEM_FIXED, 33},
                 {LPTR, 4000}, {LPTR, 70000}, {LMEM_FIXED, 401}, {LPTR, 100000}};
    std::vector<unsigned char*> blocks;
    blocks.reserve(std::size(cases) + 1);
    pt::FailNth(pt::Fault::Alloc, 4);
    long faultsBefore = PageFaultsOfThisThread();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetLastError(0);
        auto* block = static_cast<unsigned char*>(LocalAlloc(cases[i].flags, cases[i].bytes));
        if (i == 3) {
            EXPECT_EQ(block, nullptr) << "the fourth allocation was to fail";
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            block = static_cast<unsigned char*>(LocalAlloc(cases[i].flags, cases[i].bytes));
        }
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(LocalSize(block), cases[i].bytes) << i;
        if (cases[i].flags & LMEM_ZEROINIT) {
            for (size_t b = 0; b < cases[i].bytes; ++b) ASSERT_EQ(block[b], 0) << i << " byte " << b;
        }
        memset(block, int(i + 1), cases[i].bytes);
        blocks.push_back(block);
    }
    long faults = PageFaultsOfThisThread() - faultsBefore;
    if (kCountsMemory) {
        EXPECT_LE(faults, 2) << "about 50 pages written, and they were to be present already";
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (size_t b = 0; b < cases[i].bytes; ++b) ASSERT_EQ(blocks[i][b], i + 1) << i << " byte " << b;
        EXPECT_EQ(LocalFree(blocks[i]), nullptr);
        EXPECT_EQ(LocalFree(blocks[i]), blocks[i]) << "freed twice";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(LocalSize(blocks[i]), 0u);
    }
}

// A block larger than the room left, and every block after the close, comes from malloc;
// the close gives the pages no block took back to the kernel.
TEST_F(PreparedHeap, WhatDoesNotFitComesFromMallocAndTheCloseGivesTheRestBack) {
    constexpr size_t kPrepared = 8 << 20;
    const long pages = long(kPrepared / size_t(sysconf(_SC_PAGESIZE)));
    long before = ResidentPages();
    platform::heap::PrepareAhead(kPrepared);
    ASSERT_TRUE(pt::WaitForPreparedMemory(20000));
    if (kCountsMemory) {
        EXPECT_GE(ResidentPages() - before, pages * 9 / 10) << "the prepared pages are present";
    }
    auto* small = static_cast<unsigned char*>(LocalAlloc(LPTR, 1000));
    auto* large = static_cast<unsigned char*>(LocalAlloc(LPTR, kPrepared));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(LocalSize(large), kPrepared);
    EXPECT_EQ(large[0] | large[kPrepared / 2] | large[kPrepared - 1], 0);
    EXPECT_EQ(LocalFree(large), nullptr);
    platform::heap::FinishPrepared();
    ASSERT_TRUE(pt::WaitForPreparedMemory(20000));
    if (kCountsMemory) {
        EXPECT_LE(ResidentPages() - before, pages / 10) << "the pages no block took were given back";
    }
    auto* after = static_cast<unsigned char*>(LocalAlloc(LPTR, 1000));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after[999], 0);
    small[999] = 1;  // still the program's
    EXPECT_EQ(LocalFree(after), nullptr);
    EXPECT_EQ(LocalFree(small), nullptr);
}

// The thread making the pages present is held just before it writes into a page: blocks
// cut meanwhile leave out the byte it is about to write, and when it goes on it writes into
// no block, neither there nor past it, where blocks have reached since.
TEST_F(PreparedHeap, BlocksLeaveOutThePageBeingMadePresent) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::mutex mutex;
    std::condition_variable changed;
    const char* held = nullptr;
    bool goOn = false;
    int pages = 0;
    pt::OnTouchingPage([&](const void* at) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++pages != 3) return;
        held = static_cast<const char*>(at);
        changed.notify_all();
        changed.wait(lock, [&] { return goOn; });
    });
    platform::heap::PrepareAhead(64 * page);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held != nullptr; }));
    }
    std::vector<unsigned char*> blocks;
    while (blocks.size() < 200 && (blocks.empty() || (const char*)blocks.back() < held + 3 * page)) {
        auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 700));
        ASSERT_NE(block, nullptr);
        const char* from = (const char*)block - 16;  // with the block's header
        EXPECT_FALSE(held >= from && held < (const char*)block + 700) << "a block over the byte being written";
        memset(block, 0x55, 700);
        blocks.push_back(block);
    }
    EXPECT_GE((const char*)blocks.back(), held + 3 * page) << "the blocks were to come from the prepared memory";
    {
        std::lock_guard<std::mutex> lock(mutex);
        goOn = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pt::WaitForPreparedMemory(20000));
    for (unsigned char* block : blocks) {
        for (int b = 0; b < 700; ++b) ASSERT_EQ(block[b], 0x55) << "byte " << b;
        EXPECT_EQ(LocalSize(block), 700u);
        EXPECT_EQ(LocalFree(block), nullptr);
    }
}

// Several threads cut blocks while the prepared pages are still being made present: every
// block comes zeroed and keeps what its thread wrote, whatever the other threads and the
// thread making the pages present do meanwhile.
TEST_F(PreparedHeap, ThreadsCutBlocksWhileThePagesAreBeingMadePresent) {
    constexpr int kThreads = 4, kBlocks = 20000;
    platform::heap::PrepareAhead(32 << 20);
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            std::vector<std::pair<unsigned char*, size_t>> blocks;
            blocks.reserve(kBlocks);
            for (int i = 0; i < kBlocks; ++i) {
                size_t bytes = size_t(i * 37 + t) % 600;
                auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, bytes));
                if (!block) {
                    ++wrong[size_t(t)];
                    continue;
                }
                for (size_t b = 0; b < bytes; ++b) wrong[size_t(t)] += block[b] != 0;
                memset(block, 0x40 + t, bytes);
                blocks.emplace_back(block, bytes);
            }
            for (auto [block, bytes] : blocks) {
                for (size_t b = 0; b < bytes; ++b) wrong[size_t(t)] += block[b] != 0x40 + t;
                if (LocalFree(block) != nullptr) ++wrong[size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
