// Slowing down password guesses without locking the owner out: wrong logins are counted per
// (number, address) and per address. After a few in a row for either key, every further attempt
// under that key is answered only after a pause that doubles with each failure (up to a
// ceiling). Attempts that arrive together are given one slot each, so opening many connections
// at once guesses no faster.
//
// A number alone is never a key: a login from an address with no recent failures is never
// delayed by what others tried against the same number. A right login clears only its own
// (number, address) pair: the address keeps its failures, so logging in to one's own account
// between guesses does not buy more guesses.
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
    struct Key {
        std::uint32_t number;  // 0: the address as a whole
        std::uint32_t address;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()((std::uint64_t{k.number} << 32) | k.address);
        }
    };
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure{};
        Clock::time_point nextSlot{};
    };
    Clock::duration pauseFor(int failures) const;
    void prune(Clock::time_point now);
    // A failure streak ends when nothing failed for twice the longest pause.
    bool stale(const Entry& e, Clock::time_point now) const {
        return e.failures > 0 && now - e.lastFailure > 2 * maxDelay_ && now >= e.nextSlot;
    }

    int free_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds maxDelay_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace ggserver
