// The handle table: HANDLE values of the stand-in's kernel objects, with CloseHandle and
// WaitForSingleObject, which work on any of them.
#include "platform/sys/handles_internal.h"

#include <mutex>
#include <unordered_map>

namespace platform::handles {
namespace {

struct Table {
    std::mutex lock;
    uintptr_t next = 0x1000;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
};

Table& TheTable() {
    static Table* table = new Table;  // outlives threads that close handles at exit
    return *table;
}

}  // namespace

DWORD Object::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE Add(std::shared_ptr<Object> object) {
    Table& t = TheTable();
    std::lock_guard held(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<Object> Find(HANDLE handle) {
    Table& t = TheTable();
    std::lock_guard held(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(HANDLE handle) {
    std::shared_ptr<Object> dropped;  // released outside the lock
    Table& t = TheTable();
    std::lock_guard held(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace platform::handles

BOOL CloseHandle(HANDLE handle) {
    if (!platform::handles::Remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = platform::handles::Find(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}
