// The server beside a yardstick measured in the same run: a minimal relay of its own (one epoll
// loop that only frames packets, answers every login at once, forwards messages with their
// acknowledgements and status changes to the watchers: the floor of what any server on this
// machine costs). The same load drives both: 10,000 clients (MOBICZAT_CEILING_CLIENTS), each
// from a loopback address of its own and watching the 10 numbers after its own.
//
// Figures, for the server and the relay:
//   - logins per second: every client connects and logs in at once (its notify list follows
//     the login's answer);
//   - message latency p50 / p99 at a paced 1,000, 5,000 and 20,000 messages per second, each
//     message from one client to the next number, its send time in its text (aim: the server
//     within 1.5 times the relay's), and at the same loads the time until the sender hears
//     "delivered" (the relay says so at once, the server once the reader's TCP has the message);
//   - the ceiling: the highest paced rate at which the p99 stays within 10 ms and nothing is
//     lost (aim: the server at least 0.85 of the relay's), found by stepping the rate up;
//   - status notice latency at 2,000 changes per second, each told to 10 watchers (the server
//     only: the relay's notice carries no description to time it by);
//   - the CPU time per second of a mixed load of 5,000 messages and 2,000 status changes.
// The relay and the server take turns, MOBICZAT_CEILING_RUNS times each (3), and the medians
// are the figures: on a shared machine one run of a few seconds can be a third off. Both run
// as child processes (the server as the program, its log in a file); the load generator is
// four epoll threads of this process, each with a quarter of the clients. CPU figures come
// from /proc/<pid>/stat. The target (the relay or the server) runs on cores of its own, the
// load threads on the others (MOBICZAT_CEILING_TARGET_CORES, 2; 0 shares them all), so that
// neither target is preempted by the load that measures it: at the ceiling each is one busy
// thread, and sharing its core with a load thread made single runs move by a tenth.
#include <benchmark/benchmark.h>

#include "gg_server.h"
#include "server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#ifdef MOBICZAT_SERVER_BIN

