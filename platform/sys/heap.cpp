// The heap of the stand-in. Every block carries a small header with its size and a mark,
// so that LocalSize can answer and LocalFree can refuse what it never handed out. Tests
// can make the Nth allocation fail (platform/testing.h), as a full heap would on the device.
//
// Memory prepared ahead (platform::heap::PrepareAhead): the kernel makes a page of new memory
// present on its first touch, and on this kind of machine a touch costs a microsecond or
// two, so 10,000 contacts' records (some 6 MB) spent about 2 ms in page faults while the
// user waited for the list. A region asked for ahead is mapped and touched page by page by a
// thread of low priority while the program waits for the user, and the blocks asked for
// next are cut from its front, one after the other, while it has room; the rest come from
// malloc as always. Every LocalAlloc still counts for fault injection and fails where it
// failed before: only where a block lies changes. A block of the region is not reused after
// LocalFree (the start-up's records, which it is for, live as long as the program). The
// pages are touched by writing, one fault at a time: MADV_POPULATE_WRITE would hold the
// address space's lock for the whole range and stall every mapping the display thread makes
// meanwhile (its first frame came 3 ms later). FinishPrepared gives back what the blocks did
// not take; the rest goes at exit.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/system.h"
#include "platform/testing.h"
#include "platform/testing/faults_internal.h"

// The address sanitizer checks malloc's blocks; the region's would escape it, so under it
// nothing is prepared (GCC says so with a macro, Clang with a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_PREPARES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_PREPARES 0
#endif
#endif
#ifndef HEAP_PREPARES
#define HEAP_PREPARES 1
#endif

namespace {

constexpr unsigned long long kLiveMark = 0x4D6F6269636A6174ULL;  // "Mobicjat"
constexpr unsigned long long kFreedMark = 0x6672656564626C6BULL;

// 16 bytes keep the block that follows aligned for any type.
struct alignas(16) BlockHeader {
    size_t size;
    unsigned long long mark;
};

BlockHeader* HeaderOf(HANDLE memory) {
    return static_cast<BlockHeader*>(memory) - 1;
}

// ---- The prepared region ----
//
// Blocks are cut from the front of the region (used grows); the toucher walks its pages from
// the front too, writing a zero to the first byte of each page at or past used, and says
// which page it is writing in touching. A block is never handed out over the byte being
// written: the cutter moves used first and then reads touching, the toucher names the page
// first and then reads used (all sequentially consistent), so either the toucher sees the
// block and leaves the page, or the cutter sees the page and skips past it. The toucher
// writes only zeros into memory that is zero anyway, so a block needs no clearing.
//
// FinishPrepared closes the region by setting used to kClosed in one exchange, so no block
// is cut after the point it read; the toucher then gives the pages past that point back.
constexpr size_t kNotTouching = SIZE_MAX;
constexpr size_t kClosed = SIZE_MAX;
constexpr size_t kReleaseStep = 64 * 1024;  // given back this much at a time, so that the
                                            // address space's lock is never held for long

struct Region {
    std::atomic<char*> base{nullptr};  // null until mapped
    size_t size = 0;                   // set before base is published
    std::atomic<size_t> used{0};
    std::atomic<size_t> touching{kNotTouching};
    std::atomic<bool> asked{false};
    std::atomic<bool> closed{false};
    std::atomic<size_t> usedAtClose{0};  // set before closed
    std::atomic<bool> touched{false};    // every page made present that blocks had not reached
    std::atomic<bool> done{false};       // its thread has ended
};
// The program prepares one region; the tests may forget one and prepare another
// (platform::testing::ForgetPreparedMemory). A forgotten region keeps its blocks.
constexpr int kRegions = 8;
Region regions[kRegions];
std::atomic<int> current{0};

Region& CurrentRegion() {
    return regions[current.load()];
}

std::function<void(const void* page)> touchingHook;  // tests only; set while nothing is prepared

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t RoundUp(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

void TouchRegion(Region& region, char* base, size_t size) {
    const size_t page = PageSize();
    for (size_t at = 0; at < size; at += page) {
        region.touching.store(at);
        size_t used = region.used.load();
        if (used >= size) break;  // full, or closed
        if (used > at) {
            // Blocks reach into this page: it is present already or will be by their use.
            at = RoundUp(used, page) - page;
            continue;
        }
        if (touchingHook) touchingHook(base + at);
        *static_cast<volatile char*>(base + at) = 0;
    }
    region.touching.store(kNotTouching);
}

// What the region's blocks did not take goes back to the kernel once it is closed.
void ReleaseUnused(Region& region, char* base, size_t size) {
    region.closed.wait(false);
    size_t from = RoundUp(std::min(region.usedAtClose.load(), size), PageSize());
    for (; from < size; from += kReleaseStep) madvise(base + from, std::min(kReleaseStep, size - from), MADV_DONTNEED);
}

struct Request {
    Region* region;
    size_t bytes;
};

[[maybe_unused]] void* PrepareRegion(void* argument) {
    Request request = *static_cast<Request*>(argument);
    delete static_cast<Request*>(argument);
    Region& region = *request.region;
    setpriority(PRIO_PROCESS, 0, 19);  // this thread alone (Linux): behind the program's own work
    size_t size = RoundUp(request.bytes, PageSize());
    void* mapped = region.closed.load() ? MAP_FAILED
                                        : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
        region.size = size;
        region.base.store(static_cast<char*>(mapped));
        TouchRegion(region, static_cast<char*>(mapped), size);
    }
    region.touched.store(true);
    if (mapped != MAP_FAILED) ReleaseUnused(region, static_cast<char*>(mapped), size);
    region.done.store(true);
    return nullptr;
}

// A block of total bytes (its header included, a multiple of 16) from the region; null when
// the region is not there, is closed or has no room for it.
void* CutFromRegion(Region& region, size_t total) {
    char* base = region.base.load();
    if (base == nullptr) return nullptr;
    size_t start = region.used.load();
    for (;;) {
        if (start > region.size || region.size - start < total) return nullptr;
        size_t end = start + total;
        if (!region.used.compare_exchange_weak(start, end)) continue;  // start is reloaded
        size_t touching = region.touching.load();
        if (touching == kNotTouching || touching < start || touching >= end) return base + start;
        // The toucher is writing into this block: it is left unused, and the next try
        // begins past the byte being written.
        start = end;
        size_t past = RoundUp(touching + 1, 16);
        while (start < past && !region.used.compare_exchange_weak(start, past)) {
        }
        start = region.used.load();
    }
}

// A block's room in the region, as malloc gives it: its header, its bytes and a word, in
// steps of 16. Packed closer, records of one size with their names lie a power of two apart
// (448 + 64 = 512 bytes a contact), every record's fields share an eighth of the cache's
// sets, and the 7,000-status burst met a fifth more cache misses (callgrind's cache model).
size_t RoomInRegion(size_t bytes) {
    return RoundUp(sizeof(BlockHeader) + bytes + sizeof(size_t), 16);
}

bool InRegion(const void* memory) {
    const char* at = static_cast<const char*>(memory);
    for (int i = 0, last = current.load(); i <= last; ++i) {
        const char* base = regions[i].base.load();
        if (base != nullptr && at >= base && at < base + regions[i].size) return true;
    }
    return false;
}

}  // namespace

