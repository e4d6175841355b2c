// Threads of the program. A thread handle is a kernel object that is signalled when the
// thread's function has returned; the thread itself holds a reference, so closing the
// handle early (as the program does) leaves the thread running. Thread identifiers are the
// kernel's thread ids, unique among the running threads of the machine.
//
// Priorities: the program's two levels are "normal" and "idle". Both numberings the
// program may use are accepted: the desktop constants of platform/types.h
// (THREAD_PRIORITY_NORMAL 0, THREAD_PRIORITY_IDLE -15, ...) and the handheld's levels 3 to 7
// (3 normal ... 7 idle), which do not overlap with the desktop values. The level is kept for
// GetThreadPriority and applied to the Linux thread as well as an unprivileged process can:
// idle becomes SCHED_IDLE, lower levels a higher nice value; raising above normal is
// attempted and quietly left when refused.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sys/handles_internal.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace {

struct ThreadObject : platform::handles::Object {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
    int priority = THREAD_PRIORITY_NORMAL;

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock held(lock);
        auto isDone = [this] { return done; };
        if (milliseconds == INFINITE) {
            ended.wait(held, isDone);
            return WAIT_OBJECT_0;
        }
        return ended.wait_for(held, std::chrono::milliseconds(milliseconds), isDone) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
};

// The level last set on each running thread, by thread id. Never destroyed: threads end
// after the program's exit handlers have run.
struct Priorities {
    std::mutex lock;
    std::map<DWORD, int> byThread;
};
Priorities& ThePriorities() {
    static Priorities* p = new Priorities;
    return *p;
}

bool ValidPriority(int p) {
    switch (p) {
        case THREAD_PRIORITY_IDLE:
        case -2:
        case -1:
        case 0:
        case 1:
        case 2:
        case 15:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: return true;
        default: return false;
    }
}

// The nice value and scheduling class standing for a level.
void ApplyPriority(DWORD tid, int p) {
    bool idle = p == THREAD_PRIORITY_IDLE || p == 7;
    int nice = 0;
    switch (p) {
        case 15: nice = -10; break;
        case 2: nice = -5; break;
        case 1: nice = -2; break;
        case -1:
        case 4: nice = 5; break;
        case -2:
        case 5: nice = 10; break;
        case 6: nice = 15; break;
        default: nice = 0; break;
    }
    sched_param param{};
    param.sched_priority = 0;
    sched_setscheduler(static_cast<pid_t>(tid), idle ? SCHED_IDLE : SCHED_OTHER, &param);
    if (!idle) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

}  // namespace

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

HANDLE CreateThread(void* security, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    std::mutex started;
    std::condition_variable idKnown;
    bool haveId = false;
    try {
        std::thread([thread, start, param, &started, &idKnown, &haveId] {
            {
                // Notified under the lock: CreateThread returns (and its locals go) as soon as
                // it sees the id, so nothing of them may be touched after the lock is left.
                std::lock_guard held(started);
                thread->id = GetCurrentThreadId();
                {
                    std::lock_guard known(ThePriorities().lock);
                    ThePriorities().byThread[thread->id] = THREAD_PRIORITY_NORMAL;
                }
                haveId = true;
                idKnown.notify_one();
            }
            DWORD code = start(param);
            {
                std::lock_guard known(ThePriorities().lock);
                ThePriorities().byThread.erase(thread->id);
            }
            {
                std::lock_guard held(thread->lock);
                thread->exitCode = code;
                thread->done = true;
            }
            thread->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock held(started);
        idKnown.wait(held, [&] { return haveId; });
    }
    if (threadId) *threadId = thread->id;
    return platform::handles::Add(std::move(thread));
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto thread = platform::handles::FindAs<ThreadObject>(handle);
    if (!thread || !ValidPriority(priority)) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard held(thread->lock);
    thread->priority = priority;
    if (!thread->done) {
        ApplyPriority(thread->id, priority);
        std::lock_guard known(ThePriorities().lock);
        ThePriorities().byThread[thread->id] = priority;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = platform::handles::FindAs<ThreadObject>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard held(thread->lock);
    return thread->priority;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    auto thread = platform::handles::FindAs<ThreadObject>(handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard held(thread->lock);
    *exitCode = thread->exitCode;
    return TRUE;
}

namespace platform::testing {

bool ThreadPriorityOf(DWORD threadId, int* priority) {
    std::lock_guard held(ThePriorities().lock);
    auto it = ThePriorities().byThread.find(threadId);
    if (it == ThePriorities().byThread.end()) return false;
    if (priority) *priority = it->second;
    return true;
}

}  // namespace platform::testing
