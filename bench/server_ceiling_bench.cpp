// How many messages per second the server can route at most, beside a yardstick measured in the
// same run: a minimal relay of its own (one epoll loop that only frames packets, answers every
// login at once, forwards messages with their acknowledgements and status changes to the
// watchers: the floor of what any server on this machine costs). The same load drives both:
// 10,000 clients (MOBICZAT_CEILING_CLIENTS), each from a loopback address of its own and
// watching the 10 numbers after its own, each keeping 4 messages to the next number in flight
// (a new one per acknowledgement), for 3 s. Aim: the server's ceiling at least 0.8 of the
// relay's.
//
// Then the mixed load at a pace: 5,000 messages and 2,000 status changes per second (each
// client busy and available by turns, every change told to its 10 watchers), spread over the
// clients; the figure is the CPU time per second of it (aim for the server: under 0.4 of a core).
//
// The relay and the server take turns, MOBICZAT_CEILING_RUNS times each (3), and the medians are
// the figures: on a shared or virtual machine one run of a few seconds can be a third off.
// The server runs as the program (a child process, its log in a file) and the relay as a child
// process too; the load generator is four epoll threads of this process, each with a quarter of
// the clients. CPU figures come from /proc/<pid>/stat.
#include <benchmark/benchmark.h>

#include "gg_server.h"
#include "server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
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
constexpr int kWindow = 4;
constexpr int kThreads = 4;
constexpr auto kCeilingRun = 3s;
constexpr auto kMixedRun = 3s;
constexpr double kMixedMessages = 5000;
constexpr double kMixedStatuses = 2000;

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

struct Client {
    int fd = -1;
    int index = 0;
    std::uint32_t number = 0;
    std::uint32_t sequence = 0;
    bool ready = false;
    bool primed = false;
    int inFlight = 0;
    std::uint32_t status = 2;  // as logged in: available
    std::string in;
};

// A quarter of the clients on one epoll thread. Paced mode: every client sends its share of
// messages and statuses at the given rates instead of keeping a window full.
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
    std::uint64_t received() const { return received_; }

    // Runs until `stop`; from `go` on, the clients keep their windows full (or, in paced mode,
    // send at the rates).
    void run(const std::atomic<bool>& go, const std::atomic<bool>& stop, double messagesPerSecond,
             double statusesPerSecond) {
        windowed_ = messagesPerSecond <= 0;
        std::vector<epoll_event> events(1024);
        Clock::time_point pacedFrom{};
        double messagesSent = 0, statusesSent = 0;
        while (!stop) {
            // A millisecond at most between looks at the pace: the paced sends come spread out
            // as independent clients' would, not in bursts that a server could gather.
            int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1);
            for (int i = 0; i < n; ++i) readable(*clients_[events[i].data.u32]);
            if (!go) continue;
            if (messagesPerSecond <= 0) {
                for (Client* c : clients_)
                    if (c->ready && !c->primed) {
                        c->primed = true;
                        for (int k = 0; k < kWindow; ++k) sendMessage(*c);
                    }
                continue;
            }
            if (pacedFrom == Clock::time_point{}) pacedFrom = Clock::now();
            double seconds = std::chrono::duration<double>(Clock::now() - pacedFrom).count();
            double share = 1.0 / kThreads;
            for (; messagesSent < seconds * messagesPerSecond * share; ++messagesSent)
                sendMessage(*clients_[static_cast<std::size_t>(messagesSent) % clients_.size()], false);
            for (; statusesSent < seconds * statusesPerSecond * share; ++statusesSent) {
                Client& c = *clients_[static_cast<std::size_t>(statusesSent * 7) % clients_.size()];
                if (!c.ready) continue;
                // Busy and available by turns: every packet a change that watchers are told of.
                c.status = c.status == 2 ? 3 : 2;
                std::string status;
                put32(status, c.status);
                writeAll(c.fd, packet(2, status));
            }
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

    void sendMessage(Client& c, bool windowed = true) {
        if (!c.ready) return;
        std::string m;
        put32(m, kFirst + static_cast<std::uint32_t>((c.index + 1) % total_));
        put32(m, ++c.sequence);
        put32(m, 8);
        m += "wiadomosc";
        m.push_back(0);
        writeAll(c.fd, packet(11, m));
        if (windowed) ++c.inFlight;
    }

    void readable(Client& c) {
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
            } else if (type == 10) {
                ++received_;
            } else if (type == 5 && c.inFlight > 0) {
                --c.inFlight;
                if (windowed_) sendMessage(c);
            }
        }
        c.in.erase(0, at);
    }

    std::vector<Client*> clients_;
    int total_;
    std::uint16_t port_;
    int ep_ = -1;
    bool windowed_ = true;
    std::atomic<int> ready_{0};
    std::atomic<std::uint64_t> received_{0};
};

