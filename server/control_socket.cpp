// The control socket (control_socket.h): the listener's thread and the client's request.
#include "control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ggserver::control {

namespace {

// A peer that stops reading or writing is given up after this long.
constexpr int kTimeoutSeconds = 30;

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path's terminating zero must fit too: with the 108 bytes Linux gives sun_path, a path of
    // 107 bytes passes and one of 108 is refused, since a shortened path would name another
    // socket.
    if (path.size() >= sizeof a.sun_path)
        throw std::runtime_error("the control socket's path " + path + " is longer than " +
                                 std::to_string(sizeof a.sun_path - 1) + " bytes");
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// The limit holds for each single recv or send, not for a whole exchange, so a long answer may
// take longer while it keeps moving. A call that runs out of time returns -1, which the loops
// below take as the peer's end.
void setTimeouts(int fd) {
    timeval t{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// A send may take only part of the data, so the loop goes on from what was taken. MSG_NOSIGNAL
// turns a vanished peer into an error return; without it SIGPIPE would by default end the process.
bool sendAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One line, without its end; false when the peer ended or sent more than `limit` first.
bool readLine(int fd, std::string& line, std::size_t limit) {
    line.clear();
    char c;
    for (;;) {
        // Reading byte by byte leaves whatever follows the newline in the socket, where request()
        // then finds the answer's body.
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        // Tested after the newline, so a line of exactly `limit` characters still passes: with
        // 256, it is the 257th character that fails.
        if (line.size() >= limit) return false;
        line += c;
    }
}

// The client reads an error up to the first newline, so a break inside the message would cut it:
// "a\nb" is sent as "a b".
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

std::string socketPath(const std::string& storePath) {
    return storePath + ".control";
}

Listener::Listener(std::string path, Handler handler, Log log)
    : path_(std::move(path)), handler_(std::move(handler)), log_(std::move(log)) {
    sockaddr_un a = addressOf(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("control socket: ") + std::strerror(errno));
    // This server holds the store, so a socket at the path is what an earlier one left behind.
    struct stat st {};
    // bind refuses a path that already exists, even when nobody listens there. Anything but a
    // socket is left in place, and bind then fails.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
    // Created with no rights for others from the start, whatever the umask.
    mode_t before = ::umask(0077);
    // The umask belongs to the whole process, so it is put back before the result is even looked
    // at.
    int bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::umask(before);
    if (bound != 0 || ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        // The text is taken first because close may overwrite errno.
        std::string error = std::strerror(errno);
        ::close(listener_);
        throw std::runtime_error("control socket " + path_ + ": " + error);
    }
    // Started last, since run() uses the listener, the pipe and the handler from its first round
    // on.
    thread_ = std::thread([this] { run(); });
}

Listener::~Listener() {
    char stop = 0;
    if (::write(wake_[1], &stop, 1) < 0) {
        // The pipe is ours: a write that fails leaves nothing to wake.
    }
    // The descriptors may be closed only once the thread has ended; a request being served is
    // finished first.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
}

void Listener::run() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // After an interrupted poll both revents are still zero, so the round ends at the
        // `continue` below.
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The waiting caller keeps the listener readable, so without the pause this loop would
        // spin.
        if (client < 0) {
            // Out of descriptors, say: the caller waits in the backlog and is served soon.
            ::poll(nullptr, 0, 200);
            continue;
        }
        serve(client);
        ::close(client);
    }
}

void Listener::serve(int client) {
    setTimeouts(client);
    ucred peer{};
    socklen_t size = sizeof peer;
    // A failed getsockopt must refuse by itself: the zeroed `peer` would otherwise pass as root,
    // uid 0.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != 0 && peer.uid != ::geteuid())) {
        log_("control: a request from user " + std::to_string(peer.uid) + " refused (only root and the server's own)");
        std::string refusal = "error only root and the server's own user may ask\n";
        sendAll(client, refusal.data(), refusal.size());
        return;
    }
    std::string command;
    if (!readLine(client, command, 256)) return;
    Answer a;
    try {
        // The handler runs on the listener's thread, where an uncaught exception would end the
        // whole process; its text becomes the error answer instead.
        a = handler_(command);
    } catch (const std::exception& e) {
        a.error = e.what();
    }
    if (!a.error.empty()) {
        std::string line = "error " + oneLine(a.error) + "\n";
        sendAll(client, line.data(), line.size());
        return;
    }
    if (a.fd < 0) {
        std::string head = "ok " + std::to_string(a.text.size()) + "\n";
        if (sendAll(client, head.data(), head.size())) sendAll(client, a.text.data(), a.text.size());
        return;
    }
    // The size is taken once and announced, and the loop never sends more than that, even if the
    // file grows meanwhile.
    struct stat st {};
    ::fstat(a.fd, &st);
    std::string head = "ok " + std::to_string(st.st_size) + "\n";
    bool ok = sendAll(client, head.data(), head.size());
    char buffer[64 * 1024];
    for (off_t left = st.st_size; ok && left > 0;) {
        // A file of 150000 bytes goes out in reads of at most 65536, 65536 and 18928 bytes.
        ssize_t n = ::read(a.fd, buffer, static_cast<std::size_t>(std::min<off_t>(left, sizeof buffer)));
        if (n <= 0) break;  // the peer finds the answer short and says so
        ok = sendAll(client, buffer, static_cast<std::size_t>(n));
        left -= n;
    }
    ::close(a.fd);
}

// The sink may already have received part of the answer when this throws, so its output counts
// only after a normal return.
std::size_t request(const std::string& path, const std::string& command,
                    const std::function<void(std::string_view)>& sink) {
    sockaddr_un a = addressOf(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("control socket: ") + std::strerror(errno));
    // Closes the socket on every way out, including an exception thrown by the sink.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // ENOENT means there is no socket file, ECONNREFUSED that one exists without a listener.
        // Other failures, such as missing rights, stay general errors.
        if (errno == ENOENT || errno == ECONNREFUSED)
            throw NotRunning("no server runs on this store (nothing listens at " + path + ")");
        throw std::runtime_error("cannot reach the server at " + path + ": " + std::strerror(errno));
    }
    setTimeouts(fd);
    std::string line = command + "\n";
    if (!sendAll(fd, line.data(), line.size())) throw std::runtime_error("the server at " + path + " hung up");
    std::string head;
    if (!readLine(fd, head, 4096)) throw std::runtime_error("the server at " + path + " did not answer");
    if (head.rfind("error ", 0) == 0) throw std::runtime_error(head.substr(6));
    if (head.rfind("ok ", 0) != 0) throw std::runtime_error("an answer this program does not know: " + head);
    std::size_t length = std::stoull(head.substr(3));
    std::size_t got = 0;
    char buffer[64 * 1024];
    while (got < length) {
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, length - got), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sink(std::string_view(buffer, static_cast<std::size_t>(n)));
        got += static_cast<std::size_t>(n);
    }
    if (got < length)
        throw std::runtime_error("the answer was cut short (" + std::to_string(got) + " of " + std::to_string(length) +
                                 " bytes)");
    return got;
}

}  // namespace ggserver::control
