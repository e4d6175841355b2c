// The program's control socket: a Unix socket beside the store (its path with ".control"),
// the owner's alone, through which a second run of the program (mobiczat-server --backup,
// --check-accounts) asks the running server for what only it can give while it holds the
// store: a consistent copy of the store, the fingerprints of its accounts.
//
// One request per connection: a command line ("backup\n"), answered "ok LENGTH\n" and LENGTH
// bytes, or "error MESSAGE\n". Only the server's own user and root are served. The listener
// answers one request at a time on a thread of its own, never on the event loops.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace ggserver::control {

// Where the control socket of the server whose store is `storePath` listens.
std::string socketPath(const std::string& storePath);

// What a command is answered: an error, or the bytes of `text`, or of the file open at `fd`
// (read from its start and closed by the listener).
struct Answer {
    std::string error;
    std::string text;
    int fd = -1;
};

class Listener {
public:
    using Handler = std::function<Answer(const std::string& command)>;
    using Log = std::function<void(const std::string&)>;

    // Listens at `path` (a socket left there by a server that ended is replaced). Throws
    // std::runtime_error when it cannot.
    Listener(std::string path, Handler handler, Log log);
    ~Listener();  // stops listening and removes the socket
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    void run();
    void serve(int client);

    std::string path_;
    Handler handler_;
    Log log_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Nothing listens at the socket: no server runs on that store.
struct NotRunning : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sends `command` to the server listening at `path` and hands the answer's bytes to `sink` as
// they come; returns their number. Throws NotRunning, or std::runtime_error with the server's
// message or what went wrong (an answer cut short).
std::size_t request(const std::string& path, const std::string& command,
                    const std::function<void(std::string_view)>& sink);

}  // namespace ggserver::control
