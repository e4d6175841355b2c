// Habits of people who type, in the terminal: the real mobiczat binary in a tmux pane on a
// data folder of the test's own (a configuration without the automatic connection, and a
// contact). A pasted text with line ends goes into the chat's input box whole and is not
// sent; bracketed paste is off again once the program has ended. Ctrl+A, Ctrl+E, Ctrl+U
// and Ctrl+W edit the description as they edit a shell's line. A focus report after the
// program went to the background brings it back, so the next Esc is the Back key again.
#include <gtest/gtest.h>

#ifdef MOBICZAT_BIN

#include <string>
#include <vector>

#include "harness.h"
#include "support/data_folder.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Shows;
using harness::Tmux;
using harness::Utf8;

class TerminalEditing : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
        support::WriteConfiguration(data_.Path(), 1001, 0, "ala123", "");
        support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}}));
        ASSERT_TRUE(tmux_.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()},
                                shell_.Command({MOBICZAT_BIN})));
        ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, "O programie"); }));
        tmux_.Keys({"F1"});
        ASSERT_TRUE(Wait(MainWindow));
    }
    static bool MainWindow(const std::vector<std::string>& s) {
        return Shows(s, "Kontakty") && Shows(s, "Menu") && Shows(s, "Ola") && !Shows(s, Utf8(u8"działa w tle"));
    }
    bool Wait(const std::function<bool(const std::vector<std::string>&)>& check) {
        return tmux_.WaitForScreen(check, &screen_);
    }
    // "Wyjście" from the main window; the shell around the program says its exit code.
    void Quit() {
        tmux_.Keys({"F2"});
        ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, Utf8(u8"Wyjście")); })) << Dump(screen_);
        tmux_.Keys({"Up", "Enter"});
        ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, "rc=0"); })) << Dump(screen_);
    }

    harness::TempFolder data_, folder_;
    harness::ShellAround shell_{folder_};
    Tmux tmux_;
    std::vector<std::string> screen_;
};

TEST_F(TerminalEditing, PastedLinesStayInTheChatInputUnsentAndPasteIsOffAfterTheEnd) {
    tmux_.Keys({"Enter"});
    auto chat = [](const std::vector<std::string>& s) {
        return Shows(s, "Ola (1002)") && Shows(s, Utf8(u8"Wyślij")) && !Shows(s, "Komunikat") && !Shows(s, Utf8(u8"Błąd"));
    };
    ASSERT_TRUE(Wait(chat)) << Dump(screen_);
    // Typed, the line end would be the Enter key: "Wyślij", which fails without a connection.
    tmux_.Paste("pierwsza linia\ndruga linia");
    auto pasted = [&](const std::vector<std::string>& s) {
        return chat(s) && Shows(s, "pierwsza linia") && Shows(s, "druga linia");
    };
    ASSERT_TRUE(Wait(pasted)) << Dump(screen_);
    EXPECT_FALSE(Shows(screen_, "pierwsza linia druga")) << "the line end is kept" << Dump(screen_);
    // Typing goes on where the paste ended.
    tmux_.Literal(" i trzecia");
    ASSERT_TRUE(Wait([&](const auto& s) { return pasted(s) && Shows(s, "druga linia i trzecia"); })) << Dump(screen_);

    tmux_.Keys({"F1"});
    ASSERT_TRUE(Wait(MainWindow)) << Dump(screen_);
    Quit();
    // The shell's cat now reads the terminal: a paste comes without the marks.
    tmux_.Paste("po wyjsciu");
    ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, "po wyjsciu"); })) << Dump(screen_);
    EXPECT_FALSE(Shows(screen_, "200~")) << Dump(screen_);
}

TEST_F(TerminalEditing, ShellLineKeysEditTheDefaultDescription) {
    tmux_.Keys({"F2"});
    ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, Utf8(u8"Zmień status")); })) << Dump(screen_);
    tmux_.Keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(Wait([](const auto& s) { return Shows(s, "Opis"); })) << Dump(screen_);
    tmux_.Keys({"Up", "Enter"});  // "Opis", the last item
    auto dialog = [](const std::vector<std::string>& s) { return Shows(s, "Edycja opisu") && Shows(s, "OK"); };
    ASSERT_TRUE(Wait([&](const auto& s) { return dialog(s) && Shows(s, Utf8(u8"Używam Mobiczat 2.0")) && Shows(s, "[http"); }))
        << Dump(screen_);

    // Ctrl+W at the end takes the web address in its brackets, and nothing before it.
    tmux_.Keys({"C-e", "C-w"});
    ASSERT_TRUE(Wait([&](const auto& s) { return dialog(s) && !Shows(s, "["); })) << Dump(screen_);
    EXPECT_TRUE(Shows(screen_, Utf8(u8"Używam Mobiczat 2.0"))) << Dump(screen_);
    // Ctrl+A: typing goes in at the start.
    tmux_.Keys({"C-a"});
    tmux_.Literal("Nowy: ");
    ASSERT_TRUE(Wait([&](const auto& s) { return dialog(s) && Shows(s, Utf8(u8"Nowy: Używam Mobiczat")); }))
        << Dump(screen_);
    // Ctrl+U at the end clears the line, and the new text is what "OK" keeps.
    tmux_.Keys({"C-e", "C-u"});
    ASSERT_TRUE(Wait([&](const auto& s) { return dialog(s) && !Shows(s, "Nowy") && !Shows(s, "Mobiczat 2.0"); }))
        << Dump(screen_);
    tmux_.Literal(Utf8(u8"krótki"));
    ASSERT_TRUE(Wait([&](const auto& s) { return dialog(s) && Shows(s, Utf8(u8"krótki")); })) << Dump(screen_);
    tmux_.Keys({"F2"});
    ASSERT_TRUE(Wait(MainWindow)) << Dump(screen_);
    std::string desc;
    ASSERT_TRUE(harness::WaitUntil([&] { return support::ReadDataFile(data_.Path(), "desc", &desc) && !desc.empty(); }));
    EXPECT_EQ(desc, "krótki");  // the program's own 8-bit text
}

// The session has one window, so tmux has no previous one to go back to: the program shows
// that it runs in the background. The terminal reporting the focus back ends that at once.
TEST_F(TerminalEditing, AFocusReportBringsTheProgramBackSoEscIsBackAgain) {
    auto box = [](const std::vector<std::string>& s) { return Shows(s, Utf8(u8"Nastąpi powrót")); };
    auto background = [](const std::vector<std::string>& s) { return Shows(s, Utf8(u8"działa w tle")); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tmux_.Keys({"Escape"});
        ASSERT_TRUE(Wait(box)) << Dump(screen_);
        tmux_.Keys({"Enter"});
        ASSERT_TRUE(Wait([&](const auto& s) { return background(s) && !box(s); })) << Dump(screen_);
        tmux_.Keys({"-H", "1b", "5b", "49"});  // CSI I: the focus is back
        ASSERT_TRUE(Wait(MainWindow)) << Dump(screen_);
    }
}

}  // namespace

#endif
