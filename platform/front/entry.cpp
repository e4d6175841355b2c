// The real program's way into the stand-in: the terminal session around the display thread
// with the terminal front end, and the program's own WinMain on the calling thread.
#include <clocale>
#include <cstdlib>

#include "platform/display.h"
#include "platform/entry.h"
#include "platform/instance.h"
#include "platform/terminal.h"

int RunWithTerminal(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    std::setlocale(LC_ALL, "");
    if (!terminal::RequireTerminal()) return 1;
    // SIGTERM and SIGHUP (and Ctrl+C) end the program as the exit command does: the main
    // window closes, and WinMain writes its last log line and returns.
    terminal::BeginSession([] { display::RequestClose(); });
    // The front end is made on the display thread, which alone calls ncurses.
    if (!display::Start([] { return terminal::CreateFrontEnd(); })) {
        terminal::EndSession();
        const char* term = std::getenv("TERM");
        terminal::SayOnStandardError(std::string("Mobiczat: nie można przygotować terminala (TERM=") +
                                     (term ? term : "") + ").");
        return 1;
    }
    int code = winMain(InstanceFromResources(resources), nullptr, nullptr, SW_SHOW);
    display::Stop();
    terminal::EndSession();
    // A second copy ends at once; it says why once the terminal is the shell's again.
    std::string folder;
    if (code == 0 && instance::MetAnotherCopy(&folder))
        terminal::SayOnStandardError("Mobiczat już działa z tym folderem danych (" + folder + ").");
    return code;
}
