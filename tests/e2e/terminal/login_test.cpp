// The real program against the real server program, both as a person starts them: Mobiczat
// in a tmux pane with a data folder prepared by the test (a configuration with the automatic
// connection set, written with the program's own writer, and a contacts file), and
// mobiczat-server on the built-in default address beside it. Mobiczat logs in by itself,
// shows its contacts' statuses as the server reports them, and logs in again after the
// server was restarted.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BIN) && defined(MOBICZAT_SERVER_BIN)

#include <fstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "harness.h"
#include "platform/testing.h"
#include "server_program.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

// mobiczat-server, listening where Mobiczat looks by default.
class ServerProgram {
public:
    bool Start(const std::string& accounts, const std::string& log) {
        std::string gg = std::string(UstawieniaSerwerGG) + ":" + std::to_string(UstawieniaPortGG);
        std::string web = std::string(UstawieniaSerwerWersji) + ":" + std::to_string(UstawieniaPortWersji);
        return server_.Start(accounts, log, gg, web);
    }
    void Stop() { server_.Stop(); }

private:
    harness::ServerProgram server_;
};

class TerminalLogin : public testing::Test {
protected:
    void SetUp() override {
        // The server listens on the program's built-in address: in a network of this test's own
        // where the kernel allows one, so that no other test or program meets it there.
        harness::PrivateNetwork();
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    harness::TempFolder data_, folder_;
    Tmux tmux_;
};

TEST_F(TerminalLogin, LogsInByItselfShowsStatusesAndLogsInAgainAfterTheServerRestarts) {
    std::ofstream(folder_.File("accounts.txt")) << "1001;ala123;Ala;Alicja;Krakow;1990\n1002;ola456;Ola;Aleksandra;"
                                                   "Gdansk;1992\n1000;;Echo;Echo;Serwer;2024;echo\n";
    const std::string serverLog = folder_.File("server.log");
    ServerProgram server;
    ASSERT_TRUE(server.Start(folder_.File("accounts.txt"), serverLog)) << harness::ReadFile(serverLog);

    // The data folder, written with the program's own writers.
    support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie, "ala123");
    support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}, {"Echo", 1000}}, "\n"));

    ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()}, {MOBICZAT_BIN}));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux_.WaitForText("O programie", &screen)) << Dump(screen);
    tmux_.Keys({"F1"});

    // Logged in: the echo account is available and stands first, Ola is not available.
    auto loggedIn = [](const std::vector<std::string>& s) {
        return harness::RowShows(s, harness::AvailableGlyph(), "Echo") &&
               harness::RowShows(s, harness::NotAvailableGlyph(), "Ola");
    };
    ASSERT_TRUE(tmux_.WaitForScreen(loggedIn, &screen, std::chrono::seconds(20)))
        << Dump(screen) << harness::ReadFile(serverLog);
    ASSERT_NE(Joined(screen).find("Echo"), std::string::npos);
    EXPECT_LT(Joined(screen).find("Echo"), Joined(screen).find("Ola"));
    EXPECT_NE(harness::ReadFile(serverLog).find("1001"), std::string::npos);

    // The server goes away: every status is unknown again...
    server.Stop();
    ASSERT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) { return !harness::RowShows(s, harness::AvailableGlyph(), "Echo"); },
        &screen, std::chrono::seconds(20)))
        << Dump(screen) << harness::ReadFile(serverLog);
    // ...and when it is back, the next reconnection try (ten seconds apart) logs in. Each try
    // first asks the version-check service, which went away with the server: a person answers
    // its "Błąd połączenia z serwerem" box with OK.
    ASSERT_TRUE(server.Start(folder_.File("accounts.txt"), serverLog)) << harness::ReadFile(serverLog);
    const std::string noServer = Utf8(u8"Błąd połączenia z serwerem");
    bool again = false;
    for (int round = 0; round < 12 && !again; ++round) {
        again = tmux_.WaitForScreen(
            [&](const std::vector<std::string>& s) {
                return loggedIn(s) || Joined(s).find(noServer) != std::string::npos;
            },
            &screen, std::chrono::seconds(15));
        if (again && !loggedIn(screen)) {
            tmux_.Keys({"F1"});
            again = !tmux_.WaitForScreen(
                [&](const std::vector<std::string>& s) { return Joined(s).find(noServer) == std::string::npos; },
                &screen, std::chrono::seconds(5));
        }
    }
    EXPECT_TRUE(again && loggedIn(screen)) << Dump(screen) << harness::ReadFile(serverLog);
    // The client's log has the loss and the try that brought the connection back.
    std::string log = harness::ReadFile(data_.Path() + "/Mobiczat/log.txt");
    EXPECT_NE(log.find("GGBlad(): Rozłączono z serwerem"), std::string::npos) << log;
    EXPECT_NE(log.find("GGBlad(): Próba odtworzenia połaczenia z serwerem"), std::string::npos) << log;
}

}  // namespace

#endif
