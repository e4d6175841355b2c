// A SQLite VFS over the system's own whose writes can be made to fail as on a full disk and
// whose syncs can be slowed, for the tests and benchmarks of the store. A server uses it when
// Config::storeVfs names it; nothing else changes.
#pragma once

#include <chrono>

namespace ggserver::storefaults {

// Registers the VFS (once; later calls do nothing) and returns its name.
const char* vfsName();
// While on, every write to a store file fails with "database or disk is full".
void setDiskFull(bool full);
// Every sync waits this long first (0: none).
void setSyncDelay(std::chrono::microseconds delay);
// How many syncs the VFS has done since it was registered.
long syncCount();

}  // namespace ggserver::storefaults
