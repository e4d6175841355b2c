// Out of file descriptors: a server in a child process whose descriptor limit leaves room for
// only a few connections takes every further caller with its reserved descriptor and closes it
// at once (logged once a second, not once a caller), and logs a user in as soon as the silent
// connections that took the descriptors are cut.
#include "server_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace rawgg {
namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
        n -= 3;  // ".", ".." and the directory itself
    }
    return n;
}

class Descriptors : public ::testing::Test {
protected:
    pid_t child = -1;
    int logFd = -1;
    std::string log;

    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (logFd >= 0) ::close(logFd);
    }
    // Reads the child's log until `what` appears or the time limit passes.
    bool logShows(const std::string& what, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (log.find(what) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{logFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[512];
            ssize_t n = ::read(logFd, buffer, sizeof buffer);
            if (n <= 0) return false;
            log.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
};

TEST_F(Descriptors, CallersBeyondTheLimitAreClosedAtOnceAndALoginWorksOnceTheSilentOnesAreCut) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        int out = pipeFds[1];
        ggserver::Config config{.port = 0};
        config.loginTimeout = std::chrono::milliseconds(1500);
        config.log = [out](const std::string& line) {
            std::string l = line + "\n";
            [[maybe_unused]] auto w = ::write(out, l.data(), l.size());
        };
        ggserver::Server server(config);
        server.addAccount({.number = 1001, .password = "ala123"});
        server.start();
        // Room for a few connections only.
        rlim_t room = static_cast<rlim_t>(openDescriptors() + 4);
        rlimit limit{room, room};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        config.log("limited");
        for (;;) ::pause();  // until the parent kills it
    }
    ::close(pipeFds[1]);
    logFd = pipeFds[0];
    ASSERT_TRUE(logShows("limited\n", 5s));
    auto at = log.find("listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos);
    auto port = static_cast<std::uint16_t>(std::stoi(log.substr(at + 23)));

    auto call = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        return fd;
    };
    enum class Heard { welcome, closed, nothing };
    auto hear = [](int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return Heard::nothing;
        std::uint8_t welcome[12];
        ssize_t n = ::recv(fd, welcome, sizeof welcome, 0);
        return n == 12 && welcome[0] == 1 ? Heard::welcome : n <= 0 ? Heard::closed : Heard::nothing;
    };

    // Silent callers take the descriptors; the first caller beyond them is closed at once
    // instead of waiting in the backlog.
    std::vector<int> silent;
    bool turnedAway = false;
    while (!turnedAway && silent.size() < 16) {
        int fd = call();
        Heard h = hear(fd, 1000);
        ASSERT_NE(h, Heard::nothing) << "a caller beyond the descriptors waits unanswered";
        if (h == Heard::welcome) {
            silent.push_back(fd);
        } else {
            turnedAway = true;
            ::close(fd);
        }
    }
    ASSERT_TRUE(turnedAway) << "every caller was welcomed";
    ASSERT_FALSE(silent.empty());
    ASSERT_TRUE(logShows("out of descriptors", 3s)) << log;
    // A burst of further callers: each closed at once, the log not told of each.
    auto burst = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        int fd = call();
        EXPECT_EQ(hear(fd, 1000), Heard::closed) << "caller " << i;
        ::close(fd);
    }
    auto burstSeconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - burst);

    // The server cuts the silent ones at their login limit; then a login is served at once.
    for (int fd : silent) {
        EXPECT_EQ(hear(fd, 5000), Heard::closed) << "a silent connection outlived its login limit";
        ::close(fd);
    }
    {
        RawClient c(port);
        EXPECT_EQ(c.login(1001, "ala123"), 3u);
    }
    ASSERT_TRUE(logShows("; serving again", 3s)) << log;
    // Every caller turned away is counted, in one line as the first is turned away, at most
    // one a second during the burst and one when serving again.
    std::size_t lines = 0, counted = 0;
    for (auto p = log.find("out of descriptors"); p != std::string::npos; p = log.find("out of descriptors", p + 1)) {
        ++lines;
        counted += std::stoul(log.substr(log.find("): ", p) + 3));
    }
    EXPECT_LE(lines, 2 + static_cast<std::size_t>(burstSeconds.count()) + 1) << log;
    EXPECT_EQ(counted, 21u) << log;
}

// The table of descriptors is grown for the limit when the server starts: growing it later,
// in the middle of a burst of callers, would stall the loop (see growDescriptorTable).
TEST(DescriptorTable, IsGrownForTheLimitWhenTheServerStarts) {
    auto tableSize = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
        return 0L;
    };
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    long wanted = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 65536));
    ggserver::Server server({.port = 0});
    server.start();
    EXPECT_GE(tableSize(), wanted);
}

}  // namespace
}  // namespace rawgg
