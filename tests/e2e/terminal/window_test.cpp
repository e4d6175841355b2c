// The window front end as a person uses it: the real program started with --okno under a
// virtual display (Xvfb, a display number of its own), beside the real server. It logs in
// by itself; the test clicks with the mouse (xdotool) and reads the window's pixels from a
// screenshot (ImageMagick's import): the status icon of a row, the selection after a click
// on a row, and the popup after a click on a soft-key label. The last screenshot is kept in
// the test's working folder as window_test_screen.png.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BIN) && defined(MOBICZAT_SERVER_BIN)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "harness.h"
#include "mobiczat_program.h"
#include "platform/front/pictures_internal.h"
#include "platform/frontend.h"
#include "server_program.h"
#include "support/prepared_data.h"

namespace {

// The window's layout as the window front end draws it at the first scale.
constexpr int kBezel = 14, kScale = 2;

bool HaveProgram(const std::string& name) {
    return harness::Run({"/bin/sh", "-c", "command -v " + name}, "/dev/null").exitCode == 0;
}

// An X server of the test's own: Xvfb picks a free display number and says which.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // Its notes on the display numbers it tried are of no interest.
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x720x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        return true;
    }
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

class WindowFrontEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
            if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test installs it)";
        ASSERT_TRUE(display_.Start());
        setenv("DISPLAY", display_.Name().c_str(), 1);
    }
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGTERM);
            int status = 0;
            waitpid(program_, &status, 0);
        }
    }
    std::string X(const std::vector<std::string>& argv) {
        harness::RunResult r = harness::Run(argv, "/dev/null", {"DISPLAY=" + display_.Name()});
        return r.exitCode == 0 ? r.out : "";
    }
    std::string WindowId() {
        std::istringstream info(X({"xwininfo", "-name", "Mobiczat"}));
        std::string word;
        while (info >> word)
            if (word == "id:") return (info >> word) ? word : "";
        return "";
    }
    // The handheld's screen, 240 × 320, from a screenshot of the window; null when none.
    std::shared_ptr<const platform::Picture> Screen() {
        std::string file = folder_.File("shot.png");
        if (X({"import", "-window", window_, file}).empty() && !std::filesystem::exists(file)) return nullptr;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string data = bytes.str();
        std::filesystem::remove(file);
        std::ofstream("window_test_screen.png", std::ios::binary) << data;
        auto shot = platform::pictures::Decode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        if (!shot || shot->width < 2 * kBezel + kScale * platform::kScreenWidthPx) return nullptr;
        auto screen = std::make_shared<platform::Picture>();
        screen->width = platform::kScreenWidthPx;
        screen->height = platform::kScreenHeightPx;
        for (int y = 0; y < screen->height; y++)
            for (int x = 0; x < screen->width; x++) {
                size_t at = (size_t(kBezel + kScale * y) * size_t(shot->width) + size_t(kBezel + kScale * x)) * 4;
                screen->rgba.insert(screen->rgba.end(), &shot->rgba[at], &shot->rgba[at] + 4);
            }
        return screen;
    }
    // Waits until the pixel (x, y) of the screen is near the colour.
    bool WaitForPixel(int x, int y, int r, int g, int b) {
        return harness::WaitUntil(
            [&] {
                auto s = Screen();
                if (!s) return false;
                const uint8_t* p = &s->rgba[(size_t(y) * size_t(s->width) + size_t(x)) * 4];
                return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            },
            std::chrono::seconds(20));
    }
    void Tap(int x, int y) {
        X({"xdotool", "mousemove", "--window", window_, std::to_string(kBezel + kScale * x),
           std::to_string(kBezel + kScale * y), "click", "1"});
    }

    VirtualDisplay display_;
    harness::TempFolder data_, folder_;
    pid_t program_ = 0;
    std::string window_;
};

