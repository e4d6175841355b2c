// The raw web peer of the network tests, over POSIX sockets (kept apart from the program's
// own socket layer, whose names it shares).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_fixture.h"

namespace helpers {

// Port 0 lets the kernel pick a free port, which getsockname then reads back into *port in host
// byte order. On failure the result is -1 and *port keeps the caller's value.
static int Listen(uint16_t* port) {
    int gniazdo = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres = {};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adres.sin_port = 0;
    if (gniazdo < 0 || ::bind(gniazdo, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 ||
        ::listen(gniazdo, 8) != 0) {
        return -1;
    }
    socklen_t dlugosc = sizeof adres;
    ::getsockname(gniazdo, reinterpret_cast<sockaddr*>(&adres), &dlugosc);
    *port = ntohs(adres.sin_port);
    return gniazdo;
}

// The socket is already listening and port_ is set before the thread starts, so a client may
// connect as soon as the constructor returns. The one thread serves connections in turn; the
// others wait in the backlog.
WebPeer::WebPeer(Mode tryb, std::string odpowiedz) : mode_(tryb), answer_(std::move(odpowiedz)) {
    listener_ = Listen(&port_);
    thread_ = std::thread([this] {
        while (!stopping_) {
            // The wait is cut into 50 ms slices so that the loop looks at stopping_ again even
            // when nobody connects.
            pollfd czekaj = {listener_, POLLIN, 0};
            if (::poll(&czekaj, 1, 50) <= 0) {
                continue;
            }
            int gniazdo = ::accept(listener_, nullptr, nullptr);
            if (gniazdo < 0) {
                continue;
            }
            Serve(gniazdo);
        }
    });
}

// The thread must be joined before anything is closed, since until then it may still poll
// listener_ or add to open_.
WebPeer::~WebPeer() {
    stopping_ = true;
    thread_.join();
    for (int gniazdo : open_) {
        ::close(gniazdo);
    }
    ::close(listener_);
}

void WebPeer::Serve(int gniazdo) {
    // The request ends with an empty line; a client that sends less is waited for 2 s.
    std::string zapytanie;
    auto koniecCzasu = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (zapytanie.find("\n\n") == std::string::npos && std::chrono::steady_clock::now() < koniecCzasu) {
        pollfd czekaj = {gniazdo, POLLIN, 0};
        if (::poll(&czekaj, 1, 50) <= 0) {
            continue;
        }
        char bufor[4096];
        ssize_t n = ::recv(gniazdo, bufor, sizeof bufor, 0);
        // A client that closes or fails early ends the reading; what came so far is still
        // recorded.
        if (n <= 0) {
            break;
        }
        zapytanie.append(bufor, static_cast<size_t>(n));
    }
    {
        // The request and the count change under one lock and before any reply, so whoever sees
        // the count in WaitForConnections also finds the text in Requests.
        std::lock_guard<std::mutex> blokada(mutex_);
        requests_.push_back(zapytanie);
        connections_++;
    }
    changed_.notify_all();
    switch (mode_) {
        case Mode::Answer: Answer(gniazdo); break;
        case Mode::Held: {
            // Testing released_ and storing the socket under one lock leaves no gap for Release:
            // the socket is either in open_ before its swap or answered here. The lock is dropped
            // before sending.
            std::unique_lock<std::mutex> blokada(mutex_);
            if (!released_) {
                open_.push_back(gniazdo);
                break;
            }
            blokada.unlock();
            Answer(gniazdo);
            break;
        }
        case Mode::Trickle:
            // One byte every 50 ms: a 22-byte reply such as "HTTP/1.0 200 OK\r\n\r\n*OK" takes
            // about 1.1 s.
            for (size_t i = 0; i < answer_.size() && !stopping_; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // With MSG_NOSIGNAL a client that has hung up gives an error here instead of a
                // SIGPIPE that would end the test process.
                if (::send(gniazdo, answer_.data() + i, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
            }
            ::close(gniazdo);
            break;
        case Mode::Close: ::close(gniazdo); break;
        case Mode::Silent: {
            std::lock_guard<std::mutex> blokada(mutex_);
            open_.push_back(gniazdo);
            break;
        }
    }
}

void WebPeer::Answer(int gniazdo) {
    for (size_t wyslano = 0; wyslano < answer_.size();) {
        ssize_t n = ::send(gniazdo, answer_.data() + wyslano, answer_.size() - wyslano, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        wyslano += static_cast<size_t>(n);
    }
    ::close(gniazdo);
}

void WebPeer::Release() {
    std::vector<int> trzymane;
    {
        std::lock_guard<std::mutex> blokada(mutex_);
        released_ = true;
        // The swap takes the sockets out of open_, so the destructor won't close them a second
        // time, and lets the replies go out without the lock.
        trzymane.swap(open_);
    }
    for (int gniazdo : trzymane) {
        Answer(gniazdo);
    }
}

std::vector<std::string> WebPeer::Requests() const {
    std::lock_guard<std::mutex> blokada(mutex_);
    return requests_;
}

// Counts connections since construction, not since the call, so one that came earlier satisfies it
// at once. Returns false when the limit passes first.
bool WebPeer::WaitForConnections(int n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> blokada(mutex_);
    return changed_.wait_for(blokada, limit, [&] { return connections_ >= n; });
}

// The port is given up again before returning, so a connection to it is refused unless something
// else binds it in the meantime.
uint16_t FreePort() {
    uint16_t port = 0;
    int gniazdo = Listen(&port);
    ::close(gniazdo);
    return port;
}

// The count includes "." and ".." and the descriptor opendir itself holds, so only the difference
// between two calls is meaningful.
int OpenDescriptors() {
    int ile = 0;
    DIR* katalog = ::opendir("/proc/self/fd");
    while (katalog != nullptr && ::readdir(katalog) != nullptr) {
        ile++;
    }
    if (katalog != nullptr) {
        ::closedir(katalog);
    }
    return ile;
}

}  // namespace helpers