namespace {

using namespace benchserver;

constexpr std::uint32_t kFirst = 200000;
constexpr int kWatched = 10;
constexpr int kThreads = 4;
constexpr double kPacedRates[] = {1000, 5000, 20000};
constexpr double kStatusRate = 2000;
constexpr auto kPacedRun = 3s;
constexpr auto kDrain = 500ms;
constexpr double kMixedMessages = 5000;
constexpr double kMixedStatuses = 2000;
constexpr double kCeilingP99 = 10;  // ms
constexpr double kCeilingFrom = 16000;
constexpr double kCeilingTo = 200000;
constexpr auto kCeilingRun = 2s;

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Writes all of `bytes` to a non-blocking socket, waiting for room when it is full.
void writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

// --- the yardstick: a minimal relay in a child process ---

// Frames 6.0 packets and does only this: a login (21) is answered with 3 and names the
// connection; a message (11) goes to its recipient as a 10 and is acknowledged with a 5; a
// notify list (16) makes the connection a watcher of the numbers on it, and a status change (2)
// goes to every watcher of the sender as a 14-byte notice, the server's work for the mixed
// load; the rest is dropped. What one round of epoll gives is answered with one send per
// connection.
[[noreturn]] void runRelay(int listenFd) {
    int ep = ::epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    constexpr int kMaxFd = 1 << 16;
    std::vector<std::string> in(kMaxFd), out(kMaxFd);
    std::vector<std::uint32_t> numberOf(kMaxFd);
    std::unordered_map<std::uint32_t, int> byNumber;
    std::unordered_map<std::uint32_t, std::vector<int>> watchersOf;
    std::vector<std::vector<std::uint32_t>> watchedBy(kMaxFd);
    std::vector<int> dirty;
    std::vector<epoll_event> events(1024);
    char buffer[65536];
    auto queue = [&](int fd, std::uint32_t type, const char* payload, std::size_t n, const char* head = nullptr,
                     std::size_t headSize = 0) {
        std::string& o = out[static_cast<std::size_t>(fd)];
        if (o.empty()) dirty.push_back(fd);
        put32(o, type);
        put32(o, static_cast<std::uint32_t>(headSize + n));
        o.append(head ? head : "", headSize);
        o.append(payload, n);
    };
    for (;;) {
        int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listenFd) {
                for (int c; (c = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0 && c < kMaxFd;) {
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                    queue(c, 1, "\x34\x12\0\0", 4);
                }
                continue;
            }
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            std::string& b = in[static_cast<std::size_t>(fd)];
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN) continue;
                byNumber.erase(numberOf[static_cast<std::size_t>(fd)]);
                for (std::uint32_t w : watchedBy[static_cast<std::size_t>(fd)]) std::erase(watchersOf[w], fd);
                watchedBy[static_cast<std::size_t>(fd)].clear();
                b.clear();
                out[static_cast<std::size_t>(fd)].clear();
                ::close(fd);
                continue;
            }
            b.append(buffer, static_cast<std::size_t>(got));
            std::size_t at = 0;
            while (b.size() - at >= 8) {
                std::uint32_t type = get32(b, at), length = get32(b, at + 4);
                if (b.size() - at - 8 < length) break;
                const char* payload = b.data() + at + 8;
                if (type == 21 && length >= 4) {
                    std::uint32_t number = get32(b, at + 8);
                    numberOf[static_cast<std::size_t>(fd)] = number;
                    byNumber[number] = fd;
                    queue(fd, 3, "", 0);
                } else if (type == 16) {
                    for (std::size_t e = 0; e + 5 <= length; e += 5) {
                        std::uint32_t watched = get32(b, at + 8 + e);
                        watchersOf[watched].push_back(fd);
                        watchedBy[static_cast<std::size_t>(fd)].push_back(watched);
                    }
                } else if (type == 2 && length >= 4) {
                    // number, status, address, port, version, picture size, a zero
                    char notice[14] = {};
                    std::uint32_t from = numberOf[static_cast<std::size_t>(fd)];
                    std::memcpy(notice, &from, 4);
                    std::memcpy(notice + 4, payload, 4);
                    if (auto it = watchersOf.find(from); it != watchersOf.end())
                        for (int w : it->second) queue(w, 15, notice, sizeof notice);
                } else if (type == 11 && length >= 12) {
                    std::uint32_t to = get32(b, at + 8);
                    if (auto it = byNumber.find(to); it != byNumber.end()) {
                        // sender, sequence, time, then the class and text as they came
                        char head[12];
                        std::uint32_t from = numberOf[static_cast<std::size_t>(fd)], zero = 0;
                        std::memcpy(head, &from, 4);
                        std::memcpy(head + 4, payload + 4, 4);
                        std::memcpy(head + 8, &zero, 4);
                        queue(it->second, 10, payload + 8, length - 8, head, sizeof head);
                    }
                    char ack[12];
                    std::uint32_t delivered = 2;
                    std::memcpy(ack, &delivered, 4);
                    std::memcpy(ack + 4, payload, 8);  // recipient, sequence
                    queue(fd, 5, ack, sizeof ack);
                }
                at += 8 + length;
            }
            b.erase(0, at);
        }
        for (int fd : dirty) {
            writeAll(fd, out[static_cast<std::size_t>(fd)]);
            out[static_cast<std::size_t>(fd)].clear();
        }
        dirty.clear();
    }
}

struct RelayProcess {
    pid_t pid = -1;
    std::uint16_t port = 0;
    void start() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, 4096);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        pid = ::fork();
        if (pid == 0) runRelay(fd);
        ::close(fd);
    }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    double cpuSeconds() const {
        ServerProcess view;
        view.pid = pid;
        return view.cpuSeconds();
    }
};

// --- the load ---

using Micros = std::int64_t;

Micros nowMicros() {
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
}

struct Client {
    int fd = -1;
    int index = 0;
    std::uint32_t number = 0;
    std::uint32_t sequence = 0;
    bool ready = false;
    bool busy = false;  // status 5 (busy with a description) or 4 (available with one)
    std::string in;
    std::unordered_map<std::uint32_t, std::pair<int, Micros>> sentAt;  // sequence -> phase, send time
};

