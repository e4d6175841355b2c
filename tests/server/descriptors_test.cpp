// Out of file descriptors: a server in a child process whose descriptor limit leaves room for
// only a few connections keeps the next caller waiting without spinning (its CPU time stays
// small), logs the failure once, and welcomes the caller once a descriptor is free.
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

// The child's user and system CPU time in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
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

TEST_F(Descriptors, ServerOutOfDescriptorsWaitsWithoutSpinningAndServesAgain) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        int out = pipeFds[1];
        ggserver::Config config{.port = 0};
        config.acceptRetryPause = std::chrono::milliseconds(100);
        config.log = [out](const std::string& line) {
            std::string l = line + "\n";
            [[maybe_unused]] auto w = ::write(out, l.data(), l.size());
        };
        ggserver::Server server(config);
        server.start();
        // Room for a few connections only.
        rlim_t room = static_cast<rlim_t>(openDescriptors() + 2);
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

    // Callers are welcomed until the descriptors run out; the next one waits in the backlog.
    auto call = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        return fd;
    };
    auto welcomed = [](int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        std::uint8_t welcome[12];
        return ::poll(&p, 1, ms) == 1 && ::recv(fd, welcome, sizeof welcome, 0) == 12 && welcome[0] == 1;
    };
    std::vector<int> held;
    int waiting = -1;
    while (waiting < 0 && held.size() < 8) {
        int fd = call();
        if (welcomed(fd, 1000))
            held.push_back(fd);
        else
            waiting = fd;
    }
    ASSERT_GE(waiting, 0) << "every caller was welcomed";
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(logShows("accept failed", 5s));
    long before = cpuTicks(child);
    EXPECT_FALSE(welcomed(waiting, 1000)) << "welcomed without a descriptor";
    long spent = cpuTicks(child) - before;
    EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 5) << "the server spun for " << spent << " ticks of a second";

    ::close(held.back());  // frees a descriptor of the server
    held.pop_back();
    EXPECT_TRUE(welcomed(waiting, 5000)) << "not welcomed once a descriptor was free";
    EXPECT_TRUE(logShows("accepting again", 3s));
    // Once per spell of failures, however many retries it took.
    auto first = log.find("accept failed");
    EXPECT_GT(log.find("accept failed", first + 1), log.find("accepting again")) << log;
    ::close(waiting);
    for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace rawgg
