// The heap of the stand-in. Every block carries a small header with its size and a mark,
// so that LocalSize can answer and LocalFree can refuse what it never handed out. Tests
// can make the Nth allocation fail (platform/testing.h), as a full heap would on the device.
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/testing/faults_internal.h"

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

}  // namespace

HANDLE LocalAlloc(UINT flags, size_t bytes) {
    if (platform::faults::ShouldFail(platform::testing::Fault::Alloc) || bytes > (SIZE_MAX >> 1)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                        : std::malloc(sizeof(BlockHeader) + bytes);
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
    std::free(header);
    return nullptr;
}

size_t LocalSize(HANDLE memory) {
    if (!memory || HeaderOf(memory)->mark != kLiveMark) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return HeaderOf(memory)->size;
}