struct Figures {
    double ceiling = 0;      // messages received per second, windows full
    double mixedCores = 0;   // CPU of the target per second of the paced mixed load
    double mixedRate = 0;    // messages received per second in it
};

template <class Target>
Figures drive(Target& target, int clients) {
    std::vector<Client> all(static_cast<std::size_t>(clients));
    std::vector<std::unique_ptr<LoadThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        std::vector<Client*> mine;
        for (int i = t; i < clients; i += kThreads) {
            all[static_cast<std::size_t>(i)].index = i;
            all[static_cast<std::size_t>(i)].number = kFirst + static_cast<std::uint32_t>(i);
            mine.push_back(&all[static_cast<std::size_t>(i)]);
        }
        threads.push_back(std::make_unique<LoadThread>(std::move(mine), clients, target.port));
    }
    Figures f;
    for (int phase = 0; phase < 2; ++phase) {
        std::atomic<bool> go{false}, stop{false};
        std::vector<std::thread> runners;
        for (auto& t : threads)
            runners.emplace_back([&, p = t.get()] {
                p->run(go, stop, phase == 0 ? 0 : kMixedMessages, phase == 0 ? 0 : kMixedStatuses);
            });
        auto loginDeadline = Clock::now() + 60s;
        auto allReady = [&] {
            int n = 0;
            for (auto& t : threads) n += t->ready();
            return n == clients;
        };
        while (!allReady() && Clock::now() < loginDeadline) std::this_thread::sleep_for(10ms);
        // What the last phase left in flight arrives first, outside the count.
        std::this_thread::sleep_for(1500ms);
        std::uint64_t before = 0;
        for (auto& t : threads) before += t->received();
        double cpuBefore = target.cpuSeconds();
        auto start = Clock::now();
        go = true;
        std::this_thread::sleep_for(phase == 0 ? kCeilingRun : kMixedRun);
        std::uint64_t after = 0;
        for (auto& t : threads) after += t->received();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double cpu = target.cpuSeconds() - cpuBefore;
        stop = true;
        for (auto& r : runners) r.join();
        if (phase == 0) {
            f.ceiling = static_cast<double>(after - before) / seconds;
        } else {
            f.mixedRate = static_cast<double>(after - before) / seconds;
            f.mixedCores = cpu / seconds;
        }
    }
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ServerCeilingBesideARelay(benchmark::State& state) {
    int clients = static_cast<int>(envNumber("MOBICZAT_CEILING_CLIENTS", 10000));
    int runs = std::max(1, static_cast<int>(envNumber("MOBICZAT_CEILING_RUNS", 3)));
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    for (auto _ : state) {
        // The relay and the server by turns, so that whatever else the machine does meets both.
        std::vector<double> relayCeiling, ourCeiling, relayCores, ourCores, ourRates;
        for (int run = 0; run < runs; ++run) {
            RelayProcess relay;
            relay.start();
            Figures yardstick = drive(relay, clients);
            relay.stop();

            ServerProcess server;
            server.start(clients, kFirst);
            Figures ours = drive(server, clients);
            server.stop();

            relayCeiling.push_back(yardstick.ceiling);
            ourCeiling.push_back(ours.ceiling);
            relayCores.push_back(yardstick.mixedCores);
            ourCores.push_back(ours.mixedCores);
            ourRates.push_back(ours.mixedRate);
            std::printf("\nrun %d: ceiling: server %.0f msg/s, relay %.0f msg/s (%.2f); mixed load: server %.2f of a core,"
                        " relay %.2f",
                        run + 1, ours.ceiling, yardstick.ceiling, yardstick.ceiling > 0 ? ours.ceiling / yardstick.ceiling : 0,
                        ours.mixedCores, yardstick.mixedCores);
        }
        double server = median(ourCeiling), yardstick = median(relayCeiling);
        double ratio = yardstick > 0 ? server / yardstick : 0;
        double cores = median(ourCores);
        state.counters["server_msgs_per_s"] = server;
        state.counters["relay_msgs_per_s"] = yardstick;
        state.counters["ratio"] = ratio;
        state.counters["mixed_cores"] = cores;
        state.counters["relay_mixed_cores"] = median(relayCores);
        std::printf(
            "\nMedians of %d runs each.\n"
            "Message ceiling, %d clients watching %d each, %d in flight per client:\n"
            "  server %.0f msg/s, minimal relay %.0f msg/s: %.2f of the relay (aim: at least 0.80)\n"
            "Mixed load of %.0f msg/s and %.0f status changes/s: the server used %.2f of a core (aim: under 0.40),"
            " delivering %.0f msg/s (the relay, telling the watchers too: %.2f of a core)\n",
            runs, clients, kWatched, kWindow, server, yardstick, ratio, kMixedMessages, kMixedStatuses, cores,
            median(ourRates), median(relayCores));
    }
}

}  // namespace

BENCHMARK(BM_ServerCeilingBesideARelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#endif