// What the main thread asks of the load threads: the phase (tagged in every text, so that a
// late arrival of an earlier phase is not counted), and the rates while `sending`.
struct Control {
    std::atomic<int> phase{0};
    std::atomic<bool> sending{false};
    std::atomic<bool> stop{false};
    std::atomic<double> messagesPerSecond{0};
    std::atomic<double> statusesPerSecond{0};
    Clock::time_point since{};  // set before `sending` turns true
};

// What one phase measured, gathered from the threads.
struct PhaseCount {
    std::uint64_t messagesSent = 0, messagesReceived = 0;
    std::uint64_t noticesExpected = 0, noticesReceived = 0;
    std::vector<Micros> messageLatency, noticeLatency, ackLatency;
};

// A quarter of the clients on one epoll thread.
class LoadThread {
public:
    LoadThread(std::vector<Client*> clients, int total, std::uint16_t port)
        : clients_(std::move(clients)), total_(total), port_(port) {
        ep_ = ::epoll_create1(0);
        for (std::size_t i = 0; i < clients_.size(); ++i) connect(*clients_[i], static_cast<std::uint32_t>(i));
    }
    ~LoadThread() {
        for (Client* c : clients_)
            if (c->fd >= 0) ::close(c->fd);
        ::close(ep_);
    }
    int ready() const { return ready_; }

    // The counts of the phase that just ended (what arrives later for it is dropped).
    PhaseCount take() {
        std::lock_guard lock(mutex_);
        PhaseCount out = std::move(count_);
        count_ = {};
        return out;
    }

    void run(const Control& ctl) {
        std::vector<epoll_event> events(1024);
        int pacedPhase = -1;
        double messagesSent = 0, statusesSent = 0;
        while (!ctl.stop) {
            // A millisecond at most between looks at the pace: the paced sends come spread out
            // as independent clients' would, not in bursts that a server could gather.
            int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1);
            for (int i = 0; i < n; ++i) readable(*clients_[events[i].data.u32], ctl.phase);
            if (!ctl.sending) continue;
            int phase = ctl.phase;
            if (phase != pacedPhase) {
                pacedPhase = phase;
                messagesSent = statusesSent = 0;
            }
            double seconds = std::chrono::duration<double>(Clock::now() - ctl.since).count();
            double share = 1.0 / kThreads;
            for (; messagesSent < seconds * ctl.messagesPerSecond * share; ++messagesSent)
                sendMessage(*clients_[static_cast<std::size_t>(messagesSent) % clients_.size()], phase);
            for (; statusesSent < seconds * ctl.statusesPerSecond * share; ++statusesSent)
                sendStatus(*clients_[static_cast<std::size_t>(statusesSent * 7) % clients_.size()], phase);
        }
    }

