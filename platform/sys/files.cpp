// Folders and files over POSIX. The program's paths are UTF-16 with "/" separators; the
// file system's names are UTF-8.
//
// The application-data folder is the one a test set (SetAppDataFolder), else
// $XDG_DATA_HOME, else ~/.local/share; the usual locations are created when missing, since
// the device always has its folder. Folders are created private to the user (0700): they
// hold the user's password and conversations.
//
// A folder listing is read whole when it starts and handed out sorted by name, so that two
// listings of one folder see one order. "." and ".." are not listed (the device's file
// system has no such entries). Names match the pattern as on the device: "*" is anything,
// "?" one character, case is ignored, and "*.*" matches every name.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/appdata_internal.h"
#include "platform/sys/errors_internal.h"
#include "platform/sys/handles_internal.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/testing/faults_internal.h"
#include "platform/unicode.h"

namespace {

// The folder a test set (UTF-8; empty when none). Never destroyed, like the other state
// that threads may still read while the program ends.
struct AppDataOverride {
    std::mutex lock;
    // Written by SetAppDataFolder and read by AppDataFolder, both with the lock held.
    std::string path;
};
AppDataOverride& Override() {
    static AppDataOverride* o = new AppDataOverride;
    return *o;
}

// Tries $HOME, then the user database, then "/". An empty HOME counts as unset, so the result is
// not an empty string taken from the environment.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// mkdir -p with private folders; true when the folder exists afterwards.
bool MakeFolders(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder. Anything else already
    // at the path makes the answer false.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // Parents come first: for "/a/b/c" the calls go down to "/a" and the folders are then made
    // from there outwards. The test slash > 0 ends the recursion below the root.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // EEXIST counts as success because another thread or process may create the folder between the
    // stat above and this mkdir.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// "/data//" becomes "/data", while "/" stays as it is because the last character is never removed.
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

namespace platform::files {

bool MakePrivateFolders(const std::string& path) {
    return MakeFolders(path);
}

// A folder set by a test is returned as given, apart from trailing slashes, and is not created
// here. The environment is read anew on each call, so nothing is cached.
std::string AppDataFolder() {
    {
        std::lock_guard held(Override().lock);
        // The copy is made while the lock is held, so a concurrent SetAppDataFolder cannot change
        // the string under the reader.
        if (!Override().path.empty()) return StripTrailingSlashes(Override().path);
    }
    std::string folder;
    // A relative XDG_DATA_HOME is passed over and the home folder is used instead, as the XDG
    // convention accepts absolute paths only.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        folder = xdg;
    } else {
        folder = HomeFolder() + "/.local/share";
    }
    folder = StripTrailingSlashes(folder);
    MakeFolders(folder);
    return folder;
}

}  // namespace platform::files

namespace {

std::string PathOf(LPCWSTR path) {
    return platform::Utf8FromWide(path);
}

// Copies a UTF-16 text into a buffer of `capacity` characters; false when it does not fit.
bool CopyWide(const std::u16string& text, LPWSTR out, size_t capacity) {
    // The capacity includes the closing zero: with 260, a text of 259 characters fits and one of
    // 260 does not. On false the buffer is left untouched.
    if (text.size() + 1 > capacity) return false;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return true;
}

FILETIME FileTimeOf(const timespec& t) {
    // 100-nanosecond intervals since 1601-01-01.
    constexpr unsigned long long kEpochDifference = 11644473600ULL;
    // The seconds are shifted to the 1601 epoch before scaling. For 1970-01-01 00:00 v is
    // 116444736000000000, which splits into the high half 27111902 and the low half 3577643008.
    unsigned long long v = (static_cast<unsigned long long>(t.tv_sec) + kEpochDifference) * 10000000ULL +
                           static_cast<unsigned long long>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// What a find handle stands for: FindFirstFileW fills it, FindNextFileW advances it and FindClose
// drops it. Files created or deleted in between do not change the entries.
struct Listing : platform::handles::Object {
    std::vector<WIN32_FIND_DATAW> entries;
    // Index of the entry the next FindNextFileW hands out; equal to entries.size() once the
    // listing is used up.
    size_t next = 0;
};

}  // namespace

namespace platform::testing {

// Null or an empty string removes the override and brings back the usual locations.
void SetAppDataFolder(const char* path) {
    std::lock_guard held(Override().lock);
    Override().path = path ? path : "";
}

}  // namespace platform::testing

BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create) {
    if (!path || folder != CSIDL_APPDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool clean = true;
    std::u16string wide = platform::WideFromUtf8(platform::files::AppDataFolder(), &clean);
    // A folder name that does not convert cleanly and one too long for MAX_PATH give the same
    // error. The caller's buffer must hold MAX_PATH characters.
    if (!clean || !CopyWide(wide, path, MAX_PATH)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void* security) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Creates one level only, unlike MakeFolders.
    if (mkdir(PathOf(path).c_str(), 0700) != 0) {
        // ENOENT from mkdir means that a parent is missing, so it is reported as a missing path
        // rather than the missing file ErrorFromErrno would give.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string p = PathOf(path);
    struct stat st {};
    // lstat looks at the entry itself: a folder is refused, but a symbolic link to a folder is
    // removed like a file.
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(p.c_str()) != 0) return platform::FailWithErrno();
    return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string target = PathOf(to);
    // rename replaces an existing target file in one step. It does not cross file systems; that
    // failure (EXDEV) comes out as ERROR_GEN_FAILURE.
    if (rename(PathOf(from).c_str(), target.c_str()) != 0) return platform::FailWithErrno();
    // Make the new name itself durable: the folder's entry is written out too.
    size_t slash = target.find_last_of('/');
    // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The move has already happened at this point, so a failure to open or sync the folder does
    // not turn the result into FALSE.
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string full = PathOf(pattern);
    size_t slash = full.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
    // fnmatch would take the dot literally and leave out names without one.
    if (mask == "*.*") mask = "*";

    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<std::string, WIN32_FIND_DATAW>> found;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Without FNM_PERIOD "*" also matches names that begin with a dot, among them the files
        // CreateTempFileW makes.
        if (name == "." || name == ".." || fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        bool clean = true;
        std::u16string wide = platform::WideFromUtf8(name, &clean);
        if (!clean) continue;  // a name the program could not open again
        WIN32_FIND_DATAW entry{};
        // A name too long for the field is left out rather than cut, since a cut name would refer
        // to another file or none.
        if (!CopyWide(wide, entry.cFileName, MAX_PATH)) continue;
        struct stat st {};
        // Flag 0 follows symbolic links, so a link is listed with its target's type and size.
        // Dangling links, and files deleted since readdir, are skipped.
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
        entry.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        // st_ctim is the time of the last status change; POSIX stat has no creation time.
        entry.ftCreationTime = FileTimeOf(st.st_ctim);
        entry.ftLastAccessTime = FileTimeOf(st.st_atim);
        entry.ftLastWriteTime = FileTimeOf(st.st_mtim);
        unsigned long long size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
        // A file of 5368709120 bytes gives the high half 1 and the low half 1073741824.
        entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        entry.nFileSizeLow = static_cast<DWORD>(size);
        found.emplace_back(std::move(name), entry);
    }
    closedir(dir);
    // No match is a failure without a handle, so the caller has nothing to close.
    if (found.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // Names compare by their UTF-8 bytes, so "B" comes before "a" although matching ignores case.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto listing = std::make_shared<Listing>();
    for (auto& f : found) listing->entries.push_back(f.second);
    *data = listing->entries[0];
    // Entry 0 has just gone to the caller.
    listing->next = 1;
    return platform::handles::Add(std::move(listing));
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    auto listing = platform::handles::FindAs<Listing>(find);
    if (!listing || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The position stays at the end, so further calls keep giving ERROR_NO_MORE_FILES until the
    // handle is closed.
    if (listing->next >= listing->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = listing->entries[listing->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // The type is checked first so that a handle of another kind, such as a connection, stays in
    // the table. Remove can still fail if another thread closes the handle in between.
    if (!platform::handles::FindAs<Listing>(find) || !platform::handles::Remove(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FILE* _wfopen(LPCWSTR path, LPCWSTR mode) {
    if (!path || !mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FILE* file = std::fopen(PathOf(path).c_str(), PathOf(mode).c_str());
    if (!file) SetLastError(platform::ErrorFromErrno(errno));
    return file;
}

// On success the caller owns the open file and must close it, then move or delete it under the
// name in tempPath, which needs room for MAX_PATH characters.
FILE* CreateTempFileW(LPCWSTR folder, LPCWSTR prefix, BOOL ownerOnly, LPWSTR tempPath) {
    if (!folder || !tempPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so no lock is needed.
    thread_local std::mt19937 random{std::random_device{}()};
    // Folder "/data" and prefix "msg" lead to names like "/data/.msg.k3x9q0ab.tmp".
    std::string base = PathOf(folder) + "/." + PathOf(prefix ? prefix : u"tmp") + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = base;
        // The subtraction leaves out the string's closing zero, so the index runs from 0 to 35.
        for (int i = 0; i < 8; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
        path += ".tmp";
        // O_EXCL makes the check for an existing name and the creation one step, so no file is
        // ever taken over. The umask still applies: 0666 under umask 022 becomes 0644.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0) {
            // Only a name already taken is worth another try; other errors would come back with a
            // new name too.
            if (errno == EEXIST) continue;
            SetLastError(platform::ErrorFromErrno(errno));
            return nullptr;
        }
        FILE* file = fdopen(fd, "wb");
        if (!file || !CopyWide(platform::WideFromUtf8(path), tempPath, MAX_PATH)) {
            // fclose also closes the descriptor, so close is called only when fdopen gave no
            // stream. The unlink then leaves no stray file behind.
            if (file)
                std::fclose(file);
            else
                close(fd);
            unlink(path.c_str());
            SetLastError(file ? ERROR_FILENAME_EXCED_RANGE : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return file;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return nullptr;
}

BOOL FlushFileToDisk(FILE* file) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The order matters: fflush hands the stream's buffer to the kernel, and only then can fsync
    // bring those bytes to the disk.
    if (std::fflush(file) != 0 || std::ferror(file) || fsync(fileno(file)) != 0) return platform::FailWithErrno();
    return TRUE;
}

BOOL WriteFileBytes(FILE* file, const void* data, DWORD length, DWORD* written) {
    return WriteFileGathered(file, data, length, nullptr, 0, written);
}

// Writes head and then tail past the stream's buffer, straight to the descriptor. On failure
// `written` tells how many bytes went out before it.
BOOL WriteFileGathered(FILE* file, const void* head, DWORD headLength, const void* tail, DWORD tailLength,
                       DWORD* written) {
    if (written) *written = 0;
    if (!file || (!head && headLength > 0) || (!tail && tailLength > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Bytes still buffered from earlier stdio writes must reach the file first, or they would land
    // after these pieces.
    if (std::fflush(file) != 0) return platform::FailWithErrno();
    // The fault stand-in cuts a piece as it would cut the write of that piece alone; the
    // pieces after a cut one are not written.
    iovec pieces[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(tail), tailLength}};
    bool cut = false;
    for (iovec& piece : pieces) {
        if (cut) {
            piece.iov_len = 0;
        } else if (piece.iov_len > 0 && platform::faults::ShouldFail(platform::testing::Fault::ShortWrite)) {
            cut = true;
            // With a head of 10 and a tail of 6, a fault on the head leaves 5 and 0 bytes to
            // write; a piece of one byte shrinks to nothing.
            piece.iov_len = piece.iov_len > 1 ? piece.iov_len / 2 : 0;
        }
    }
    const size_t goal = pieces[0].iov_len + pieces[1].iov_len;
    size_t done = 0;
    int next = 0;  // the first piece not written whole yet
    // writev may take fewer bytes than asked, so the loop continues with the rest.
    while (done < goal) {
        ssize_t n = ::writev(fileno(file), pieces + next, 2 - next);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = static_cast<DWORD>(done);
            // A return of 0 sets no errno; ENOSPC makes it come out as ERROR_DISK_FULL.
            if (n == 0) errno = ENOSPC;
            return platform::FailWithErrno();
        }
        done += static_cast<size_t>(n);
        // With pieces of 4 and 10 bytes and n = 6, the head is used up, 2 bytes remain in `left`,
        // and the tail moves on by 2 with 8 still to write.
        size_t left = static_cast<size_t>(n);
        while (next < 2 && left >= pieces[next].iov_len) left -= pieces[next++].iov_len;
        // After the last byte `next` is 2, past the end of the array.
        if (next < 2) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
    if (written) *written = static_cast<DWORD>(done);
    // The shortened pieces were written whole, yet the call must fail as a full disk would make
    // it.
    if (cut) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

long long GetFileLength(FILE* file) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    struct stat st {};
    // The flush comes first so that the size includes bytes still in the stream's buffer.
    if (std::fflush(file) != 0 || fstat(fileno(file), &st) != 0) {
        platform::FailWithErrno();
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

// Acts on the descriptor without flushing the stream, so a caller with buffered bytes has to flush
// first. A length beyond the end extends the file with zeros, and the file position does not move.
BOOL TruncateFile(FILE* file, long long length) {
    if (!file || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    while (ftruncate(fileno(file), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return platform::FailWithErrno();
    }
    return TRUE;
}
