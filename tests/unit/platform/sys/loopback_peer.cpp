/*
 * Opens real loopback TCP sockets with plain POSIX calls for tests to connect to. Listen gives a
 * listening descriptor and its port, Accept turns a waiting connection into a second descriptor,
 * and Read and Write move bytes over that one. The caller owns both descriptors and ends each with
 * Close.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace peer {

int Listen(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int Accept(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t ClosedPort() {
    uint16_t port = 0;
    int fd = Listen(&port);
    close(fd);
    return port;
}

std::string Read(int fd, size_t n) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // The 10 s wait starts afresh for each chunk; a timeout or the end of the stream returns
        // what has arrived so far.
        if (poll(&p, 1, 10000) != 1) break;
        char buffer[4096];
        ssize_t got = read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

bool Write(int fd, const std::string& data) {
    return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

void Close(int fd) {
    close(fd);
}

bool ThreadIsBlocked(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold ")" or blanks, so the last ")"
    // is sought: in "7 (a) b) S 1" the state follows it after one blank.
    size_t paren = all.rfind(')');
    return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'S';
}

}  // namespace peer
