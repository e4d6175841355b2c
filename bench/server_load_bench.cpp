// mobiczat-server under the load of a whole LAN, over loopback: 10,000 raw clients log in at
// once, each watching the 20 numbers after its own, then every client changes its status once
// every 10 s and sends a message once every 30 s (to the number after its own), each at its
// own phase. A second phase keeps that load while one client stops reading and 50 others send
// it 2 kB messages every 100 ms: the server must cut it off, and the others' latency must not
// move.
//
// The server runs as the program (a child process), so its CPU time, resident memory and
// thread count come from /proc/<pid>. The load generator is one epoll thread of this process.
// Every status description and message text carries its send time, so a notice's latency is
// its arrival time minus that. Expected counts are taken when an event is sent: a status
// change is owed to every watcher that reads, a message to its recipient.
//
// Figures (as benchmark counters and in a readable report): logins per second, connections
// held, notices and messages delivered against expected, notice latency p50/p99/max per phase,
// server CPU (cores), RSS and peak RSS, threads at the start and end of the load.
//
// MOBICZAT_LOAD_CLIENTS and MOBICZAT_LOAD_SECONDS (the first phase; the second is a third of
// it) shrink the run for a quick look.
#include <benchmark/benchmark.h>

#include "gg_server.h"
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef MOBICZAT_SERVER_BIN

namespace {

using namespace benchserver;

constexpr int kWatched = 20;
constexpr auto kStatusEvery = 10s;
constexpr auto kMessageEvery = 30s;
constexpr std::uint32_t kFirstNumber = 100000;
constexpr int kFlooders = 50;
constexpr auto kFloodEvery = 100ms;
constexpr std::size_t kFloodText = 4000;
constexpr int kMaxConnecting = 500;

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

std::int64_t nowMicros(Clock::time_point origin) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
}

// --- the clients ---

enum class Phase { steady = 0, slowReader = 1 };

struct PhaseFigures {
    std::uint64_t noticesExpected = 0, noticesReceived = 0;
    std::uint64_t messagesExpected = 0, messagesReceived = 0;
    std::vector<std::int64_t> latencies;  // notice latencies in microseconds
    double cpu = 0, seconds = 0;
};

struct Client {
    int fd = -1;
    int index = 0;
    std::uint32_t number = 0;
    bool loggedIn = false;
    bool listed = false;  // the status records (17) arrived
    bool reading = true;
    bool closed = false;
    std::string in, out;
    std::uint32_t sequence = 0;
    bool busy = false;  // alternates the status between 4 and 5
};

struct Event {
    Clock::time_point at;
    int client;
    int kind;  // 0 status, 1 message, 2 flood message
    bool operator>(const Event& o) const { return at > o.at; }
};

