// scripts/run.sh, the script behind `make run` and `make stop`, on free ports of the test's
// own (MOBICZAT_GG, MOBICZAT_WEB) and a state folder of its own: the server it starts
// outlives the client and a second run, only --stop ends it, and a server it did not start
// is never stopped. The client is a stand-in that ends at once: what is tested is the server's
// life around it.
#include <gtest/gtest.h>

#if defined(MOBICZAT_SOURCE_DIR) && defined(MOBICZAT_SERVER_BIN)

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"
#include "server_program.h"

namespace {

using harness::ReadFile;

// A port nobody listens on now (the system's choice of a free one).
std::string FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        close(fd);
        return "";
    }
    close(fd);
    return std::to_string(ntohs(a.sin_port));
}

// Runs and has not ended: a process that ended is a zombie until init reaps it.
bool Alive(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    return stat.find(") Z") == std::string::npos;
}

class RunScript : public testing::Test {
protected:
    void SetUp() override {
        gg_ = "127.0.0.1:" + FreePort();
        web_ = "127.0.0.1:" + FreePort();
        namespace fs = std::filesystem;
        fs::create_directories(build_.File("server"));
        fs::create_symlink(MOBICZAT_SERVER_BIN, build_.File("server/mobiczat-server"));
        support::WriteWholeFile(build_.File("mobiczat"), "#!/bin/sh\nexit 0\n");
        fs::permissions(build_.File("mobiczat"), fs::perms::owner_all);
    }
    void TearDown() override {
        pid_t pid = ServerPid();
        if (Alive(pid)) kill(pid, SIGKILL);
    }
    harness::RunResult Run(const std::string& argument) {
        return harness::Run({MOBICZAT_SOURCE_DIR "/scripts/run.sh", argument}, "/dev/null",
                            {"XDG_STATE_HOME=" + state_.Path(), "MOBICZAT_GG=" + gg_, "MOBICZAT_WEB=" + web_});
    }
    pid_t ServerPid() const {
        std::string text = ReadFile(state_.File("mobiczat-server.pid"));
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }
    std::string Log() const { return ReadFile(state_.File("mobiczat-server.log")); }

    harness::TempFolder build_, state_;
    std::string gg_, web_;
};

TEST_F(RunScript, TheServerItStartsOutlivesTheClientAndASecondRunUntilStop) {
    harness::RunResult first = Run(build_.Path());
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    pid_t pid = ServerPid();
    ASSERT_TRUE(Alive(pid)) << first.out << first.err << Log();
    EXPECT_NE(first.out.find("still running"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(state_.File("mobiczat-server.log")), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("make stop"), std::string::npos) << first.out;
    EXPECT_NE(Log().find("ready"), std::string::npos) << Log();

    // A second run finds it up, starts none and leaves it running.
    harness::RunResult second = Run(build_.Path());
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(ServerPid(), pid);
    EXPECT_TRUE(Alive(pid));
    std::string log = Log();
    EXPECT_EQ(log.find("make run starts"), log.rfind("make run starts")) << log;

    harness::RunResult stop = Run("--stop");
    EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    EXPECT_NE(stop.out.find("stopped"), std::string::npos) << stop.out;
    EXPECT_FALSE(Alive(pid)) << "--stop returned before the server ended";
    EXPECT_FALSE(std::filesystem::exists(state_.File("mobiczat-server.pid")));
    EXPECT_NE(Log().find("stopped"), std::string::npos) << "the server did not stop cleanly: " << Log();

    harness::RunResult again = Run("--stop");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("No mobiczat-server started by make run"), std::string::npos) << again.out;
}

TEST_F(RunScript, AServerItDidNotStartIsLeftAloneByRunAndStop) {
    harness::ServerProgram other;
    std::string log = state_.File("other.log");
    support::WriteWholeFile(state_.File("accounts.txt"), "1001;ala123;Ala;;;\n");
    ASSERT_TRUE(other.Start(state_.File("accounts.txt"), log, gg_, web_, {"--store", state_.File("other.db")}))
        << ReadFile(log);

    harness::RunResult run = Run(build_.Path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("did not start"), std::string::npos) << run.out;
    EXPECT_EQ(ServerPid(), 0) << "a run started a second server";
    harness::RunResult stop = Run("--stop");
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_EQ(ReadFile(log).find("stopping"), std::string::npos) << ReadFile(log);
}

}  // namespace

#endif
