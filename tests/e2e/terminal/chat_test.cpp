// The first chat, as two people on one machine have it: two Mobiczat copies, each with a
// data folder of its own (a configuration with the automatic connection and a contacts file,
// written with the program's own writers), in two windows of one tmux session, and
// mobiczat-server with the demo accounts beside them, on ports of the test's own. Ala writes
// to Ola; Ola sees the envelope, opens the chat and answers; the echo account answers Ala;
// "Archiwum" shows this run's file with its lines.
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

namespace {

using harness::Dump;
using harness::Joined;
using harness::Shows;
using harness::Tmux;
using harness::Utf8;

// A data folder for the number: the configuration and the contacts file.
void PrepareUser(const std::string& appData, int32_t number, const char* password, const std::string& contacts) {
    support::WriteConfiguration(appData, number, FlagaAutopolaczenie, password);
    support::WriteDataFile(appData, "kontakty.txt", contacts);
}

// A conversation line on the screen: a time stamp "HH:MM", the mark and the text.
bool ShowsLine(const std::vector<std::string>& screen, char mark, const std::string& utf8) {
    std::regex line(std::string("[0-2][0-9]:[0-5][0-9]") + (mark == '<' ? "<" : ">") + utf8);
    for (const std::string& row : screen)
        if (std::regex_search(row, line)) return true;
    return false;
}

class TerminalChat : public testing::Test {
protected:
    void SetUp() override {
        // The server listens on the program's built-in address: in a network of this test's own
        // where the kernel allows one, so that no other test or program meets it there.
        harness::PrivateNetwork();
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    std::vector<std::string> ScreenOf(int window) { return tmux_.Screen(Target(window)); }
    // Waits for the screen of the window (0 Ala, 1 Ola) to satisfy the check.
    bool WaitIn(int window, const std::function<bool(const std::vector<std::string>&)>& check) {
        return harness::WaitUntil([&] { return check(screen_ = ScreenOf(window)); }, std::chrono::seconds(10));
    }
    void Keys(int window, const std::vector<std::string>& keys) { tmux_.Keys(keys, Target(window)); }
    void Type(int window, const std::string& utf8) { tmux_.Literal(utf8, Target(window)); }
    static std::string Target(int window) { return ":" + std::to_string(window); }

    harness::TempFolder folder_, ala_, ola_;
    Tmux tmux_;
    std::vector<std::string> screen_;
};

TEST_F(TerminalChat, AlaAndOlaChatTheEchoAnswersAndTheArchiveShowsTheRun) {
    const std::string serverLog = folder_.File("server.log");
    harness::ServerProgram server;
    std::string gg, web;
    ASSERT_TRUE(harness::StartDemoServer(server, folder_, &gg, &web)) << harness::ReadFile(serverLog);

    PrepareUser(ala_.Path(), 1001, "ala123", ";;;Ola;;;1002;;0;;0;\n;;;Echo;;;1000;;0;;0;\n");
    PrepareUser(ola_.Path(), 1002, "ola456", ";;;Ala;;;1001;;0;;0;\n");
    std::vector<std::string> program = {harness::SelfPath(), mobiczat_program::kFlag, "--gg", gg, "--web", web};
    ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + ala_.Path()}, program));
    ASSERT_TRUE(tmux_.NewWindow({"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + ola_.Path()}, program));
    for (int w : {0, 1}) {
        ASSERT_TRUE(WaitIn(w, [](const auto& s) { return Shows(s, "O programie"); })) << Dump(screen_);
        Keys(w, {"F1"});
    }
    // Both logged in: each sees the other available.
    const std::string sun = harness::AvailableGlyph();
    // A row: the icon, the description mark's column (blank here), a blank, the name.
    auto row = [](const std::string& icon, const char* name) { return icon + "  " + name; };
    ASSERT_TRUE(WaitIn(0, [&](const auto& s) { return Shows(s, row(sun, "Echo")) && Shows(s, row(sun, "Ola")); }))
        << Dump(screen_) << harness::ReadFile(serverLog);
    ASSERT_TRUE(WaitIn(1, [&](const auto& s) { return Shows(s, row(sun, "Ala")); })) << Dump(screen_);

    // Ala opens Ola (the second row) and writes.
    Keys(0, {"Down", "Down", "Enter"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, "Ola (1002)") && Shows(s, Utf8(u8"Wyślij")); }))
        << Dump(screen_);
    Type(0, Utf8(u8"cześć"));
    Keys(0, {"Enter"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return ShowsLine(s, '<', Utf8(u8"cześć")); })) << Dump(screen_);

    // Ola sees the envelope, opens the chat and answers.
    const std::string envelope = harness::EnvelopeGlyph();
    ASSERT_TRUE(WaitIn(1, [&](const auto& s) { return Shows(s, row(envelope, "Ala")); })) << Dump(screen_);
    Keys(1, {"Down", "Enter"});
    ASSERT_TRUE(WaitIn(1, [](const auto& s) { return Shows(s, "Ala (1001)") && ShowsLine(s, '>', Utf8(u8"cześć")); }))
        << Dump(screen_);
    Type(1, "hej Ala");
    Keys(1, {"Enter"});
    ASSERT_TRUE(WaitIn(1, [](const auto& s) { return ShowsLine(s, '<', "hej Ala"); })) << Dump(screen_);
    EXPECT_TRUE(ShowsLine(screen_, '>', Utf8(u8"cześć")));
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return ShowsLine(s, '>', "hej Ala"); })) << Dump(screen_);
    EXPECT_TRUE(ShowsLine(screen_, '<', Utf8(u8"cześć")));

    // The echo account answers Ala.
    Keys(0, {"F1"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, "Kontakty"); })) << Dump(screen_);
    Keys(0, {"Up", "Enter"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, "Echo (1000)"); })) << Dump(screen_);
    Type(0, "halo echo");
    Keys(0, {"Enter"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) {
        return ShowsLine(s, '<', "halo echo") && ShowsLine(s, '>', "halo echo");
    })) << Dump(screen_);

    // "Archiwum" for Ola: this run's one file, with both lines.
    Keys(0, {"F1"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, "Kontakty"); })) << Dump(screen_);
    Keys(0, {"Down", "F1"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, "Archiwum"); })) << Dump(screen_);
    Keys(0, {"Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) { return Shows(s, Utf8(u8"Wybierz rozmowę")); })) << Dump(screen_);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(ala_.Path() + "/Mobiczat/Archiwum/1002"))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(Shows(screen_, files[0])) << Dump(screen_);
    Keys(0, {"F2"});
    ASSERT_TRUE(WaitIn(0, [](const auto& s) {
        return ShowsLine(s, '<', Utf8(u8"cześć")) && ShowsLine(s, '>', "hej Ala") && !Shows(s, Utf8(u8"Wybierz"));
    })) << Dump(screen_);
    EXPECT_TRUE(Shows(screen_, files[0]));
    std::string archive = harness::ReadFile(ala_.Path() + "/Mobiczat/Archiwum/1002/" + files[0]);
    EXPECT_TRUE(std::regex_match(archive, std::regex("[0-9:]{5}<cze\x9C\xE6\r\n[0-9:]{5}>hej Ala\r\n"))) << archive;
}

}  // namespace

#endif
