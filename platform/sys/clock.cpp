// The clock behind GetTickCount, GetLocalTime, Sleep and platform::clock::WaitUntil.
//
// The real clock counts milliseconds since the stand-in started (the device's tick count
// counts from its start, wrapping after 49.7 days) and reads the local time of the system. The test clock
// stands still until a test moves it with AdvanceClock; its tick count and its local time
// move together. A thread that sleeps or waits on the test clock is a "sleeper" until the
// clock reaches its deadline; WaitForSleeper lets a test see that a worker has reached its
// wait before moving the clock. No sleeper of the test clock waits longer than 60 s of real
// time, so that a test that forgets to move the clock fails instead of hanging.
//
// One lock and one condition variable serve every waiter; waits are rare and short-lived.
#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kTestClockSafetyLimit = std::chrono::seconds(60);

struct ClockState {
    std::mutex lock;
    std::condition_variable changed;
    bool testClock = false;
    DWORD startTick = 0;
    long long startEpochMs = 0;                   // the test clock's start, as UTC-like calendar ms
    unsigned long long elapsed = 0;               // ms the test clock has been moved
    std::multiset<unsigned long long> deadlines;  // sleepers of the test clock
};

// Never destroyed: threads still sleeping when the program ends must find it intact.
ClockState& State() {
    static ClockState* state = new ClockState;
    return *state;
}

unsigned long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000ULL + static_cast<unsigned long long>(ts.tv_nsec) / 1000000;
}

// The handheld "starts" with the program: counting from there keeps the count small (the
// log writes it as a signed number) and puts its wrap 49.7 days into a run.
DWORD RealTick() {
    static const unsigned long long start = MonotonicMs();
    return static_cast<DWORD>(MonotonicMs() - start);
}

bool Reached(DWORD now, DWORD tick) {
    return static_cast<int32_t>(now - tick) >= 0;
}

SYSTEMTIME FromTm(const tm& t, int ms) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Sleeps on the test clock until `deadline` (in elapsed ms) or the wake condition; the lock
// is held on entry and on return. Returns true when wake ended the wait.
bool TestClockWait(std::unique_lock<std::mutex>& held, unsigned long long deadline, const std::function<bool()>* wake) {
    ClockState& s = State();
    auto it = s.deadlines.insert(deadline);
    s.changed.notify_all();  // a WaitForSleeper may be waiting for this
    const auto giveUp = Steady::now() + kTestClockSafetyLimit;
    bool woken = false;
    while (s.testClock && s.elapsed < deadline) {
        if (wake && (*wake)()) {
            woken = true;
            break;
        }
        if (s.changed.wait_until(held, giveUp) == std::cv_status::timeout) break;
    }
    s.deadlines.erase(it);
    return woken;
}

bool Wait(DWORD tick, const std::function<bool()>* wake) {
    ClockState& s = State();
    std::unique_lock held(s.lock);
    for (;;) {
        if (wake && (*wake)()) return true;
        if (s.testClock) {
            DWORD now = s.startTick + static_cast<DWORD>(s.elapsed);
            if (Reached(now, tick)) return false;
            unsigned long long deadline = s.elapsed + static_cast<DWORD>(tick - now);
            if (TestClockWait(held, deadline, wake)) return true;
            if (s.testClock && s.elapsed < deadline) return false;  // the safety limit passed
            continue;
        }
        DWORD now = RealTick();
        if (Reached(now, tick)) return false;
        s.changed.wait_for(held, std::chrono::milliseconds(static_cast<DWORD>(tick - now)));
    }
}

}  // namespace

DWORD GetTickCount() {
    ClockState& s = State();
    std::lock_guard held(s.lock);
    if (s.testClock) return s.startTick + static_cast<DWORD>(s.elapsed);
    return RealTick();
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    ClockState& s = State();
    std::unique_lock held(s.lock);
    if (s.testClock) {
        long long ms = s.startEpochMs + static_cast<long long>(s.elapsed);
        held.unlock();
        time_t seconds = static_cast<time_t>(ms / 1000);
        tm t{};
        gmtime_r(&seconds, &t);
        *time = FromTm(t, static_cast<int>(ms % 1000));
        return;
    }
    held.unlock();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    *time = FromTm(t, static_cast<int>(ts.tv_nsec / 1000000));
}

void Sleep(DWORD milliseconds) {
    ClockState& s = State();
    std::unique_lock held(s.lock);
    if (s.testClock) {
        TestClockWait(held, s.elapsed + milliseconds, nullptr);
        return;
    }
    held.unlock();
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

namespace platform::clock {

bool WaitUntil(DWORD tick, const std::function<bool()>& wake) {
    return Wait(tick, wake ? &wake : nullptr);
}

bool WaitUntil(DWORD tick, bool (*wake)(void* context), void* context) {
    if (!wake) return Wait(tick, nullptr);
    std::function<bool()> condition = [wake, context] { return wake(context); };
    return Wait(tick, &condition);
}

void Notify() {
    ClockState& s = State();
    std::lock_guard held(s.lock);
    s.changed.notify_all();
}

}  // namespace platform::clock

namespace platform::testing {

void UseTestClock(DWORD startTick, const SYSTEMTIME& start) {
    tm t{};
    t.tm_year = start.wYear - 1900;
    t.tm_mon = start.wMonth - 1;
    t.tm_mday = start.wDay;
    t.tm_hour = start.wHour;
    t.tm_min = start.wMinute;
    t.tm_sec = start.wSecond;
    long long epochMs = static_cast<long long>(timegm(&t)) * 1000 + start.wMilliseconds;
    ClockState& s = State();
    std::lock_guard held(s.lock);
    s.testClock = true;
    s.startTick = startTick;
    s.startEpochMs = epochMs;
    s.elapsed = 0;
    s.changed.notify_all();
}

void AdvanceClock(DWORD milliseconds) {
    ClockState& s = State();
    std::lock_guard held(s.lock);
    s.elapsed += milliseconds;
    s.changed.notify_all();
}

bool UsingTestClock() {
    ClockState& s = State();
    std::lock_guard held(s.lock);
    return s.testClock;
}

void UseRealClock() {
    ClockState& s = State();
    std::lock_guard held(s.lock);
    s.testClock = false;
    s.changed.notify_all();
}

bool WaitForSleeper(int timeoutMs) {
    ClockState& s = State();
    std::unique_lock held(s.lock);
    return s.changed.wait_for(held, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [&s] {
        return s.testClock && !s.deadlines.empty() && *s.deadlines.rbegin() > s.elapsed;
    });
}

}  // namespace platform::testing
