// The real binaries, both made from this file: mobiczat, Mobiczat in the terminal, and
// mobiczat-okno (built with MOBICZAT_OKNO), the same program in a desktop window that shows
// the handheld's screen. The terminal client links no desktop library; asked for the window
// (--okno, MOBICZAT_FRONTEND=okno) it hands over to mobiczat-okno. The options are read here,
// before the terminal or the display is taken, so that --help and --version answer in a pipe
// too. Their texts are UTF-8 (u8 literals), the terminal's code, not the program's own
// Windows-1250.
#include <cstdio>
#include <cstring>

#include "core/rdzen.h"
#include "platform/entry.h"
#include "resources/zasoby.h"

#if defined(MOBICZAT_OKNO)
static const char NazwaProgramu[] = "mobiczat-okno";
static const char8_t OpisUzycia[] =
    u8"Użycie: mobiczat-okno [--help | --version]\n"
    u8"Mobiczat, komunikator sieci Gadu-Gadu, w oknie na pulpicie, z ekranem urządzenia.\n"
    u8"  --help     ten opis\n"
    u8"  --version  wersja programu\n"
    u8"Dane: $XDG_DATA_HOME/Mobiczat, inaczej ~/.local/share/Mobiczat. Więcej: man mobiczat-okno\n";
#else
static const char NazwaProgramu[] = "mobiczat";
static const char8_t OpisUzycia[] =
    u8"Użycie: mobiczat [--okno | --help | --version]\n"
    u8"Mobiczat, komunikator sieci Gadu-Gadu, w tym terminalu.\n"
    u8"  --okno     w oknie na pulpicie, z ekranem urządzenia: program mobiczat-okno\n"
    u8"             z pakietu mobiczat-okno (też MOBICZAT_FRONTEND=okno)\n"
    u8"  --help     ten opis\n"
    u8"  --version  wersja programu\n"
    u8"Dane: $XDG_DATA_HOME/Mobiczat, inaczej ~/.local/share/Mobiczat. Więcej: man mobiczat\n";
#endif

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
            std::printf("%s %s\n", NazwaProgramu, Wersja);
            return 0;
        }
        // The window client takes --okno too, and does what it asks.
        if (!std::strcmp(argv[i], "--okno")) continue;
        std::fprintf(stderr, "%s: ", NazwaProgramu);
        WypiszTekst(stderr, u8"nieznana opcja ");
        std::fprintf(stderr, "%.100s\n", argv[i]);
        WypiszTekst(stderr, OpisUzycia);
        return 2;
    }
#if defined(MOBICZAT_OKNO)
    return RunWithWindow(WinMain, &ZasobyMobiczata);
#else
    if (WindowChosen(argc, argv)) return RunWindowClient(argc, argv);
    return RunWithTerminal(WinMain, &ZasobyMobiczata);
#endif
}
