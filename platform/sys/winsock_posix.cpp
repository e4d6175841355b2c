// The POSIX calls behind the stand-in's Winsock layer (see platform/sys/sockets_posix_internal.h).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/sockets_posix_internal.h"

namespace platform::sockets {
namespace {

// Reads errno, so it has to run straight after the failing call, before anything else can change
// it. On success the callers leave *error untouched, so it means something only after a -1.
int Fail(int* error) {
    *error = errno;
    return -1;
}

}  // namespace

int CreateTcp(int* error) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started by exec.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? Fail(error) : fd;
}

int Connect(int fd, uint32_t address, uint16_t port, int* error) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address arrive in network byte order and are stored unswapped; Resolve hands out
    // addresses in that same order.
    to.sin_port = port;
    to.sin_addr.s_addr = address;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : Fail(error);
}

long Send(int fd, const void* data, size_t length, int flags, int* error) {
    long n;
    do {
        // Flags other than these two are dropped. MSG_NOSIGNAL turns a write to a closed
        // connection into EPIPE; without it SIGPIPE would by default end the process. The count
        // may be less than length, and looping over the rest is the caller's job.
        n = send(fd, data, length, (flags & (MSG_OOB | MSG_DONTROUTE)) | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? Fail(error) : n;
}

long Receive(int fd, void* data, size_t length, int flags, int* error) {
    long n;
    do {
        n = recv(fd, data, length, flags & (MSG_OOB | MSG_PEEK));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? Fail(error) : n;
}

int ShutDown(int fd, int how, int* error) {
    return shutdown(fd, how) == 0 ? 0 : Fail(error);
}

int Close(int fd, int* error) {
    shutdown(fd, SHUT_RDWR);  // wakes a thread blocked in recv on this socket
    return close(fd) == 0 ? 0 : Fail(error);
}

// A closed or negative descriptor gives false, just as an ordinary file or a pipe does.
bool IsSocket(int fd) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A descriptor whose flags cannot be read counts as blocking.
bool IsNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

int SetNonBlocking(int fd, bool on, int* error) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return Fail(error);
    // F_SETFL replaces the status flags as a set, so the current ones are read first and only
    // O_NONBLOCK changes.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : Fail(error);
}

int BytesAvailable(int fd, unsigned long* count, int* error) {
    // FIONREAD writes an int, so it needs a variable of that size rather than the wider *count.
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return Fail(error);
    *count = static_cast<unsigned long>(n);
    return 0;
}

int SetOption(int fd, Option option, unsigned long value, int* error) {
    int rc;
    if (option == Option::ReceiveTimeout || option == Option::SendTimeout) {
        timeval limit{};
        // The value is in milliseconds: 1500 becomes 1 s and 500000 µs. Zero means no timeout, so
        // calls wait without limit.
        limit.tv_sec = static_cast<time_t>(value / 1000);
        limit.tv_usec = static_cast<suseconds_t>((value % 1000) * 1000);
        rc = setsockopt(fd, SOL_SOCKET, option == Option::ReceiveTimeout ? SO_RCVTIMEO : SO_SNDTIMEO, &limit,
                        sizeof limit);
    } else {
        int on = value != 0;
        int level = option == Option::NoDelay ? IPPROTO_TCP : SOL_SOCKET;
        // Whatever is not NoDelay or KeepAlive ends up as SO_REUSEADDR, so a new Option needs its
        // own case here.
        int name = option == Option::NoDelay ? TCP_NODELAY : option == Option::KeepAlive ? SO_KEEPALIVE : SO_REUSEADDR;
        rc = setsockopt(fd, level, name, &on, sizeof on);
    }
    return rc == 0 ? 0 : Fail(error);
}

int Select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout, int* error) {
    // The sets are overwritten with the ready descriptors, and Linux also writes the time left
    // into timeout. A signal is not retried here but comes back as EINTR.
    int rc = select(nfds, readFds, writeFds, exceptFds, timeout);
    return rc < 0 ? Fail(error) : rc;
}

Lookup Resolve(const char* name, std::vector<uint32_t>* addresses, std::string* canonicalName) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAMILY) return Lookup::NotFound;
        if (rc == EAI_AGAIN) return Lookup::TryAgain;
        return Lookup::Failed;
    }
    *canonicalName = found->ai_canonname ? found->ai_canonname : name;
    for (addrinfo* a = found; a; a = a->ai_next) {
        uint32_t address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // Repeated addresses are skipped and the resolver's order is kept. New ones are appended,
        // so the caller passes an empty vector.
        for (uint32_t known : *addresses) seen = seen || known == address;
        if (!seen) addresses->push_back(address);
    }
    freeaddrinfo(found);
    return addresses->empty() ? Lookup::NotFound : Lookup::Found;
}

}  // namespace platform::sockets
