// The desktop of a test's own (desktop.h).
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "platform/front/pictures_internal.h"

namespace harness {

// The name travels as the shell's $0, not as part of the script text, so spaces or shell signs in
// it are not interpreted.
bool HaveProgram(const std::string& name) {
    return Run({"/bin/sh", "-c", "command -v \"$0\"", name}, "/dev/null").exitCode == 0;
}

// A pid_ of 0 (not started) or -1 (fork failed) must not reach kill, which would then signal a
// whole group of processes. The waitpid reaps the server, so no zombie stays behind.
Desktop::~Desktop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool Desktop::Start() {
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
        // Reached only when execlp fails; _exit skips the exit handlers and buffers copied from
        // the test process.
        _exit(127);
    }
    // With the parent's write end closed, a server that dies gives end of file at once instead of
    // a wait for the timeout.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 10 s apply to each wait for a byte. The digits end at the line end: "99\n" makes the
    // name ":99".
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

std::string Desktop::Run(const std::vector<std::string>& argv) const {
    RunResult r = harness::Run(argv, "/dev/null", {"DISPLAY=" + name_});
    return r.exitCode == 0 ? r.out : "";
}

std::string Desktop::WindowId(const std::string& name) const {
    std::istringstream info(Run({"xwininfo", "-name", name}));
    std::string word;
    while (info >> word)
        if (word == "id:") return (info >> word) ? word : "";
    return "";
}

std::shared_ptr<const platform::Picture> Desktop::Screen(const std::string& window, const std::string& scratchPng,
                                                         const std::string& keepAs) const {
    // A successful import prints nothing too, so the file's existence decides.
    if (Run({"import", "-window", window, scratchPng}).empty() && !std::filesystem::exists(scratchPng)) return nullptr;
    std::string data = ReadFile(scratchPng);
    std::filesystem::remove(scratchPng);
    if (!keepAs.empty()) std::ofstream(keepAs, std::ios::binary) << data;
    auto shot = platform::pictures::Decode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The least size is 2 * 14 + 2 * 240 = 508 by 2 * 14 + 2 * 320 = 668 pixels; it keeps the
    // indexes below inside the shot.
    if (!shot || shot->width < 2 * kBezel + kScale * platform::kScreenWidthPx ||
        shot->height < 2 * kBezel + kScale * platform::kScreenHeightPx)
        return nullptr;
    auto screen = std::make_shared<platform::Picture>();
    screen->width = platform::kScreenWidthPx;
    screen->height = platform::kScreenHeightPx;
    for (int y = 0; y < screen->height; y++)
        for (int x = 0; x < screen->width; x++) {
            // One window pixel stands for each 2 × 2 block, its top left: (10, 5) is read at (34,
            // 24).
            size_t at = (size_t(kBezel + kScale * y) * size_t(shot->width) + size_t(kBezel + kScale * x)) * 4;
            screen->rgba.insert(screen->rgba.end(), &shot->rgba[at], &shot->rgba[at] + 4);
        }
    return screen;
}

void Desktop::Tap(const std::string& window, int x, int y) const {
    Run({"xdotool", "mousemove", "--window", window, std::to_string(kBezel + kScale * x),
         std::to_string(kBezel + kScale * y), "click", "1"});
}

void Desktop::Keys(const std::string& window, const std::vector<std::string>& keysyms) const {
    // --sync waits for the focus to arrive, so the first key is not lost.
    Run({"xdotool", "windowfocus", "--sync", window});
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), keysyms.begin(), keysyms.end());
    Run(argv);
}

bool PixelNear(const platform::Picture& picture, int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return false;
    const uint8_t* p = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
    // Each channel may differ by at most 39; alpha is not compared.
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

}  // namespace harness
