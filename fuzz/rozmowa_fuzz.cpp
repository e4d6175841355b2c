// The chat window as a person and the network use it together, on the real program with the
// headless front end: the input is a sequence of steps, each picked by one byte. Steps open
// Ola's chat window from the contact view, type into its input (letters, Polish letters,
// the start of an address, line ends), erase, move through the pages, send (there is no
// connection, so the text is kept as unsent and comes back at the next opening), leave the
// window, and deliver messages from Ola or from strangers on a thread of their own, with the
// window open or closed (joining lines into the open box, new pages, the envelope). Every
// box is answered at once. Each input starts from the same state: the contact view with Ola
// alone on the list, no pages and no archive.
//
// Whatever the steps: no crash, no overrun, no hang; Ola's pages stay terminated texts of at
// most 400 bytes, and the program keeps its main window.
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "program_fuzz.h"

namespace {

using namespace platform::headless;
using namespace program_fuzz;

// A chat window is on top (Ola's, or a stranger's whose row the selection moved to).
bool ChatWindowShown() {
    return SoftKeyLabel(2) == u"Wyślij" && !TopMessageBox();
}

// As the receive thread delivers: its boxes are left to the main window's thread.
void Dostarcz(uint32_t nadawca, const std::string& tekst) {
    std::thread odbior([&] {
        OdkladajBledy(true);
        GGPokazWiadomosc(nadawca, tekst.c_str());
    });
    odbior.join();
}

const char16_t Litery[] = u"aąbcćdeęfghijklłmnńoóprsśtuwyzźżAĄĆĘŁŃÓŚŹŻ .:/@#%\r";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UruchomProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar > 200) return 0;
    DoWidoku();
    PrzywrocListe();
    std::error_code blad;
    std::filesystem::remove_all(KatalogDanych() + "/Archiwum", blad);  // the deliveries' lines of earlier inputs
    for (size_t i = 0; i < rozmiar; ++i) {
        uint8_t bajt = dane[i];
        uint8_t dalej = i + 1 < rozmiar ? dane[i + 1] : 0;
        switch (bajt % 10) {
            case 0:  // opens the chat window from the contact view
                if (GlowneOkno()) PressKey(VK_RETURN);
                break;
            case 1:
            case 2: {  // a character, as the keyboard gives it
                char16_t znak = Litery[dalej % (sizeof Litery / sizeof Litery[0] - 1)];
                if (ChatWindowShown() && znak != u'\r') Type(std::u16string(1, znak));
                ++i;
                break;
            }
            case 3:
                if (ChatWindowShown()) Type(u"www.");
                break;
            case 4:
                if (ChatWindowShown()) PressKey(VK_TBACK);  // erases a character
                break;
            case 5:  // the pages: older and newer
                if (ChatWindowShown()) PressKey(bajt & 0x10 ? VK_TVOLUMEUP : VK_TVOLUMEDOWN);
                break;
            case 6:  // "Wyślij"
                if (ChatWindowShown()) PressSoftKey(2);
                break;
            case 7:  // "Wróć"
                if (ChatWindowShown()) PressSoftKey(1);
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
        Czekaj();
        OdpowiedzNaOkna();
        if (InBackground()) DoWidoku();
    }
    SkonczWWidoku();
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
