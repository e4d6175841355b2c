// Mutexes, and the named mutex that tells one copy of the program from another.
//
// A named mutex is a lock file "<name>.lock" in the program's data folder
// (<application data>/Mobiczat), held with flock for as long as a handle to it is open in
// the process that got it first. A later CreateMutexW of the same name, in this process or
// in another one using the same data folder, gets a handle with ERROR_ALREADY_EXISTS. A
// second data folder is a second user, with locks of its own.
//
// The copy that holds the lock also listens on a Unix socket "<name>.sock" beside it. A
// second copy connects and sends one byte asking the first to come forward; the first calls
// the registered bring-forward handler (on the listener's thread) and answers whether it had
// one. Both files are the user's own (the data folder is private); the lock is given up, and
// the socket removed, when the holder closes its last handle or ends. A program that ends
// before it really began (its terminal could not be set up) takes both files away
// (GiveUpNamedMutexes); the lock file is only removed while it is locked, and a copy that
// locks a file checks that it is still the one the name leads to, so no two copies ever hold
// the name.
//
// Names become file names with every character outside [A-Za-z0-9._-] replaced by "_", so
// no name can reach outside the data folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/instance.h"
#include "platform/sys/appdata_internal.h"
#include "platform/sys/errors_internal.h"
#include "platform/sys/handles_internal.h"
#include "platform/system.h"
#include "platform/unicode.h"

namespace {

constexpr char kDataFolderName[] = "Mobiczat";
constexpr char kAskForward = 'F';
constexpr char kBroughtForward = 'K';
constexpr char kNoWindow = 'N';

// A mutex for WaitForSingleObject and ReleaseMutex: owned by one thread at a time, which may
// take it again (as many releases as waits).
struct MutexObject : platform::handles::Object {
    std::mutex lock;
    std::condition_variable released;
    DWORD owner = 0;
    unsigned depth = 0;

    DWORD Wait(DWORD milliseconds) override {
        DWORD me = GetCurrentThreadId();
        std::unique_lock held(lock);
        auto free = [&] { return depth == 0 || owner == me; };
        if (milliseconds == INFINITE) {
            released.wait(held, free);
        } else if (!released.wait_for(held, std::chrono::milliseconds(milliseconds), free)) {
            return WAIT_TIMEOUT;
        }
        owner = me;
        ++depth;
        return WAIT_OBJECT_0;
    }
    bool Release() {
        std::lock_guard held(lock);
        if (depth == 0 || owner != GetCurrentThreadId()) return false;
        if (--depth == 0) owner = 0;
        released.notify_one();
        return true;
    }
};

// Never destroyed: the listener thread may still answer while the program ends.
struct Handler {
    std::mutex lock;
    std::function<void()> bringForward;
};
Handler& TheHandler() {
    static Handler* h = new Handler;
    return *h;
}

bool CallBringForwardHandler() {
    std::function<void()> handler;
    {
        std::lock_guard held(TheHandler().lock);
        handler = TheHandler().bringForward;
    }
    if (!handler) return false;
    handler();
    return true;
}

std::string FileNameOf(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        out += plain ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

struct NamedPaths {
    std::string folder;
    std::string lock;
    std::string socket;
    std::string key;
};

NamedPaths PathsFor(LPCWSTR name) {
    NamedPaths p;
    p.folder = platform::files::AppDataFolder() + "/" + kDataFolderName;
    std::string base = FileNameOf(platform::Utf8FromWide(name));
    p.lock = p.folder + "/" + base + ".lock";
    p.socket = p.folder + "/" + base + ".sock";
    p.key = p.lock;
    return p;
}

// A Unix socket address for a path of any length: a path too long for sun_path is reached
// through the folder's descriptor under /proc/self/fd. folderFd is set (to close later)
// when that is needed.
bool SocketAddress(const std::string& path, sockaddr_un* address, int* folderFd) {
    *folderFd = -1;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string usable = path;
    if (usable.size() >= sizeof address->sun_path) {
        size_t slash = path.find_last_of('/');
        *folderFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*folderFd < 0) return false;
        usable = "/proc/self/fd/" + std::to_string(*folderFd) + path.substr(slash);
        if (usable.size() >= sizeof address->sun_path) return false;
    }
    std::memcpy(address->sun_path, usable.c_str(), usable.size());
    return true;
}

// The named mutex held by this process: the lock file's descriptor (-1 when another process
// had the name first) and, for the holder, the listening socket and its thread.
struct NamedMutex : MutexObject {
    NamedPaths paths;
    int lockFd = -1;
    int listenFd = -1;
    std::thread listener;

    ~NamedMutex() override { GiveUp(false); }

    // Stops listening and removes the socket; with removeLock, the lock file goes too, while
    // it is still locked. Then the lock is given up.
    void GiveUp(bool removeLock) {
        if (listenFd >= 0) {
            shutdown(listenFd, SHUT_RDWR);  // wakes accept
            if (listener.joinable()) listener.join();
            close(listenFd);
            unlink(paths.socket.c_str());
            listenFd = -1;
        }
        if (lockFd >= 0) {
            if (removeLock) unlink(paths.lock.c_str());
            close(lockFd);  // gives the lock up
            lockFd = -1;
        }
    }

