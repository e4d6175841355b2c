// The fault VFS of store_faults.h: every method passes through to the default VFS and its
// files; xWrite and xTruncate fail while the disk is "full" and xSync waits the delay first.
#include "store_faults.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace ggserver::storefaults {

namespace {

// Wraps SQLite's default file layer so that a test can make the disk look full or slow while real
// files are used underneath. vfsName must run first, since it registers the wrapper; a database
// opened under that name then comes through xOpen, which puts the table of methods on each file.
// From there SQLite's calls reach these functions, which hand them to the base file. The switches
// and the sync counter are atomics shared by all files, so another thread can change them while a
// database is open.
std::atomic<bool> diskFull{false};
std::atomic<long> syncDelayMicros{0};
std::atomic<long> syncs{0};
sqlite3_vfs* base = nullptr;
sqlite3_vfs faulty{};
sqlite3_io_methods methods{};

// Our file: the base file's object follows it in the same allocation.
struct File {
    // Must stay the first member: SQLite sees only this part, and of() casts its pointer back to
    // the whole File.
    sqlite3_file self;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
File* of(sqlite3_file* f) {
    return reinterpret_cast<File*>(f);
}

int xClose(sqlite3_file* f) {
    return of(f)->real()->pMethods->xClose(of(f)->real());
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    // Refused before the base file is touched, so no part of the data is written; reads and syncs
    // go on working.
    if (diskFull) return SQLITE_FULL;
    return of(f)->real()->pMethods->xWrite(of(f)->real(), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (diskFull) return SQLITE_FULL;
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (long d = syncDelayMicros) std::this_thread::sleep_for(std::chrono::microseconds(d));
    // Counted before the base sync runs, so a sync that fails counts too.
    ++syncs;
    return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
}
int xLock(sqlite3_file* f, int l) {
    return of(f)->real()->pMethods->xLock(of(f)->real(), l);
}
int xUnlock(sqlite3_file* f, int l) {
    return of(f)->real()->pMethods->xUnlock(of(f)->real(), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return of(f)->real()->pMethods->xSectorSize(of(f)->real());
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    return of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, p);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    of(f)->real()->pMethods->xShmBarrier(of(f)->real());
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), deleteFlag);
}

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = of(f);
    // Clears only our part; the base object behind it is left for the base's xOpen to fill.
    std::memset(file, 0, sizeof(File));
    int rc = base->xOpen(base, name, file->real(), flags, outFlags);
    // Without methods the base file needs no close, and neither does ours.
    file->self.pMethods = file->real()->pMethods ? &methods : nullptr;
    return rc;
}

void setUp() {
    base = sqlite3_vfs_find(nullptr);
    // The copy keeps the base's pAppData, path limit and methods such as xDelete and xAccess, so
    // those go straight to the base.
    faulty = *base;
    faulty.iVersion = 1;  // the base's later methods (system calls by name) are not passed on
    // SQLite allocates this many bytes per file: room for File and, right behind it, the base's
    // object that real() points to.
    faulty.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    faulty.zName = "mobiczat-faults";
    faulty.pNext = nullptr;
    faulty.xOpen = xOpen;
    // Version 2 is what lets SQLite use the xShm methods, which write-ahead logging needs for its
    // shared index.
    methods.iVersion = 2;  // up to the shared-memory methods; no memory mapping
    methods.xClose = xClose;
    methods.xRead = xRead;
    methods.xWrite = xWrite;
    methods.xTruncate = xTruncate;
    methods.xSync = xSync;
    methods.xFileSize = xFileSize;
    methods.xLock = xLock;
    methods.xUnlock = xUnlock;
    methods.xCheckReservedLock = xCheckReservedLock;
    methods.xFileControl = xFileControl;
    methods.xSectorSize = xSectorSize;
    methods.xDeviceCharacteristics = xDeviceCharacteristics;
    methods.xShmMap = xShmMap;
    methods.xShmLock = xShmLock;
    methods.xShmBarrier = xShmBarrier;
    methods.xShmUnmap = xShmUnmap;
    // The 0 keeps the system's VFS the default, so only connections that ask for this name get the
    // faults.
    sqlite3_vfs_register(&faulty, 0);
}

}  // namespace

// call_once makes concurrent first calls wait until registration is complete; the name returned is
// a literal and stays valid.
const char* vfsName() {
    static std::once_flag once;
    std::call_once(once, setUp);
    return faulty.zName;
}

void setDiskFull(bool full) {
    diskFull = full;
}

void setSyncDelay(std::chrono::microseconds delay) {
    syncDelayMicros = static_cast<long>(delay.count());
}

long syncCount() {
    return syncs;
}

}  // namespace ggserver::storefaults
