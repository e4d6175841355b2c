// The handheld's core services other than windows: the clock, threads, the last error,
// the named mutex, the platform version, the memory status, the data folder and file
// operations, folder listing, code-page conversion, sounds and the heap.
//
// The clock: GetTickCount, GetLocalTime and Sleep go through one clock that tests can
// replace with a hand-moved one (platform/testing.h); sockets keep real time.
#pragma once

#include "platform/types.h"

// Clock.
DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* time);
void Sleep(DWORD milliseconds);

// Threads and synchronisation handles.
HANDLE CreateThread(void* security, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT 258
#define WAIT_FAILED 0xFFFFFFFF

// Last error, per thread.
DWORD GetLastError();
void SetLastError(DWORD error);

// Platform version and memory.
BOOL GetVersionExW(OSVERSIONINFOW* info);
void GlobalMemoryStatus(MEMORYSTATUS* status);

// Heap. Every allocation of the program's own records and buffers goes through here, so
// that tests can make the Nth one fail.
HANDLE LocalAlloc(UINT flags, size_t bytes);
HANDLE LocalFree(HANDLE memory);

// Folders and files. Paths are UTF-16 with "/" separators.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);  // replaces an existing target
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);  // listing sorted by name
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

// Code page: CP_ACP is Windows-1250.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);

// Sounds: played asynchronously with the system's player; the default sound (a missing
// file or no player) is the terminal bell.
BOOL sndPlaySoundW(LPCWSTR path, UINT flags);
