// Fault injection for tests. Each kind of call (allocation, socket creation, connect, send,
// receive) counts its calls; a test names the Nth call from now on, and exactly that call
// fails. Several calls of one kind may be armed at once. The counts are process-wide: a
// test arms a fault and then drives the code that makes the calls, on whatever thread.
#include "platform/testing/faults_internal.h"

#include <atomic>
#include <mutex>
#include <set>

namespace platform::faults {
namespace {

constexpr int kKinds = static_cast<int>(testing::Fault::ShortWrite) + 1;

// A call is counted without the lock, and looks at what is armed (under the lock) only once
// anything has ever been: the program's own runs, which arm nothing, count each allocation
// with one atomic addition. Exact all the same: FailNth raises everArmed before it reads a
// count, so a call counted after that read sees the flag and waits for the lock, and a call
// counted before it has a number below any that FailNth arms.
struct Counters {
    std::mutex lock;
    std::atomic<unsigned long long> calls[kKinds] = {};
    std::set<unsigned long long> armed[kKinds];  // absolute call numbers that fail
    std::atomic<bool> everArmed = false;
};

Counters& State() {
    static Counters* counters = new Counters;  // never destroyed: threads may outlive exit handlers
    return *counters;
}

}  // namespace

bool ShouldFail(testing::Fault kind) {
    Counters& c = State();
    int k = static_cast<int>(kind);
    unsigned long long n = c.calls[k].fetch_add(1) + 1;
    if (!c.everArmed.load()) return false;
    std::lock_guard guard(c.lock);
    return c.armed[k].erase(n) > 0;
}

}  // namespace platform::faults

namespace platform::testing {

void FailNth(Fault kind, int n) {
    if (n < 1) return;
    auto& c = faults::State();
    c.everArmed.store(true);
    std::lock_guard guard(c.lock);
    int k = static_cast<int>(kind);
    c.armed[k].insert(c.calls[k].load() + static_cast<unsigned long long>(n));
}

void ResetFaults() {
    auto& c = faults::State();
    std::lock_guard guard(c.lock);
    for (auto& set : c.armed) set.clear();
}

}  // namespace platform::testing
