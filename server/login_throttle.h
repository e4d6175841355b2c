// Slowing down password guesses: after a few wrong logins in a row for one number or from one
// address, every further attempt for that key is answered only after a pause that doubles
// with each failure (up to a ceiling). Attempts that arrive together are given one slot each,
// so opening many connections at once guesses no faster. A right login clears both keys.
//
// Entries are forgotten once their last failure is older than twice the longest pause, and their
// number is capped, so the table stays small whatever a flood sends. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace ggserver {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // `freeFailures` wrong logins in a row go unpunished; then pauses of `delay`, 2*delay, ...
    // up to `maxDelay`.
    LoginThrottle(int freeFailures, std::chrono::milliseconds delay, std::chrono::milliseconds maxDelay)
        : free_(freeFailures), delay_(delay), maxDelay_(maxDelay) {}

    // When the attempt for `number` from `address` may be checked (now, or later), reserving
    // that slot.
    Clock::time_point admit(std::uint32_t number, std::uint32_t address, Clock::time_point now);
    void failed(std::uint32_t number, std::uint32_t address, Clock::time_point now);
    void succeeded(std::uint32_t number, std::uint32_t address);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure{};
        Clock::time_point nextSlot{};
    };
    static std::uint64_t numberKey(std::uint32_t n) { return n; }
    static std::uint64_t addressKey(std::uint32_t a) { return (std::uint64_t{1} << 32) | a; }
    Clock::duration pauseFor(int failures) const;
    void prune(Clock::time_point now);
    // A failure streak ends when nothing failed for twice the longest pause.
    bool stale(const Entry& e, Clock::time_point now) const {
        return e.failures > 0 && now - e.lastFailure > 2 * maxDelay_ && now >= e.nextSlot;
    }

    int free_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds maxDelay_;
    std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace ggserver
