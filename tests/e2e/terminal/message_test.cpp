// A message from another account reaches the real program: Mobiczat in a tmux pane (the test
// program's Mobiczat mode, pointed at the server) logged in to mobiczat-server on ports of the
// test's own; another user on a raw socket of this test sends it a message. The sender's row
// shows the envelope, and the archive holds the line byte for byte.
#include <gtest/gtest.h>

#if defined(MOBICZAT_SERVER_BIN)

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "harness.h"
#include "mobiczat_program.h"
#include "platform/testing.h"
#include "server_program.h"
#include "support/prepared_data.h"
#include "support/raw_user.h"

namespace {

using harness::Dump;
using harness::Tmux;
using harness::Utf8;

class TerminalMessage : public testing::Test {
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

TEST_F(TerminalMessage, TheSendersRowShowsTheEnvelopeAndTheArchiveHoldsTheLine) {
    std::ofstream(folder_.File("accounts.txt"))
        << "1001;ala123;Ala;Alicja;Krakow;1990\n1002;ola456;Ola;Aleksandra;Gdansk;1992\n";
    const std::string serverLog = folder_.File("server.log");
    harness::ServerProgram server;
    ASSERT_TRUE(server.Start(folder_.File("accounts.txt"), serverLog, "127.0.0.1:0", "127.0.0.1:0"))
        << harness::ReadFile(serverLog);
    const std::string gg = harness::ListeningPort(harness::ReadFile(serverLog), "Gadu-Gadu server");
    const std::string web = harness::ListeningPort(harness::ReadFile(serverLog), "web server");
    ASSERT_FALSE(gg.empty() || web.empty()) << harness::ReadFile(serverLog);

    support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie | FlagaDzwiekWiadomosci, "ala123");
    support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}}, "\n"));
    std::vector<std::string> program = {
        harness::SelfPath(), mobiczat_program::kFlag, "--gg", "127.0.0.1:" + gg, "--web", "127.0.0.1:" + web};
    ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()}, program));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux_.WaitForText("O programie", &screen)) << Dump(screen);
    tmux_.Keys({"F1"});
    ASSERT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) { return harness::RowShows(s, harness::NotAvailableGlyph(), "Ola"); },
        &screen, std::chrono::seconds(20)))
        << Dump(screen) << harness::ReadFile(serverLog);

    // Ola logs in from elsewhere and writes.
    int ola = support::LogInRaw(static_cast<uint16_t>(std::stoi(gg)), 1002, "ola456");
    ASSERT_GE(ola, 0) << harness::ReadFile(serverLog);
    ASSERT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) { return harness::RowShows(s, harness::AvailableGlyph(), "Ola"); },
        &screen, std::chrono::seconds(20)))
        << Dump(screen);
    const std::string text = "Cześć, tu Ola";  // Windows-1250 bytes, as they travel
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, text));
    EXPECT_TRUE(tmux_.WaitForScreen(
        [](const std::vector<std::string>& s) { return harness::RowShows(s, harness::EnvelopeGlyph(), "Ola"); },
        &screen, std::chrono::seconds(20)))
        << Dump(screen);

    // One file in Ola's folder, named by the date and time, holding the one line.
    const std::string folder = data_.Path() + "/Mobiczat/Archiwum/1002";
    std::vector<std::filesystem::path> files;
    ASSERT_TRUE(harness::WaitUntil([&] {
        files.clear();
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(folder, none)) files.push_back(entry.path());
        return files.size() == 1 && harness::ReadFile(files[0]).size() == 6 + text.size() + 2;
    })) << files.size();
    const std::string line = harness::ReadFile(files[0]);
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-2][0-9]:[0-5][0-9]>" + text + "\r\n"))) << line;
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9] [12]?[0-9]\\.[0-5][0-9]")))
        << files[0];
    support::CloseRaw(ola);
}

}  // namespace

#endif
