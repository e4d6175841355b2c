// The program mode: Mobiczat's WinMain run as the real binaries run it, in the terminal or, with
// --okno, in its window (the window front end is linked into this test program, as into
// mobiczat-okno; see mobiczat_program.h).
#include "mobiczat_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "platform/entry.h"
#include "resources/zasoby.h"

namespace mobiczat_program {

namespace {

// "HOST:PORT" into the address buffer (64 bytes) and the port; false when malformed.
bool SetAddress(const char* text, char* host, int* port) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text || colon - text >= 64) return false;
    std::snprintf(host, 64, "%.*s", static_cast<int>(colon - text), text);
    *port = std::atoi(colon + 1);
    return *port > 0;
}

}  // namespace

int Main(int argc, char** argv) {
    for (int i = 2; i + 1 < argc; ++i) {
        bool ok = true;
        if (!std::strcmp(argv[i], "--gg"))
            ok = SetAddress(argv[++i], UstawieniaSerwerGG, &UstawieniaPortGG);
        else if (!std::strcmp(argv[i], "--web"))
            ok = SetAddress(argv[++i], UstawieniaSerwerWersji, &UstawieniaPortWersji);
        if (!ok) {
            std::fprintf(stderr, "bad address: %s\n", argv[i]);
            return 2;
        }
    }
    return WindowChosen(argc, argv) ? RunWithWindow(WinMain, &ZasobyMobiczata) : RunWithTerminal(WinMain, &ZasobyMobiczata);
}

}  // namespace mobiczat_program
