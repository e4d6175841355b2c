// Hooks for tests: a clock moved by hand, and faults injected into the stand-in's calls.
// Each hook lives in the file of the service it steers; the fault counters are in
// testing/faults.cpp, and the calls that may fail ask them (testing/faults_internal.h).
#pragma once

#include <functional>

#include "platform/types.h"

namespace platform::testing {

// ---- sys/clock.cpp ----

// Replaces the real clock: GetTickCount starts at startTick and GetLocalTime at start;
// both move only with AdvanceClock. Sleep on the test clock returns when the clock has
// been advanced past its end (or the real-time safety limit of 60 s passes).
void UseTestClock(DWORD startTick, const SYSTEMTIME& start);
void AdvanceClock(DWORD milliseconds);
bool UsingTestClock();
// Goes back to the real clock (waking every sleeper of the test clock).
void UseRealClock();
// Waits (real time, up to timeoutMs) until some thread sleeps on the test clock; tests
// use it to know that a worker reached its wait before they move the clock.
bool WaitForSleeper(int timeoutMs);

// ---- sys/heap.cpp ----

// Waits (real time, up to timeoutMs) until the memory of platform::heap::PrepareAhead is
// there: every page made present, or, once FinishPrepared was called, its unused part given
// back. False when nothing was prepared or the time ran out.
bool WaitForPreparedMemory(int timeoutMs);
// Closes the prepared memory and waits for it as above; the next PrepareAhead prepares anew
// (a few times per process). The blocks already cut from it stay valid.
void ForgetPreparedMemory();
// Called on the thread that makes the prepared pages present, after it has found a page free
// of blocks and before it writes into it (null: nothing). Set it before PrepareAhead.
void OnTouchingPage(std::function<void(const void* page)> hook);

// ---- testing/faults.cpp ----

// Fault injection: the Nth call (1-based) of a kind from now on fails, once. Several calls
// of one kind may be armed. ShortSend counts send calls too: the armed one sends only the
// first half of its bytes (at least one when it has more than one) and reports that count,
// as a send cut short by the network would. ShortWrite counts the writes of WriteFileBytes,
// and each of the two pieces of WriteFileGathered as a write of its own: the armed one writes
// only the first half of its bytes (at least one when it has more than one) and fails with
// ERROR_DISK_FULL, as a write into a disk that filled up would.
enum class Fault { Alloc, Socket, Connect, Send, Recv, ShortSend, ShortWrite };
void FailNth(Fault kind, int n);
void ResetFaults();

// ---- sys/threads.cpp ----

// The priority level last set on a running thread (THREAD_PRIORITY_NORMAL until one is
// set); false when no thread of CreateThread runs with that id.
bool ThreadPriorityOf(DWORD threadId, int* priority);

// ---- sys/connmgr.cpp ----

// The connection manager's answer: looked up in the routing table (Probe, the default), or
// fixed by the test.
enum class Route { Probe, Present, Absent };
void ForceRoute(Route route);
// Hands the connection manager's status messages to the hook instead of PostMessageW
// (null: PostMessageW again); the hook runs on the connection manager's thread.
using PostHook = std::function<void(HWND window, UINT message, WPARAM status, LPARAM lParam)>;
void CaptureConnectionManagerPosts(PostHook hook);

// ---- sys/files.cpp ----

// The data folder's parent (the application-data folder); tests point it at a
// temporary folder before they start the program.
void SetAppDataFolder(const char* path);

// ---- front/terminal_chafa.cpp ----

// The picture library the terminal front end opens (a name that is not there: a machine
// without it); before the first picture of the process.
void SetPictureLibrary(const char* name);

}  // namespace platform::testing