    void Listen() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        int folderFd = -1;
        unlink(paths.socket.c_str());  // a socket left by a copy that ended: the lock is ours now
        bool bound = SocketAddress(paths.socket, &address, &folderFd) &&
                     bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (folderFd >= 0) close(folderFd);
        if (!bound || chmod(paths.socket.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
            close(fd);
            return;
        }
        listenFd = fd;
        listener = std::thread([fd] {
            for (;;) {
                int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;  // shut down
                }
                timeval limit{2, 0};
                setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                char request = 0;
                if (recv(peer, &request, 1, 0) == 1 && request == kAskForward) {
                    char answer = CallBringForwardHandler() ? kBroughtForward : kNoWindow;
                    send(peer, &answer, 1, MSG_NOSIGNAL);
                }
                close(peer);
            }
        });
    }
};

// The named mutexes this process holds, by lock file. Never destroyed, like the handles.
struct Named {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<NamedMutex>> held;
    bool givenUp = false;  // GiveUpNamedMutexes ran: no name is taken any more
};
Named& TheNamed() {
    static Named* n = new Named;
    return *n;
}

// The locked descriptor is the file the path names (not one removed meanwhile).
bool StillTheNamedFile(int fd, const std::string& path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

std::shared_ptr<NamedMutex> HeldHere(const std::string& key) {
    auto it = TheNamed().held.find(key);
    return it == TheNamed().held.end() ? nullptr : it->second.lock();
}

// The other copy this process met, for the line the second copy leaves on standard error.
struct Meeting {
    std::mutex lock;
    bool met = false;
    std::string folder;
};
Meeting& TheMeeting() {
    static Meeting* m = new Meeting;
    return *m;
}

}  // namespace

HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name) {
    if (!name) {
        auto mutex = std::make_shared<MutexObject>();
        if (initialOwner) mutex->Wait(INFINITE);
        SetLastError(ERROR_SUCCESS);
        return platform::handles::Add(std::move(mutex));
    }
    NamedPaths paths = PathsFor(name);
    std::lock_guard held(TheNamed().lock);
    if (auto existing = HeldHere(paths.key)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return platform::handles::Add(std::move(existing));
    }
    platform::files::MakePrivateFolders(paths.folder);
    // The data folder holds the password and every conversation: one that an older version
    // or a person left open to others is made the owner's alone again.
    struct stat folder {};
    if (stat(paths.folder.c_str(), &folder) == 0 && folder.st_uid == geteuid() && (folder.st_mode & 077))
        chmod(paths.folder.c_str(), folder.st_mode & 0700);
    if (TheNamed().givenUp) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int fd = -1;
    bool locked = false;
    int lockError = 0;
    // A lock file removed by its holder between our open and our lock is no longer the name:
    // open the one the name leads to now.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastError(platform::ErrorFromErrno(errno));
            return nullptr;
        }
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        lockError = locked ? 0 : errno;
        if (locked && !StillTheNamedFile(fd, paths.lock)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto mutex = std::make_shared<NamedMutex>();
    mutex->paths = paths;
    DWORD result = ERROR_SUCCESS;
    if (locked) {
        mutex->lockFd = fd;
        mutex->Listen();
        TheNamed().held[paths.key] = mutex;
    } else {
        close(fd);
        if (lockError != EWOULDBLOCK) {
            SetLastError(platform::ErrorFromErrno(lockError));
            return nullptr;
        }
        result = ERROR_ALREADY_EXISTS;
        std::lock_guard met(TheMeeting().lock);
        TheMeeting().folder = paths.folder;
        TheMeeting().met = true;
    }
    if (initialOwner) mutex->Wait(INFINITE);
    HANDLE handle = platform::handles::Add(std::move(mutex));
    SetLastError(result);
    return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = platform::handles::FindAs<MutexObject>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

namespace platform::instance {

bool OtherCopyRunning(LPCWSTR className) {
    if (!className) return false;
    NamedPaths paths = PathsFor(className);
    {
        std::lock_guard held(TheNamed().lock);
        if (HeldHere(paths.key)) return false;  // the lock is ours: we are the first copy
    }
    int fd = open(paths.lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also gives up the lock if we just took it
    return held;
}

bool BringOtherCopyForward(LPCWSTR className) {
    if (!className) return false;
    NamedPaths paths = PathsFor(className);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    int folderFd = -1;
    bool connected = SocketAddress(paths.socket, &address, &folderFd) &&
                     connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (folderFd >= 0) close(folderFd);
    char answer = 0;
    if (connected) {
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (send(fd, &kAskForward, 1, MSG_NOSIGNAL) != 1 || recv(fd, &answer, 1, 0) != 1) answer = 0;
    }
    close(fd);
    return answer == kBroughtForward;
}

bool MetAnotherCopy(std::string* dataFolder) {
    std::lock_guard held(TheMeeting().lock);
    if (dataFolder) *dataFolder = TheMeeting().folder;
    return TheMeeting().met;
}

void GiveUpNamedMutexes() {
    std::lock_guard held(TheNamed().lock);
    TheNamed().givenUp = true;
    for (auto& [key, weak] : TheNamed().held)
        if (auto mutex = weak.lock()) mutex->GiveUp(true);
    TheNamed().held.clear();
}

void SetBringForwardHandler(std::function<void()> handler) {
    std::lock_guard held(TheHandler().lock);
    TheHandler().bringForward = std::move(handler);
}

}  // namespace platform::instance
