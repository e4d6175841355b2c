// The pause schedule of LoginThrottle; see login_throttle.h.
#include "login_throttle.h"

#include <algorithm>

namespace ggserver {

namespace {
constexpr std::size_t kMaxEntries = 100000;
}

// With free_ 3, delay_ 1 s and maxDelay_ 5 s, failures 3, 4, 5 and 6 give 1, 2, 4 and 5 s.
// Doubling stops once the ceiling is reached, so a long streak cannot overflow the duration.
LoginThrottle::Clock::duration LoginThrottle::pauseFor(int failures) const {
    if (failures < free_) return Clock::duration::zero();
    Clock::duration pause = delay_;
    for (int i = free_; i < failures && pause < maxDelay_; ++i) pause *= 2;
    return std::min<Clock::duration>(pause, maxDelay_);
}

LoginThrottle::Clock::time_point LoginThrottle::admit(std::uint32_t number, std::uint32_t address,
                                                      Clock::time_point now) {
    Clock::time_point at = now;
    Entry* punished[2] = {nullptr, nullptr};
    int n = 0;
    for (Key key : {Key{number, address}, Key{0, address}}) {
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        if (stale(it->second, now)) {
            entries_.erase(it);
            continue;
        }
        if (it->second.failures < free_) continue;
        at = std::max(at, it->second.nextSlot);
        // The pointer stays valid if the other key's entry is erased: unordered_map erasure
        // invalidates only the erased element.
        punished[n++] = &it->second;
    }
    // Runs after both keys are examined, so both queue behind the later slot. With a 2 s pause and
    // nextSlot at 10 s, two attempts arriving at 9 s get 10 s and 12 s.
    for (int i = 0; i < n; ++i) punished[i]->nextSlot = at + pauseFor(punished[i]->failures);
    return at;
}

void LoginThrottle::failed(std::uint32_t number, std::uint32_t address, Clock::time_point now) {
    // Pruning precedes the inserts, so it cannot drop the failure being recorded.
    if (entries_.size() >= kMaxEntries) prune(now);
    for (Key key : {Key{number, address}, Key{0, address}}) {
        Entry& e = entries_[key];
        if (stale(e, now)) e = Entry{};
        ++e.failures;
        e.lastFailure = now;
        // The maximum keeps slots admit() has already handed out; a failure never moves nextSlot
        // earlier.
        e.nextSlot = std::max(e.nextSlot, now + pauseFor(e.failures));
    }
}

void LoginThrottle::succeeded(std::uint32_t number, std::uint32_t address) {
    entries_.erase(Key{number, address});
}

void LoginThrottle::prune(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (stale(it->second, now))
            it = entries_.erase(it);
        else
            ++it;
    }
    // A flood from very many addresses: keep the addresses' own entries, drop the pairs.
    if (entries_.size() >= kMaxEntries) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.number != 0)
                it = entries_.erase(it);
            else
                ++it;
        }
    }
}

}  // namespace ggserver
