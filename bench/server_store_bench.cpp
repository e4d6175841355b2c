// The server's store on a slow disk: every sync of the store takes 20 ms (the fault VFS of
// server/store_faults.h), as on a busy disk or a network volume. 100 senders each send messages
// to users who are away, one after another, each waiting for its "kept" acknowledgement (ack
// 3, given only after the commit); beside them 5 healthy users ping every 10 ms. Group commit
// must keep the messages flowing (the aim: at least 1,000 kept per second) and the pings must
// not feel the disk at all (the aim: p99 under 10 ms).
//
// The server runs in-process on loopback (the store in a temporary folder); each client is a
// thread on a blocking socket. Figures: kept messages per second, commits (syncs) per second,
// and the pings' p50 / p99 / max.
#include <benchmark/benchmark.h>

#include "gg_server.h"
#include "store_faults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sender i writes only to away user i, so 10003 sends to 20003. The three number bases lie 10000
// apart, which keeps the ranges from overlapping as long as no count goes above that.
constexpr int kSenders = 100;
constexpr int kPingers = 5;
constexpr auto kRun = 4s;
constexpr auto kSyncDelay = 20ms;
constexpr std::uint32_t kFirstSender = 10000;
constexpr std::uint32_t kFirstAway = 20000;
constexpr std::uint32_t kFirstPinger = 30000;

