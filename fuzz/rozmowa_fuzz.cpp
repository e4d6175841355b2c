// The chat window as a person and the network use it together, on the real program with the
// headless front end: the input is a sequence of steps, each picked by one byte. Steps open
// Ola's chat window from the contact view, type into its input (letters, Polish letters,
// the start of an address, line ends), erase, move through the pages, send (there is no
// connection, so the text is kept as unsent and comes back at the next opening), leave the
// window, and deliver messages from Ola or from strangers on a thread of their own, with the
// window open or closed (joining lines into the open box, new pages, the envelope). Every
// box is answered at once.
//
// Whatever the steps: no crash, no overrun, no hang; Ola's pages stay terminated texts of at
// most 400 bytes, and the program keeps its main window.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace {

using namespace platform::headless;

constexpr uint32_t kOla = 1002;
constexpr int kCzekaj = 2000;

// A chat window is on top (Ola's, or a stranger's whose row the selection moved to).
bool OknoRozmowyOtwarte() {
    return SoftKeyLabel(2) == u"Wyślij" && !TopMessageBox();
}

bool GlowneOkno() {
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}

// Answers every box on top with its first button until none is left.
void OdpowiedzNaOkna() {
    for (int i = 0; i < 20; ++i) {
        auto okno = TopMessageBox();
        if (!okno) return;
        if (okno->buttons.empty() || !AnswerMessageBox(okno->buttons[0], kCzekaj)) return;
        WaitForKeysDelivered(kCzekaj);
    }
}

void Dostarcz(uint32_t nadawca, const std::string& tekst) {
    std::thread odbior([&] { GGPokazWiadomosc(nadawca, tekst.c_str()); });
    odbior.join();
}

// Back to the contact view, whatever the last input left open.
void DoWidoku() {
    for (int i = 0; i < 10 && !GlowneOkno(); ++i) {
        OdpowiedzNaOkna();
        if (InBackground()) PressKey(VK_TVOLUMEUP);  // a Back key that reached the view: any key comes back
        if (!PopupItems().empty()) {
            PressKey(VK_ESCAPE);
        } else if (!GlowneOkno() && !TopMessageBox() && !InBackground()) {
            PressSoftKey(1);  // "Wróć" of the chat window, "Powrót" of the connection dialog
        }
        WaitFor([] { return GlowneOkno() || TopMessageBox().has_value() || InBackground(); }, 200);
    }
}

// The screen on the error stream (letters outside ASCII as '?'), to see where a run stopped.
void PokazEkran() {
    for (char16_t c : ScreenText()) fputc(c < 128 ? static_cast<char>(c) : '?', stderr);
    fputc('\n', stderr);
}

const char16_t Litery[] = u"aąbcćdeęfghijklłmnńoóprsśtuwyzźżAĄĆĘŁŃÓŚŹŻ .:/@#%\r";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string katalog = (std::filesystem::temp_directory_path() / "mobiczat-fuzz-XXXXXX").string();
    if (!mkdtemp(katalog.data())) abort();
    std::filesystem::create_directories(katalog + "/Mobiczat");
    platform::testing::SetAppDataFolder(katalog.c_str());
    MojUin = 1001;
    Flagi = FlagaDzwiekWiadomosci;  // a delivery rings (no sound file here) instead of vibrating a second
    KopiujTekst(Opis, ROZMIAR_OPISU, "jestem");
    ZapiszKonfiguracje();  // with the program's own writer
    std::ofstream(katalog + "/Mobiczat/kontakty.txt", std::ios::binary) << ";;;Ola;;;1002;;0;;0;\r\n";
    Options opcje;
    opcje.appDataFolder = katalog;
    WYMAGAJ(Start(WinMain, &ZasobyMobiczata, opcje));
    WYMAGAJ(WaitFor([] { return TopWindowTitle() == u"O programie"; }, 10000));
    PressSoftKey(1);
    WYMAGAJ(WaitFor(GlowneOkno, 10000));
    PressKey(VK_DOWN);
    if (!WaitFor([] { return WybranyKontakt.load() == kOla; }, 10000)) PokazEkran();
    WYMAGAJ(WybranyKontakt.load() == kOla);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar > 200) return 0;
    DoWidoku();
    for (size_t i = 0; i < rozmiar; ++i) {
        uint8_t bajt = dane[i];
        uint8_t dalej = i + 1 < rozmiar ? dane[i + 1] : 0;
        switch (bajt % 10) {
            case 0:  // opens the chat window from the contact view
                if (GlowneOkno()) {
                    PressKey(VK_RETURN);
                    WaitFor(OknoRozmowyOtwarte, kCzekaj);
                }
                break;
            case 1:
            case 2: {  // a character, as the keyboard gives it
                char16_t znak = Litery[dalej % (sizeof Litery / sizeof Litery[0] - 1)];
                if (OknoRozmowyOtwarte() && znak != u'\r') Type(std::u16string(1, znak));
                ++i;
                break;
            }
            case 3:
                if (OknoRozmowyOtwarte()) Type(u"www.");
                break;
            case 4:
                if (OknoRozmowyOtwarte()) PressKey(VK_TBACK);  // erases a character
                break;
            case 5:  // the pages: older and newer
                if (OknoRozmowyOtwarte()) PressKey(bajt & 0x10 ? VK_TVOLUMEUP : VK_TVOLUMEDOWN);
                break;
            case 6:  // "Wyślij"
                if (OknoRozmowyOtwarte()) PressSoftKey(2);
                break;
            case 7:  // "Wróć"
                if (OknoRozmowyOtwarte()) PressSoftKey(1);
                break;
            case 8:
            case 9: {  // a message from Ola or from a stranger, of the length the next byte says
                std::string tekst(static_cast<size_t>(dalej) * 2, 'x');
                for (size_t j = 0; j < tekst.size(); j += 7) tekst[j] = (dalej & 1) ? '\n' : ' ';
                Dostarcz(bajt % 10 == 8 ? kOla : 5000 + dalej % 4, tekst);
                ++i;
                break;
            }
        }
        WaitForKeysDelivered(kCzekaj);
        OdpowiedzNaOkna();
        if (InBackground()) DoWidoku();
    }
    // A box the last step asked for may come a moment after the window it belongs to closed.
    for (int i = 0; i < 5; ++i) {
        DoWidoku();
        if (!WaitFor([] { return !GlowneOkno(); }, 50)) break;
    }
    if (!GlowneOkno()) PokazEkran();
    WYMAGAJ(GlowneOkno());
    RozmowaZablokuj();
    ListaZablokuj();
    Kontakt* k = KontaktZnajdzUinDoOdczytu(kOla);
    WYMAGAJ(k != nullptr);
    for (char* strona : k->BuforRozmowy) {
        if (strona != nullptr) WYMAGAJ(strnlen(strona, ROZMIAR_STRONY_ROZMOWY) < ROZMIAR_STRONY_ROZMOWY);
    }
    ListaOdblokuj();
    RozmowaOdblokuj();
    return 0;
}
