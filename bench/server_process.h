// What the server's benchmarks share: the little-endian helpers of their own packets and the
// server program as a child process (its accounts "NUMBER;pINDEX", its log in a file, its CPU
// time and memory from /proc). Header-only; each benchmark includes it.
#pragma once

#include "gg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace benchserver {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(s[at + i])) << (8 * i);
    return v;
}
inline std::string packet(std::uint32_t type, const std::string& payload) {
    std::string p;
    put32(p, type);
    put32(p, static_cast<std::uint32_t>(payload.size()));
    return p + payload;
}

// A TCP socket without delay from the loopback address 127.<net>.x.y of client `index` (each
// client from an address of its own, as the hosts of a LAN would be: the server caps the
// connections that wait for a login per address), connecting to 127.0.0.1:port: connected when
// blocking, the connection started when not. -1 when the connect failed at once.
inline int connectClient(std::uint16_t port, std::uint32_t net, int index, bool nonBlocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | (net << 16) | static_cast<std::uint32_t>(index + 1));
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && !(nonBlocking && errno == EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// --- the server as a child process ---

struct ServerProcess {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::filesystem::path dir;

    // `clients` accounts from `firstNumber` on, each with the password "p" and its index.
    void start(int clients, std::uint32_t firstNumber) {
        char name[] = "/tmp/mobiczat-load-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
        dir = name;
        std::ofstream accounts(dir / "accounts.txt");
        for (int i = 0; i < clients; ++i) accounts << firstNumber + i << ";p" << i << ";U" << i << ";;;\n";
        accounts.close();
        pid = ::fork();
        if (pid == 0) {
            int log = ::open((dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, 2);
            std::string accountsPath = (dir / "accounts.txt").string(), store = (dir / "server.db").string();
            ::execl(MOBICZAT_SERVER_BIN, MOBICZAT_SERVER_BIN, "--accounts", accountsPath.c_str(), "--store",
                    store.c_str(), "--gg", "127.0.0.1:0", "--web", "127.0.0.1:0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once the log says so.
        auto deadline = Clock::now() + 20s;
        const std::string listening = "Gadu-Gadu server listening on 127.0.0.1:";
        while (Clock::now() < deadline) {
            std::ifstream f(dir / "server.log");
            std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            auto at = all.find(listening);
            if (at != std::string::npos && all.find(" ready\n") != std::string::npos) {
                port = static_cast<std::uint16_t>(std::stoi(all.substr(at + listening.size())));
                return;
            }
            std::this_thread::sleep_for(20ms);  // polling a file for the program's start-up
        }
        throw std::runtime_error("mobiczat-server did not start");
    }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    // CPU seconds so far (user + system).
    double cpuSeconds() const {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // A field of /proc/<pid>/status ("VmRSS", "VmHWM" in kB, "Threads").
    long status(const std::string& key) const {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
        return -1;
    }
};

}  // namespace benchserver
