// The real binary: Mobiczat in the terminal, or with --okno (MOBICZAT_FRONTEND=okno) in a
// desktop window that shows the handheld's screen. The options are read here, before the
// terminal is taken, so that --help and --version answer in a pipe too. Their texts are UTF-8
// (u8 literals), the terminal's code, not the program's own Windows-1250.
#include <cstdio>
#include <cstring>

#include "core/rdzen.h"
#include "platform/entry.h"
#include "resources/zasoby.h"

static const char8_t OpisUzycia[] =
    u8"Użycie: mobiczat [--okno | --help | --version]\n"
    u8"Mobiczat, komunikator sieci Gadu-Gadu, w tym terminalu.\n"
    u8"  --okno     w oknie na pulpicie, z ekranem urządzenia (też MOBICZAT_FRONTEND=okno)\n"
    u8"  --help     ten opis\n"
    u8"  --version  wersja programu\n"
    u8"Dane: $XDG_DATA_HOME/Mobiczat, inaczej ~/.local/share/Mobiczat. Więcej: man mobiczat\n";

static void WypiszTekst(FILE* strumien, const char8_t* tekst) {
    std::fputs(reinterpret_cast<const char*>(tekst), strumien);
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            WypiszTekst(stdout, OpisUzycia);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("mobiczat %s\n", Wersja);
            return 0;
        }
        if (!std::strcmp(argv[i], "--okno")) continue;
        WypiszTekst(stderr, u8"mobiczat: nieznana opcja ");
        std::fprintf(stderr, "%.100s\n", argv[i]);
        WypiszTekst(stderr, OpisUzycia);
        return 2;
    }
    return RunWithChosenFrontEnd(WinMain, &ZasobyMobiczata, argc, argv);
}
