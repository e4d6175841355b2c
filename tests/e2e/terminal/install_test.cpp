// The installed programs: `cmake --install` of this build into a prefix of the test's own,
// then the installed client in a tmux pane, started away from the source and build trees,
// shows its first screen (the About window, built from its resources, with the build's
// version), the installed terminal client links no desktop library and hands --okno to the
// installed window client, and the installed server, with the installed demo accounts,
// answers a login.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BUILD_DIR) && defined(MOBICZAT_SERVER_BIN)

#include <filesystem>
#include <sstream>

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

TEST_F(Installed, ThePrefixHoldsTheProgramsTheirPagesDocsExampleAndUnit) {
    for (const char* path :
         {"bin/mobiczat", "bin/mobiczat-okno", "sbin/mobiczat-server", "share/man/man1/mobiczat.1",
          "share/man/man1/mobiczat-okno.1", "share/man/man8/mobiczat-server.8",
          "share/doc/mobiczat/README.md", "share/doc/mobiczat-server/README.md",
          "share/doc/mobiczat-server/examples/demo-accounts.txt", "lib/systemd/system/mobiczat-server.service"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(In(path))) << path;
    }
}

// The clients' options answer before they ask for a terminal or a display (standard input
// here is a file, and there is no display).
TEST_F(Installed, TheClientsOptionsAnswerWithoutATerminal) {
    struct Case {
        const char* program;
        const char* option;
        int exitCode;
        std::string outStart, errStart;  // what the output starts with; an empty outStart: none
    };
    for (const Case& c :
         {Case{"mobiczat", "--version", 0, "mobiczat " MOBICZAT_VERSION "\n", ""},
          Case{"mobiczat", "--help", 0, harness::Utf8(u8"Użycie: mobiczat [--okno | --help | --version]\n"), ""},
          Case{"mobiczat", "--nieznana", 2, "", harness::Utf8(u8"mobiczat: nieznana opcja --nieznana\n")},
          Case{"mobiczat-okno", "--version", 0, "mobiczat-okno " MOBICZAT_VERSION "\n", ""},
          Case{"mobiczat-okno", "--help", 0, harness::Utf8(u8"Użycie: mobiczat-okno [--help | --version]\n"), ""},
          Case{"mobiczat-okno", "--nieznana", 2, "", harness::Utf8(u8"mobiczat-okno: nieznana opcja --nieznana\n")}}) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        harness::RunResult r = harness::Run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                             In(std::string("bin/") + c.program), c.option},
                                            "/dev/null");
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(c.outStart.empty() ? r.out.empty() : r.out.starts_with(c.outStart)) << r.out;
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    }
}

// The terminal client is what one installs on a machine reached by ssh: at most 15 shared
// libraries, none of SDL, X11, Wayland or GL (the window client has those).
TEST_F(Installed, TheTerminalClientLinksNoDesktopLibrary) {
    harness::RunResult r = harness::Run({"ldd", In("bin/mobiczat")}, "/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int libraries = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        libraries++;
        for (const char* desktop :
             {"libSDL", "libX", "libxcb", "libxkb", "libwayland", "libGL", "libEGL", "libdrm", "libgbm", "libdecor",
              "libpulse"})
            EXPECT_EQ(line.find(desktop), std::string::npos) << line;
    }
    EXPECT_LE(libraries, 15) << r.out;
    // The window client does link SDL: the check above looks at the right kind of names.
    harness::RunResult window = harness::Run({"ldd", In("bin/mobiczat-okno")}, "/dev/null");
    EXPECT_NE(window.out.find("libSDL2"), std::string::npos) << window.out;
}

// `mobiczat --okno` becomes the window client installed beside it (here it says that it has
// no display), even with nothing on PATH.
TEST_F(Installed, TheTerminalClientHandsTheWindowToTheWindowClientBesideIt) {
    harness::RunResult r = harness::Run(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "PATH=/nonexistent", In("bin/mobiczat"), "--okno"},
        "/dev/null", {"XDG_DATA_HOME=" + work_.Path()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(harness::Utf8(u8"Mobiczat: nie można otworzyć okna")), std::string::npos) << r.err;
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
