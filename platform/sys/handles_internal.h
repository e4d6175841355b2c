// Inside the stand-in: the table of kernel objects behind HANDLE values (threads, mutexes,
// folder listings). A handle is a number that is never reused, so a stale or made-up handle
// is refused with ERROR_INVALID_HANDLE instead of reaching freed memory.
#pragma once

#include <memory>

#include "platform/system.h"

namespace platform::handles {

struct Object {
    virtual ~Object() = default;
    // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD milliseconds);
};

HANDLE Add(std::shared_ptr<Object> object);
std::shared_ptr<Object> Find(HANDLE handle);
template <class T>
std::shared_ptr<T> FindAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
}
// Drops the table's reference; false when the handle is unknown.
bool Remove(HANDLE handle);

}  // namespace platform::handles
