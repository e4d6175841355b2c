// The server's promises about messages, kept over a long run (`make soak`, MINUTES minutes, 2
// unless told): users of every kind of client chat through the real program, go away and come
// back, while the program is killed (SIGKILL), stopped (SIGTERM) and started again, reloads its
// accounts (now and then from a file caught empty), has a reader's connection cut, and is
// paused and resumed. Clients: our 6.0 bytes on raw sockets, libgadu 8.0 without receipts and
// libgadu 11 (which confirms every message). Every message carries a number of its own.
//
// The clients read as careful clients do: whatever their system received they read, also
// when their connection is cut (the server is held still meanwhile, so that nothing comes
// between the last read and the reset) or when they go away (6.0 and 8.0 say "not available"
// and read until the server closes; 11 logs off at once, which its receipts make safe).
//
// At the end everybody logs in and collects what waits; the table counts, per the kind of the
// recipient, what was acknowledged as delivered (2) and kept (3), refused (1, 4) or not
// answered at all (its sender's connection ended first: it may or may not have arrived), what
// arrived, what was acknowledged and never arrived (lost), what libgadu itself threw away on
// arrival (a message that reaches a session which said "not available"; its debug output
// tells, see debugLine), and what arrived twice. It fails on anything lost, on a repeat the
// server's README does not allow (only a client that sends receipts may get a message again,
// after it left before confirming it, and the others only after a crash, the messages of the
// hand-over the crash interrupted), and on a sender told what is not so (a refused message
// that arrived, or a message answered twice). Each such message is named with what happened
// around it; the server's log and the soak's record of events (soak.log) stay in the soak's
// folder when it fails.
#include "gg_server.h"

#include <libgadu.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum Kind { gg60 = 0, gg80 = 1, gg11 = 2 };
const char* const kKindName[] = {"6.0", "8.0", "11"};
constexpr int kPerKind = 4;
constexpr std::uint32_t kFirstNumber = 5000;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// --- the program ---

struct Program {
    std::filesystem::path dir;
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::size_t logSeen = 0;
    int life = 0;  // the program's runs so far: each start begins the next