TEST_F(WindowFrontEnd, LogsInShowsTheIconsAndAnswersTapsOnARowAndASoftKey) {
    const std::string serverLog = folder_.File("server.log");
    harness::ServerProgram server;
    std::string gg, web;
    ASSERT_TRUE(harness::StartDemoServer(server, folder_, &gg, &web)) << harness::ReadFile(serverLog);
    support::WriteConfiguration(data_.Path(), 1001, FlagaAutopolaczenie, "ala123");
    support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}, {"Echo", 1000}}, "\n"));

    setenv("XDG_DATA_HOME", data_.Path().c_str(), 1);
    program_ = harness::SpawnLogged({harness::SelfPath(), mobiczat_program::kFlag, "--gg", gg, "--web", web, "--okno"},
                                    folder_.File("mobiczat.log"));
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(harness::WaitUntil([&] { return !(window_ = WindowId()).empty(); }, std::chrono::seconds(20)))
        << harness::ReadFile(folder_.File("mobiczat.log"));

    // About, with its title bar; a tap on its soft key "OK" closes it.
    ASSERT_TRUE(WaitForPixel(2, 2, 40, 100, 200));
    Tap(60, 312);
    // Logged in: the echo account is available and stands first, with the yellow sun.
    const int row0 = platform::kTitleBarPx, row1 = row0 + 16;
    ASSERT_TRUE(WaitForPixel(10, row0 + 8, 250, 200, 20)) << harness::ReadFile(serverLog);
    // A tap on Ola's row selects it.
    Tap(120, row1 + 8);
    EXPECT_TRUE(WaitForPixel(200, row1 + 8, 49, 106, 197));
    EXPECT_TRUE(WaitForPixel(200, row0 + 8, 255, 255, 255));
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
    if (!HaveProgram("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/deps.sh test installs it)";
    support::WriteConfiguration(data_.Path(), 1001, 0, "ala123", "");
    setenv("XDG_DATA_HOME", data_.Path().c_str(), 1);
    program_ = harness::SpawnLogged({harness::SelfPath(), mobiczat_program::kFlag, "--gg", "127.0.0.1:1", "--web",
                                     "127.0.0.1:1", "--okno"},
                                    folder_.File("mobiczat.log"));
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(harness::WaitUntil([&] { return !(window_ = WindowId()).empty(); }, std::chrono::seconds(20)))
        << harness::ReadFile(folder_.File("mobiczat.log"));
    ASSERT_TRUE(WaitForPixel(2, 2, 40, 100, 200));  // the About window's title bar
    // The keys go to the focused window, as a keyboard's do.
    X({"xdotool", "windowfocus", "--sync", window_});
    auto keys = [&](const std::vector<std::string>& names) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
        argv.insert(argv.end(), names.begin(), names.end());
        X(argv);
    };
    auto clipboard = [&] { return X({"xclip", "-o", "-selection", "clipboard"}); };
    // A text on the clipboard, from another program; xclip stays to serve it.
    const std::string copied = folder_.File("copied.txt");
    std::ofstream(copied) << "pierwsza\ndruga";
    harness::RunResult set = harness::Run({"/bin/sh", "-c", "xclip -selection clipboard -i < '" + copied + "' > /dev/null 2>&1 &"},
                                          "/dev/null", {"DISPLAY=" + display_.Name()});
    ASSERT_EQ(set.exitCode, 0);
    ASSERT_TRUE(harness::WaitUntil([&] { return clipboard() == "pierwsza\ndruga"; }));

    // OK on About; then "Menu", "Zmień status", "Opis" (the last item).
    keys({"F1"});
    ASSERT_TRUE(WaitForPixel(1, 300, 255, 255, 255));
    keys({"F2", "Down", "Down", "Return", "Up", "Return"});
    const std::string desc = data_.Path() + "/Mobiczat/desc";
    keys({"ctrl+e", "ctrl+u", "ctrl+v", "space", "x", "y", "z", "ctrl+w", "shift+Home", "ctrl+c"});
    // The selection of the box's last line (the pasted line end made two) went to the
    // clipboard, for every other program.
    ASSERT_TRUE(harness::WaitUntil([&] { return clipboard() == "druga "; })) << clipboard();
    keys({"F2"});
    std::string saved;
    ASSERT_TRUE(harness::WaitUntil([&] { return !(saved = harness::ReadFile(desc)).empty(); }))
        << harness::ReadFile(folder_.File("mobiczat.log"));
    EXPECT_EQ(saved, "pierwsza druga ");  // a description is one line: its line ends are kept as blanks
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
