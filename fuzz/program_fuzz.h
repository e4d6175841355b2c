// What the fuzz targets on the real program share: the program started once per process on
// the headless front end, with a data folder of its own holding the user 1001 and the one
// contact Ola (1002), selected in the contact view; and the moves that bring it back to the
// contact view whatever an input left open, every box answered.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// Answers every box on top with its first button until none is left.
inline void OdpowiedzNaOkna() {
    for (int i = 0; i < 20; ++i) {
        auto okno = TopMessageBox();
        if (!okno) return;
        if (okno->buttons.empty() || !AnswerMessageBox(okno->buttons[0], kCzekaj)) return;
        WaitForKeysDelivered(kCzekaj);
    }
}

// Back to the contact view, whatever the last input left open.
inline void DoWidoku() {
    for (int i = 0; i < 10 && !GlowneOkno(); ++i) {
        OdpowiedzNaOkna();
        if (InBackground()) PressKey(VK_TVOLUMEUP);  // a Back key that reached the view: any key comes back
        if (!PopupItems().empty()) {
            PressKey(VK_ESCAPE);
        } else if (!GlowneOkno() && !TopMessageBox() && !InBackground()) {
            PressSoftKey(1);  // "Wróć" of a window, "Powrót" of the connection dialog
        }
        WaitFor([] { return GlowneOkno() || TopMessageBox().has_value() || InBackground(); }, 200);
    }
}

// The screen on the error stream (letters outside ASCII as '?'), to see where a run stopped.
inline void PokazEkran() {
    for (char16_t c : ScreenText()) fputc(c < 128 ? static_cast<char>(c) : '?', stderr);
    fputc('\n', stderr);
}

// The end of an input: back in the contact view, which a box the last step asked for may
// leave a moment after the window it belongs to closed.
inline void SkonczWWidoku() {
    for (int i = 0; i < 5; ++i) {
        DoWidoku();
        if (!WaitFor([] { return !GlowneOkno(); }, 50)) break;
    }
    if (!GlowneOkno()) PokazEkran();
    WYMAGAJ(GlowneOkno());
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
