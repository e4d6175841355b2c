// The receive thread's dispatch on arbitrary payloads: the first input byte picks the
// packet type (every type the client knows and some it does not), the rest is the payload,
// handed over in a buffer of exactly its size and the zero byte the receive loop puts after
// it, so that any read beyond the payload is caught. No socket is involved: what the
// handlers do is seen in the contact list, the contacts file the imports write and the
// message boxes, which are recorded here and answered at once.
//
// Whatever the bytes: no crash or overrun; every contact keeps a terminated description of
// at most 70 bytes, and only the statuses 4, 5 and 21 keep one; the count matches the list;
// every box has a caption the dispatch uses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"
#include "platform/platforma.h"
#include "protocol/polaczenie.h"
#include "protocol/protokol.h"

namespace {

// The contacts the notices can find: numbers of every width a notice carries.
const int32_t Numery[] = {1, 0x41, 0x4242, 0x434343, 0x00FFFFFF};

std::u16string OstatniTytul;

void NowaLista() {
    support::EmptyTheContactList();
    for (int32_t numer : Numery) ListaDodajKontakt(numer, "Kontakt", 0);
}

}  // namespace

// The boxes of the dispatch, answered as a person would at once; this replaces the window
// system's modal box in this program (there is no display to answer it).
int MessageBoxW(HWND, LPCWSTR, LPCWSTR tytul, UINT rodzaj) {
    OstatniTytul = tytul != nullptr ? tytul : u"";
    return (rodzaj & 0xF) == MB_YESNO ? IDNO : IDOK;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrzygotujKatalogFuzz();
    KontaktInicjacjaListy();
    DzwiekWiadomosci = 1;  // a delivered message rings (no sound file here) instead of vibrating for a second
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t rozmiar) {
    if (rozmiar == 0 || rozmiar - 1 > GGMaksymalnyPakiet) return 0;
    NowaLista();
    uint32_t typ = dane[0] % 20;
    uint32_t dlugosc = static_cast<uint32_t>(rozmiar - 1);
    uint8_t* pakiet = static_cast<uint8_t*>(malloc(dlugosc + 1));
    memcpy(pakiet, dane + 1, dlugosc);
    pakiet[dlugosc] = 0;
    OstatniTytul.clear();

    // A contact-list reply is taken only during an import the user asked for: the type
    // byte also picks whether one is under way.
    if (typ == GGOdbieranaOdpowiedzListy && dane[0] / 20 % 2 == 0) GGZacznijImport();
    // Likewise a directory answer is shown only for a query that waits for it.
    GGPorzucKatalog();
    if (typ == GGOdbieranaOdpowiedzKatalogu && dane[0] / 20 % 2 == 0) GGZacznijKatalog();
    GGObsluzPakiet(typ, pakiet, dlugosc);
    free(pakiet);

    int32_t ilosc = 0;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny, ++ilosc) {
        size_t opis = strnlen(k->OpisKontaktu, ROZMIAR_OPISU_KONTAKTU);
        WYMAGAJ(opis <= ROZMIAR_OPISU_KONTAKTU - 1);
        WYMAGAJ(opis == 0 || StatusZOpisem(k->Status));
    }
    WYMAGAJ(ilosc == IloscKontaktow);
    WYMAGAJ(OstatniTytul.empty() || OstatniTytul == u"Katalog" || OstatniTytul == u"Rozłączanie" ||
            OstatniTytul == u"Brak kontaktów" || OstatniTytul == u"Błąd");
    UsunPlik("log.txt");  // the lines about unknown and short packets
    return 0;
}