private:
    // Connects client `c`, the `position`-th of this thread.
    void connect(Client& c, std::uint32_t position) {
        c.fd = connectClient(port_, 2, c.index, false);
        if (c.fd < 0) return;
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = position;
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
    }

    static std::string stamp(int phase) { return "p" + std::to_string(phase) + ":" + std::to_string(nowMicros()); }

    void sendMessage(Client& c, int phase) {
        if (!c.ready) return;
        std::string m;
        put32(m, kFirst + static_cast<std::uint32_t>((c.index + 1) % total_));
        put32(m, ++c.sequence);
        put32(m, 8);
        m += stamp(phase);
        m.push_back(0);
        c.sentAt[c.sequence] = {phase, nowMicros()};
        writeAll(c.fd, packet(11, m));
        std::lock_guard lock(mutex_);
        ++count_.messagesSent;
    }

    void sendStatus(Client& c, int phase) {
        if (!c.ready) return;
        // Busy and available by turns, each with a description: every packet a change that
        // the 10 watchers are told of.
        c.busy = !c.busy;
        std::string status;
        put32(status, c.busy ? 5 : 4);
        status += stamp(phase);
        writeAll(c.fd, packet(2, status));
        std::lock_guard lock(mutex_);
        count_.noticesExpected += kWatched;
    }

    // The phase and send time of a text "p<phase>:<micros>", or nothing.
    static std::optional<std::pair<int, Micros>> stampIn(const std::string& text) {
        if (text.size() < 4 || text[0] != 'p') return std::nullopt;
        auto colon = text.find(':');
        if (colon == std::string::npos) return std::nullopt;
        return std::make_pair(std::atoi(text.c_str() + 1), std::atoll(text.c_str() + colon + 1));
    }

    void readable(Client& c, int phase) {
        char buffer[16384];
        for (;;) {
            ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            c.in.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t at = 0;
        while (c.in.size() - at >= 8) {
            std::uint32_t type = get32(c.in, at), length = get32(c.in, at + 4);
            if (c.in.size() - at - 8 < length) break;
            std::string payload = c.in.substr(at + 8, length);
            at += 8 + length;
            if (type == 1 && length == 4) {
                std::string login;
                put32(login, c.number);
                put32(login, ggserver::loginHash("p" + std::to_string(c.index), get32(payload, 0)));
                put32(login, 2);
                put32(login, 0x20);
                login.append(15, '\0');
                writeAll(c.fd, packet(21, login));
            } else if (type == 3) {
                std::string list;
                for (int k = 1; k <= kWatched; ++k) {
                    put32(list, kFirst + static_cast<std::uint32_t>((c.index + k) % total_));
                    list.push_back(3);
                }
                writeAll(c.fd, packet(16, list));
                c.ready = true;
                ++ready_;
            } else if (type == 10 && payload.size() > 16) {
                // sender, sequence, time, class, then the text
                auto s = stampIn(payload.substr(16));
                if (s && s->first == phase) {
                    std::lock_guard lock(mutex_);
                    ++count_.messagesReceived;
                    count_.messageLatency.push_back(nowMicros() - s->second);
                }
            } else if (type == 5 && payload.size() >= 12) {
                // status, recipient, sequence: the sender hears "delivered"
                auto sent = c.sentAt.find(get32(payload, 8));
                if (sent == c.sentAt.end()) continue;
                if (get32(payload, 0) == 2 && sent->second.first == phase) {
                    std::lock_guard lock(mutex_);
                    count_.ackLatency.push_back(nowMicros() - sent->second.second);
                }
                c.sentAt.erase(sent);
            } else if (type == 15 && payload.size() > 14) {
                // number, status, address, port, version, picture size, description length
                auto s = stampIn(payload.substr(14));
                if (s && s->first == phase) {
                    std::lock_guard lock(mutex_);
                    ++count_.noticesReceived;
                    count_.noticeLatency.push_back(nowMicros() - s->second);
                }
            }
        }
        c.in.erase(0, at);
    }

    std::vector<Client*> clients_;
    int total_;
    std::uint16_t port_;
    int ep_ = -1;
    std::atomic<int> ready_{0};
    std::mutex mutex_;
    PhaseCount count_;
};

double percentile(std::vector<Micros> v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1000.0;
}

struct Latency {
    double p50 = 0, p99 = 0;
    std::uint64_t lost = 0;
    bool ok() const { return lost == 0 && p99 <= kCeilingP99; }
};

struct Figures {
    double loginsPerSecond = 0;
    std::vector<Latency> paced;  // at each of kPacedRates
    std::vector<Latency> acks;   // the senders' "delivered", at each of kPacedRates
    Latency notices;             // status changes at kStatusRate
    double ceiling = 0;          // the highest paced rate that kept p99 within kCeilingP99, nothing lost
    double mixedCores = 0;       // CPU of the target per second of the mixed load
};