class Load {
public:
    Load(int clients, std::uint16_t port) : clients_(clients), port_(port), all_(clients) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < clients; ++i) {
            all_[i].index = i;
            all_[i].number = kFirstNumber + i;
        }
    }
    ~Load() {
        for (auto& c : all_)
            if (c.fd >= 0) ::close(c.fd);
        ::close(epoll_);
    }

    // Connects and logs every client in, at most kMaxConnecting at a time. Returns seconds taken.
    double loginAll(Clock::time_point limit) {
        auto start = Clock::now();
        int next = 0;
        while (loggedIn_ < clients_ && Clock::now() < limit) {
            while (next < clients_ && next - listed_ < kMaxConnecting) connect(all_[next++]);
            poll(5ms);
            if (failed_ > 0) break;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    int loggedIn() const { return loggedIn_; }
    // Clients still connected, the slow reader not counted.
    int held() const {
        int n = 0;
        for (const auto& c : all_) n += c.index != 0 && c.fd >= 0 && !c.closed;
        return n;
    }
    // The server cut the slow reader off (its socket was reset, unread).
    bool slowReaderCut() const {
        tcp_info info{};
        socklen_t len = sizeof info;
        return ::getsockopt(all_[0].fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_CLOSE;
    }

    // Runs the timed load for `length`; in the slow-reader phase client 0 stops reading and
    // kFlooders others message it.
    void run(Phase phase, Clock::duration length) {
        phase_ = phase;
        auto start = Clock::now();
        end_ = start + length;
        events_ = {};
        std::uint64_t spread = static_cast<std::uint64_t>(clients_);
        for (int i = 0; i < clients_; ++i) {
            auto statusPhase = std::chrono::duration_cast<Clock::duration>(kStatusEvery) * i / spread;
            auto messagePhase =
                std::chrono::duration_cast<Clock::duration>(kMessageEvery) * ((i * 7919) % clients_) / spread;
            events_.push({start + statusPhase, i, 0});
            events_.push({start + messagePhase, i, 1});
        }
        if (phase == Phase::slowReader) {
            all_[0].reading = false;
            for (int k = 1; k <= kFlooders && k < clients_; ++k)
                events_.push({start + kFloodEvery * k / kFlooders, clients_ - k, 2});
        }
        while (Clock::now() < end_) {
            auto now = Clock::now();
            while (!events_.empty() && events_.top().at <= now) {
                Event e = events_.top();
                events_.pop();
                fire(e, now);
            }
            auto wait = events_.empty() ? 1ms : std::min<Clock::duration>(events_.top().at - now, 1ms);
            poll(std::max<Clock::duration>(wait, 0ms));
        }
    }
    // Reads what is still on its way, up to `limit`.
    void drain(Clock::duration limit) {
        auto until = Clock::now() + limit;
        auto owed = [&] {
            for (const auto& f : figures)
                if (f.noticesReceived < f.noticesExpected || f.messagesReceived < f.messagesExpected) return true;
            return false;
        };
        while (owed() && Clock::now() < until) poll(5ms);
    }

    PhaseFigures figures[2];
    Clock::time_point origin = Clock::now();
    int failed_ = 0;

private:
    void connect(Client& c) {
        c.fd = connectClient(port_, 1, c.index, true);
        if (c.fd < 0) {
            ++failed_;
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.u32 = static_cast<std::uint32_t>(c.index);
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    }

    void send(Client& c, const std::string& bytes) {
        c.out += bytes;
        flush(c);
    }
    void flush(Client& c) {
        while (!c.out.empty() && !c.closed) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
            } else {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // EPOLLOUT resumes
                c.closed = true;
            }
        }
    }

    // Watchers of client i that read: i-1 .. i-20.
    std::uint64_t readingWatchers(int i) const {
        std::uint64_t n = 0;
        for (int k = 1; k <= kWatched; ++k) {
            const Client& w = all_[(i - k + clients_) % clients_];
            n += w.loggedIn && w.reading && !w.closed;
        }
        return n;
    }

    void fire(const Event& e, Clock::time_point now) {
        Client& c = all_[e.client];
        if (!c.loggedIn || c.closed || now >= end_) return;
        if (!c.reading) return;  // the slow reader only keeps still
        std::string stamp = std::to_string(nowMicros(origin));
        PhaseFigures& f = figures[static_cast<int>(phase_)];
        if (e.kind == 0) {
            c.busy = !c.busy;
            std::string payload;
            put32(payload, c.busy ? 5 : 4);
            payload += "t" + std::to_string(static_cast<int>(phase_)) + ":" + stamp;
            f.noticesExpected += readingWatchers(e.client);
            send(c, packet(2, payload));
            events_.push({e.at + kStatusEvery, e.client, 0});
        } else {
            int to = e.kind == 2 ? 0 : (e.client + 1) % clients_;
            std::string payload;
            put32(payload, kFirstNumber + static_cast<std::uint32_t>(to));
            put32(payload, ++c.sequence);
            put32(payload, 8);
            std::string text = "m" + std::to_string(static_cast<int>(phase_)) + ":" + stamp;
            if (e.kind == 2) text.resize(kFloodText, 'x');
            payload += text;
            payload.push_back(0);
            const Client& r = all_[to];
            if (r.loggedIn && r.reading && !r.closed) ++f.messagesExpected;
            send(c, packet(11, payload));
            events_.push({e.at + (e.kind == 2 ? Clock::duration(kFloodEvery) : Clock::duration(kMessageEvery)),
                          e.client, e.kind});
        }
    }

    void poll(Clock::duration wait) {
        epoll_event events[512];
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        int n = ::epoll_wait(epoll_, events, 512, ms);
        for (int k = 0; k < n; ++k) {
            Client& c = all_[events[k].data.u32];
            if (events[k].events & EPOLLOUT) flush(c);
            if (events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                if (!c.reading) continue;  // the slow reader leaves its data in the kernel
                readFrom(c);
            }
        }
        // Edge-triggered: the slow reader's socket is read only when it reads again; every
        // other socket was read to EAGAIN above.
    }

    void readFrom(Client& c) {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (!c.closed && c.loggedIn) --loggedIn_;
                c.closed = true;
            }
            break;
        }
        std::size_t at = 0;
        while (c.in.size() - at >= 8) {
            std::uint32_t type = get32(c.in, at), length = get32(c.in, at + 4);
            if (c.in.size() - at - 8 < length) break;
            handle(c, type, c.in.substr(at + 8, length));
            at += 8 + length;
        }
        c.in.erase(0, at);
    }

    void handle(Client& c, std::uint32_t type, const std::string& payload) {
        std::int64_t now = nowMicros(origin);
        switch (type) {
            case 1: {  // welcome: log in, available
                std::string login;
                put32(login, c.number);
                put32(login, ggserver::loginHash("p" + std::to_string(c.index), get32(payload, 0)));
                put32(login, 2);
                put32(login, 0x20);
                login.append(15, '\0');
                login.back() = static_cast<char>(0xBE);
                send(c, packet(21, login));
                break;
            }
            case 3: {  // logged in: the notify list
                c.loggedIn = true;
                ++loggedIn_;
                std::string list;
                for (int k = 1; k <= kWatched; ++k) {
                    put32(list, kFirstNumber + static_cast<std::uint32_t>((c.index + k) % clients_));
                    list.push_back(3);
                }
                send(c, packet(16, list));
                break;
            }
            case 17:
                if (!c.listed) ++listed_;
                c.listed = true;
                break;
            case 15: {  // a notice: description "t<phase>:<micros>" after the 14-byte part
                if (payload.size() > 17 && payload[14] == 't') {
                    int phase = payload[15] - '0';
                    std::int64_t sent = std::stoll(payload.substr(17));
                    if (phase == 0 || phase == 1) {
                        ++figures[phase].noticesReceived;
                        figures[phase].latencies.push_back(now - sent);
                    }
                }
                break;
            }
            case 10: {  // a message: text "m<phase>:<micros>"
                if (payload.size() > 19 && payload[16] == 'm') {
                    int phase = payload[17] - '0';
                    if (phase == 0 || phase == 1) ++figures[phase].messagesReceived;
                }
                break;
            }
            case 9: ++failed_; break;
            default: break;
        }
    }

    int clients_;
    std::uint16_t port_;
    std::vector<Client> all_;
    int epoll_ = -1;
    int loggedIn_ = 0;
    int listed_ = 0;
    Phase phase_ = Phase::steady;
    Clock::time_point end_{};
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
};

