// The handheld's core services other than windows: the clock, threads, the last error,
// the named mutex, the platform version, the memory status, the data folder and file
// operations, folder listing, code-page conversion, sounds and the heap.
//
// The clock: GetTickCount, GetLocalTime and Sleep go through one clock that tests can
// replace with a hand-moved one (platform/testing.h); platform/clock.h adds a wait that
// ends on a tick or on a wake-up. Sockets and WaitForSingleObject keep real time.
//
// The declarations come in one section per file of platform/sys/ that defines them.
#pragma once

#include <cstdio>

#include "platform/types.h"

// Error codes of these services (besides those of platform/types.h).
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6
#endif
#define ERROR_WRITE_PROTECT        19
#define ERROR_GEN_FAILURE          31
#define ERROR_DISK_FULL            112
#define ERROR_DIR_NOT_EMPTY        145
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NOT_OWNER            288

// ---- sys/clock.cpp ----

DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* time);
void Sleep(DWORD milliseconds);

// ---- sys/threads.cpp ----

HANDLE CreateThread(void* security, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);                    // THREAD_PRIORITY_ERROR_RETURN for a bad handle
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);  // STILL_ACTIVE while it runs
DWORD GetCurrentThreadId();
#define STILL_ACTIVE                 259
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// ---- sys/handles.cpp: what works on any kernel object's handle ----

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT  258
#define WAIT_FAILED   0xFFFFFFFF

// ---- sys/instance.cpp: mutexes ----

// A named mutex is one per data folder across processes (platform/instance.h): a handle to
// a name that another copy of the program holds comes with ERROR_ALREADY_EXISTS. An
// unnamed one is an ordinary mutex for WaitForSingleObject and ReleaseMutex.
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// ---- sys/lasterror.cpp: the last error, per thread ----

DWORD GetLastError();
void SetLastError(DWORD error);
// The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM; inserts are never
// expanded), in the language of the user's locale and without a line end, into buffer (size
// characters with its zero). Its length; 0, with ERROR_RESOURCE_NAME_NOT_FOUND, when the code
// has no text here.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM    0x00001000
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

// ---- sys/version.cpp ----

BOOL GetVersionExW(OSVERSIONINFOW* info);

// ---- sys/memory.cpp ----

void GlobalMemoryStatus(MEMORYSTATUS* status);

// ---- sys/heap.cpp ----

// Every allocation of the program's own records and buffers goes through here, so
// that tests can make the Nth one fail.
HANDLE LocalAlloc(UINT flags, size_t bytes);
HANDLE LocalFree(HANDLE memory);  // null on success; the block itself when it is not one of ours
size_t LocalSize(HANDLE memory);  // the size asked for when the block was allocated

namespace platform::heap {
// About bytes of memory will be asked for soon (the start-up's list of contacts): a thread
// of low priority makes that much present now, and the blocks allocated next are cut from
// it while it lasts. Only the first call counts; it returns at once. Allocations fail and
// succeed as without it; a block cut from it is not reused after LocalFree.
void PrepareAhead(size_t bytes);
// The allocations it was for have been made: no more blocks are cut from it, and what they
// did not take is given back in the background.
void FinishPrepared();
}  // namespace platform::heap

// ---- sys/files.cpp: folders and files ----

// Paths are UTF-16 with "/" separators.
// CSIDL_APPDATA only; path holds MAX_PATH characters. FALSE when the folder's name is
// longer (ERROR_FILENAME_EXCED_RANGE).
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);
BOOL CreateDirectoryW(LPCWSTR path, void* security);  // ERROR_ALREADY_EXISTS when it is there
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);                        // replaces an existing target
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);  // listing sorted by name
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
// The run-time's fopen for a UTF-16 path.
FILE* _wfopen(LPCWSTR path, LPCWSTR mode);
// Safe replacement of a file: a new empty file named ".<prefix>.<random>.tmp" in
// folder, readable and writable by its owner only when ownerOnly, else with the usual
// permissions; its path goes to tempPath (MAX_PATH characters). Returns it open for
// writing ("wb"), or null.
FILE* CreateTempFileW(LPCWSTR folder, LPCWSTR prefix, BOOL ownerOnly, LPWSTR tempPath);
// Writes the stream's buffers through to the disk; FALSE when any of it could not be written.
BOOL FlushFileToDisk(FILE* file);
// Writes the bytes straight to the file of a stream opened for appending, after anything
// still in the stream's buffer; *written (when not null) gets how many reached the file.
// FALSE when not all of them did (GetLastError says why; ERROR_DISK_FULL for a full disk):
// the part that was written stays at the end of the file.
BOOL WriteFileBytes(FILE* file, const void* data, DWORD length, DWORD* written);
// The same for the bytes of head followed by those of tail, in one write of the file (a
// line and its end reach the file together); *written counts the bytes of both.
BOOL WriteFileGathered(FILE* file, const void* head, DWORD headLength, const void* tail, DWORD tailLength,
                       DWORD* written);
// The length of the stream's file in bytes, or -1 (GetLastError says why).
long long GetFileLength(FILE* file);
// Cuts the stream's file back to length bytes; FALSE when it cannot.
BOOL TruncateFile(FILE* file, long long length);

// ---- sys/codepage.cpp ----

// CP_ACP is Windows-1250.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        BOOL* usedDefault);

// ---- sys/sound.cpp ----

// Sounds are played asynchronously with the system's player; the default sound (a missing
// file or no player) is the terminal bell.
BOOL sndPlaySoundW(LPCWSTR path, UINT flags);
