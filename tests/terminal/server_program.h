// mobiczat-server as a child process of a terminal test, on the Gadu-Gadu and web addresses
// given as "HOST:PORT". Its log (standard error) is appended to a file; Start returns once
// the server says "ready" there.
#pragma once

#if defined(MOBICZAT_SERVER_BIN)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "harness.h"

extern char** environ;

namespace harness {

class ServerProgram {
public:
    ~ServerProgram() { Stop(); }
    bool Start(const std::string& accounts, const std::string& log, const std::string& gg, const std::string& web) {
        std::vector<std::string> args = {MOBICZAT_SERVER_BIN, "--accounts", accounts, "--gg", gg, "--web", web};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        size_t logged = ReadFile(log).size();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        return WaitUntil([&] { return ReadFile(log).find("ready", logged) != std::string::npos; });
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_ = 0;
};

}  // namespace harness

#endif
