// Windows Sockets 1.1 of the stand-in. A SOCKET is the POSIX descriptor's number; the POSIX
// calls themselves live in winsock_posix.cpp. Errors become the WSAE* codes the program
// knows and are the thread's last error (WSAGetLastError is GetLastError, as on the device).
//
// Blocking sends send every byte or fail, as Winsock does; a send of a non-blocking socket
// may be partial. A recv or send that runs out of its SO_RCVTIMEO/SO_SNDTIMEO time fails with
// WSAETIMEDOUT, and one on a non-blocking socket with nothing to do with WSAEWOULDBLOCK.
// Tests can fail the Nth socket, connect, send or recv call, or cut a send short.
//
// closesocket may come while another thread is blocked in recv or send on the socket (the
// connection-loss handling does exactly that). It shuts the socket down, which wakes that
// thread, and the descriptor is closed when the last call in progress on it has returned:
// until then its number cannot be given to a new file, so the woken thread never reaches
// someone else's descriptor. Calls made after closesocket fail with WSAENOTSOCK.
#include "platform/winsock.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sys/sockets_posix_internal.h"
#include "platform/system.h"
#include "platform/testing/faults_internal.h"

namespace {

namespace ps = platform::sockets;
using platform::testing::Fault;

std::atomic<int> startups{0};

int WinsockError(int error) {
    switch (error) {
        case EINTR: return WSAEINTR;
        case EBADF: return WSAENOTSOCK;
        case EACCES: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        case EAGAIN: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EMSGSIZE: return WSAEMSGSIZE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE: return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH:
        case EHOSTDOWN: return WSAEHOSTUNREACH;
        default: return WSAEINVAL;
    }
}

int Fail(int wsaError) {
    SetLastError(static_cast<DWORD>(wsaError));
    return SOCKET_ERROR;
}

// A failed transfer: a timeout of a blocking socket is WSAETIMEDOUT rather than "would block".
int FailTransfer(int fd, int error) {
    if ((error == EAGAIN || error == EWOULDBLOCK) && !ps::IsNonBlocking(fd)) return Fail(WSAETIMEDOUT);
    return Fail(WinsockError(error));
}

int Fd(SOCKET s) {
    return s < 0 || s > INT_MAX ? -1 : static_cast<int>(s);
}

// The calls in progress on each descriptor, and whether closesocket is waiting for them.
struct InUse {
    int calls = 0;
    bool closing = false;
};
struct Descriptors {
    std::mutex lock;
    std::unordered_map<int, InUse> inUse;
};
Descriptors& Table() {
    static Descriptors* table = new Descriptors;  // used by threads that outlive exit handlers
    return *table;
}

bool Closing(int fd) {
    Descriptors& t = Table();
    std::lock_guard held(t.lock);
    auto it = t.inUse.find(fd);
    return it != t.inUse.end() && it->second.closing;
}

bool Valid(SOCKET s) {
    return ps::IsSocket(Fd(s)) && !Closing(Fd(s));
}

// Marks a call in progress on a socket for its whole duration; false (WSAENOTSOCK set)
// when the socket is not there or is being closed. A call that the kernel itself refuses on
// anything but a socket (recv and send: ENOTSOCK, or EBADF for a closed descriptor, both
// WSAENOTSOCK) needs no look at the descriptor first, which a flood of packets would pay
// twice a packet.
class Using {
public:
    explicit Using(SOCKET s, bool kernelChecksSocket = false) : fd_(Fd(s)) {
        Descriptors& t = Table();
        std::lock_guard held(t.lock);
        if (fd_ < 0 || (!kernelChecksSocket && !ps::IsSocket(fd_))) return;
        InUse& use = t.inUse[fd_];
        if (use.closing) return;
        ++use.calls;
        ok_ = true;
    }
    ~Using() {
        if (!ok_) return;
        Descriptors& t = Table();
        std::lock_guard held(t.lock);
        InUse& use = t.inUse[fd_];
        if (--use.calls > 0) return;
        if (use.closing) {
            int ignored = 0;
            ps::Close(fd_, &ignored);
        }
        t.inUse.erase(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

template <class T>
T Swap(T v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    return static_cast<T>(__builtin_bswap32(v));
}

// The per-thread answer of gethostbyname, as the device keeps one per thread.
struct HostAnswer {
    hostent entry{};
    std::string name;
    std::vector<ULONG> addresses;
    std::vector<char*> addressList;
    char* noAliases[1] = {nullptr};
};

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
    BYTE major = static_cast<BYTE>(version & 0xFF), minor = static_cast<BYTE>(version >> 8);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : version;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strncpy(data->szDescription, "Mobiczat stand-in sockets over POSIX", sizeof data->szDescription - 1);
    std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
    data->iMaxSockets = 1024;
    data->iMaxUdpDg = 65467;
    ++startups;
    return 0;
}

int WSACleanup() {
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {}
    if (n <= 0) return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

SOCKET socket(int af, int type, int protocol) {
    if (af != AF_INET) return static_cast<SOCKET>(Fail(WSAEAFNOSUPPORT));
    if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP))
        return static_cast<SOCKET>(Fail(WSAEPROTONOSUPPORT));
    if (platform::faults::ShouldFail(Fault::Socket)) return static_cast<SOCKET>(Fail(WSAEMFILE));
    int error = 0;
    int fd = ps::CreateTcp(&error);
    if (fd < 0) return static_cast<SOCKET>(Fail(WinsockError(error)));
    return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* name, int nameLen) {
    Using use(s);
    if (!use.ok()) return Fail(WSAENOTSOCK);
    if (!name || nameLen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    const auto* to = reinterpret_cast<const sockaddr_in*>(name);
    if (to->sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
    if (platform::faults::ShouldFail(Fault::Connect)) return Fail(WSAECONNREFUSED);
    int error = 0;
    if (ps::Connect(Fd(s), to->sin_addr.s_addr, to->sin_port, &error) != 0) {
        if (error == EAGAIN && !ps::IsNonBlocking(Fd(s))) return Fail(WSAETIMEDOUT);  // SO_SNDTIMEO ran out
        return Fail(WinsockError(error));
    }
    return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
    Using use(s, true);
    if (!use.ok()) return Fail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    bool fail = platform::faults::ShouldFail(Fault::Send);
    bool cut = platform::faults::ShouldFail(Fault::ShortSend);
    if (fail) return Fail(WSAECONNRESET);
    int fd = Fd(s);
    size_t wanted = cut ? static_cast<size_t>(len) / 2 : static_cast<size_t>(len);
    bool blocking = !ps::IsNonBlocking(fd);
    size_t sent = 0;
    do {
        int error = 0;
        long n = ps::Send(fd, buf + sent, wanted - sent, flags, &error);
        if (n < 0) {
            if (sent > 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;  // the part that went out counts
            return FailTransfer(fd, error);
        }
        sent += static_cast<size_t>(n);
    } while (blocking && sent < wanted);
    return static_cast<int>(sent);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    Using use(s, true);
    if (!use.ok()) return Fail(WSAENOTSOCK);
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    if (platform::faults::ShouldFail(Fault::Recv)) return Fail(WSAECONNRESET);
    int error = 0;
    long n = ps::Receive(Fd(s), buf, static_cast<size_t>(len), flags, &error);
    if (n < 0) return FailTransfer(Fd(s), error);
    return static_cast<int>(n);
}

int closesocket(SOCKET s) {
    int fd = Fd(s);
    Descriptors& t = Table();
    std::lock_guard held(t.lock);
    if (!ps::IsSocket(fd)) return Fail(WSAENOTSOCK);
    auto it = t.inUse.find(fd);
    if (it == t.inUse.end()) {
        int error = 0;
        if (ps::Close(fd, &error) != 0) return Fail(WinsockError(error));
        return 0;
    }
    if (it->second.closing) return Fail(WSAENOTSOCK);
    it->second.closing = true;
    int ignored = 0;
    ps::ShutDown(fd, 2, &ignored);  // the last call in progress closes it
    return 0;
}

int shutdown(SOCKET s, int how) {
    if (!Valid(s)) return Fail(WSAENOTSOCK);
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
    int error = 0;
    if (ps::ShutDown(Fd(s), how, &error) != 0) return Fail(WinsockError(error));  // SD_* are SHUT_*
    return 0;
}

int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen) {
    if (!Valid(s)) return Fail(WSAENOTSOCK);
    ps::Option option;
    if (level == SOL_SOCKET && optName == SO_RCVTIMEO) {
        option = ps::Option::ReceiveTimeout;
    } else if (level == SOL_SOCKET && optName == SO_SNDTIMEO) {
        option = ps::Option::SendTimeout;
    } else if (level == SOL_SOCKET && optName == SO_REUSEADDR) {
        option = ps::Option::ReuseAddress;
    } else if (level == SOL_SOCKET && optName == SO_KEEPALIVE) {
        option = ps::Option::KeepAlive;
    } else if (level == IPPROTO_TCP && optName == TCP_NODELAY) {
        option = ps::Option::NoDelay;
    } else {
        return Fail(WSAENOPROTOOPT);
    }
    unsigned long value = 0;
    if (!optVal) return Fail(WSAEFAULT);
    if (optLen >= static_cast<int>(sizeof(DWORD))) {
        DWORD v;
        std::memcpy(&v, optVal, sizeof v);
        value = v;
    } else if (optLen >= 1 && option != ps::Option::ReceiveTimeout && option != ps::Option::SendTimeout) {
        value = static_cast<unsigned char>(optVal[0]);  // a BOOL given as one byte
    } else {
        return Fail(WSAEFAULT);
    }
    int error = 0;
    if (ps::SetOption(Fd(s), option, value, &error) != 0) return Fail(WinsockError(error));
    return 0;
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* arg) {
    if (!Valid(s)) return Fail(WSAENOTSOCK);
    if (!arg) return Fail(WSAEFAULT);
    int error = 0;
    if (static_cast<ULONG>(cmd) == static_cast<ULONG>(FIONBIO)) {
        if (ps::SetNonBlocking(Fd(s), *arg != 0, &error) != 0) return Fail(WinsockError(error));
        return 0;
    }
    if (static_cast<ULONG>(cmd) == static_cast<ULONG>(FIONREAD)) {
        unsigned long count = 0;
        if (ps::BytesAvailable(Fd(s), &count, &error) != 0) return Fail(WinsockError(error));
        *arg = static_cast<ULONG>(count);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int WinsockSelect(int, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, const timeval* timeout) {
    int highest = -1;
    for (fd_set* set : {readFds, writeFds, exceptFds}) {
        if (!set) continue;
        for (int fd = 0; fd < FD_SETSIZE; ++fd) {
            if (!FD_ISSET(fd, set)) continue;
            if (!ps::IsSocket(fd)) return Fail(WSAENOTSOCK);
            if (fd > highest) highest = fd;
        }
    }
    if (highest < 0 && !timeout) return Fail(WSAEINVAL);  // nothing to wait for, for ever
    timeval limit{};
    if (timeout) limit = *timeout;
    int error = 0;
    int n = ps::Select(highest + 1, readFds, writeFds, exceptFds, timeout ? &limit : nullptr, &error);
    if (n < 0) return Fail(WinsockError(error));
    return n;
}

hostent* gethostbyname(const char* name) {
    thread_local HostAnswer answer;
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    std::vector<uint32_t> found;
    std::string canonical;
    switch (ps::Resolve(name, &found, &canonical)) {
        case ps::Lookup::Found: break;
        case ps::Lookup::NotFound: SetLastError(WSAHOST_NOT_FOUND); return nullptr;
        case ps::Lookup::TryAgain: SetLastError(WSATRY_AGAIN); return nullptr;
        case ps::Lookup::Failed: SetLastError(WSANO_RECOVERY); return nullptr;
    }
    answer.name = canonical;
    answer.addresses.assign(found.begin(), found.end());
    answer.addressList.clear();
    for (ULONG& a : answer.addresses) answer.addressList.push_back(reinterpret_cast<char*>(&a));
    answer.addressList.push_back(nullptr);
    answer.entry.h_name = answer.name.data();
    answer.entry.h_aliases = answer.noAliases;
    answer.entry.h_addrtype = AF_INET;
    answer.entry.h_length = 4;
    answer.entry.h_addr_list = answer.addressList.data();
    return &answer.entry;
}

// The dotted forms of inet_addr: "a.b.c.d", "a.b.c" (c 16 bits), "a.b" (b 24 bits) and "a",
// each part decimal, octal (leading 0) or hexadecimal (0x). Anything else is INADDR_NONE.
ULONG inet_addr(const char* text) {
    if (!text || !*text) return INADDR_NONE;
    unsigned long long parts[4];
    int count = 0;
    const char* p = text;
    for (;;) {
        if (count == 4) return INADDR_NONE;
        int base = 10;
        if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (*p == '0' && p[1] >= '0' && p[1] <= '9') {
            base = 8;
            ++p;
        }
        unsigned long long v = 0;
        int digits = 0;
        for (;; ++p, ++digits) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (base == 16 && *p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (base == 16 && *p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            if (d >= base) return INADDR_NONE;
            v = v * base + d;
            if (v > 0xFFFFFFFFULL) return INADDR_NONE;
        }
        if (digits == 0 && base != 8) return INADDR_NONE;
        parts[count++] = v;
        if (*p == '.') {
            ++p;
            continue;
        }
        if (*p != 0) return INADDR_NONE;
        break;
    }
    unsigned long long host = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF) return INADDR_NONE;
        host |= parts[i] << (24 - 8 * i);
    }
    unsigned long long lastLimit = count == 1   ? 0xFFFFFFFFULL
                                   : count == 2 ? 0xFFFFFFULL
                                   : count == 3 ? 0xFFFFULL
                                                : 0xFFULL;
    if (parts[count - 1] > lastLimit) return INADDR_NONE;
    host |= parts[count - 1];
    return htonl(static_cast<ULONG>(host));
}

USHORT htons(USHORT v) {
    return Swap(v);
}
USHORT ntohs(USHORT v) {
    return Swap(v);
}
ULONG htonl(ULONG v) {
    return Swap(v);
}
ULONG ntohl(ULONG v) {
    return Swap(v);
}
