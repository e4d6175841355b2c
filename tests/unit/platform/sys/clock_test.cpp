// The test clock, Sleep on it, and waits that end on a tick or on a wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace {

using namespace std::chrono_literals;
namespace pt = platform::testing;

// Drives the platform's clock by hand, so that time-outs can be tested without waiting for them.
// The fixture starts a test clock at a fixed tick and local time, and puts the real clock back
// afterwards. Tests start a wait on a second thread, use WaitForSleeper to learn that it is really
// asleep, and then move the clock or notify. The closing test runs on the real clock instead.
class TestClock : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME start{};
        start.wYear = 2006;
        start.wMonth = 12;
        start.wDay = 31;
        start.wHour = 23;
        start.wMinute = 59;
        start.wSecond = 59;
        start.wMilliseconds = 500;
        // The tick starts 0x100 (256) ms before its 32-bit wrap and the local time 500 ms before
        // the new year, so one step of 600 ms crosses both.
        pt::UseTestClock(0xFFFFFF00u, start);
    }
    void TearDown() override { pt::UseRealClock(); }
};

TEST_F(TestClock, TickAndLocalTimeMoveTogether) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
    EXPECT_EQ(t.wYear, 2006);
    EXPECT_EQ(t.wDayOfWeek, 0);  // a Sunday
    pt::AdvanceClock(600);
    GetLocalTime(&t);
    EXPECT_EQ(GetTickCount(), 0x00000000u + 600 - 0x100);  // wrapped like the device's count
    EXPECT_EQ(t.wYear, 2007);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 0);
    EXPECT_EQ(t.wSecond, 0);
    EXPECT_EQ(t.wMilliseconds, 100);
}

TEST_F(TestClock, SleepEndsOnlyWhenTheClockPassesItsEnd) {
    EXPECT_FALSE(pt::WaitForSleeper(0));
    auto slept = std::async(std::launch::async, [] { Sleep(10000); });
    // The clock may move only once the thread is asleep; an earlier step would be missed, and the
    // sleep would be measured from the later tick.
    ASSERT_TRUE(pt::WaitForSleeper(5000));
    pt::AdvanceClock(9999);
    EXPECT_TRUE(pt::WaitForSleeper(0)) << "one millisecond is still to go";
    EXPECT_EQ(slept.wait_for(0ms), std::future_status::timeout);
    pt::AdvanceClock(1);
    EXPECT_FALSE(pt::WaitForSleeper(0)) << "a sleeper whose time came is no longer counted";
    EXPECT_EQ(slept.wait_for(5s), std::future_status::ready);
}

TEST_F(TestClock, WaitUntilEndsOnTheTickOrOnAWakeUp) {
    std::atomic<bool> wake{false};
    // The sum wraps: 61000 - 256 = 60744, a number below the current tick, so a plain comparison
    // would take it as already past.
    DWORD due = GetTickCount() + 61000;
    auto byTick =
        std::async(std::launch::async, [&] { return platform::clock::WaitUntil(due, [&] { return wake.load(); }); });
    ASSERT_TRUE(pt::WaitForSleeper(5000));
    pt::AdvanceClock(61000);  // across the wrap of the tick count
    ASSERT_EQ(byTick.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(byTick.get());

    auto byWake = std::async(std::launch::async, [&] {
        return platform::clock::WaitUntil(GetTickCount() + 61000, [&] { return wake.load(); });
    });
    ASSERT_TRUE(pt::WaitForSleeper(5000));
    // The flag is set before the notification, so the woken thread finds its condition true when
    // it looks again.
    wake = true;
    platform::clock::Notify();
    ASSERT_EQ(byWake.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(byWake.get());

    // A tick already passed, or a condition already true, does not wait at all.
    EXPECT_FALSE(platform::clock::WaitUntil(GetTickCount() - 1, [] { return false; }));
    EXPECT_TRUE(platform::clock::WaitUntil(GetTickCount() + 1000, [] { return true; }));
}

TEST(RealClock, WaitUntilWakesOnNotifyAndOnTheTick) {
    ASSERT_FALSE(pt::UsingTestClock());
    struct Flag {
        std::atomic<bool> set{false};
        static bool Get(void* self) { return static_cast<Flag*>(self)->set.load(); }
    } flag;
    auto waiter = std::async(std::launch::async,
                             [&] { return platform::clock::WaitUntil(GetTickCount() + 600000, &Flag::Get, &flag); });
    // No wait for a sleeper is needed here: if the flag is set first, the waiter finds it at once.
    flag.set = true;
    platform::clock::Notify();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    DWORD before = GetTickCount();
    // Without a condition, the tick alone can end the wait.
    EXPECT_FALSE(platform::clock::WaitUntil(before + 20, nullptr, nullptr));
    EXPECT_GE(GetTickCount() - before, 20u);
}

}  // namespace
