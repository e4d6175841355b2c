// The platform version, reported as it is: this is not Windows CE but a Linux kernel, so
// the identifier is VER_PLATFORM_WIN32_NT and the numbers are the kernel's release numbers
// ("6.1.0-18-amd64" gives 6, 1 and build 0). The service-pack text names the system.
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/unicode.h"

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    utsname name{};
    if (uname(&name) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    unsigned long numbers[3] = {0, 0, 0};
    const char* p = name.release;
    for (int i = 0; i < 3 && *p; ++i) {
        char* end = nullptr;
        numbers[i] = std::strtoul(p, &end, 10);
        if (end == p || (*end != '.' && i < 2)) break;
        p = *end == '.' ? end + 1 : end;
    }
    info->dwMajorVersion = static_cast<DWORD>(numbers[0]);
    info->dwMinorVersion = static_cast<DWORD>(numbers[1]);
    info->dwBuildNumber = static_cast<DWORD>(numbers[2]);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::string text = std::string(name.sysname) + " " + name.release;
    std::u16string wide = platform::WideFromUtf8(text);
    size_t n = std::min<size_t>(wide.size(), 127);
    std::memcpy(info->szCSDVersion, wide.data(), n * sizeof(WCHAR));
    info->szCSDVersion[n] = 0;
    return TRUE;
}