// The load threads over `clients` clients of one target, and the phases run on them.
class Drive {
public:
    Drive(std::uint16_t port, int clients) : all_(static_cast<std::size_t>(clients)) {
        auto start = Clock::now();
        for (int t = 0; t < kThreads; ++t) {
            std::vector<Client*> mine;
            for (int i = t; i < clients; i += kThreads) {
                all_[static_cast<std::size_t>(i)].index = i;
                all_[static_cast<std::size_t>(i)].number = kFirst + static_cast<std::uint32_t>(i);
                mine.push_back(&all_[static_cast<std::size_t>(i)]);
            }
            threads_.push_back(std::make_unique<LoadThread>(std::move(mine), clients, port));
        }
        for (auto& t : threads_) runners_.emplace_back([this, p = t.get()] { p->run(control_); });
        auto deadline = Clock::now() + 60s;
        while (ready() < clients && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        loginSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        loggedIn = ready();
        // The notify lists and their answers settle before anything is measured.
        std::this_thread::sleep_for(1s);
    }
    ~Drive() {
        control_.stop = true;
        for (auto& r : runners_) r.join();
    }
    int ready() const {
        int n = 0;
        for (auto& t : threads_) n += t->ready();
        return n;
    }
    // Sends at the rates for `length`, then waits for what is on its way; the counts of it.
    PhaseCount phase(double messages, double statuses, Clock::duration length) {
        control_.phase = ++phaseNumber_;
        control_.messagesPerSecond = messages;
        control_.statusesPerSecond = statuses;
        control_.since = Clock::now();
        control_.sending = true;
        std::this_thread::sleep_for(length);
        control_.sending = false;
        std::this_thread::sleep_for(kDrain);
        PhaseCount all;
        for (auto& t : threads_) {
            PhaseCount one = t->take();
            all.messagesSent += one.messagesSent;
            all.messagesReceived += one.messagesReceived;
            all.noticesExpected += one.noticesExpected;
            all.noticesReceived += one.noticesReceived;
            all.messageLatency.insert(all.messageLatency.end(), one.messageLatency.begin(), one.messageLatency.end());
            all.noticeLatency.insert(all.noticeLatency.end(), one.noticeLatency.begin(), one.noticeLatency.end());
            all.ackLatency.insert(all.ackLatency.end(), one.ackLatency.begin(), one.ackLatency.end());
        }
        return all;
    }
    static Latency messagesOf(const PhaseCount& c) {
        return {percentile(c.messageLatency, 0.50), percentile(c.messageLatency, 0.99),
                c.messagesSent - std::min(c.messagesSent, c.messagesReceived)};
    }
    static Latency acksOf(const PhaseCount& c) {
        return {percentile(c.ackLatency, 0.50), percentile(c.ackLatency, 0.99),
                c.messagesSent - std::min<std::uint64_t>(c.messagesSent, c.ackLatency.size())};
    }
    static Latency noticesOf(const PhaseCount& c) {
        return {percentile(c.noticeLatency, 0.50), percentile(c.noticeLatency, 0.99),
                c.noticesExpected - std::min(c.noticesExpected, c.noticesReceived)};
    }

    double loginSeconds = 0;
    int loggedIn = 0;

private:
    std::vector<Client> all_;
    std::vector<std::unique_ptr<LoadThread>> threads_;
    std::vector<std::thread> runners_;
    Control control_;
    int phaseNumber_ = 0;
};

template <class Target>
Figures measure(Target& target, int clients, bool notices) {
    Figures f;
    Drive drive(target.port, clients);
    f.loginsPerSecond = drive.loggedIn / drive.loginSeconds;
    for (double rate : kPacedRates) {
        PhaseCount c = drive.phase(rate, 0, kPacedRun);
        f.paced.push_back(Drive::messagesOf(c));
        f.acks.push_back(Drive::acksOf(c));
    }
    if (notices) f.notices = Drive::noticesOf(drive.phase(0, kStatusRate, kPacedRun));
    double cpuBefore = target.cpuSeconds();
    auto start = Clock::now();
    drive.phase(kMixedMessages, kMixedStatuses, kPacedRun);
    f.mixedCores = (target.cpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - start).count();
    // The ceiling: the rate goes up by a quarter while the p99 holds, then halves its last step
    // twice between the last rate that held and the first that did not.
    double good = 0, bad = 0;
    for (double rate = kCeilingFrom; rate <= kCeilingTo; rate *= 1.25) {
        if (Drive::messagesOf(drive.phase(rate, 0, kCeilingRun)).ok()) {
            good = rate;
        } else {
            bad = rate;
            break;
        }
    }
    for (int step = 0; step < 2 && bad > 0; ++step) {
        double rate = (good + bad) / 2;
        (Drive::messagesOf(drive.phase(rate, 0, kCeilingRun)).ok() ? good : bad) = rate;
    }
    f.ceiling = good;
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The cores this process may use, split: the first `count` for the target, the rest for the
// load. No split when there are too few to leave each load thread a core.
struct CoreSplit {
    cpu_set_t all{}, target{}, load{};
    bool split = false;
    int targetCores = 0;
    explicit CoreSplit(int count) {
        CPU_ZERO(&all);
        if (count <= 0 || ::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < count + kThreads) return;
        CPU_ZERO(&target);
        CPU_ZERO(&load);
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (!CPU_ISSET(core, &all)) continue;
            CPU_SET(core, targetCores < count ? &target : &load);
            if (targetCores < count) ++targetCores;
        }
        split = true;
    }
    ~CoreSplit() {
        if (split) ::sched_setaffinity(0, sizeof all, &all);
    }
    // Starts the target on its cores (a child takes its parent thread's), then this thread, and
    // the load threads it makes, go to the others.
    template <typename Target, typename... Args>
    void start(Target& target_, Args... args) {
        if (split) ::sched_setaffinity(0, sizeof target, &target);
        target_.start(args...);
        if (split) ::sched_setaffinity(0, sizeof load, &load);
    }
};

void BM_ServerBesideARelay(benchmark::State& state) {
    int clients = static_cast<int>(envNumber("MOBICZAT_CEILING_CLIENTS", 10000));
    int runs = std::max(1, static_cast<int>(envNumber("MOBICZAT_CEILING_RUNS", 3)));
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    CoreSplit coreSplit(static_cast<int>(envNumber("MOBICZAT_CEILING_TARGET_CORES", 2)));
    if (coreSplit.split)
        std::printf("\nthe target on %d cores of its own, the load on %d others\n", coreSplit.targetCores,
                    CPU_COUNT(&coreSplit.load));
    else
        std::printf("\nthe target and the load share the cores\n");
    for (auto _ : state) {
        // The relay and the server by turns, so that whatever else the machine does meets both.
        std::vector<Figures> relays, servers;
        for (int run = 0; run < runs; ++run) {
            RelayProcess relay;
            coreSplit.start(relay);
            relays.push_back(measure(relay, clients, false));
            relay.stop();

            ServerProcess server;
            coreSplit.start(server, clients, kFirst);
            servers.push_back(measure(server, clients, true));
            server.stop();
            const Figures &o = servers.back(), &y = relays.back();
            std::printf("\nrun %d: logins/s server %.0f, relay %.0f; ceiling server %.0f, relay %.0f msg/s", run + 1,
                        o.loginsPerSecond, y.loginsPerSecond, o.ceiling, y.ceiling);
            for (std::size_t i = 0; i < std::size(kPacedRates); ++i)
                std::printf("; %.0fk: %.3f/%.3f vs %.3f/%.3f ms", kPacedRates[i] / 1000, o.paced[i].p50,
                            o.paced[i].p99, y.paced[i].p50, y.paced[i].p99);
        }
        auto med = [](const std::vector<Figures>& all, auto field) {
            std::vector<double> v;
            for (const auto& f : all) v.push_back(field(f));
            return median(v);
        };
        std::printf("\n\nMedians of %d runs each, %d clients watching %d each (p50 / p99 in ms):\n", runs, clients,
                    kWatched);
        std::printf("  %-22s %-22s %-22s %s\n", "load", "server", "relay", "server / relay (aim: within 1.5)");
        bool latencyMet = true;
        for (std::size_t i = 0; i < std::size(kPacedRates); ++i) {
            double s50 = med(servers, [i](const Figures& f) { return f.paced[i].p50; });
            double s99 = med(servers, [i](const Figures& f) { return f.paced[i].p99; });
            double r50 = med(relays, [i](const Figures& f) { return f.paced[i].p50; });
            double r99 = med(relays, [i](const Figures& f) { return f.paced[i].p99; });
            double lost = med(servers, [i](const Figures& f) { return static_cast<double>(f.paced[i].lost); });
            double q50 = r50 > 0 ? s50 / r50 : 0, q99 = r99 > 0 ? s99 / r99 : 0;
            latencyMet = latencyMet && q50 <= 1.5 && q99 <= 1.5;
            char load[32], ours[32], theirs[32];
            std::snprintf(load, sizeof load, "%.0f msg/s", kPacedRates[i]);
            std::snprintf(ours, sizeof ours, "%.3f / %.3f", s50, s99);
            std::snprintf(theirs, sizeof theirs, "%.3f / %.3f", r50, r99);
            std::printf("  %-22s %-22s %-22s %.2f / %.2f%s\n", load, ours, theirs, q50, q99,
                        lost > 0 ? "  (server lost some)" : "");
            state.counters["p50_ms_" + std::to_string(static_cast<int>(kPacedRates[i]))] = s50;
            state.counters["p99_ms_" + std::to_string(static_cast<int>(kPacedRates[i]))] = s99;
        }
        // The sender's "delivered": the relay answers at once, the server once the reader's TCP
        // acknowledged the message.
        std::printf("  the senders' \"delivered\" (ack 2) after sending:\n");
        for (std::size_t i = 0; i < std::size(kPacedRates); ++i) {
            double s50 = med(servers, [i](const Figures& f) { return f.acks[i].p50; });
            double s99 = med(servers, [i](const Figures& f) { return f.acks[i].p99; });
            double r50 = med(relays, [i](const Figures& f) { return f.acks[i].p50; });
            double r99 = med(relays, [i](const Figures& f) { return f.acks[i].p99; });
            double missing = med(servers, [i](const Figures& f) { return static_cast<double>(f.acks[i].lost); });
            char load[32], ours[32], theirs[32];
            std::snprintf(load, sizeof load, "%.0f msg/s", kPacedRates[i]);
            std::snprintf(ours, sizeof ours, "%.3f / %.3f", s50, s99);
            std::snprintf(theirs, sizeof theirs, "%.3f / %.3f", r50, r99);
            std::printf("  %-22s %-22s %-22s%s\n", load, ours, theirs,
                        missing > 0 ? "  (some senders heard no \"delivered\")" : "");
            state.counters["ack_p99_ms_" + std::to_string(static_cast<int>(kPacedRates[i]))] = s99;
        }
        double n50 = med(servers, [](const Figures& f) { return f.notices.p50; });
        double n99 = med(servers, [](const Figures& f) { return f.notices.p99; });
        double nLost = med(servers, [](const Figures& f) { return static_cast<double>(f.notices.lost); });
        char notice[32];
        std::snprintf(notice, sizeof notice, "%.3f / %.3f", n50, n99);
        std::printf("  %-22s %-22s %-22s (notices to 10 watchers each, %.0f lost)\n", "2000 status/s", notice, "-",
                    nLost);
        double ceiling = med(servers, [](const Figures& f) { return f.ceiling; });
        double relayCeiling = med(relays, [](const Figures& f) { return f.ceiling; });
        double logins = med(servers, [](const Figures& f) { return f.loginsPerSecond; });
        double relayLogins = med(relays, [](const Figures& f) { return f.loginsPerSecond; });
        double cores = med(servers, [](const Figures& f) { return f.mixedCores; });
        double relayCores = med(relays, [](const Figures& f) { return f.mixedCores; });
        std::printf("Ceiling (paced, p99 within %.0f ms, nothing lost): server %.0f msg/s, relay %.0f msg/s: %.2f of the"
                    " relay (aim: at least 0.85)\n",
                    kCeilingP99, ceiling, relayCeiling, relayCeiling > 0 ? ceiling / relayCeiling : 0);
        std::printf("Logins: server %.0f/s, relay %.0f/s (aim: the server at least 15000/s)\n", logins, relayLogins);
        std::printf("Mixed load of %.0f msg/s and %.0f status changes/s: the server used %.2f of a core, the relay %.2f\n",
                    kMixedMessages, kMixedStatuses, cores, relayCores);
        std::printf("Latency aim %s\n", latencyMet ? "met" : "NOT met");
        state.counters["server_ceiling"] = ceiling;
        state.counters["relay_ceiling"] = relayCeiling;
        state.counters["ceiling_ratio"] = relayCeiling > 0 ? ceiling / relayCeiling : 0;
        state.counters["logins_per_s"] = logins;
        state.counters["relay_logins_per_s"] = relayLogins;
        state.counters["notice_p99_ms"] = n99;
        state.counters["mixed_cores"] = cores;
    }
}

}  // namespace

BENCHMARK(BM_ServerBesideARelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#endif
