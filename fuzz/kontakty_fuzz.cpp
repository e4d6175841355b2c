// The contacts-file loader on arbitrary bytes: the same reader as for "kontakty.txt", over
// a stream of the input. Whatever the bytes, it must not crash or overrun, every contact it
// adds has a number other than 0 and a name of at most 32 bytes, the count matches the
// list, and the list it made sorts into the display order.
#include <cstdint>
#include <cstring>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "katalog_fuzz.h"
#include "platform/platforma.h"
#include "protocol/protokol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrzygotujKatalogFuzz();
    KontaktInicjacjaListy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dane, size_t dlugosc) {
    if (dlugosc == 0) return 0;
    FILE* strumien = fmemopen((void*)dane, dlugosc, "r");
    if (strumien == nullptr) return 0;
    ListaWczytajZeStrumienia(strumien);
    fclose(strumien);

    int32_t ilosc = 0;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny, ++ilosc) {
        WYMAGAJ(k->Uin != 0);
        WYMAGAJ(strnlen(k->Nazwa, ROZMIAR_NAZWY) <= DLUGOSC_NAZWY);
        k->Status = (uint8_t)(k->Uin & 0xFF);  // statuses of every class, from the input
    }
    WYMAGAJ(ilosc == IloscKontaktow);

    ListaSortuj(&ListaKontaktow);
    int32_t poSortowaniu = 0;
    const Kontakt* poprzedni = nullptr;  // the previous record of the two classes
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny, ++poSortowaniu) {
        if (!CzyDostepny(k->Status) && !CzyNiedostepny(k->Status)) continue;
        if (poprzedni != nullptr) {
            bool klasyWKolejnosci = CzyDostepny(poprzedni->Status) || CzyNiedostepny(k->Status);
            WYMAGAJ(klasyWKolejnosci);
            if (CzyDostepny(poprzedni->Status) == CzyDostepny(k->Status))
                WYMAGAJ(stricmp(poprzedni->Nazwa, k->Nazwa) <= 0);
        }
        poprzedni = k;
    }
    WYMAGAJ(poSortowaniu == ilosc);

    support::EmptyTheContactList();  // and the lines kept from this input
    UsunPlik("log.txt");       // the format warnings of the input
    return 0;
}
