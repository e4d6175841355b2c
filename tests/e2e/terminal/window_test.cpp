// The window front end as a person uses it: the real program started with --okno under a
// virtual display (Xvfb, a display number of its own), beside the real server. It logs in
// by itself; the test clicks with the mouse (xdotool) and reads the window's pixels from a
// screenshot (ImageMagick's import): the status icon of a row, the selection after a click
// on a row, and the popup after a click on a soft-key label. The last screenshot is kept in
// the test's working folder as window_test_screen.png.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BIN) && defined(MOBICZAT_SERVER_BIN)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "desktop.h"
#include "harness.h"
#include "mobiczat_program.h"
#include "platform/frontend.h"
#include "server_program.h"
#include "session_bus.h"
#include "support/prepared_data.h"
#include "support/raw_user.h"

namespace {

using harness::Desktop;

class WindowFrontEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
            if (!harness::HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test installs it)";
        ASSERT_TRUE(desktop_.Start());
        setenv("DISPLAY", desktop_.Display().c_str(), 1);
    }
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGTERM);
            int status = 0;
            waitpid(program_, &status, 0);
        }
    }
    // Waits until the pixel (x, y) of the screen is near the colour.
    bool WaitForPixel(int x, int y, int r, int g, int b) {
        return harness::WaitUntil(
            [&] {
                auto s = desktop_.Screen(window_, folder_.File("shot.png"), "window_test_screen.png");
                return s && harness::PixelNear(*s, x, y, r, g, b);
            },
            std::chrono::seconds(20));
    }
    void Tap(int x, int y) { desktop_.Tap(window_, x, y); }
    void Keys(const std::vector<std::string>& keysyms) { desktop_.Keys(window_, keysyms); }
    // The program in its window beside the demo server, logged in as 1001 with Ola and Echo on
    // its list, under a UTF-8 locale, About closed by a tap on its soft key.
    void StartLoggedIn() {
        ASSERT_TRUE(harness::StartDemoServer(server_, folder_, &gg_, &web_)) << ServerLog();
        support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie, "ala123");
        support::WriteDataFile(data_.Path(), "kontakty.txt",
                               support::ContactsFile({{"Ola", 1002}, {"Echo", 1000}}, "\n"));
        setenv("XDG_DATA_HOME", data_.Path().c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        program_ = harness::SpawnLogged(
            {harness::SelfPath(), mobiczat_program::kFlag, "--gg", gg_, "--web", web_, "--okno"}, ProgramLogPath());
        ASSERT_GT(program_, 0);
        ASSERT_TRUE(
            harness::WaitUntil([&] { return !(window_ = desktop_.WindowId()).empty(); }, std::chrono::seconds(20)))
            << ProgramLog();
        // About, with its title bar; a tap on its soft key "OK" closes it.
        ASSERT_TRUE(WaitForPixel(2, 2, 40, 100, 200));
        Tap(60, 312);
        // Logged in: the echo account is available and stands first, with the yellow sun.
        ASSERT_TRUE(WaitForPixel(10, kRow0 + 8, 250, 200, 20)) << ServerLog();
    }
    std::string ServerLog() const { return harness::ReadFile(folder_.File("server.log")); }
    std::string ProgramLogPath() const { return folder_.File("mobiczat.log"); }
    std::string ProgramLog() const { return harness::ReadFile(ProgramLogPath()); }
    bool ProgramRuns() const { return program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0; }
    // The window's urgency hint (ICCCM's WM_HINTS, flag 256).
    bool Urgent() const {
        std::istringstream hints(desktop_.Run({"xprop", "-id", window_, "-notype", "-f", "WM_HINTS", "32i", " $0\n",
                                               "WM_HINTS"}));
        std::string name;
        long flags = 0;
        return (hints >> name >> flags) && (flags & 256) != 0;
    }
    std::string RootWindow() const {
        std::istringstream info(desktop_.Run({"xwininfo", "-root"}));
        std::string word;
        while (info >> word)
            if (word == "id:") return (info >> word) ? word : "";
        return "";
    }

    static constexpr int kRow0 = platform::kTitleBarPx, kRow1 = kRow0 + 16;
    Desktop desktop_;
    harness::TempFolder data_, folder_;
    harness::ServerProgram server_;
    std::string gg_, web_;
    pid_t program_ = 0;
    std::string window_;
};