namespace platform::heap {

void PrepareAhead(size_t bytes) {
#if !HEAP_PREPARES
    (void)bytes;
#else
    Region& region = CurrentRegion();
    if (bytes == 0 || bytes > (SIZE_MAX >> 2) || region.asked.exchange(true)) return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    auto* request = new Request{&region, bytes};
    if (pthread_create(&thread, &attributes, PrepareRegion, request) != 0) {
        delete request;
        region.touched.store(true);
        region.done.store(true);
    }
    pthread_attr_destroy(&attributes);
#endif
}

void FinishPrepared() {
    Region& region = CurrentRegion();
    if (!region.asked.load()) return;
    size_t used = region.used.exchange(kClosed);
    if (used == kClosed) return;
    region.usedAtClose.store(used);
    region.closed.store(true);
    region.closed.notify_all();
}

}  // namespace platform::heap

namespace platform::testing {

bool WaitForPreparedMemory(int timeoutMs) {
    Region& region = CurrentRegion();
    if (!region.asked.load()) return false;
    std::atomic<bool>& awaited = region.closed.load() ? region.done : region.touched;
    for (int waited = 0; !awaited.load(); ++waited) {
        if (waited >= timeoutMs) return false;
        usleep(1000);
    }
    return true;
}

void OnTouchingPage(std::function<void(const void* page)> hook) {
    touchingHook = std::move(hook);
}

void ForgetPreparedMemory() {
    platform::heap::FinishPrepared();
    WaitForPreparedMemory(60000);
    if (current.load() + 1 < kRegions) current.fetch_add(1);
}

}  // namespace platform::testing

HANDLE LocalAlloc(UINT flags, size_t bytes) {
    if (platform::faults::ShouldFail(platform::testing::Fault::Alloc) || bytes > (SIZE_MAX >> 1)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The region's memory is zero and never reused, so LMEM_ZEROINIT holds of it as it is.
    void* raw = CutFromRegion(CurrentRegion(), RoomInRegion(bytes));
    if (!raw) {
        raw = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                      : std::malloc(sizeof(BlockHeader) + bytes);
    }
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = bytes;
    header->mark = kLiveMark;
    return header + 1;
}

HANDLE LocalFree(HANDLE memory) {
    if (!memory) return nullptr;
    BlockHeader* header = HeaderOf(memory);
    if (header->mark != kLiveMark) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    header->mark = kFreedMark;
    if (!InRegion(header)) std::free(header);
    return nullptr;
}

size_t LocalSize(HANDLE memory) {
    if (!memory || HeaderOf(memory)->mark != kLiveMark) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return HeaderOf(memory)->size;
}
