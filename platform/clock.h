// The stand-in's clock for code that must wait for a moment or for an event, whichever comes
// first: the keep-alive thread sleeps until the next ping is due and wakes at once when a
// packet is sent or the connection ends. It follows the test clock like Sleep does, so that
// a test moves such a wait along with AdvanceClock and sees it with WaitForSleeper.
#pragma once

#include <functional>

#include "platform/types.h"

namespace platform::clock {

// Waits until GetTickCount() reaches tick (compared across the 32-bit wrap: a tick up to
// 2^31 ms behind counts as reached) or until wake returns true. wake is checked first, then
// after every Notify; it runs under the clock's lock, so it must only look at flags or
// atomics and never block. Returns true when wake ended the wait, false when the tick came.
bool WaitUntil(DWORD tick, bool (*wake)(void* context), void* context);
bool WaitUntil(DWORD tick, const std::function<bool()>& wake);

// Makes every WaitUntil look at its wake condition again. Set the condition's flag before
// calling it.
void Notify();

}  // namespace platform::clock
