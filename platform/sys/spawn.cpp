// Starting helper programs with posix_spawn: an argument vector, never a shell, so that no
// text the program hands over (a file name, a web address) can become a command.
#include "platform/sys/spawn_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

// Resolves a program name, spawns it with controlled descriptors and signals, and collects its
// exit status. Start and Output both go through Spawn, whose nonzero pid must be passed to Reap
// once, or the ended child stays a zombie. Start reaps inline or on a detached thread; Output
// first drains a pipe until end of file or a deadline.
extern char** environ;

namespace platform::spawn {

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry means the current directory: "/usr/bin::/bin" tries "./name" second.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

namespace {

// Spawns argv detached, in a session of its own, with its standard streams on /dev/null
// except standard output on outFd when it is not -1; the pid, 0 when it did not start.
pid_t Spawn(const std::vector<std::string>& argv, int outFd) {
    if (argv.empty()) return 0;
    std::string program = FindProgram(argv[0]);
    if (program.empty()) return 0;
    std::vector<char*> args;
    // These pointers borrow argv's strings, so argv must stay unchanged until posix_spawn returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd == 1 && outFd >= 0) {
            // The duplicate on descriptor 1 lacks close-on-exec, so it survives while the pipe's
            // own descriptors close at exec.
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals would otherwise be inherited through exec; the helper starts
    // with none blocked and default actions.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : 0;
}

// Blocks until the child ends; death by a signal counts as failure.
bool Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool Start(const std::vector<std::string>& argv, bool wait) {
    pid_t pid = Spawn(argv, -1);
    if (pid == 0) return false;
    if (wait) return Reap(pid);
    std::thread([pid] { Reap(pid); }).detach();
    return true;
}

bool Output(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    output->clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = Spawn(argv, fds[1]);
    // While this write end stayed open, read could not report end of file after the child exits.
    close(fds[1]);
    if (pid == 0) {
        close(fds[0]);
        return false;
    }
    // Fixed once, so trickling output cannot extend it: with 500 ms allowed and data at 200, the
    // next poll gets about 300.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    for (;;) {
        long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd in{fds[0], POLLIN, 0};
        int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;  // the program closed its output
            break;
        }
        // Later output is still read but dropped, so the child does not block on a full pipe. The
        // size is checked before appending, so at most 4095 + 256 = 4351 bytes are kept.
        if (output->size() < 4096) output->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // The kill must come before Reap, which waits without a limit.
    if (!ended) kill(pid, SIGKILL);
    return Reap(pid) && ended;
}

}  // namespace platform::spawn
