// Waiting in a test for what it expects: the condition is polled with a time limit, never a
// fixed sleep. Header-only, for the same reason as temp_folder.h.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace support {

// Polls the condition until it holds or the time is up; whether it held. The condition is
// checked once more at the deadline, so a slow last step still counts. A check that is costly
// (one that starts a process) may ask to be polled less often.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace support
