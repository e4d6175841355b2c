// mobiczat-server as a child process of a terminal test, on the Gadu-Gadu and web addresses
// given as "HOST:PORT". Its log (standard error) is appended to a file; Start returns once
// the server says "ready" there.
#pragma once

#if defined(MOBICZAT_SERVER_BIN)

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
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
    // The built server, or another copy of it (the installed one).
    explicit ServerProgram(std::string program = MOBICZAT_SERVER_BIN) : program_(std::move(program)) {}
    ~ServerProgram() { Stop(); }
    bool Start(const std::string& accounts, const std::string& log, const std::string& gg, const std::string& web,
               const std::vector<std::string>& extra = {}) {
        size_t logged = ReadFile(log).size();
        std::vector<std::string> argv = {program_, "--accounts", accounts, "--gg", gg, "--web", web};
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid_ = SpawnLogged(argv, log);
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
    std::string program_;
    pid_t pid_ = 0;
};

// The demo accounts (Ala 1001 "ala123", Ola 1002 "ola456" and the echo account 1000) written
// into folder, and the server started with them on free ports, its log in folder/server.log;
// gg and web get the "127.0.0.1:PORT" it listens on.
inline bool StartDemoServer(ServerProgram& server, const TempFolder& folder, std::string* gg, std::string* web) {
    std::ofstream(folder.File("accounts.txt")) << "1001;ala123;Ala;Alicja;Krakow;1990\n"
                                                  "1002;ola456;Ola;Aleksandra;Gdansk;1992\n"
                                                  "1000;;Echo;Echo;Serwer;2024;echo\n";
    const std::string log = folder.File("server.log");
    if (!server.Start(folder.File("accounts.txt"), log, "127.0.0.1:0", "127.0.0.1:0")) return false;
    std::string ggPort = ListeningPort(ReadFile(log), "Gadu-Gadu server");
    std::string webPort = ListeningPort(ReadFile(log), "web server");
    *gg = "127.0.0.1:" + ggPort;
    *web = "127.0.0.1:" + webPort;
    return !ggPort.empty() && !webPort.empty();
}

}  // namespace harness

#endif