TEST_F(WindowFrontEnd, LogsInShowsTheIconsAndAnswersTapsOnARowAndASoftKey) {
    StartLoggedIn();
    // A tap on Ola's row selects it.
    Tap(120, kRow1 + 8);
    EXPECT_TRUE(WaitForPixel(200, kRow1 + 8, 49, 106, 197));
    EXPECT_TRUE(WaitForPixel(200, kRow0 + 8, 255, 255, 255));
    // A tap on the soft key "Kontakty" opens its popup above the bar, framed.
    ASSERT_TRUE(WaitForPixel(1, 300, 255, 255, 255));
    Tap(60, 312);
    EXPECT_TRUE(WaitForPixel(0, 300, 60, 64, 72));
}

// The keyboard's editing keys in the window, through the desktop's clipboard (xclip is
// another X client, as a person's other programs are): in the description dialog Ctrl+E and
// Ctrl+U clear the default text, Ctrl+V pastes a text of two lines whole (its line end is
// not the Enter key), Ctrl+W erases a word, Shift+Home selects and Ctrl+C copies that to the
// clipboard; "OK" keeps the text the keys made (a description's line ends become blanks).
TEST_F(WindowFrontEnd, EditingKeysAndTheClipboardInTheDescription) {
    if (!harness::HaveProgram("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/deps.sh test installs it)";
    support::WriteConfiguration(data_.Path(), 1001, 0, "ala123", "");
    setenv("XDG_DATA_HOME", data_.Path().c_str(), 1);
    program_ = harness::SpawnLogged({harness::SelfPath(), mobiczat_program::kFlag, "--gg", "127.0.0.1:1", "--web",
                                     "127.0.0.1:1", "--okno"},
                                    ProgramLogPath());
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(harness::WaitUntil([&] { return !(window_ = desktop_.WindowId()).empty(); }, std::chrono::seconds(20)))
        << ProgramLog();
    ASSERT_TRUE(WaitForPixel(2, 2, 40, 100, 200));  // the About window's title bar
    auto clipboard = [&] { return desktop_.Run({"xclip", "-o", "-selection", "clipboard"}); };
    // A text on the clipboard, from another program; xclip stays to serve it.
    const std::string copied = folder_.File("copied.txt");
    std::ofstream(copied) << "pierwsza\ndruga";
    harness::RunResult set =
        harness::Run({"/bin/sh", "-c", "xclip -selection clipboard -i < '" + copied + "' > /dev/null 2>&1 &"},
                     "/dev/null", {"DISPLAY=" + desktop_.Display()});
    ASSERT_EQ(set.exitCode, 0);
    ASSERT_TRUE(harness::WaitUntil([&] { return clipboard() == "pierwsza\ndruga"; }));

    // OK on About; then "Menu", "Zmień status", "Opis" (the last item). The keys wait until
    // About is gone (its picture's blue badge under the empty list's white): keys that came
    // while it was closing would be its own.
    Keys({"F1"});
    ASSERT_TRUE(WaitForPixel(20, 40, 255, 255, 255));
    Keys({"F2", "Down", "Down", "Return", "Up", "Return"});
    Keys({"ctrl+e", "ctrl+u", "ctrl+v", "space", "x", "y", "z", "ctrl+w", "shift+Home", "ctrl+c"});
    // The selection of the box's last line (the pasted line end made two) went to the
    // clipboard, for every other program.
    ASSERT_TRUE(harness::WaitUntil([&] { return clipboard() == "druga "; })) << clipboard();
    Keys({"F2"});
    const std::string desc = data_.Path() + "/Mobiczat/desc";
    std::string saved;
    ASSERT_TRUE(harness::WaitUntil([&] { return !(saved = harness::ReadFile(desc)).empty(); })) << ProgramLog();
    EXPECT_EQ(saved, "pierwsza druga ");  // a description is one line: its line ends are kept as blanks
}

// Every Polish letter typed on the keyboard reaches the chat as that letter, and the window
// lives on: the message to the echo account is archived letter for letter. (SDL 2.26 converts
// the text of every key release as if it were Latin-1; under a UTF-8 locale a Polish letter
// came out as four bytes without an end, which it then read past.)
TEST_F(WindowFrontEnd, TypesEveryPolishLetterIntoAChat) {
    StartLoggedIn();
    // Echo stands first and is selected: Enter opens its chat, whose input box has the focus.
    Keys({"Return"});
    ASSERT_TRUE(WaitForPixel(2, 240, 24, 88, 200)) << ProgramLog();
    // A capital comes with Shift, as on a Polish keyboard (a key bound to one letter's keysym
    // gives the small letter alone).
    Keys({"aogonek", "cacute", "eogonek", "lstroke", "nacute", "oacute", "sacute", "zacute", "zabovedot",
          "shift+Aogonek", "shift+Cacute", "shift+Eogonek", "shift+Lstroke", "shift+Nacute", "shift+Oacute",
          "shift+Sacute", "shift+Zacute", "shift+Zabovedot", "Return"});
    // Narrow literals are Windows-1250 here, as the archive holds its lines.
    const std::string sent = "<ąćęłńóśźżĄĆĘŁŃÓŚŹŻ\r\n";
    auto archive = [&] {
        std::string all;
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(data_.Path() + "/Mobiczat/Archiwum/1000", ec))
            all += harness::ReadFile(file.path().string());
        return all;
    };
    EXPECT_TRUE(harness::WaitUntil([&] { return archive().find(sent) != std::string::npos; }, std::chrono::seconds(20)))
        << archive() << ProgramLog();
    EXPECT_TRUE(ProgramRuns()) << ProgramLog();
    EXPECT_EQ(ProgramLog().find("Sanitizer"), std::string::npos) << ProgramLog();
}

// A message while the window is out of sight: the window raises its urgency hint until it
// has the focus, its title counts the conversations waiting, as the terminal's does, and the
// desktop's notification service gets one notice for the conversation, which names the
// sender and never the message; opening the chat takes the notice down and the count off the
// title.
TEST_F(WindowFrontEnd, AMessageOutOfSightRaisesTheUrgencyHintCountsInTheTitleAndPutsUpOneNotice) {
    if (!harness::HaveProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh test)";
    harness::SessionBus bus(folder_);
    ASSERT_TRUE(bus.Start()) << harness::ReadFile(folder_.File("bus.log"));
    harness::NotificationService service;
    ASSERT_TRUE(service.Start(bus.Address()));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    StartLoggedIn();
    auto title = [&] { return desktop_.Run({"xdotool", "getwindowname", window_}); };
    ASSERT_TRUE(harness::WaitUntil([&] { return title() == harness::Utf8(u8"MC - Dostępny\n"); })) << title();
    // Out of sight: the input focus on the root window.
    desktop_.Run({"xdotool", "windowfocus", "--sync", RootWindow()});

    int ola = support::LogInRaw(uint16_t(std::stoi(gg_.substr(gg_.rfind(':') + 1))), 1002, "ola456");
    ASSERT_GE(ola, 0);
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, "Tajne: spotkanie o piątej"));
    ASSERT_TRUE(support::SendMessageRaw(ola, 1001, "Tajne: i drugie"));
    EXPECT_TRUE(harness::WaitUntil([&] { return title() == harness::Utf8(u8"(1) MC - Dostępny\n"); })) << title();
    EXPECT_TRUE(harness::WaitUntil([&] { return Urgent(); }));
    // Both messages are in: one notice for the conversation.
    EXPECT_TRUE(harness::WaitUntil([&] {
        std::string archive;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(data_.Path() + "/Mobiczat/Archiwum/1002", ec))
            archive += harness::ReadFile(f.path().string());
        return archive.find("i drugie") != std::string::npos;
    }));
    ASSERT_TRUE(harness::WaitUntil([&] { return !service.Shown().empty(); }));
    std::vector<harness::NotificationService::Notice> shown = service.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].application, "Mobiczat");
    EXPECT_EQ(shown[0].summary, harness::Utf8(u8"Nowa wiadomość od Ola"));
    EXPECT_EQ(shown[0].body, "");

    // In sight again: the urgency hint goes. Ola's chat (the row under Echo) opened: the notice
    // goes, and the count.
    Keys({"Down"});
    EXPECT_TRUE(harness::WaitUntil([&] { return !Urgent(); }));
    Keys({"Return"});
    EXPECT_TRUE(harness::WaitUntil([&] { return service.Withdrawn() == std::vector<unsigned>{shown[0].id}; }));
    EXPECT_TRUE(harness::WaitUntil([&] { return title() == harness::Utf8(u8"MC - Dostępny\n"); })) << title();
    EXPECT_EQ(service.Shown().size(), 1u);
    support::CloseRaw(ola);
}

