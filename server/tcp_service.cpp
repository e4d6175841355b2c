// Listening socket, accept thread and per-connection threads; bounded blocking reads and
// writes. See tcp_service.h for the model.
#include "tcp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace ggserver::net {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Waits until fd is readable. Returns false on timeout.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // let the read report the error
    }
}

}  // namespace

Endpoint parseEndpoint(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw std::invalid_argument("expected ADDRESS:PORT, got \"" + text + "\"");
    Endpoint e;
    e.address = text.substr(0, colon);
    in_addr probe{};
    if (::inet_pton(AF_INET, e.address.c_str(), &probe) != 1)
        throw std::invalid_argument("not an IPv4 address: \"" + e.address + "\"");
    std::string portText = text.substr(colon + 1);
    unsigned long port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') throw std::invalid_argument("not a port number: \"" + portText + "\"");
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535) throw std::invalid_argument("port out of range: \"" + portText + "\"");
    }
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

int listenBacklog() {
    int backlog = SOMAXCONN;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        int fromKernel = 0;
        if (std::fscanf(f, "%d", &fromKernel) == 1 && fromKernel > backlog) backlog = fromKernel;
        std::fclose(f);
    }
    return backlog;
}

void TcpService::start(const std::string& address, std::uint16_t port, Handler handler, Log log) {
    if (running_) throw std::logic_error("TcpService already started");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        throw std::system_error(EINVAL, std::generic_category(), "bad address " + address);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, listenBacklog()) != 0) {
        int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(),
                                "cannot listen on " + address + ":" + std::to_string(port));
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);

    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        ::close(fd);
        throwErrno("eventfd");
    }
    listenFd_ = fd;
    handler_ = std::move(handler);
    log_ = std::move(log);
    running_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void TcpService::acceptLoop() {
    bool failing = false;
    for (;;) {
        // After a failed accept only the wake-up is watched, for the pause: the waiting peer
        // keeps the listener readable.
        pollfd p[2] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(p, failing ? 1 : 2, failing ? static_cast<int>(kAcceptRetryPause.count()) : -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents) return;
        if (!failing && !(p[1].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!failing && log_) log_(std::string("web: accept failed: ") + std::strerror(errno) + "; retrying");
                failing = true;
            }
            continue;  // otherwise the peer gave up before we took it; keep serving
        }
        if (failing && log_) log_("web: accepting again");
        failing = false;
        // Every write leaves at once as its own segment, so that a payload scripted to come
        // in pieces reaches the peer in those pieces.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::lock_guard lock(mutex_);
        reapFinished();
        if (conns_.size() >= kMaxConnections) {
            ::close(fd);  // a flood: nobody legitimate holds this many
            continue;
        }
        auto& conn = conns_.emplace_back();
        conn.fd = fd;
        Conn* c = &conn;
        conn.thread = std::thread([this, c] {
            handler_(c->fd);
            std::lock_guard lock(mutex_);
            ::close(c->fd);
            c->fd = -1;
            c->done = true;
        });
    }
}

void TcpService::reapFinished() {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->done) {
            it->thread.join();
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpService::stop() {
    if (!running_) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;

    std::list<Conn> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : conns_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        all.splice(all.end(), conns_);
    }
    // The handlers now see their reads fail; joining outside the lock lets them finish.
    for (auto& c : all) c.thread.join();
    running_ = false;
}

ReadResult readExact(int fd, void* buffer, std::size_t n, std::chrono::milliseconds timeout) {
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        if (!waitReadable(fd, timeout)) return ReadResult::timeout;
        ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return ReadResult::closed;
        got += static_cast<std::size_t>(r);
    }
    return ReadResult::ok;
}

long readSome(int fd, void* buffer, std::size_t n, std::chrono::milliseconds timeout) {
    for (;;) {
        if (!waitReadable(fd, timeout)) return -1;
        ssize_t r = ::recv(fd, buffer, n, 0);
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? 0 : static_cast<long>(r);
    }
}

bool writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace ggserver::net
