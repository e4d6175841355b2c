// The installed programs: `cmake --install` of this build into a prefix of the test's own,
// then the installed client in a tmux pane, started away from the source and build trees,
// shows its first screen (the About window, built from its resources, with the build's
// version), and the installed server, with the installed demo accounts, answers a login.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BUILD_DIR) && defined(MOBICZAT_SERVER_BIN)

#include <filesystem>

#include "harness.h"
#include "server_program.h"
#include "tests/support/raw_user.h"

namespace {

using harness::Dump;
using harness::Tmux;

class Installed : public testing::Test {
protected:
    void SetUp() override {
        harness::RunResult r = harness::Run(
            {CMAKE_COMMAND_PATH, "--install", MOBICZAT_BUILD_DIR, "--prefix", prefix_.Path()}, "/dev/null");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    std::string In(const std::string& path) const { return prefix_.File(path); }

    harness::TempFolder prefix_, work_;
};

TEST_F(Installed, ThePrefixHoldsBothProgramsTheirPagesDocsExampleAndUnit) {
    for (const char* path :
         {"bin/mobiczat", "sbin/mobiczat-server", "share/man/man1/mobiczat.1", "share/man/man8/mobiczat-server.8",
          "share/doc/mobiczat/README.md", "share/doc/mobiczat-server/README.md",
          "share/doc/mobiczat-server/examples/demo-accounts.txt", "lib/systemd/system/mobiczat-server.service"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(In(path))) << path;
    }
}

// The client's options answer before it asks for a terminal (standard input here is a file).
TEST_F(Installed, TheClientsOptionsAnswerWithoutATerminal) {
    struct Case {
        const char* option;
        int exitCode;
        std::string outStart, errStart;  // what the output starts with; an empty outStart: none
    };
    for (const Case& c : {Case{"--version", 0, "mobiczat " MOBICZAT_VERSION "\n", ""},
                          Case{"--help", 0, harness::Utf8(u8"Użycie: mobiczat [--okno | --help | --version]\n"), ""},
                          Case{"--nieznana", 2, "", harness::Utf8(u8"mobiczat: nieznana opcja --nieznana\n")}}) {
        harness::RunResult r = harness::Run({In("bin/mobiczat"), c.option}, "/dev/null");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.option;
        EXPECT_TRUE(c.outStart.empty() ? r.out.empty() : r.out.starts_with(c.outStart)) << c.option << ": " << r.out;
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << c.option << ": " << r.err;
    }
}

TEST_F(Installed, TheClientShowsItsFirstScreenAwayFromTheTrees) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    Tmux tmux;
    harness::TempFolder data;
    ASSERT_TRUE(tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data.Path()},
                           {"sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", work_.Path(), In("bin/mobiczat")}));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForText("O programie", &screen)) << Dump(screen);
    EXPECT_NE(harness::Joined(screen).find(MOBICZAT_VERSION), std::string::npos) << Dump(screen);
    // OK: the first start goes on to the settings dialog, another resource.
    tmux.Keys({"F1"});
    ASSERT_TRUE(tmux.WaitForText("Konfiguracja", &screen)) << Dump(screen);
}

TEST_F(Installed, TheServerWithTheDemoAccountsAnswersALogin) {
    harness::ServerProgram server(In("sbin/mobiczat-server"));
    std::string log = work_.File("server.log");
    ASSERT_TRUE(server.Start(In("share/doc/mobiczat-server/examples/demo-accounts.txt"), log, "127.0.0.1:0",
                             "127.0.0.1:0", {"--store", work_.File("store.db")}))
        << harness::ReadFile(log);
    std::string port = harness::ListeningPort(harness::ReadFile(log), "Gadu-Gadu server");
    ASSERT_FALSE(port.empty()) << harness::ReadFile(log);
    int fd = support::LogInRaw(static_cast<uint16_t>(std::stoi(port)), 1001, "ala123");
    EXPECT_GE(fd, 0) << harness::ReadFile(log);
    support::CloseRaw(fd);
}

}  // namespace

#endif