    std::filesystem::path accounts() const { return dir / "accounts.txt"; }
    void writeAccounts(bool empty) const {
        std::ofstream f(accounts());
        if (empty) return;
        for (int i = 0; i < 3 * kPerKind; ++i) f << kFirstNumber + i << ";haslo" << i << ";U" << i << ";;;\n";
    }
    std::string log() const { return readFile(dir / "server.log"); }
    // Waits until the log has `what` past what was seen; false after `limit`.
    bool waitLog(const std::string& what, Clock::duration limit = 20s) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            std::string all = log();
            auto at = all.find(what, logSeen);
            if (at != std::string::npos) {
                logSeen = at + what.size();
                return true;
            }
            std::this_thread::sleep_for(20ms);  // polling the program's log file
        }
        return false;
    }
    void start() {
        std::string accountsPath = accounts().string(), store = (dir / "server.db").string(),
                    logPath = (dir / "server.log").string();
        logSeen = log().size();
        ++life;
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, 2);
            ::execl(MOBICZAT_SERVER_BIN, MOBICZAT_SERVER_BIN, "--accounts", accountsPath.c_str(), "--store",
                    store.c_str(), "--gg", "127.0.0.1:0", "--web", "127.0.0.1:0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string listening = "Gadu-Gadu server listening on 127.0.0.1:";
        if (!waitLog(listening)) throw std::runtime_error("mobiczat-server did not start");
        port = static_cast<std::uint16_t>(std::stoi(log().substr(logSeen)));
        if (!waitLog(" ready\n")) throw std::runtime_error("mobiczat-server did not get ready");
    }
    int end(int signal) {
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

// --- the clients ---

// One arrival of a message: when, on which of its reader's connections (counted over the
// soak), and in which run of the program that connection was made.
struct Arrival {
    Clock::time_point at;
    int connection = 0;
    int life = 0;
};

struct Message {
    int from = 0, to = 0;  // users_ indexes
    Kind toKind = gg60;
    int ack = 0;  // 2, 3, 4 or 0 (no acknowledgement came)
    Clock::time_point sentAt{}, ackedAt{};
    std::vector<Arrival> arrivals;
    // libgadu threw it away on arrival: it came while the reader's session said not available.
    bool droppedByReader = false;
    int answers = 0;  // acknowledgements that came for it (one is right)
    bool acked() const { return ack == 2 || ack == 3; }
    bool refused() const { return ack == 1 || ack == 4; }
    bool lost() const { return acked() && arrivals.empty() && !droppedByReader; }
};

// What happened, when: to the server (a fault) or to one user's connection (user >= 0).
struct Event {
    Clock::time_point at;
    int user;
    std::string what;
};

struct User {
    std::uint32_t number = 0;
    Kind kind = gg60;
    std::string password;
    // 6.0: a raw socket; newer: a libgadu session.
    int fd = -1;
    std::string in;
    gg_session* session = nullptr;
    std::map<int, std::uint64_t> sequenceToId;  // libgadu picks the sequence numbers
    bool online = false;
    bool leaving = false;  // said not available, reads until the server closes
    bool dropping = false;
    int connection = 0, life = 0;  // the current connection's (see Arrival)
    Clock::time_point nextTry{}, nextSend{}, leaveAt{}, awayUntil{}, leavingUntil{};
};

class Soak {
public:
    Soak(std::filesystem::path dir, Clock::duration length) : end_(Clock::now() + length) {
        program_.dir = std::move(dir);
        journal_.open(program_.dir / "soak.log");
        program_.writeAccounts(false);
        for (int i = 0; i < 3 * kPerKind; ++i) {
            User u;
            u.number = kFirstNumber + static_cast<std::uint32_t>(i);
            u.kind = static_cast<Kind>(i / kPerKind);
            u.password = "haslo" + std::to_string(i);
            users_.push_back(std::move(u));
        }
        // libgadu's debug lines are the referee of what it did with a packet (see debugLine).
        current_ = this;
        gg_debug_level = GG_DEBUG_MISC | GG_DEBUG_DUMP | GG_DEBUG_WARNING;
        gg_debug_handler_session = [](gg_session* s, int, const char* format, va_list ap) {
            char line[1024];
            std::vsnprintf(line, sizeof line, format, ap);
            current_->debugLine(s, line);
        };
    }

    int run() {
        program_.start();
        auto quietFrom = end_ - 40s;
        auto nextFault = Clock::now() + 5s;
        while (Clock::now() < end_) {
            auto now = Clock::now();
            bool quiet = now >= quietFrom;
            serve(10ms);
            for (auto& u : users_) {
                if (!connected(u) && now >= u.nextTry && now >= u.awayUntil) connect(u);
                if (u.online && !quiet && now >= u.leaveAt) leave(u);
                if (u.leaving && now >= u.leavingUntil) drop(u, "the server did not close after not available");
                if (u.online && now >= u.nextSend && now < end_ - 30s) send(u);
            }
            if (!quiet && now >= nextFault) {
                fault();
                nextFault = Clock::now() + std::chrono::milliseconds(3000 + rng_() % 5000);
            }
            if (quiet && now >= end_ - 25s && everythingArrived()) break;
        }
        for (auto& u : users_) drop(u, "the end");
        program_.end(SIGTERM);
        return report();
    }

private:
    bool connected(const User& u) const { return u.fd >= 0 || u.session; }
    std::chrono::milliseconds between(int from, int to) {
        return std::chrono::milliseconds(from + static_cast<int>(rng_() % static_cast<unsigned>(to - from)));
    }

    void connect(User& u) {
        event(index(u), "connects");
        u.connection = ++connections_;
        u.life = program_.life;
        u.online = false;
        u.in.clear();
        if (u.kind == gg60) {
            u.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(program_.port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(u.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
                drop(u, "connect failed");
        } else {
            gg_login_params p{};
            p.struct_size = sizeof p;
            p.uin = u.number;
            p.password = u.password.data();
            p.async = 1;
            p.status = GG_STATUS_AVAIL;
            p.server_addr = inet_addr("127.0.0.1");
            p.server_port = program_.port;
            p.encoding = GG_ENCODING_UTF8;
            p.tls = GG_SSL_DISABLED;
            if (u.kind == gg80) {
                p.protocol_version = 0x2e;
                p.protocol_features = GG_FEATURE_DND_FFC | GG_FEATURE_TYPING_NOTIFICATION;  // no receipts
            }
            u.session = gg_login(&p);
            u.sequenceToId.clear();
            if (!u.session) drop(u, "gg_login failed");
        }
        u.nextTry = Clock::now() + between(300, 1500);
        u.leaveAt = Clock::now() + between(3000, 20000);
    }

    // The connection is gone (or given up): the user tries again a little later. What the
    // system received for our 6.0 bytes is read first, as a client reads up to the error.
    void drop(User& u, const std::string& why) {
        if (u.fd >= 0 && !u.dropping) {
            u.dropping = true;
            serveRaw(u);  // drops it itself at the end of the stream
            u.dropping = false;
        }
        if (connected(u)) event(index(u), "connection ends: " + why);
        if (u.fd >= 0) ::close(u.fd);
        u.fd = -1;
        if (u.session) gg_free_session(u.session);
        u.session = nullptr;
        u.online = false;
        u.leaving = false;
        u.nextTry = Clock::now() + between(200, 1500);
    }

    // Goes away as a user does, and comes back a few seconds later. Our 6.0 client and the 8.0
    // one say "not available" and read on until the server answers and closes, so that they
    // read every message that came before. The 11 one logs off at once (libgadu's gg_logoff
    // closes the connection without reading what came meanwhile): its receipts get it those
    // messages at the next login.
    void leave(User& u) {
        u.online = false;
        if (u.kind == gg11) {
            gg_logoff(u.session);
            drop(u, "logged off");
        } else {
            event(index(u), "leaves: status not available");
            u.leaving = true;
            u.leavingUntil = Clock::now() + 10s;
            if (u.kind == gg60) {
                std::string status;
                put32(status, 1);
                sendRaw(u, 2, status);  // the server answers 13 and closes
            } else if (gg_change_status(u.session, GG_STATUS_NOT_AVAIL) != 0) {
                drop(u, "gg_change_status failed");
            }
        }
        u.awayUntil = Clock::now() + between(1000, 8000);
    }

    static void put32(std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    }
    static std::uint32_t get32(const std::string& s, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(s[at + i])) << (8 * i);
        return v;
    }
    void sendRaw(User& u, std::uint32_t type, const std::string& payload) {
        std::string p;
        put32(p, type);
        put32(p, static_cast<std::uint32_t>(payload.size()));
        p += payload;
        // Small packets on a socket that drains: a full buffer means the server is paused or
        // gone, and the packet is dropped like a lost connection's.
        if (::send(u.fd, p.data(), p.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(p.size())) drop(u, "send failed");
    }

    void send(User& u) {
        u.nextSend = Clock::now() + between(150, 450);
        User& to = users_[rng_() % users_.size()];
        if (&to == &u) return;
        std::uint64_t id = nextId_++;
        std::string text = "soak:" + std::to_string(id);
        Message& m = messages_[id];
        m.from = index(u);
        m.to = index(to);
        m.toKind = to.kind;
        m.sentAt = Clock::now();
        if (u.kind == gg60) {
            std::string m;
            put32(m, to.number);
            put32(m, static_cast<std::uint32_t>(id));
            put32(m, 8);
            m += text;
            m.push_back(0);
            sendRaw(u, 11, m);
        } else {
            int seq = gg_send_message(u.session, GG_CLASS_CHAT, to.number,
                                      reinterpret_cast<const unsigned char*>(text.c_str()));
            if (seq >= 0) u.sequenceToId[seq] = id;
        }
    }

    void arrived(const User& u, const std::string& text) {
        if (text.rfind("soak:", 0) != 0) return;
        auto it = messages_.find(std::stoull(text.substr(5)));
        if (it != messages_.end()) it->second.arrivals.push_back({Clock::now(), u.connection, u.life});
    }
    void acknowledged(std::uint64_t id, int status) {
        auto it = messages_.find(id);
        if (it == messages_.end()) return;
        if (++it->second.answers == 1) {
            it->second.ack = status;
            it->second.ackedAt = Clock::now();
        }
    }

    void serve(Clock::duration limit) {
        std::vector<pollfd> fds;
        std::vector<User*> whose;
        for (auto& u : users_) {
            if (u.fd >= 0) {
                fds.push_back({u.fd, POLLIN, 0});
            } else if (u.session && u.session->fd >= 0) {
                short events = 0;
                if (u.session->check & GG_CHECK_READ) events |= POLLIN;
                if (u.session->check & GG_CHECK_WRITE) events |= POLLOUT;
                fds.push_back({u.session->fd, events, 0});
            } else {
                if (u.session) drop(u, "libgadu gave up the socket");
                continue;
            }
            whose.push_back(&u);
        }
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
        if (::poll(fds.data(), fds.size(), ms) <= 0) return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            User& u = *whose[i];
            if (u.kind == gg60)
                serveRaw(u);
            else
                serveLibgadu(u);
        }
    }

    void serveRaw(User& u) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(u.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                u.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                frame(u);
                drop(u, n == 0 ? "closed by the server" : std::string("read failed: ") + std::strerror(errno));
                return;
            }
            break;
        }
        frame(u);
    }

    void frame(User& u) {
        std::size_t at = 0;
        while (u.in.size() - at >= 8) {
            std::uint32_t type = get32(u.in, at), length = get32(u.in, at + 4);
            if (u.in.size() - at - 8 < length) break;
            std::string payload = u.in.substr(at + 8, length);
            at += 8 + length;
            if (type == 1 && length == 4) {
                std::string login;
                put32(login, u.number);
                put32(login, ggserver::loginHash(u.password, get32(payload, 0)));
                put32(login, 2);
                put32(login, 0x20);
                login.append(15, '\0');
                sendRaw(u, 21, login);
            } else if (type == 3) {
                event(index(u), "logged in");
                u.online = true;
            } else if (type == 10 && payload.size() > 16) {
                arrived(u, std::string(payload.c_str() + 16));
            } else if (type == 5 && payload.size() >= 12) {
                acknowledged(get32(payload, 8), static_cast<int>(get32(payload, 0)));
            }
        }
        u.in.erase(0, at);
    }

    // Reads until nothing more arrives for a moment (bytes the server sent just before it was
    // stopped may still be on their way through the kernel).
    void takeEverything(User& u) {
        for (;;) {
            int fd = u.fd >= 0 ? u.fd : u.session ? u.session->fd : -1;
            if (fd < 0) return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) return;
            if (u.kind == gg60)
                serveRaw(u);
            else
                serveLibgadu(u);
        }
    }

    void serveLibgadu(User& u) {
        gg_event* e = gg_watch_fd(u.session);
        if (!e) {
            drop(u, "gg_watch_fd failed");
            return;
        }
        switch (e->type) {
            case GG_EVENT_CONN_SUCCESS:
                event(index(u), "logged in");
                u.online = true;
                break;
            case GG_EVENT_CONN_FAILED:
            case GG_EVENT_DISCONNECT:
                drop(u, e->type == GG_EVENT_DISCONNECT ? "disconnected" : "connection failed");
                gg_event_free(e);
                return;
            case GG_EVENT_DISCONNECT_ACK:
                // The last packet before the server closes: everything before it was read.
                drop(u, "not available acknowledged");
                gg_event_free(e);
                return;
            case GG_EVENT_MSG:
                if (e->event.msg.message) arrived(u, reinterpret_cast<const char*>(e->event.msg.message));
                break;
            case GG_EVENT_ACK:
                if (auto it = u.sequenceToId.find(static_cast<int>(e->event.ack.seq)); it != u.sequenceToId.end())
                    acknowledged(it->second, e->event.ack.status);
                break;
            default: break;
        }
        gg_event_free(e);
    }

    // --- what happens to the server ---

    void fault() {
        switch (rng_() % 6) {
            case 0:
                note("SIGKILL");
                killedLives_.insert(program_.life);
                program_.end(SIGKILL);
                program_.start();
                break;
            case 1:
                note("SIGTERM");
                if (int status = program_.end(SIGTERM); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    failures_.push_back("a SIGTERM stop did not end with status 0");
                program_.start();
                break;
            case 2: {
                bool empty = rng_() % 2 == 0;
                note(empty ? "SIGHUP, empty file" : "SIGHUP");
                program_.writeAccounts(empty);
                ::kill(program_.pid, SIGHUP);
                if (!program_.waitLog(empty ? "accounts not reloaded, keeping the old ones: no account in the file"
                                            : "accounts reloaded"))
                    failures_.push_back("a reload was not logged");
                program_.writeAccounts(false);
                break;
            }
            case 3: {
                // A connection cut: the reader still reads whatever its system had received (a
                // reset drops only what had not arrived). The server holds still meanwhile, so
                // that nothing comes between the last read and the reset.
                note("a reader cut");
                User& u = users_[rng_() % users_.size()];
                if (!connected(u)) break;
                event(index(u), "cut (reset by the client)");
                ::kill(program_.pid, SIGSTOP);
                takeEverything(u);
                int fd = u.fd >= 0 ? u.fd : u.session ? u.session->fd : -1;
                if (fd >= 0) {
                    linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    ::shutdown(fd, SHUT_RDWR);
                }
                drop(u, "cut");
                ::kill(program_.pid, SIGCONT);
                break;
            }
            default:
                note("paused 2 s");
                ::kill(program_.pid, SIGSTOP);
                for (auto until = Clock::now() + 2s; Clock::now() < until;) serve(10ms);
                ::kill(program_.pid, SIGCONT);
                break;
        }
    }
    void note(const char* what) {
        ++faults_[what];
        event(-1, what);
    }

    int index(const User& u) const { return static_cast<int>(&u - users_.data()); }
    std::string name(int user) const {
        return std::to_string(users_[user].number) + " (" + kKindName[users_[user].kind] + ")";
    }
    // The time of day to the millisecond, as the server's log shows its seconds.
    std::string stamp(Clock::time_point at) const {
        auto wall = started_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(at - startedSteady_);
        std::time_t t = std::chrono::system_clock::to_time_t(wall);
        char text[32];
        std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&t));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
        char out[48];
        std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(ms));
        return out;
    }
    // Kept for the report and written to soak.log beside the server's log.
    void event(int user, std::string what) {
        Event e{Clock::now(), user, std::move(what)};
        journal_ << stamp(e.at) << ' ' << (user < 0 ? std::string("server") : name(user)) << ": " << e.what << '\n';
        events_.push_back(std::move(e));
    }

    bool everythingArrived() const {
        for (const auto& [id, m] : messages_)
            if (m.lost()) return false;
        return true;
    }

    // A session that said "not available" waits only for the server's answer: libgadu drops a
    // message that comes meanwhile ("packet 0x2e unexpected"), and its debug dump just before
    // holds the message's bytes. Such a message reached the reader and was thrown away there.
    // Only what the server queued before it took the status can come so: the server's answer
    // to the status goes before anything it queues later, and the session ends at the answer,
    // so a message wrongly written after it is never read and counts as lost.
    void debugLine(gg_session* s, const std::string& line) {
        std::string& bytes = dumps_[s];
        if (line.find("gg_recv_packet(type=") != std::string::npos) {
            bytes.clear();
        } else if (line.size() > 7 && line[4] == ':' && line[5] == ' ' && std::isxdigit(line[0])) {
            // "0010:  63 a1 3b ...  c.;": up to 16 bytes in hex after the offset
            for (std::size_t at = 7; at + 1 < line.size() && std::isxdigit(line[at]) && std::isxdigit(line[at + 1]);
                 at += 3)
                bytes.push_back(static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16)));
        } else if (line.find("packet 0x2e unexpected") != std::string::npos) {
            auto at = bytes.find("soak:");
            if (at == std::string::npos) return;
            auto it = messages_.find(std::strtoull(bytes.c_str() + at + 5, nullptr, 10));
            if (it != messages_.end()) it->second.droppedByReader = true;
        }
    }

    // A repeat the README allows, each arrival after the first on a later connection than the
    // one before: to a client that sends receipts, any later connection (it left before
    // confirming); to the others, only a message that was kept (one answered "delivered" was
    // never in the store, so nothing can bring it again), and only on a connection to a later
    // run of the program when a run in between was killed (the hand-over the crash
    // interrupted). The runs are told by the connections, not by the time a message was read:
    // what a reader read just after a kill was sent before it.
    bool repeatAllowed(const Message& m) const {
        if (m.toKind != gg11 && m.ack == 2) return false;
        for (std::size_t i = 1; i < m.arrivals.size(); ++i) {
            const Arrival &before = m.arrivals[i - 1], &again = m.arrivals[i];
            if (again.connection <= before.connection) return false;
            if (m.toKind == gg11) continue;
            auto killed = killedLives_.lower_bound(before.life);
            if (killed == killedLives_.end() || *killed >= again.life) return false;
        }
        return true;
    }

    // A sender told something untrue or told twice: a message refused (ack 1 or 4) that
    // arrived all the same, or one answered more than once.
    static bool brokenAnswer(const Message& m) { return m.answers > 1 || (m.refused() && !m.arrivals.empty()); }

    void describe(std::uint64_t id, const Message& m, const char* what) {
        std::printf("\nsoak:%llu from %s to %s, sent %s, acknowledged %d", static_cast<unsigned long long>(id),
                    name(m.from).c_str(), name(m.to).c_str(), stamp(m.sentAt).c_str(), m.ack);
        if (m.ack) std::printf(" at %s", stamp(m.ackedAt).c_str());
        std::printf(": %s, answered %d times, arrived %zu times\n", what, m.answers, m.arrivals.size());
        for (const auto& a : m.arrivals)
            std::printf("  arrived %s on the reader's connection %d, to the program's run %d%s\n", stamp(a.at).c_str(),
                        a.connection, a.life, killedLives_.count(a.life) ? " (killed)" : "");
        Clock::time_point last = std::max(m.sentAt, m.ackedAt);
        for (const auto& a : m.arrivals) last = std::max(last, a.at);
        const Event* fault = nullptr;
        for (const auto& e : events_)
            if (e.user < 0 && e.at <= last) fault = &e;
        if (fault) std::printf("  the last fault before: %s at %s\n", fault->what.c_str(), stamp(fault->at).c_str());
        for (const auto& e : events_)
            if ((e.user < 0 || e.user == m.to || e.user == m.from) && e.at >= m.sentAt - 3s && e.at <= last + 3s)
                std::printf("  %s %s: %s\n", stamp(e.at).c_str(), e.user < 0 ? "server" : name(e.user).c_str(),
                            e.what.c_str());
    }

    int report() {
        struct Row {
            std::uint64_t acked2 = 0, acked3 = 0, refused = 0, unanswered = 0, delivered = 0, lost = 0, dropped = 0,
                          repeated = 0, allowed = 0, broken = 0;
        } rows[3];
        for (const auto& [id, m] : messages_) {
            Row& r = rows[m.toKind];
            r.acked2 += m.ack == 2;
            r.acked3 += m.ack == 3;
            r.refused += m.refused();
            r.unanswered += m.ack == 0;
            r.broken += brokenAnswer(m);
            r.delivered += !m.arrivals.empty();
            r.lost += m.lost();
            r.dropped += m.acked() && m.arrivals.empty() && m.droppedByReader;
            if (m.arrivals.size() > 1) (repeatAllowed(m) ? r.allowed : r.repeated) += 1;
        }
        std::printf("\nsoak: %zu messages; the server was", messages_.size());
        for (const auto& [what, n] : faults_) std::printf(" %s %d times,", what.c_str(), n);
        std::printf("\n\n| recipient | acked 2 | acked 3 | refused | unanswered | delivered | lost | dropped by libgadu | "
                    "repeated | repeated, allowed | answer broken |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
        bool bad = !failures_.empty();
        for (int k = 0; k < 3; ++k) {
            const Row& r = rows[k];
            std::printf("| %s", kKindName[k]);
            for (auto n : {r.acked2, r.acked3, r.refused, r.unanswered, r.delivered, r.lost, r.dropped, r.repeated,
                           r.allowed, r.broken})
                std::printf(" | %llu", static_cast<unsigned long long>(n));
            std::printf(" |\n");
            bad = bad || r.lost > 0 || r.repeated > 0 || r.broken > 0;
        }
        // The first of what went wrong, each with what happened around it, to look for in the
        // server's log.
        int named = 0;
        for (const auto& [id, m] : messages_) {
            const char* what = m.lost()                                      ? "LOST"
                               : m.arrivals.size() > 1 && !repeatAllowed(m) ? "REPEATED"
                               : brokenAnswer(m)                            ? "ANSWER BROKEN"
                                                                            : nullptr;
            if (what && named++ < 20) describe(id, m, what);
        }
        for (const auto& f : failures_) std::printf("FAILED: %s\n", f.c_str());
        std::printf("\n%s\n", bad ? "soak FAILED: a message was lost, repeated or answered against the README"
                                  : "soak passed");
        return bad ? 1 : 0;
    }

    Program program_;
    std::vector<User> users_;
    std::map<std::uint64_t, Message> messages_;
    std::uint64_t nextId_ = 1;
    std::set<int> killedLives_;  // the program's runs ended by SIGKILL
    int connections_ = 0;
    std::map<std::string, int> faults_;
    std::vector<std::string> failures_;
    std::mt19937 rng_{std::random_device{}()};
    Clock::time_point end_;
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    Clock::time_point startedSteady_ = Clock::now();
    std::vector<Event> events_;
    std::ofstream journal_;
    std::map<gg_session*, std::string> dumps_;  // the bytes of the packet each session receives
    static inline Soak* current_ = nullptr;
};

}  // namespace

int main() {
    const char* minutes = std::getenv("MINUTES");
    double length = minutes && *minutes ? std::atof(minutes) : 2.0;
    ::signal(SIGPIPE, SIG_IGN);
    char name[] = "/tmp/mobiczat-soak-XXXXXX";
    if (!::mkdtemp(name)) return 2;
    // Kept when the soak fails: the server's log beside the soak's own record of events.
    std::printf("soak: the server's log is %s/server.log, what the soak did %s/soak.log\n", name, name);
    std::fflush(stdout);
    int result;
    try {
        Soak soak(name, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<60>>(length)));
        result = soak.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s (the server's log is in %s)\n", e.what(), name);
        return 2;
    }
    if (result == 0) std::filesystem::remove_all(name);
    else std::printf("the server's log is in %s\n", name);
    return result;
}
