// The archive browser of the real program on the headless front end, over archive folders and
// files made from the input. The input first says which files Ola's folder "Archiwum/1002"
// holds: how many (none: no folder at all), each one's name (run names as the program makes
// them, and odd ones: long, with Polish letters, a folder in the folder's place) and its bytes
// (taken from the input, or a file past the view's 1 MB); the rest are steps: open the
// browser from the "Kontakty" popup, move in the list of files, "OK" to the view, move in it,
// leave. Every box is answered at once.
//
// Whatever the folder and the steps: no crash, no overrun, no hang; the browser leaves
// OtwarteOkno at 0 and the program its main window.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_fuzz.h"

namespace {

using namespace platform::headless;
using namespace program_fuzz;

const char* const Nazwy[] = {
    "2026-05-05 9.05",
    "2026-05-05 10.30",
    "2006-12-31 23.59",
    "2026-1-1 0.00",
    "zażółć gęślą jaźń",
    "................................................................",
    "a",
    "Z",
};

bool Przegladarka() {
    return !GlowneOkno() && !TopMessageBox() && PopupItems().empty() && !InBackground();
}

// A file past the view's limit, beside the data folder.
const std::string& DuzyPlik() {
    static const std::string sciezka = [] {
        std::string duzy = KatalogDanych() + "/../duzy";
        std::ofstream(duzy, std::ios::binary) << std::string(ROZMIAR_ARCHIWUM_MAX + 1000, 'x');
        return duzy;
    }();
    return sciezka;
}

// Ola's folder as the input's first bytes describe it; the position after them.
size_t UtworzArchiwum(const uint8_t* dane, size_t rozmiar) {
    const std::string folder = KatalogDanych() + "/Archiwum/1002";
    std::error_code blad;
    std::filesystem::remove_all(KatalogDanych() + "/Archiwum", blad);
    size_t p = 0;
    if (p >= rozmiar) return p;
    int pliki = dane[p++] % 6;
    if (pliki == 0) return p;
    std::filesystem::create_directories(folder, blad);
    for (int n = 0; n < pliki && p + 1 < rozmiar; ++n) {
        uint8_t nazwa = dane[p++];
        uint8_t dlugosc = dane[p++];
        std::string sciezka = folder + "/" + Nazwy[nazwa % 8] + (nazwa & 0x08 ? std::to_string(n) : "");
        std::error_code blad;
        if (std::filesystem::exists(sciezka, blad)) continue;  // a name the input gave twice
        if (nazwa & 0x10) {
            std::filesystem::create_directories(sciezka, blad);  // a folder where a file is looked for
            continue;
        }
        if ((nazwa & 0xE0) == 0xE0) {
            // Past the view's limit, for one name byte in eight (every screen of the view with
            // it wraps a megabyte): a link to the one such file, written once.
            std::filesystem::create_hard_link(DuzyPlik(), sciezka, blad);
            continue;
        }
        std::ofstream plik(sciezka, std::ios::binary);
        size_t ile = dlugosc < rozmiar - p ? dlugosc : rozmiar - p;
        plik.write(reinterpret_cast<const char*>(dane + p), static_cast<std::streamsize>(ile));
        p += ile;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UruchomProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar > 600) return 0;
    DoWidoku();
    size_t p = UtworzArchiwum(dane, rozmiar);
    for (; p < rozmiar; ++p) {
        switch (dane[p] % 6) {
            case 0:
                if (GlowneOkno()) WybierzZMenu(u"Kontakty", u"Archiwum");
                break;
            case 1:
                if (Przegladarka()) PressKey(VK_DOWN);
                break;
            case 2:
                if (Przegladarka()) PressKey(VK_UP);
                break;
            case 3:  // "OK": the chosen file into the view
                if (Przegladarka()) PressSoftKey(2);
                break;
            case 4:  // "Wróć"
                if (Przegladarka()) PressSoftKey(1);
                break;
            case 5:
                if (Przegladarka()) PressKey(dane[p] & 0x10 ? VK_TVOLUMEUP : VK_TVOLUMEDOWN);
                break;
        }
        Czekaj();
        OdpowiedzNaOkna();
        if (InBackground()) DoWidoku();
    }
    SkonczWWidoku();
    WYMAGAJ(WaitFor([] { return OtwarteOkno.load() == 0; }, kCzekaj));
    return 0;
}