// A logged-in client on a blocking socket.
class Client {
public:
    // Connects and logs in, in lockstep: the server speaks first with a type 1 packet holding a
    // 4-byte seed, the password hash is built from that seed and goes out in packet 21, and only a
    // type 3 reply sets ok_. Each early return leaves ok_ false, and the destructor still closes
    // the socket.
    Client(std::uint16_t port, std::uint32_t number) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> payload;
        if (!read(type, payload) || type != 1 || payload.size() != 4) return;
        std::uint32_t seed = get32(payload.data());
        std::vector<std::uint8_t> login;
        for (std::uint32_t v : {number, ggserver::loginHash("p", seed), 2u, 0x20u}) put32(login, v);
        login.insert(login.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE});
        send(21, login);
        ok_ = read(type, payload) && type == 3;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

    // Sends the 8-byte header and the payload as one buffer, looping because a send may take only
    // part of it. MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that
    // would end the benchmark. The error is not reported here; callers notice it when their next
    // read fails.
    void send(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> all;
        put32(all, type);
        put32(all, static_cast<std::uint32_t>(payload.size()));
        all.insert(all.end(), payload.begin(), payload.end());
        for (std::size_t done = 0; done < all.size();) {
            ssize_t n = ::send(fd_, all.data() + done, all.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next packet; false when the connection ended.
    bool read(std::uint32_t& type, std::vector<std::uint8_t>& payload) {
        std::uint8_t header[8];
        if (!exact(header, 8)) return false;
        type = get32(header);
        payload.resize(get32(header + 4));
        return payload.empty() || exact(payload.data(), payload.size());
    }
    // Reads until a packet of `type` comes.
    bool readType(std::uint32_t type) {
        // Packets of other types are read whole and dropped, so the stream stays aligned on packet
        // headers.
        std::uint32_t t = 0;
        std::vector<std::uint8_t> p;
        while (read(t, p))
            if (t == type) return true;
        return false;
    }

    // Low byte first, whatever the host's order: 20000 (0x4E20) becomes 20 4E 00 00.
    static void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static std::uint32_t get32(const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }

private:
    // TCP keeps no packet borders, so one recv may bring fewer than n bytes. An end of stream or
    // an error partway gives false.
    bool exact(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            ssize_t got = ::recv(fd_, p, n, 0);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    int fd_ = -1;
    // Tells only that the login succeeded; it is not cleared when the connection ends later, so
    // the loops also leave on a failed read.
    bool ok_ = false;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void BM_ServerStoreOnASlowDisk(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("mobiczat-store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        ggserver::storefaults::setSyncDelay(kSyncDelay);
        ggserver::Server server({.port = 0,
                                 .mailboxLimit = 1000000,
                                 .storePath = (dir / "store.db").string(),
                                 .storeVfs = ggserver::storefaults::vfsName()});
        std::vector<ggserver::Account> accounts;
        for (int i = 0; i < kSenders; ++i) {
            accounts.push_back({.number = kFirstSender + i, .password = "p"});
            accounts.push_back({.number = kFirstAway + i, .password = "p"});
        }
        for (int i = 0; i < kPingers; ++i) accounts.push_back({.number = kFirstPinger + i, .password = "p"});
        // The delay is lifted while the 205 accounts are loaded, so that set-up does not pay for
        // slow syncs, and is back before the server starts.
        ggserver::storefaults::setSyncDelay(0us);
        server.replaceAccounts(accounts);
        ggserver::storefaults::setSyncDelay(kSyncDelay);
        server.start();

        std::atomic<bool> go{false}, stop{false};
        std::atomic<long> kept{0};
        std::mutex pingsMutex;
        std::vector<double> pings;
        std::vector<std::thread> threads;
        for (int i = 0; i < kSenders; ++i)
            threads.emplace_back([&, i] {
                // The login happens before the wait for go, so it stays outside the measured time.
                Client c(server.port(), kFirstSender + i);
                while (!go) std::this_thread::yield();
                // Each sender has one message under way at a time. If commits follow one another
                // at 20 ms each, there are at most 50 per second, so 1,000 kept messages need
                // about 20 sharing each commit.
                for (std::uint32_t seq = 1; c.ok() && !stop; ++seq) {
                    std::vector<std::uint8_t> m;
                    for (std::uint32_t v : {kFirstAway + static_cast<std::uint32_t>(i), seq, 8u}) Client::put32(m, v);
                    m.insert(m.end(), {'w', 'i', 'a', 'd', 'o', 'm', 'o', 0});
                    c.send(11, m);
                    std::uint32_t type = 0;
                    std::vector<std::uint8_t> ack;
                    if (!c.read(type, ack)) break;
                    if (type == 5 && ack.size() >= 4 && Client::get32(ack.data()) == 3) ++kept;
                }
            });
        for (int i = 0; i < kPingers; ++i)
            threads.emplace_back([&, i] {
                Client c(server.port(), kFirstPinger + i);
                while (!go) std::this_thread::yield();
                std::vector<double> mine;
                // The schedule is fixed, not counted from the last reply. After a ping that took
                // 35 ms, the next three times have already passed, so those pings go out without a
                // pause.
                for (auto next = Clock::now(); c.ok() && !stop; next += 10ms) {
                    std::this_thread::sleep_until(next);
                    auto sent = Clock::now();
                    c.send(8, {});
                    if (!c.readType(7)) break;
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
                // Samples are gathered per thread and merged once at the end, so the pingers never
                // wait for each other's lock while measuring.
                std::lock_guard lock(pingsMutex);
                pings.insert(pings.end(), mine.begin(), mine.end());
            });
        std::this_thread::sleep_for(300ms);  // everybody logged in
        // The baseline leaves out syncs made during set-up and login.
        long syncsBefore = ggserver::storefaults::syncCount();
        auto start = Clock::now();
        go = true;
        std::this_thread::sleep_for(kRun);
        // The counters are read before stopping, so work done during shutdown is not counted. The
        // rates divide by the measured time, as the sleep may run over 4 s.
        long keptInRun = kept;
        long syncs = ggserver::storefaults::syncCount() - syncsBefore;
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        server.stop();  // ends the connections, so every thread's read returns
        // The threads hold references to this iteration's locals, so they must end before it does.
        // After the joins, pings can be read without the mutex.
        for (auto& t : threads) t.join();
        ggserver::storefaults::setSyncDelay(0us);

        double rate = static_cast<double>(keptInRun) / seconds;
        double p50 = percentile(pings, 0.5), p99 = percentile(pings, 0.99), mx = percentile(pings, 1.0);
        state.counters["kept_per_s"] = rate;
        state.counters["syncs_per_s"] = static_cast<double>(syncs) / seconds;
        state.counters["ping_p50_ms"] = p50;
        state.counters["ping_p99_ms"] = p99;
        state.counters["ping_max_ms"] = mx;
        std::printf(
            "\nStore on a slow disk (every sync %lld ms), %d senders, %d pinging users, %.1f s:\n"
            "  kept messages: %.0f per second (aim: at least 1,000), %.0f syncs per second\n"
            "  healthy pings: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu (aim: p99 under 10 ms)\n",
            static_cast<long long>(kSyncDelay.count()), kSenders, kPingers, seconds, rate,
            static_cast<double>(syncs) / seconds, p50, p99, mx, pings.size());
    }
    // The server is destroyed at the end of its iteration, so it is gone before its folder is
    // removed.
    std::filesystem::remove_all(dir);
}

}  // namespace

// One iteration is a whole run with its own timing. Real time is used because this thread mostly
// sleeps and its CPU time would say little.
BENCHMARK(BM_ServerStoreOnASlowDisk)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
