// Mobiczat out of sight and the terminal's own ways: the real program in a tmux pane of the
// test's own tmux server, logged in to mobiczat-server; other users on raw sockets write to
// it. A message to a copy whose window is not the current one raises tmux's bell flag and
// puts the count of unread conversations before the terminal's title; the count goes as
// the chats are opened. Under LANG=C the letters typed arrive whole, a character outside
// Windows-1250 shows as the "?" that goes out, and keys typed into a window too small to
// show the screen are not taken.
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
#include "server_program.h"
#include "support/prepared_data.h"
#include "support/raw_user.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;

class TerminalAttention : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
        std::ofstream(folder_.File("accounts.txt")) << "1001;ala123;Ala;Alicja;Krakow;1990\n"
                                                       "1002;ola456;Ola;Aleksandra;Gdansk;1992\n"
                                                       "1003;bea789;Bea;Beata;Opole;1993\n";
        serverLog_ = folder_.File("server.log");
        ASSERT_TRUE(server_.Start(folder_.File("accounts.txt"), serverLog_, "127.0.0.1:0", "127.0.0.1:0"))
            << harness::ReadFile(serverLog_);
        gg_ = harness::ListeningPort(harness::ReadFile(serverLog_), "Gadu-Gadu server");
        web_ = harness::ListeningPort(harness::ReadFile(serverLog_), "web server");
        ASSERT_FALSE(gg_.empty() || web_.empty()) << harness::ReadFile(serverLog_);
        // The default settings: the automatic connection, no message sounds.
        support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie, "ala123");
        support::WriteDataFile(data_.Path(), "kontakty.txt",
                               support::ContactsFile({{"Ola", 1002}, {"Bea", 1003}}, "\n"));
    }
    void TearDown() override {
        for (int fd : users_) support::CloseRaw(fd);
    }
    // Ala's Mobiczat in the session's first window, once logged in: the title shows it (in
    // ASCII letters under a locale that is not UTF-8). Outside tmux's knowledge it cannot ask
    // tmux, and has only the terminal's focus reports.
    void StartAla(const std::string& locale, const std::string& title, bool knowsTmux = true) {
        std::vector<std::string> program = {harness::SelfPath(), mobiczat_program::kFlag, "--gg", "127.0.0.1:" + gg_,
                                            "--web", "127.0.0.1:" + web_};
        if (!knowsTmux) program.insert(program.begin(), {"env", "-u", "TMUX", "-u", "TMUX_PANE"});
        ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=" + locale, "XDG_DATA_HOME=" + data_.Path()}, program));
        ASSERT_TRUE(tmux_.WaitForText("O programie", &screen_)) << Dump(screen_);
        tmux_.Keys({"F1"}, ":0");
        ASSERT_TRUE(WaitForTitle(title)) << Title() << "\n" << Dump(tmux_.Screen(":0"));
    }
    int LogIn(uint32_t number, const char* password) {
        int fd = support::LogInRaw(static_cast<uint16_t>(std::stoi(gg_)), number, password);
        if (fd >= 0) users_.push_back(fd);
        return fd;
    }
    std::string Title() { return tmux_.Format("#{pane_title}", ":0"); }
    bool WaitForTitle(const std::string& title) {
        return harness::WaitUntil([&] { return Title() == title; });
    }
    std::string Archive(const char* number) {
        std::string text;
        std::error_code none;
        for (const auto& e : std::filesystem::directory_iterator(data_.Path() + "/Mobiczat/Archiwum/" + number, none))
            text += harness::ReadFile(e.path());
        return text;
    }

    harness::TempFolder data_, folder_;
    harness::ServerProgram server_;
    std::string serverLog_, gg_, web_;
    Tmux tmux_;
    std::vector<std::string> screen_;
    std::vector<int> users_;
};

TEST_F(TerminalAttention, AMessageOutOfSightRaisesTheBellFlagAndTheTitleCountsTheUnreadChats) {
    const std::string title = "MC - " + Utf8(u8"Dostępny");
    ASSERT_NO_FATAL_FAILURE(StartAla("C.UTF-8", title));
    int ola = LogIn(1002, "ola456");
    int bea = LogIn(1003, "bea789");
    ASSERT_GE(ola, 0);
    ASSERT_GE(bea, 0);

    // Another window becomes the current one: Ala's copy is out of sight.
    ASSERT_TRUE(tmux_.NewWindow({}, {"sleep", "600"}));
    ASSERT_EQ(tmux_.Format("#{window_bell_flag}", ":0"), "0");
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, "hej"));
    EXPECT_TRUE(harness::WaitUntil([&] { return tmux_.Format("#{window_bell_flag}", ":0") == "1"; }));
    EXPECT_TRUE(WaitForTitle("(1) " + title)) << Title();
    ASSERT_TRUE(support::SendMessageRaw(bea, 1001, "halo"));
    EXPECT_TRUE(WaitForTitle("(2) " + title)) << Title();
    ASSERT_TRUE(support::SendMessageRaw(bea, 1001, "jeszcze raz"));
    ASSERT_TRUE(harness::WaitUntil([&] { return Archive("1003").find("jeszcze raz") != std::string::npos; }));
    EXPECT_EQ(Title(), "(2) " + title);  // conversations, not messages

    // Back in view: opening a chat takes its count away; leaving it does not bring it back.
    ASSERT_TRUE(tmux_.SelectWindow(":0"));
    tmux_.Keys({"Enter"}, ":0");  // the first row
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Wyślij"), &screen_)) << Dump(screen_);
    EXPECT_TRUE(WaitForTitle("(1) " + title)) << Title();
    tmux_.Keys({"F1"}, ":0");
    ASSERT_TRUE(tmux_.WaitForText("Kontakty", &screen_)) << Dump(screen_);
    tmux_.Keys({"Down", "Enter"}, ":0");
    ASSERT_TRUE(tmux_.WaitForText(Utf8(u8"Wyślij"), &screen_)) << Dump(screen_);
    EXPECT_TRUE(WaitForTitle(title)) << Title();
    tmux_.Keys({"F1"}, ":0");
    ASSERT_TRUE(tmux_.WaitForText("Kontakty", &screen_)) << Dump(screen_);
    EXPECT_EQ(Title(), title);
}

