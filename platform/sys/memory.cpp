// The memory status from the kernel's figures (/proc/meminfo, and the process's own size
// from /proc/self/status). The record's fields are 32-bit: a total with its available part
// that do not fit are both divided by the same power of two, so that each pair keeps its
// ratio (the statistics show free memory as a share of the total).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

// Reads "Key:   123 kB" lines; the figure in bytes, or 0 when the key is not there.
unsigned long long Figure(const char* file, const char* key) {
    FILE* in = std::fopen(file, "r");
    if (!in) return 0;
    char line[256];
    unsigned long long value = 0;
    size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + keyLength + 1, "%llu", &kb) == 1) value = kb * 1024;
            break;
        }
    }
    std::fclose(in);
    return value;
}

void ScaledPair(unsigned long long total, unsigned long long available, DWORD& totalOut, DWORD& availableOut) {
    available = std::min(available, total);
    int shift = 0;
    while ((total >> shift) > 0xFFFFFFFFULL) shift++;
    totalOut = static_cast<DWORD>(total >> shift);
    availableOut = static_cast<DWORD>(available >> shift);
}

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    unsigned long long total = Figure("/proc/meminfo", "MemTotal");
    unsigned long long available = Figure("/proc/meminfo", "MemAvailable");
    if (available == 0) available = Figure("/proc/meminfo", "MemFree");
    unsigned long long swapTotal = Figure("/proc/meminfo", "SwapTotal");
    unsigned long long swapFree = Figure("/proc/meminfo", "SwapFree");
    unsigned long long used = Figure("/proc/self/status", "VmSize");
    // The address space the process may use: its limit, else what 64 bits give a user.
    unsigned long long space = 1ULL << 47;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) space = limit.rlim_cur;

    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - std::min(available, total)) * 100 / total) : 0;
    ScaledPair(total, available, status->dwTotalPhys, status->dwAvailPhys);
    ScaledPair(total + swapTotal, available + swapFree, status->dwTotalPageFile, status->dwAvailPageFile);
    ScaledPair(space, space > used ? space - used : 0, status->dwTotalVirtual, status->dwAvailVirtual);
}