double percentile(std::vector<std::int64_t>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1000.0;
}

void raiseDescriptorLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
}

void BM_ServerUnderLanLoad(benchmark::State& state) {
    const int clients = static_cast<int>(envNumber("MOBICZAT_LOAD_CLIENTS", 10000));
    const auto length = std::chrono::seconds(envNumber("MOBICZAT_LOAD_SECONDS", 60));
    raiseDescriptorLimit();  // the server inherits it
    for (auto _ : state) {
        ServerProcess server;
        server.start(clients, kFirstNumber);
        Load load(clients, server.port);
        double loginSeconds = load.loginAll(Clock::now() + 120s);
        long threadsAtStart = server.status("Threads");

        double cpu0 = server.cpuSeconds();
        auto t0 = Clock::now();
        load.run(Phase::steady, length);
        double cpu1 = server.cpuSeconds();
        auto t1 = Clock::now();
        load.run(Phase::slowReader, length / 3);
        double cpu2 = server.cpuSeconds();
        auto t2 = Clock::now();
        load.drain(5s);
        long threadsAtEnd = server.status("Threads");
        long rss = server.status("VmRSS"), peak = server.status("VmHWM");
        int held = load.held();

        auto& steady = load.figures[0];
        auto& slow = load.figures[1];
        steady.cpu = cpu1 - cpu0;
        steady.seconds = std::chrono::duration<double>(t1 - t0).count();
        slow.cpu = cpu2 - cpu1;
        slow.seconds = std::chrono::duration<double>(t2 - t1).count();
        double p50 = percentile(steady.latencies, 0.50), p99 = percentile(steady.latencies, 0.99),
               mx = percentile(steady.latencies, 1.0);
        double sp50 = percentile(slow.latencies, 0.50), sp99 = percentile(slow.latencies, 0.99),
               smx = percentile(slow.latencies, 1.0);

        state.counters["clients"] = clients;
        state.counters["logins_per_s"] = load.loggedIn() / loginSeconds;
        state.counters["held"] = held;
        state.counters["notices_lost"] = static_cast<double>(steady.noticesExpected - steady.noticesReceived);
        state.counters["messages_lost"] = static_cast<double>(steady.messagesExpected - steady.messagesReceived);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["max_ms"] = mx;
        state.counters["slow_p99_ms"] = sp99;
        state.counters["cpu_cores"] = steady.cpu / steady.seconds;
        state.counters["rss_MB"] = static_cast<double>(rss) / 1024.0;
        state.counters["threads"] = static_cast<double>(threadsAtEnd);

        std::printf(
            "\nmobiczat-server under load (%d clients, %d watched each, status every %llds, message every %llds)\n"
            "  logins: %d of %d in %.2f s = %.0f logins/s\n"
            "  steady phase %.0f s: notices %llu of %llu, messages %llu of %llu\n"
            "    notice latency p50 %.3f ms, p99 %.3f ms, max %.3f ms; server CPU %.3f cores\n"
            "  slow-reader phase %.0f s (client 0 never reads, %d others send it %zu B every %lld ms):\n"
            "    slow reader cut off: %s; others: notices %llu of %llu, messages %llu of %llu\n"
            "    notice latency p50 %.3f ms, p99 %.3f ms, max %.3f ms; server CPU %.3f cores\n"
            "  connections held at the end: %d of %d (the slow reader not counted)\n"
            "  server RSS %.1f MB (peak %.1f MB), threads %ld at the start of the load, %ld at the end\n\n",
            clients, kWatched, static_cast<long long>(kStatusEvery.count()),
            static_cast<long long>(kMessageEvery.count()), load.loggedIn(), clients, loginSeconds,
            load.loggedIn() / loginSeconds, steady.seconds, static_cast<unsigned long long>(steady.noticesReceived),
            static_cast<unsigned long long>(steady.noticesExpected),
            static_cast<unsigned long long>(steady.messagesReceived),
            static_cast<unsigned long long>(steady.messagesExpected), p50, p99, mx, steady.cpu / steady.seconds,
            slow.seconds, kFlooders, kFloodText,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(kFloodEvery).count()),
            load.slowReaderCut() ? "yes" : "NO", static_cast<unsigned long long>(slow.noticesReceived),
            static_cast<unsigned long long>(slow.noticesExpected),
            static_cast<unsigned long long>(slow.messagesReceived),
            static_cast<unsigned long long>(slow.messagesExpected), sp50, sp99, smx, slow.cpu / slow.seconds, held,
            clients - 1, static_cast<double>(rss) / 1024.0, static_cast<double>(peak) / 1024.0, threadsAtStart,
            threadsAtEnd);
        std::fflush(stdout);
        server.stop();
    }
}

BENCHMARK(BM_ServerUnderLanLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

#endif
