// TCP plumbing of the web side (short HTTP/1.0 exchanges), and what both sides share: the
// address parser and the listen backlog.
//
// TcpService owns one listening socket and one thread that accepts on it; every accepted
// connection is handed to the handler on a thread of its own, up to a bound (further ones are
// closed at once). A failed accept (out of descriptors, say) is logged once and retried after
// a pause. stop() closes the listener,
// shuts every open connection down (so that a handler blocked in a read wakes up with "closed")
// and joins every thread, so nothing of the service outlives it. The free functions below are
// the few blocking socket operations the handlers need, all with time limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace ggserver::net {

// An IPv4 address and port, as given on the command line ("127.0.0.1:8074").
struct Endpoint {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

// Parses "ADDRESS:PORT" (dotted IPv4 address, decimal port 0..65535). Throws
// std::invalid_argument with a readable message on anything else.
Endpoint parseEndpoint(const std::string& text);

// The system's largest listen backlog: SOMAXCONN, or more when the kernel allows more.
int listenBacklog();

class TcpService {
public:
    // Runs on a connection's own thread. The service closes fd after the handler returns.
    using Handler = std::function<void(int fd)>;
    using Log = std::function<void(const std::string&)>;
    static constexpr std::size_t kMaxConnections = 256;
    static constexpr std::chrono::milliseconds kAcceptRetryPause{500};

    TcpService() = default;
    TcpService(const TcpService&) = delete;
    TcpService& operator=(const TcpService&) = delete;
    ~TcpService() { stop(); }

    // Binds and listens on address:port (port 0 = an ephemeral port) and starts accepting.
    // Throws std::system_error when the socket cannot be bound.
    void start(const std::string& address, std::uint16_t port, Handler handler, Log log = {});
    // Idempotent; safe to call from any thread except a connection handler's own.
    void stop();
    // The bound port (meaningful after start()).
    std::uint16_t port() const { return port_; }

private:
    struct Conn {
        int fd = -1;
        bool done = false;
        std::thread thread;
    };
    void acceptLoop();
    void reapFinished();  // joins the threads of connections that ended; caller holds mutex_

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    Handler handler_;
    Log log_;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<Conn> conns_;
    bool running_ = false;
};

// Outcome of a bounded read.
enum class ReadResult { ok, closed, timeout };

// Reads exactly n bytes. Waits at most `timeout` for each piece of data to arrive; a negative
// timeout waits for ever. A reset counts as closed.
ReadResult readExact(int fd, void* buffer, std::size_t n, std::chrono::milliseconds timeout);

// Reads whatever is available (at most n bytes), waiting up to timeout. Returns the count,
// 0 when the peer closed, -1 on timeout.
long readSome(int fd, void* buffer, std::size_t n, std::chrono::milliseconds timeout);

// Writes all n bytes; false when the connection broke. Never raises SIGPIPE.
bool writeAll(int fd, const void* data, std::size_t n);

}  // namespace ggserver::net
