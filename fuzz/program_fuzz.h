// What the fuzz targets on the real program share: the program started once per process on
// the headless front end, with a data folder of its own holding the user 1001 and the one
// contact Ola (1002), selected in the contact view; and the moves that bring it back to the
// contact view whatever an input left open, every box answered.
//
// Every step waits for what it asked for (WaitForIdle: the keys handled, the program's thread
// with nothing left to do), never for a fixed time, and a wait that times out stops nothing
// but the step: a program that hangs is caught by libFuzzer's own time limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"
#include "platform/headless.h"
#include "platform/platforma.h"
#include "platform/testing.h"
#include "resources/zasoby.h"

namespace program_fuzz {

using namespace platform::headless;

constexpr uint32_t kOla = 1002;
constexpr int kCzekaj = 2000;

// The data folder "<application data>/Mobiczat" of the program.
inline std::string& KatalogDanych() {
    static std::string katalog;
    return katalog;
}

inline bool GlowneOkno() {
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}

// The program has done what the last step asked for.
inline void Czekaj() {
    WaitForIdle(kCzekaj);
}

// Answers every box on top with its first button until none is left.
inline void OdpowiedzNaOkna() {
    for (int i = 0; i < 20; ++i) {
        auto okno = TopMessageBox();
        if (!okno || okno->buttons.empty()) return;
        PressSoftKey(1);  // the first button
        Czekaj();
    }
}

// Back to the contact view, whatever the last input left open.
inline void DoWidoku() {
    Czekaj();
    for (int i = 0; i < 10 && !GlowneOkno(); ++i) {
        OdpowiedzNaOkna();
        if (InBackground()) PressKey(VK_TVOLUMEUP);  // a Back key that reached the view: any key comes back
        if (!PopupItems().empty()) {
            PressKey(VK_ESCAPE);
        } else if (!GlowneOkno() && !TopMessageBox() && !InBackground()) {
            PressSoftKey(1);  // "Wróć" of a window, "Powrót" of the connection dialog
        }
        Czekaj();
    }
}

// Opens the popup of the soft key and chooses the item, a step at a time: false at once when
// the soft key or the item is not there.
inline bool WybierzZMenu(const std::u16string& klawisz, const std::u16string& pozycja) {
    if (SoftKeyLabel(1) != klawisz && SoftKeyLabel(2) != klawisz) return false;
    PressSoftKey(SoftKeyLabel(1) == klawisz ? 1 : 2);
    Czekaj();
    std::vector<std::u16string> pozycje = PopupItems();
    auto znaleziona = std::find(pozycje.begin(), pozycje.end(), pozycja);
    if (znaleziona == pozycje.end()) return false;
    int cel = static_cast<int>(znaleziona - pozycje.begin());
    for (size_t kroki = 0; PopupSelection() != cel && kroki <= pozycje.size(); ++kroki) {
        PressKey(VK_DOWN);
        Czekaj();
    }
    if (PopupSelection() != cel) return false;
    PressKey(VK_RETURN);
    Czekaj();
    return true;
}

// The screen on the error stream (letters outside ASCII as '?'), to see where a run stopped.
inline void PokazEkran() {
    for (char16_t c : ScreenText()) fputc(c < 128 ? static_cast<char>(c) : '?', stderr);
    fputc('\n', stderr);
}

// The end of an input: back in the contact view, with nothing left for the program to do.
inline void SkonczWWidoku() {
    DoWidoku();
    if (!GlowneOkno()) PokazEkran();
    WYMAGAJ(GlowneOkno());
}

// The contact list as the program started with it, cheaply, between inputs (in the contact
// view, where no window holds a record): Ola alone, without pages, unsent text or envelope,
// and selected; the strangers an input made contacts are gone.
inline void PrzywrocListe() {
    RozmowaZablokuj();
    support::EmptyTheContactList();
    ListaDodajKontakt(kOla, "Ola", 0);
    RozmowaOdblokuj();
    ListaOdswierz(IloscKontaktow);
    ListaPokazNieprzeczytane();
    Czekaj();
    for (int i = 0; i < 3 && WybranyKontakt.load() != kOla; ++i) {
        PressKey(VK_UP);
        Czekaj();
    }
}

// Starts the program and brings it to its contact view with Ola selected.
inline void UruchomProgram() {
    std::string katalog = (std::filesystem::temp_directory_path() / "mobiczat-fuzz-XXXXXX").string();
    if (!mkdtemp(katalog.data())) abort();
    KatalogDanych() = katalog + "/Mobiczat";
    std::filesystem::create_directories(KatalogDanych());
    platform::testing::SetAppDataFolder(katalog.c_str());
    MojUin = 1001;
    Flagi = FlagaDzwiekWiadomosci;  // a delivery rings (no sound file here) instead of vibrating a second
    KopiujTekst(Opis, ROZMIAR_OPISU, "jestem");
    ZapiszKonfiguracje();  // with the program's own writer
    std::ofstream(KatalogDanych() + "/kontakty.txt", std::ios::binary) << ";;;Ola;;;1002;;0;;0;\r\n";
    Options opcje;
    opcje.appDataFolder = katalog;
    WYMAGAJ(Start(WinMain, &ZasobyMobiczata, opcje));
    WYMAGAJ(WaitFor([] { return TopWindowTitle() == u"O programie"; }, 10000));
    PressSoftKey(1);
    WYMAGAJ(WaitFor(GlowneOkno, 10000));
    PressKey(VK_DOWN);
    if (!WaitFor([] { return WybranyKontakt.load() == kOla; }, 10000)) PokazEkran();
    WYMAGAJ(WybranyKontakt.load() == kOla);
}

}  // namespace program_fuzz
