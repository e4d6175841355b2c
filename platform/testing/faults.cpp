// Fault injection for tests. Each kind of call (allocation, socket creation, connect, send,
// receive) counts its calls; a test names the Nth call from now on, and exactly that call
// fails. Several calls of one kind may be armed at once. The counts are process-wide: a
// test arms a fault and then drives the code that makes the calls, on whatever thread.
#include "platform/testing/faults_internal.h"

#include <mutex>
#include <set>

namespace platform::faults {
namespace {

constexpr int kKinds = static_cast<int>(testing::Fault::ShortWrite) + 1;

struct Counters {
    std::mutex lock;
    unsigned long long calls[kKinds] = {};
    std::set<unsigned long long> armed[kKinds];  // absolute call numbers that fail
    bool anyArmed = false;
};

Counters& State() {
    static Counters* counters = new Counters;  // never destroyed: threads may outlive exit handlers
    return *counters;
}

}  // namespace

bool ShouldFail(testing::Fault kind) {
    Counters& c = State();
    std::lock_guard guard(c.lock);
    int k = static_cast<int>(kind);
    unsigned long long n = ++c.calls[k];
    if (!c.anyArmed) return false;
    return c.armed[k].erase(n) > 0;
}

}  // namespace platform::faults

namespace platform::testing {

void FailNth(Fault kind, int n) {
    if (n < 1) return;
    auto& c = faults::State();
    std::lock_guard guard(c.lock);
    int k = static_cast<int>(kind);
    c.armed[k].insert(c.calls[k] + static_cast<unsigned long long>(n));
    c.anyArmed = true;
}

void ResetFaults() {
    auto& c = faults::State();
    std::lock_guard guard(c.lock);
    for (auto& set : c.armed) set.clear();
    c.anyArmed = false;
}

}  // namespace platform::testing
