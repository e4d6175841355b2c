// The last system error, kept per thread as on the device, and the system's text for an
// error code: the C library's text for the errno that the code stands for (strerror, in the
// user's locale).
#include <cstring>

#include "platform/sys/errors_internal.h"
#include "platform/system.h"
#include "platform/unicode.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
    int error = platform::ErrnoFromError(messageId);
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || size == 0 || error == 0) {
        SetLastError(!buffer || size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    char text[256];
    std::u16string wide = platform::WideFromUtf8(strerror_r(error, text, sizeof text));
    if (wide.size() >= size) wide.resize(size - 1);
    std::char_traits<char16_t>::copy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}
