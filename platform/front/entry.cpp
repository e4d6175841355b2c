// The real program's way into the stand-in: the terminal session around the display thread
// with the terminal front end (or the window front end, when chosen), and the program's own
// WinMain on the calling thread.
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/entry.h"
#include "platform/front/window_frontend_internal.h"
#include "platform/instance.h"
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

// With the session begun and the display thread running: the program on the calling thread,
// then the display thread and the session end.
int RunOnDisplay(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    int code = winMain(InstanceFromResources(resources), nullptr, nullptr, SW_SHOW);
    display::Stop();
    terminal::EndSession();
    SayHeldLines();
    // A second copy ends at once; it says why once the terminal is the shell's again.
    std::string folder;
    if (code == 0 && instance::MetAnotherCopy(&folder))
        terminal::SayOnStandardError("Mobiczat już działa z tym folderem danych (" + folder + ").");
    return code;
}

}  // namespace

int RunWithTerminal(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    std::setlocale(LC_ALL, "");
    if (!terminal::RequireTerminal()) return 1;
    // SIGTERM and SIGHUP (and Ctrl+C) end the program as the exit command does: the main
    // window closes, and WinMain writes its last log line and returns.
    terminal::BeginSession([] { display::RequestClose(); });
    HoldLines();
    // The front end is made on the display thread, which alone calls ncurses.
    if (!display::Start([] { return terminal::CreateFrontEnd(); })) {
        terminal::EndSession();
        SayHeldLines();
        const char* term = std::getenv("TERM");
        terminal::SayOnStandardError(std::string("Mobiczat: nie można przygotować terminala (TERM=") +
                                     (term ? term : "") + ").");
        return 1;
    }
    return RunOnDisplay(winMain, resources);
}

int RunWithWindow(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    std::setlocale(LC_ALL, "");
    // The session's signals serve the window as they serve the terminal: SIGTERM, SIGHUP and
    // Ctrl+C in the starting terminal close the main window.
    terminal::BeginSession([] { display::RequestClose(); });
    std::string why;
    if (!display::Start([&why] { return window::CreateFrontEnd(&why); })) {
        terminal::EndSession();
        const char* shown = std::getenv("DISPLAY");
        terminal::SayOnStandardError("Mobiczat: nie można otworzyć okna (DISPLAY=" + std::string(shown ? shown : "") +
                                     "): " + why + ".");
        return 1;
    }
    return RunOnDisplay(winMain, resources);
}

bool WindowChosen(int argc, const char* const* argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i] && std::strcmp(argv[i], "--okno") == 0) return true;
    const char* chosen = std::getenv("MOBICZAT_FRONTEND");
    return chosen && std::strcmp(chosen, "okno") == 0;
}

int RunWithChosenFrontEnd(WinMainProc winMain, const ModuleResources* resources, int argc, const char* const* argv) {
    return WindowChosen(argc, argv) ? RunWithWindow(winMain, resources) : RunWithTerminal(winMain, resources);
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