// Without tmux to ask, the terminal's focus report decides: in focus a message does not ring;
// once the terminal reported the focus lost (CSI O), the next one does.
TEST_F(TerminalAttention, AFocusLostReportRingsTheNextMessage) {
    const std::string title = "MC - " + Utf8(u8"Dostępny");
    ASSERT_NO_FATAL_FAILURE(StartAla("C.UTF-8", title, false));
    int ola = LogIn(1002, "ola456");
    int bea = LogIn(1003, "bea789");
    ASSERT_GE(ola, 0);
    ASSERT_GE(bea, 0);
    ASSERT_TRUE(tmux_.NewWindow({}, {"sleep", "600"}));
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, "w fokusie"));
    ASSERT_TRUE(support::SendMessageRaw(bea, 1001, "też"));
    // The second count is shown after the first message's signal was given.
    ASSERT_TRUE(WaitForTitle("(2) " + title)) << Title();
    EXPECT_EQ(tmux_.Format("#{window_bell_flag}", ":0"), "0");
    tmux_.Literal("\033[O", ":0");
    // The report is read with the keys, in order: once the menu a later key opens is on the
    // screen, the program knows it lost the focus.
    tmux_.Keys({"F2"}, ":0");
    ASSERT_TRUE(harness::WaitUntil([&] { return harness::Shows(tmux_.Screen(":0"), "Konfiguracja"); }))
        << Dump(tmux_.Screen(":0"));
    tmux_.Keys({"Escape"}, ":0");
    ASSERT_TRUE(harness::WaitUntil([&] { return !harness::Shows(tmux_.Screen(":0"), "Konfiguracja"); }))
        << Dump(tmux_.Screen(":0"));
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, "bez fokusu"));
    EXPECT_TRUE(harness::WaitUntil([&] { return tmux_.Format("#{window_bell_flag}", ":0") == "1"; }));
}

TEST_F(TerminalAttention, UnderLangCTypedLettersArriveWholeAndKeysWaitForAWindowLargeEnough) {
    ASSERT_NO_FATAL_FAILURE(StartAla("C", "MC - Dostepny"));
    tmux_.Keys({"Enter"}, ":0");  // the first row, selected at start
    ASSERT_TRUE(tmux_.WaitForText("(1003)", &screen_)) << Dump(screen_);
    tmux_.Literal(Utf8(u8"odp: gęś"), ":0");
    // The drawing is ASCII here: the letters show without their marks.
    ASSERT_TRUE(tmux_.WaitForText("odp: ges", &screen_)) << Dump(screen_);
    tmux_.Keys({"Enter"}, ":0");
    ASSERT_TRUE(harness::WaitUntil([&] { return Archive("1003").find("<odp: g\xEA\x9C\r\n") != std::string::npos; }))
        << Archive("1003");

    // A character Windows-1250 lacks shows as the "?" that goes out.
    tmux_.Literal(Utf8(u8"x😀ж"), ":0");
    ASSERT_TRUE(tmux_.WaitForText("x??", &screen_)) << Dump(screen_);
    tmux_.Keys({"Enter"}, ":0");
    ASSERT_TRUE(harness::WaitUntil([&] { return Archive("1003").find("<x??\r\n") != std::string::npos; }))
        << Archive("1003");

    // Too small: the notice, and what is typed meanwhile is not taken.
    tmux_.Resize(30, 15);
    ASSERT_TRUE(tmux_.WaitForScreen([](const auto& s) { return Joined(s).find("40") != std::string::npos; },
                                    &screen_))
        << Dump(screen_);
    tmux_.Literal(Utf8(u8"mały"), ":0");
    tmux_.Keys({"Enter"}, ":0");
    tmux_.Resize(80, 24);
    ASSERT_TRUE(tmux_.WaitForText("(1003)", &screen_)) << Dump(screen_);
    tmux_.Literal("ok", ":0");
    tmux_.Keys({"Enter"}, ":0");
    ASSERT_TRUE(harness::WaitUntil([&] { return Archive("1003").find("<ok\r\n") != std::string::npos; }))
        << Archive("1003");
    EXPECT_EQ(Archive("1003").find("ma"), std::string::npos) << Archive("1003");
}

}  // namespace

#endif
