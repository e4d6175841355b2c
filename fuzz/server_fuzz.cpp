// Fuzz target for the server's sessions: arbitrary sequences of packets of every type, sent to
// a real server (in-process, on a loopback port) before or after a login, with a second user
// logged in beside, to whom messages and notices may go. After each input the session is
// pinged: the server must answer or close the connection within a time limit (no hang), and
// the bystander must still be answered (nobody else's session harmed). The sanitizers catch
// the rest.
//
// Input: a first byte of flags (bit 0: log in as 1001 first, with the right hash for the
// connection's seed; bit 1: 1002 watches 1001), then records of a type selector (an index
// into the table of known types below, or the type itself when past its end), a 16-bit
// little-endian length and that many payload bytes. Each record goes out as one packet.
#include "gg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every type a client of any version may send, and a few it may not.
constexpr std::uint32_t kTypes[] = {0x15, 0x31, 0x83, 0x02, 0x38, 0x08, 0x0b, 0x2d, 0x7d, 0x46, 0x86,
                                    0x59, 0x0d, 0x0e, 0x0f, 0x10, 0x12, 0x77, 0x78, 0x79, 0x7b, 0x7c,
                                    0x14, 0x16, 0x01, 0x03, 0x05, 0x0a, 0x40};
constexpr int kAnswerMs = 2000;

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A blocking loopback connection with time limits on reading.
struct Connection {
    int fd = -1;
    std::uint32_t seed = 0;

    explicit Connection(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // From a loopback address of its own, one after another: the connections the server
        // closes first wait in TIME_WAIT, and one source address would run out of ports.
        static std::uint32_t next = 0;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | (4u << 16) | (++next & 0xFFFF));
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && !connectGoesOn()) {
            std::perror("server_fuzz: connect");
            std::abort();
        }
        std::uint32_t type = 0;
        Bytes payload;
        if (!read(type, payload) || type != 1 || payload.size() != 4) {
            std::fprintf(stderr, "server_fuzz: no welcome\n");
            std::abort();
        }
        seed = get32(payload.data());
    }
    // Closed with a reset: tens of thousands of inputs would use the ephemeral ports up in
    // TIME_WAIT otherwise.
    ~Connection() {
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }

    void send(std::uint32_t type, const std::uint8_t* payload, std::size_t n) {
        Bytes all;
        put32(all, type);
        put32(all, static_cast<std::uint32_t>(n));
        all.insert(all.end(), payload, payload + n);
        for (std::size_t at = 0; at < all.size();) {
            ssize_t put = ::send(fd, all.data() + at, all.size() - at, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return;  // the server closed the connection: what it answered still counts
            at += static_cast<std::size_t>(put);
        }
    }
    // A connect that a signal interrupted goes on by itself: true once it has completed.
    bool connectGoesOn() {
        if (errno != EINTR || !ready(POLLOUT, kAnswerMs)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Waits at most ms for the events. libFuzzer's own timer (-timeout) interrupts poll with
    // its signal every few seconds; the wait goes on for the time that is left.
    bool ready(short events, int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd w{fd, events, 0};
            int got = ::poll(&w, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (got > 0) return true;
            if (got == 0 || errno != EINTR) return false;
        }
    }
    ssize_t receive(void* p, std::size_t n, int flags) {
        ssize_t got;
        do got = ::recv(fd, p, n, flags);
        while (got < 0 && errno == EINTR);
        return got;
    }
    bool exact(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            if (!ready(POLLIN, kAnswerMs)) return false;
            ssize_t got = receive(p, n, 0);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool read(std::uint32_t& type, Bytes& payload) {
        std::uint8_t header[8];
        if (!exact(header, 8)) return false;
        type = get32(header);
        payload.resize(get32(header + 4));
        return payload.empty() || exact(payload.data(), payload.size());
    }
    // Logs in with the 6.0 login; true when accepted.
    bool login(std::uint32_t number, const char* password) {
        Bytes l;
        for (std::uint32_t v : {number, ggserver::loginHash(password, seed), 2u, 0x20u}) put32(l, v);
        l.resize(31, 0);
        send(0x15, l.data(), l.size());
        std::uint32_t type = 0;
        Bytes payload;
        bool got = read(type, payload);
        if (!got || type != 3)
            std::fprintf(stderr, "server_fuzz: login of %u answered %s 0x%x\n", number, got ? "with" : "without", type);
        return got && type == 3;
    }
    // Pings and reads until the pong or (when `mayClose`) the close. False otherwise: a hang,
    // or a session that should have lived.
    bool answers(bool mayClose) {
        send(0x08, nullptr, 0);
        for (;;) {
            if (!ready(POLLIN, kAnswerMs)) {
                std::fprintf(stderr, "server_fuzz: no answer within %d ms\n", kAnswerMs);
                return false;
            }
            std::uint8_t header[8];
            ssize_t got = receive(header, sizeof header, MSG_PEEK);
            std::uint32_t type = 0;
            Bytes payload;
            if (got <= 0 || !read(type, payload)) {
                if (!mayClose) std::fprintf(stderr, "server_fuzz: the bystander was closed\n");
                return mayClose;
            }
            if (type == 0x07) return true;
        }
    }
};

ggserver::Server& server() {
    static auto* s = [] {
        ggserver::Config config;
        config.port = 0;
        config.loginFreeFailures = 1 << 30;  // no pauses: every input is answered at once
        config.maxPendingLogins = 1 << 20;
        auto* created = new ggserver::Server(config);
        created->addAccount({.number = 1001, .password = "ala123"});
        created->addAccount({.number = 1002, .password = "ola456"});
        created->addAccount({.number = 1000, .password = "", .echo = true});
        created->setPresence(2001, 4, "w pracy");
        created->start();
        return created;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ggserver::Server& s = server();
    Connection bystander(s.port());
    if (!bystander.login(1002, "ola456")) std::abort();
    if (data[0] & 2) {
        Bytes list;
        put32(list, 1001);
        list.push_back(3);
        bystander.send(0x10, list.data(), list.size());
    }
    {
        Connection c(s.port());
        if ((data[0] & 1) && !c.login(1001, "ala123")) std::abort();
        std::size_t at = 1;
        while (at + 3 <= size) {
            std::uint8_t selector = data[at];
            std::size_t length = data[at + 1] | std::size_t(data[at + 2]) << 8;
            at += 3;
            length = std::min(length, size - at);
            std::uint32_t type = selector < std::size(kTypes) ? kTypes[selector] : selector;
            c.send(type, data + at, length);
            at += length;
        }
        if (!c.answers(true)) std::abort();  // the server neither answered nor closed
    }
    if (!bystander.answers(false)) std::abort();
    return 0;
}
