// mobiczat-server as a child process of a terminal test, on the Gadu-Gadu and web addresses
// given as "HOST:PORT". Its log (standard error) is appended to a file; Start returns once
// the server says "ready" there.
#pragma once

#if defined(MOBICZAT_SERVER_BIN)

#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

// The port a server started on port 0 says it listens on, from its log line "<what>
// listening on 127.0.0.1:<port>"; empty when it has not said so.
inline std::string ListeningPort(const std::string& log, const std::string& what) {
    std::smatch m;
    if (!std::regex_search(log, m, std::regex(what + " listening on 127\\.0\\.0\\.1:([0-9]+)"))) return "";
    return m[1];
}

class ServerProgram {
public:
    ~ServerProgram() { Stop(); }
    bool Start(const std::string& accounts, const std::string& log, const std::string& gg, const std::string& web) {
        size_t logged = ReadFile(log).size();
        pid_ = SpawnLogged({MOBICZAT_SERVER_BIN, "--accounts", accounts, "--gg", gg, "--web", web}, log);
        if (pid_ == 0) return false;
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
