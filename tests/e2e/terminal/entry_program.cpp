// The entry mode: a small WinMain run by RunWithTerminal (see entry_program.h).
#include "entry_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "platform/entry.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "resources/zasoby.h"

namespace entry_program {

namespace {

// Runs a WinMain with a message box and one main window, leaving its progress in files that
// another process can read. Main fills these variables from the command line before it hands
// WinMainOfTheTest to RunWithTerminal. With --lock-first, the promise holds the front-end hook
// back until WinMain has tried for the lock.
std::string reportPath, pidPath;
HINSTANCE instance;
// --lock-first: WinMain takes the program's one-copy lock before the display thread may tell
// whether it made the front end.
bool lockFirst = false;
std::promise<void> locked;

// Opens and closes the file for each line, so a line already written stays readable if the process
// then ends abruptly.
void Report(const std::string& line) {
    if (reportPath.empty()) return;
    if (FILE* f = std::fopen(reportPath.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// ID_WYJSCIE destroys the window, which sends WM_DESTROY, which posts quit code 0 and so ends the
// loop in WinMainOfTheTest.
LRESULT MainWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            SHMENUBARINFO bar{};
            bar.cbSize = 36;
            bar.hwndParent = window;
            bar.nToolBarId = IDM_GLOWNE;
            bar.hInstRes = instance;
            // -1 makes CreateWindowExW fail, so without a menu bar WinMain returns 3.
            return SHCreateMenuBar(&bar) ? 0 : -1;
        }
        case WM_DESTROY:
        case WM_CLOSE: PostQuitMessage(0); return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_WYJSCIE) {
                DestroyWindow(window);
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

int WinMainOfTheTest(HINSTANCE inst, HINSTANCE, LPWSTR, int show) {
    // WM_CREATE arrives inside CreateWindowExW and reads this, so it is set first.
    instance = inst;
    Report("start");
    if (!pidPath.empty()) {
        if (FILE* f = std::fopen(pidPath.c_str(), "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    if (lockFirst) {
        HANDLE lock = CreateMutexW(nullptr, FALSE, u"Mobiczat");
        // CreateMutexW also returns a handle when the name already exists, so the last error
        // decides, read before another call can change it.
        Report(lock && GetLastError() != ERROR_ALREADY_EXISTS ? "zamek" : "bez zamka");
        // Set whatever the outcome, or the hook in Main would wait forever.
        locked.set_value();
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = inst;
    wc.lpszClassName = u"Mobiczat";
    if (!RegisterClassW(&wc)) return 2;
    HWND main = CreateWindowExW(0, u"Mobiczat", u"Mobiczat", WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, inst, nullptr);
    if (!main) return 3;
    ShowWindow(main, show);
    UpdateWindow(main);
    MessageBoxW(nullptr, u"Zażółć gęślą jaźń", u"Komunikat", MB_ICONINFORMATION);
    MSG msg{};
    int code = 0;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    code = static_cast<int>(msg.wParam);
    Report("koniec " + std::to_string(code));
    return code;
}

}  // namespace

int Main(int argc, char** argv) {
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--report"))
            reportPath = argv[++i];
        else if (!std::strcmp(argv[i], "--pid"))
            pidPath = argv[++i];
    }
    // A pass of its own, since --lock-first has no value and may come last: with argc 3 the loop
    // above stops at once, as 2 + 1 < 3 is false.
    for (int i = 2; i < argc; ++i) lockFirst = lockFirst || !std::strcmp(argv[i], "--lock-first");
    if (lockFirst) platform::testing::OnFrontEndMade([] { locked.get_future().wait(); });
    return RunWithTerminal(WinMainOfTheTest, &ZasobyMobiczata);
}

}  // namespace entry_program