// Without a display the window cannot open: the program says so and ends with 1, whether
// the window was chosen by the option or by the environment.
TEST(WindowFrontEndChoice, WithoutADisplaySaysSoAndEndsWithOne) {
    harness::TempFolder data;
    const std::vector<std::vector<std::string>> ways = {
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", MOBICZAT_BIN, "--okno"},
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "MOBICZAT_FRONTEND=okno", MOBICZAT_BIN},
    };
    for (const auto& argv : ways) {
        SCOPED_TRACE(argv.back());
        harness::RunResult r = harness::Run(argv, "/dev/null", {"XDG_DATA_HOME=" + data.Path()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(harness::Utf8(u8"Mobiczat: nie można otworzyć okna")), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(data.Path() + "/Mobiczat/log.txt")) << "WinMain ran";
    }
}

// The terminal client links no window front end: asked for the window it becomes the window
// client, found on PATH when none is beside it (executed directly, with no option of its own),
// and with none anywhere it names the package to install.
TEST(WindowFrontEndChoice, TheTerminalClientStartsTheWindowClientFromPathOrNamesItsPackage) {
    harness::TempFolder alone, path, data;
    // The terminal client alone in a folder, so that nothing is beside it.
    std::filesystem::copy_file(MOBICZAT_BIN, alone.File("mobiczat"));
    std::filesystem::permissions(alone.File("mobiczat"), std::filesystem::perms::owner_all);
    const std::string ran = path.File("ran");
    std::ofstream(path.File("mobiczat-okno")) << "#!/bin/sh\necho \"$0 $#\" > '" << ran << "'\n";
    std::filesystem::permissions(path.File("mobiczat-okno"), std::filesystem::perms::owner_all);

    harness::RunResult found = harness::Run({alone.File("mobiczat"), "--okno"}, "/dev/null",
                                            {"PATH=" + path.Path(), "XDG_DATA_HOME=" + data.Path()});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(harness::ReadFile(ran), path.File("mobiczat-okno") + " 0\n") << found.err;

    harness::RunResult missing = harness::Run({alone.File("mobiczat")}, "/dev/null",
                                              {"PATH=" + data.Path(), "MOBICZAT_FRONTEND=okno", "LC_ALL=C.UTF-8",
                                               "XDG_DATA_HOME=" + data.Path()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(harness::Utf8(u8"Zainstaluj pakiet mobiczat-okno")), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(data.Path() + "/Mobiczat/log.txt")) << "WinMain ran";
}

}  // namespace

#endif
