// Threads, their handles and priorities; the platform version and memory figures.
#include <sched.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <atomic>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

// Shared by a test and its thread: the test sets open to let the thread end, and the thread stores
// its own id. Both are atomic because the two threads touch them without a lock.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<DWORD> id{0};
};

// Runs until the gate opens, then ends with exit code 42. The Gate must outlive the thread, so a
// test with a local Gate waits for the thread before returning.
DWORD WaitAtGate(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->id = GetCurrentThreadId();
    while (!gate->open) sched_yield();
    return 42;
}

TEST(Threads, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    // A zero timeout only asks for the state: the gate is still shut, so the thread cannot have
    // ended.
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    gate.open = true;
    EXPECT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Compared after the wait, when the thread has certainly stored its id.
    EXPECT_EQ(gate.id.load(), id);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    // Static because nothing joins this thread, which may outlast the test body, and because a
    // lambda without captures can still reach statics.
    static Gate gate;
    static std::atomic<bool> finished{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (!gate.open) sched_yield();
            finished = true;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    gate.open = true;
    // With the handle closed there is nothing to wait on, so the flag is polled, with a bound that
    // keeps a lost thread from hanging the test.
    for (int i = 0; i < 10000000 && !finished; ++i) sched_yield();
    EXPECT_TRUE(finished);
}

TEST(Threads, IdlePriorityIsKeptAndApplied) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    int level = 99;
    ASSERT_TRUE(platform::testing::ThreadPriorityOf(id, &level));
    EXPECT_EQ(level, THREAD_PRIORITY_NORMAL);
    // The level is kept exactly as set, while the kernel's policy only tells idle from the rest: 7
    // runs under SCHED_IDLE and reads back as 7, whereas 3 does not.
    struct Case {
        int set;
        bool idle;
    } cases[] = {{THREAD_PRIORITY_IDLE, true}, {THREAD_PRIORITY_NORMAL, false}, {7, true}, {3, false}};
    for (const auto& c : cases) {
        EXPECT_TRUE(SetThreadPriority(thread, c.set));
        EXPECT_EQ(GetThreadPriority(thread), c.set);
        ASSERT_TRUE(platform::testing::ThreadPriorityOf(id, &level));
        EXPECT_EQ(level, c.set);
        // The id from CreateThread must be the kernel's own thread id for this query to find the
        // thread.
        EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(id)) == SCHED_IDLE, c.idle) << "level " << c.set;
    }
    EXPECT_FALSE(SetThreadPriority(thread, 1000));
    gate.open = true;
    WaitForSingleObject(thread, 10000);
    EXPECT_FALSE(platform::testing::ThreadPriorityOf(id, &level)) << "an ended thread has no priority";
    CloseHandle(thread);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Mutex, UnnamedMutexIsOwnedByOneThreadAtATime) {
    // TRUE makes this thread the owner at once, for a count of one. The wait below raises it to
    // two, so two releases succeed and the third fails with ERROR_NOT_OWNER.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // again, same thread
    static HANDLE shared;
    shared = mutex;
    // The result of the wait travels back as the thread's exit code.
    auto tryIt = [](LPVOID) -> DWORD { return WaitForSingleObject(shared, 0); };
    HANDLE other = CreateThread(nullptr, 0, tryIt, nullptr, 0, nullptr);
    WaitForSingleObject(other, 10000);
    DWORD code = 0;
    GetExitCodeThread(other, &code);
    EXPECT_EQ(code, static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(other);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(mutex);
}

TEST(Platform, VersionIsReportedAsItIs) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info)) << "the record's size must be given";
    // 276 bytes are five 4-byte fields and 128 two-byte characters.
    info.dwOSVersionInfoSize = 276;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(info.dwMajorVersion, 2u);  // a Linux kernel's release
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::u16string(info.szCSDVersion).rfind(u"Linux ", 0), 0u);
}

TEST(Platform, MemoryFiguresComeFromTheKernel) {
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, 32u);
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys);
    EXPECT_GT(status.dwAvailVirtual, 0u);
}

// The 32-bit figures keep the share of free memory that the kernel reports, however much
// memory the machine has (the statistics show it as a percentage).
TEST(Platform, MemoryFiguresKeepTheShareOfFreeMemory) {
    // Reads "Key: number kB" lines until the key matches and returns the number, or 0 when the key
    // is absent.
    auto kernel = [](const char* key) {
        std::ifstream in("/proc/meminfo");
        std::string name;
        double kb = 0;
        while (in >> name >> kb) {
            if (name == std::string(key) + ":") return kb;
            // Drops the unit and the line end; otherwise "kB" would be read as the next name.
            in.ignore(64, '\n');
        }
        return 0.0;
    };
    double share = kernel("MemAvailable") / kernel("MemTotal");
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    ASSERT_GT(status.dwTotalPhys, 0u);
    // Memory use changes between the two readings, hence the tolerance: a share of 0.50 accepts
    // 0.48 to 0.52.
    EXPECT_NEAR(double(status.dwAvailPhys) / status.dwTotalPhys, share, 0.02);
    EXPECT_LT(status.dwAvailVirtual, status.dwTotalVirtual);
}

}  // namespace
