// mobiczat-server run as the program, for the tests that treat it as its operators and users
// do: started with an accounts file in a folder of its own on free ports (its standard error
// read as it comes), ended with a signal, and commands run beside it as a shell runs them.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef MOBICZAT_SERVER_BIN

namespace rawgg {

using namespace std::chrono_literals;

// What a command printed and how it ended.
struct Ran {
    int status = -1;  // its exit status, or -1 when it did not exit
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    pid_t pid = -1;
    int errFd = -1;
    std::string log;
    bool logEnded = false;
    std::string dir;
    std::string accountsPath;
    std::string storePath;  // the default beside the accounts file
    std::uint16_t ggPort = 0, webPort = 0;

    void SetUp() override {
        dir = support::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        accountsPath = dir + "/accounts.txt";
        storePath = dir + "/accounts.db";
        writeAccounts("1001;tajne-haslo;Ala;Alicja;Kraków;1990\n1000;;Echo;;;;echo\n");
    }

    void writeAccounts(const std::string& text) { std::ofstream(accountsPath) << text; }

    // Starts the program on the accounts file; with `limit`, under that descriptor limit
    // (soft, hard).
    void start(const std::vector<std::string>& extra = {}, std::optional<std::pair<rlim_t, rlim_t>> limit = {}) {
        std::vector<std::string> args = {MOBICZAT_SERVER_BIN, "--accounts", accountsPath, "--gg",
                                         "127.0.0.1:0",       "--web",      "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        log.clear();
        logEnded = false;
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(pipeFds[1], 2);
            if (limit) {
                rlimit l{limit->first, limit->second};
                ::setrlimit(RLIMIT_NOFILE, &l);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        errFd = pipeFds[0];
        // Everything is set up (the advertisement answer too) once it says so.
        ASSERT_TRUE(readLogUntil(" ready\n")) << log;
        ggPort = portAfter("Gadu-Gadu server listening on 127.0.0.1:");
        webPort = portAfter("web server listening on 127.0.0.1:");
    }

    std::uint16_t portAfter(const std::string& text) {
        auto at = log.find(text);
        return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(log.substr(at + text.size())));
    }

    // Reads standard error until `what` appears in it (at `from` or later) or the time limit
    // passes. An empty `what` reads to the end of the log.
    bool readLogUntil(const std::string& what, std::size_t from = 0, std::chrono::milliseconds timeout = 5s) {
        auto found = [&] { return !what.empty() && log.find(what, from) != std::string::npos; };
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!found()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{errFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            ssize_t n = ::read(errFd, buffer, sizeof buffer);
            if (n <= 0) {
                logEnded = true;
                return found();
            }
            log.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Waits for the program to end: its standard error reaches its end when it exits. Returns
    // the exit status, or -1 when it did not end within the time limit.
    int waitExit(std::chrono::milliseconds timeout = 5s) {
        readLogUntil("", 0, timeout);
        if (!logEnded) return -1;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        ::close(errFd);
        errFd = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs a shell command line beside the server and waits for it.
    Ran run(const std::string& commandLine) {
        std::string out = dir + "/command.out", err = dir + "/command.err";
        int status = std::system(("(" + commandLine + ") >'" + out + "' 2>'" + err + "'").c_str());
        Ran r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = support::ReadWholeFile(out);
        r.err = support::ReadWholeFile(err);
        return r;
    }

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (errFd >= 0) ::close(errFd);
        if (!dir.empty()) support::RemoveFolder(dir);
    }
};

}  // namespace rawgg

#endif
