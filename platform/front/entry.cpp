// The real programs' way into the stand-in: the terminal session around the display thread
// with the terminal front end, and the program's own WinMain on the calling thread; and the
// terminal client's hand-over to the window client, which is a program of its own so that
// the terminal client carries no desktop library.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/front/entry_internal.h"
#include "platform/instance.h"
#include "platform/sys/spawn_internal.h"
#include "platform/terminal.h"
#include "platform/unicode.h"
#include "platform/window.h"

namespace {

// The lines for standard error told while the terminal front end draws on the terminal:
// said after it, where they stay in sight. Never destroyed: a thread may still report at exit.
struct HeldLines {
    std::mutex lock;
    bool holding = false;
    std::vector<std::string> lines;
};
HeldLines& Held() {
    static HeldLines* held = new HeldLines;
    return *held;
}

void HoldLines() {
    std::lock_guard<std::mutex> guard(Held().lock);
    Held().holding = true;
}

// Once the terminal is the shell's again.
void SayHeldLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(Held().lock);
        Held().holding = false;
        lines.swap(Held().lines);
    }
    for (const std::string& line : lines) platform::terminal::SayOnStandardError(line);
}

}  // namespace

namespace platform::entry {

int RunOnDisplay(WinMainProc winMain, const ModuleResources* resources) {
    int code = winMain(InstanceFromResources(resources), nullptr, nullptr, SW_SHOW);
    display::Stop();
    terminal::FinishPreparingPictures();
    terminal::EndSession();
    SayHeldLines();
    // A second copy ends at once; it says why once the terminal is the shell's again.
    std::string folder;
    if (code == 0 && instance::MetAnotherCopy(&folder))
        terminal::SayOnStandardError("Mobiczat już działa z tym folderem danych (" + folder + ").");
    return code;
}

}  // namespace platform::entry

namespace {

// The window client: beside this program's own file (an installed pair, or a build folder),
// else on PATH; empty when neither has it.
std::string FindWindowClient() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside = self.parent_path() / kWindowClientName;
        if (access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return platform::spawn::FindProgram(kWindowClientName);
}

}  // namespace

int RunWithTerminal(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    std::setlocale(LC_ALL, "");
    if (!terminal::RequireTerminal()) return 1;
    // chafa opens beside the terminal's set-up and the first windows (with the glyphs the
    // front end will choose for this locale and terminal).
    terminal::StartPreparingPictures(terminal::GlyphsForTerminal(nl_langinfo(CODESET), std::getenv("TERM")));
    // SIGTERM and SIGHUP (and Ctrl+C) end the program as the exit command does: the main
    // window closes, and WinMain writes its last log line and returns.
    terminal::BeginSession([] { display::RequestClose(); });
    HoldLines();
    // The front end is made on the display thread, which alone calls ncurses.
    if (!display::Start([] { return terminal::CreateFrontEnd(); })) {
        terminal::FinishPreparingPictures();
        terminal::EndSession();
        SayHeldLines();
        const char* term = std::getenv("TERM");
        terminal::SayOnStandardError(std::string("Mobiczat: nie można przygotować terminala (TERM=") +
                                     (term ? term : "") + ").");
        return 1;
    }
    return entry::RunOnDisplay(winMain, resources);
}

bool WindowChosen(int argc, const char* const* argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i] && std::strcmp(argv[i], "--okno") == 0) return true;
    const char* chosen = std::getenv("MOBICZAT_FRONTEND");
    return chosen && std::strcmp(chosen, "okno") == 0;
}

int RunWindowClient(int argc, const char* const* argv) {
    std::string program = FindWindowClient();
    if (program.empty()) {
        platform::terminal::SayOnStandardError(
            std::string("Mobiczat: okno na pulpicie to osobny program, ") + kWindowClientName +
            ", którego tu nie ma. Zainstaluj pakiet " + kWindowClientName + " (apt install " + kWindowClientName +
            ").");
        return 1;
    }
    std::vector<char*> args{const_cast<char*>(kWindowClientName)};
    for (int i = 1; i < argc; i++)
        if (argv[i] && std::strcmp(argv[i], "--okno") != 0) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    platform::terminal::SayOnStandardError("Mobiczat: nie można uruchomić " + program + ": " + std::strerror(errno) +
                                           ".");
    return 1;
}

void ReportOnStandardError(LPCWSTR text) {
    std::string line = platform::Utf8FromWide(text);
    {
        std::lock_guard<std::mutex> guard(Held().lock);
        if (Held().holding) {
            Held().lines.push_back(std::move(line));
            return;
        }
    }
    platform::terminal::SayOnStandardError(line);
}
